#pragma once
// Where the parts that other layers build plug into the shell: the window's detail area, the
// toolbar's scan control, share menu and filter button, the first-run welcome card, the actions
// that save or copy the summary image and export a table, the delivery of budget alerts and the
// scripted UI tour. Each is set once at start, before the window is made; what is not set is left
// out (the detail area falls back to the plain screen host; without a welcome card no first-run
// welcome is presented).

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Data/ExportKind.h"
#include "Model/BudgetAlertDelivery.h"

namespace quendar::app {

class AppModel;

struct ShellParts {
    // A view over the model, made as a child of `parent`.
    using ViewFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    using ModelAction = std::function<void(AppModel& model)>;
    using ExportAction = std::function<void(ExportKind kind, ExportFileFormat format,
                                            const std::optional<std::vector<std::string>>& rows, AppModel& model)>;

    ViewFactory detailArea;     // the screen beside its trailing panel
    ViewFactory scanControl;    // toolbar: scan status and "Scan now"
    ViewFactory shareMenu;      // toolbar: link and summary image
    ViewFactory filterButton;   // toolbar: shows and hides the filters
    ViewFactory firstRunSheet;  // the welcome card's content; its own width
    ModelAction saveSummaryImage;
    ModelAction copySummaryImage;
    ExportAction exportTable;
    BudgetAlertDelivery deliverBudgetAlerts;  // posts due alerts; none: alerts are not delivered
    ModelAction uiTour;                       // drives the model through its screens, then quits

    // The process's parts.
    static ShellParts& shared();
};

namespace ShellActions {

// Run the registered action; without one, the notice says it is not in this build.
void saveSummaryImage(AppModel& model);
void copySummaryImage(AppModel& model);
void exportTable(ExportKind kind, ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                 AppModel& model);

// Ends the application as its Quit command does (open dialogs end first, "quitting" is traced);
// any part may call it. The shell installs the way; without one the event loop simply ends.
void quit();
void setQuit(std::function<void()> quit);

}  // namespace ShellActions

}  // namespace quendar::app
