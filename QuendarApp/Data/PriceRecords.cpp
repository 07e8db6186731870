/*
 * Reads and writes price rows as JSON, words the problem with a saved price list and hashes rows
 * and whole books. A book's hash runs over its rows in list order, so reordering the rows counts
 * as a change, as it does for equality.
 */
#include "Data/PriceRecords.h"

#include "Foundation/JsonSupport.h"
#include "Support/ValueHash.h"

namespace quendar::app {

namespace json = core::json;

void to_json(json::Json& out, const PriceEntry& entry) {
    out = json::Json{{"id", entry.id.text()},        {"pattern", entry.pattern},
                     {"input", entry.input},         {"output", entry.output},
                     {"cacheRead", entry.cacheRead}, {"cacheWrite5m", entry.cacheWrite5m},
                     {"cacheWrite1h", entry.cacheWrite1h}};
}

void from_json(const json::Json& in, PriceEntry& entry) {
    const std::string idText = json::requireString(in, "id");
    const std::optional<Uuid> id = Uuid::parse(idText);
    // Rejected before the entry is assigned, so a failed decode leaves the old row intact.
    if (!id) throw json::DecodeError("\"id\" is no UUID: " + idText);
    // The values are matched to fields by position, so this order must follow the declaration in
    // the struct.
    entry = PriceEntry{*id,
                       json::requireString(in, "pattern"),
                       json::requireDouble(in, "input"),
                       json::requireDouble(in, "output"),
                       json::requireDouble(in, "cacheRead"),
                       json::requireDouble(in, "cacheWrite5m"),
                       json::requireDouble(in, "cacheWrite1h")};
}

std::string PriceBookProblem::text() const {
    std::string text = message + " " + technicalDetail;
    // The path is added only when the detail lacks it: message "A", detail "B" and path "/p" give
    // "A B (/p)", while detail "B in /p" gives "A B in /p".
    if (!path.empty() && technicalDetail.find(path) == std::string::npos) text += " (" + path + ")";
    return text;
}

}  // namespace quendar::app

size_t std::hash<quendar::app::PriceEntry>::operator()(const quendar::app::PriceEntry& e) const noexcept {
    return quendar::app::ValueHash()
        .add(e.id).add(e.pattern)
        .add(e.input).add(e.output).add(e.cacheRead).add(e.cacheWrite5m).add(e.cacheWrite1h)
        .value();
}

size_t std::hash<quendar::app::PriceBook>::operator()(const quendar::app::PriceBook& book) const noexcept {
    quendar::app::ValueHash hash;
    hash.add(static_cast<uint64_t>(book.entries.size()));
    for (const auto& entry : book.entries) hash.add(entry);
    hash.add(book.defaultsDate);
    // A book without a problem adds nothing here.
    if (book.problem) hash.add(book.problem->message).add(book.problem->technicalDetail).add(book.problem->path);
    return hash.value();
}
