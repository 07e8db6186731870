/*
 * Holds the process-wide slots that other layers fill with the shell's parts, and runs the actions
 * stored in them. Each action reads its slot at call time: a filled one is called, an empty one
 * leaves a notice on the model. Quitting has a slot of its own, apart from ShellParts.
 */
#include "Shell/ShellParts.h"

#include <QCoreApplication>

#include "Model/AppModel.h"

namespace quendar::app {

ShellParts& ShellParts::shared() {
    static ShellParts parts;
    return parts;
}

namespace ShellActions {

namespace {

void missing(AppModel& model, const char* what) {
    model.setNotice(std::string(what) + " is not available in this build.");
}

}  // namespace

void saveSummaryImage(AppModel& model) {
    if (const auto& action = ShellParts::shared().saveSummaryImage)
        action(model);
    else
        missing(model, "Saving the summary image");
}

void copySummaryImage(AppModel& model) {
    if (const auto& action = ShellParts::shared().copySummaryImage)
        action(model);
    else
        missing(model, "Copying the summary image");
}

void exportTable(ExportKind kind, ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                 AppModel& model) {
    if (const auto& action = ShellParts::shared().exportTable)
        action(kind, format, rows, model);
    else
        missing(model, "Exporting tables");
}

namespace {

// A function-local static, so it is constructed on first use whichever of quit and setQuit runs
// first.
std::function<void()>& installedQuit() {
    static std::function<void()> way;
    return way;
}

}  // namespace

void quit() {
    if (installedQuit())
        installedQuit()();
    else
        QCoreApplication::quit();
}

// Passing an empty function brings back the plain Qt quit.
void setQuit(std::function<void()> quit) { installedQuit() = std::move(quit); }

}  // namespace ShellActions

}  // namespace quendar::app
