#pragma once
// The exporter behind the export menus, the command palette and the usage tables' row menus: it asks
// the data provider for a table's text (off the GUI thread), proposes a file name in the Downloads
// folder, writes the chosen file privately, or puts a selection's CSV on the clipboard. Every outcome
// is told through the model's notice; a cancelled dialog or provider call tells nothing.

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Data/ExportKind.h"
#include "Foundation/ZoneClock.h"

namespace quendar::app {

class AppModel;

namespace CSVExporter {

// The table of the kind for the model's filter and search, as read when the call starts; rows:
// only those row keys, in their order (absent: every row). Ends with the file written and
// "Exported <name>", or with the failure's notice.
QFuture<void> exportTable(ExportKind kind, ExportFileFormat format, const std::optional<std::vector<std::string>>& rows,
                          AppModel& model);

// The CSV of just those rows, header line included, onto the clipboard; notice "Copied".
QFuture<void> copySelection(ExportKind kind, const std::vector<std::string>& keys, AppModel& model);

// "agent-runs_2026-11-18_1542.csv": the table's file stem, the date and time in the zone, the format.
std::string suggestedName(ExportKind kind, ExportFileFormat format, int64_t nowMillis, const core::TimeZone& zone);

// "CSV (*.csv)" or "JSON (*.json)".
QString dialogFilter(ExportFileFormat format);

}  // namespace CSVExporter

}  // namespace quendar::app
