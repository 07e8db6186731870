/*
 * Writes an export table as CSV or JSON text, and cuts a table down to the rows a screen lists.
 * The CSV comes from the core's writer, while the JSON objects are built here; arrange looks up
 * each row's key in the list of keys and copies the rows it finds there in that list's order.
 */
#include "Support/TableExport.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <unordered_map>

#include "Foundation/CSVWriter.h"
#include "Foundation/JSONExport.h"
#include "Foundation/JsonSupport.h"

namespace quendar::app {

std::string TableExport::text(const core::ExportTable& table, ExportFileFormat format) {
    if (format == ExportFileFormat::csv) return core::CSVWriter::write(table);

    core::json::Json objects = core::json::Json::array();
    for (const std::vector<std::string>& row : table.rows) {
        core::json::Json object = core::json::Json::object();
        const size_t paired = std::min(table.headers.size(), row.size());
        for (size_t i = 0; i < paired; ++i) object[table.headers[i]] = row[i];
        objects.push_back(std::move(object));
    }
    return core::JSONExport::string(objects);
}

core::ExportTable ExportOrdering::arrange(const core::ExportTable& table, core::ExportReport report,
                                          const std::vector<std::string>& keys) {
    std::unordered_map<std::string, size_t> positions;
    positions.reserve(keys.size());
    // try_emplace keeps the first place of a key that comes twice.
    for (size_t i = 0; i < keys.size(); ++i) positions.try_emplace(keys[i], i);

    std::vector<std::pair<size_t, size_t>> kept;  // (key position, row index)
    for (size_t index = 0; index < table.rows.size(); ++index) {
        const auto found = positions.find(core::ExportReports::rowKey(report, table.rows[index]));
        if (found != positions.end()) kept.emplace_back(found->second, index);
    }
    // Rows that share a key keep table order: for keys b, a and rows a, b, a the pairs (1,0),
    // (0,1), (1,2) sort to rows 1, 0, 2.
    std::sort(kept.begin(), kept.end());

    core::ExportTable result;
    result.headers = table.headers;
    result.rows.reserve(kept.size());
    for (const auto& [position, index] : kept) result.rows.push_back(table.rows[index]);
    return result;
}

}  // namespace quendar::app
