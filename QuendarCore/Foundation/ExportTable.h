#pragma once
// A table of text cells, the common form of every CSV export. Rows may hold fewer or more cells
// than there are headers; each is written with its own cells.

#include <string>
#include <vector>

#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct ExportTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;

    friend bool operator==(const ExportTable&, const ExportTable&) = default;
};

// {"headers": [...], "rows": [[...], ...]}; both keys required when reading.
void to_json(json::Json& out, const ExportTable& table);
void from_json(const json::Json& in, ExportTable& table);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ExportTable> {
    size_t operator()(const quendar::core::ExportTable& table) const noexcept;
};
