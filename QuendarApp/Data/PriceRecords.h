#pragma once
// The editable price list as the pricing settings pane loads, edits and saves it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Support/Uuid.h"

namespace quendar::app {

// One row, in US dollars per million tokens.
struct PriceEntry {
    Uuid id;              // identity of the row while it is edited
    std::string pattern;  // model id, id prefix or family word
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite5m = 0;
    double cacheWrite1h = 0;

    friend bool operator==(const PriceEntry&, const PriceEntry&) = default;
};

// Why the saved price list is not in use and the built-in prices are.
struct PriceBookProblem {
    std::string message;          // the fixed explanation
    std::string technicalDetail;  // what was wrong with the file
    std::string path;             // the saved file

    // The explanation, then what was wrong, naming the file when the detail does not.
    std::string text() const;

    friend bool operator==(const PriceBookProblem&, const PriceBookProblem&) = default;
};

struct PriceBook {
    std::vector<PriceEntry> entries;  // in the list's order
    std::string defaultsDate;         // month and year from which the list applies
    // Present while the built-in prices stand in for a saved list that could not be used; saving
    // or resetting prices clears it.
    std::optional<PriceBookProblem> problem;

    friend bool operator==(const PriceBook&, const PriceBook&) = default;
};

// JSON form: {"id" (UUID text), "pattern", "input", "output", "cacheRead", "cacheWrite5m",
// "cacheWrite1h"}; all required; a wrong kind or an id that is no UUID throws
// core::json::DecodeError.
void to_json(core::json::Json& out, const PriceEntry& entry);
void from_json(const core::json::Json& in, PriceEntry& entry);

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::PriceEntry> {
    size_t operator()(const quendar::app::PriceEntry& entry) const noexcept;
};

template <>
struct std::hash<quendar::app::PriceBook> {
    size_t operator()(const quendar::app::PriceBook& book) const noexcept;
};
