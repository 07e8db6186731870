#pragma once
// Tables leaving the application as text: columns that turn screen rows into an export table,
// the CSV or JSON text of a table, and the cut of a table down to the rows a screen shows, in the
// screen's order. Pure; safe on any thread.

#include <functional>
#include <string>
#include <vector>

#include "Data/ExportKind.h"
#include "Foundation/ExportReports.h"
#include "Foundation/ExportTable.h"

namespace quendar::app {

// One export column over rows of type Row: its header and the cell text of a row.
template <typename Row>
struct CSVColumn {
    std::string title;
    std::function<std::string(const Row&)> value;
};

struct TableExport {
    TableExport() = delete;

    // The columns' titles as headers and one row of cells per row, in order; nothing is dropped.
    template <typename Row>
    static core::ExportTable table(const std::vector<Row>& rows, const std::vector<CSVColumn<Row>>& columns) {
        core::ExportTable result;
        result.headers.reserve(columns.size());
        for (const CSVColumn<Row>& column : columns) result.headers.push_back(column.title);
        result.rows.reserve(rows.size());
        for (const Row& row : rows) {
            std::vector<std::string> cells;
            cells.reserve(columns.size());
            for (const CSVColumn<Row>& column : columns) cells.push_back(column.value(row));
            result.rows.push_back(std::move(cells));
        }
        return result;
    }

    // CSV: the core's CSV writer. JSON: an array with one object per row pairing each header with
    // the row's cell text (as far as the shorter list reaches; of two equal headers the later cell
    // wins), keys sorted. Throws the JSON encoder's error.
    static std::string text(const core::ExportTable& table, ExportFileFormat format);
};

struct ExportOrdering {
    ExportOrdering() = delete;

    // The rows whose row key is among the keys, ordered by the key's first place in the list, then
    // by their place in the table; the headers unchanged.
    static core::ExportTable arrange(const core::ExportTable& table, core::ExportReport report,
                                     const std::vector<std::string>& keys);
};

}  // namespace quendar::app
