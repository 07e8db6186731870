// Export of one table as CSV or JSON text, whole or in the rows and order a screen shows.

#include "Foundation/ExportReports.h"
#include "Foundation/Unicode.h"
#include "Live/LiveProvider.h"
#include "Support/TableExport.h"

namespace quendar::app {

namespace {

core::ExportFormat coreFormat(ExportFileFormat format) {
    return format == ExportFileFormat::csv ? core::ExportFormat::csv : core::ExportFormat::json;
}

// Only the text writer can fail outside the service; its failure is an export error.
std::string written(const core::ExportTable& table, ExportFileFormat format) {
    try {
        return TableExport::text(table, format);
    } catch (const std::exception& error) {
        throw ProviderError::exportFailed(error.what());
    }
}

}  // namespace

std::string LiveProvider::exportTable(ExportKind kind, const UsageFilter& filter, const std::string& search,
                                      ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                                      std::stop_token stop) {
    const LiveQuery query = resolve(filter, currentMillis(), stop);
    const core::ExportReport report = coreReport(kind);
    const std::string searched = core::unicode::trimmedWhiteSpace(search);

    if (kind == ExportKind::sessions && !searched.empty()) {
        const core::SessionList sessions = ask(stop, [&](core::UsageService& usage) {
            return usage.sessions(query.core, searched, std::nullopt, query.timeZone);
        });
        core::ExportTable table = core::ReportTables::sessions(sessions.rows(), query.timeZone);
        if (rows) table = ExportOrdering::arrange(table, report, *rows);
        return written(table, format);
    }

    const core::ExportTable table =
        ask(stop, [&](core::UsageService& usage) { return usage.table(report, query.core, query.timeZone, query.now); });
    const core::ExportTable arranged = rows ? ExportOrdering::arrange(table, report, *rows) : table;
    if (arranged == table) {
        // The service's own text: for JSON it holds the report's values, not the table's cells.
        return ask(stop, [&](core::UsageService& usage) {
            return usage.exportReport(report, query.core, coreFormat(format), query.timeZone, query.now);
        });
    }
    return written(arranged, format);
}

}  // namespace quendar::app
