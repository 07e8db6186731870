#include "Export/CSVExport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <exception>
#include <utility>

#include "Export/ExportPlatform.h"
#include "Export/ExportRun.h"
#include "Foundation/ExportReports.h"
#include "Model/AppModel.h"
#include "Model/ProviderCall.h"

namespace quendar::app {

namespace CSVExporter {

namespace {

// Asks where to put the text and writes it there.
void saveExport(const std::string& text, const std::string& suggested, ExportFileFormat format, AppModel& model) {
    QPointer<AppModel> owner(&model);
    const ExportPlatform& platform = ExportPlatform::current();
    const std::string extension(toString(format));
    const std::optional<std::filesystem::path> chosen =
        platform.chooseSaveLocation(SaveRequest{ExportFiles::downloadsFolder(), suggested, dialogFilter(format), extension});
    if (!chosen || !owner) return;
    const std::filesystem::path target = ExportFiles::withExtension(*chosen, extension);
    try {
        ExportFiles::write(text, target, platform.databaseFiles());
        owner->setNotice("Exported " + target.filename().string());
    } catch (...) {
        owner->setNotice("Couldn't save the file: " + failureMessage(std::current_exception()));
    }
}

// The provider's text of the table, read with the model's filter and search of this moment.
auto exportCall(AppModel& model, ExportKind kind, ExportFileFormat format, std::optional<std::vector<std::string>> rows) {
    return [provider = model.provider(), filter = model.filter(), search = model.search(), kind, format,
            rows = std::move(rows)](std::stop_token stop) {
        return provider->exportTable(kind, filter, search, format, rows, stop);
    };
}

auto noticeOfFailure(AppModel& model) {
    return [owner = QPointer<AppModel>(&model)](const std::exception_ptr& error) {
        if (owner) owner->setNotice(failureMessage(error));
    };
}

}  // namespace

QFuture<void> exportTable(ExportKind kind, ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                          AppModel& model) {
    return ExportRun::start(
        model, exportCall(model, kind, format, rows),
        [owner = QPointer<AppModel>(&model), kind, format](const std::string& text) {
            if (!owner) return;
            // The system's zone, whatever zone the filter shows.
            const std::string name = suggestedName(kind, format, ExportPlatform::current().now(), timeZone(TimeZoneChoice::local));
            saveExport(text, name, format, *owner);
        },
        noticeOfFailure(model));
}

QFuture<void> copySelection(ExportKind kind, const std::vector<std::string>& keys, AppModel& model) {
    return ExportRun::start(
        model, exportCall(model, kind, ExportFileFormat::csv, keys),
        [owner = QPointer<AppModel>(&model)](const std::string& text) {
            if (!owner) return;
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
            owner->setNotice("Copied");
        },
        noticeOfFailure(model));
}

std::string suggestedName(ExportKind kind, ExportFileFormat format, int64_t nowMillis, const core::TimeZone& zone) {
    const core::ExportFormat coreFormat = format == ExportFileFormat::json ? core::ExportFormat::json : core::ExportFormat::csv;
    return core::ExportReports::defaultFileName(coreReport(kind), nowMillis, zone, coreFormat);
}

QString dialogFilter(ExportFileFormat format) {
    return format == ExportFileFormat::json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)");
}

}  // namespace CSVExporter

}  // namespace quendar::app
