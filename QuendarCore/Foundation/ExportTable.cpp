/*
 * Converts a table of text cells to and from JSON and computes its hash. Reading passes the
 * headers and each row through the same strict list check, and a missing key or a value of the
 * wrong kind ends in a DecodeError. Row lengths are not compared with the number of headers.
 */
#include "Foundation/ExportTable.h"

#include <functional>
#include <string_view>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

std::vector<std::string> textList(const json::Json& value, std::string_view what) {
    if (!value.is_array()) throw json::DecodeError("\"" + std::string(what) + "\" must be a list of texts");
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) throw json::DecodeError("\"" + std::string(what) + "\" must hold only texts");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace

void to_json(json::Json& out, const ExportTable& table) {
    out = json::Json{{"headers", table.headers}, {"rows", table.rows}};
}

void from_json(const json::Json& in, ExportTable& table) {
    // Filled apart from the caller's table and moved over at the end, so a DecodeError halfway
    // leaves that table as it was.
    ExportTable read;
    read.headers = textList(json::require(in, "headers"), "headers");
    const json::Json& rows = json::require(in, "rows");
    if (!rows.is_array()) throw json::DecodeError("\"rows\" must be a list of rows");
    for (const auto& row : rows) read.rows.push_back(textList(row, "rows"));
    table = std::move(read);
}

}  // namespace quendar::core

size_t std::hash<quendar::core::ExportTable>::operator()(const quendar::core::ExportTable& table) const noexcept {
    // List lengths enter the hash so that cells moved between rows hash differently.
    size_t h = table.headers.size();
    // Multiplying before the XOR makes the order of the steps count, so swapped cells normally
    // hash differently. Unsigned overflow wraps and is harmless here.
    auto mix = [&h](size_t value) { h = h * 1000003u ^ value; };
    for (const auto& header : table.headers) mix(std::hash<std::string>{}(header));
    mix(table.rows.size());
    for (const auto& row : table.rows) {
        mix(row.size());
        for (const auto& cell : row) mix(std::hash<std::string>{}(cell));
    }
    return h;
}
