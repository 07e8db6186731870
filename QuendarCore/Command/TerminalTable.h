#pragma once
// Plain-text tables for a fixed-width terminal (TextTable), the usage columns every usage table
// of the tool shares (UsageColumns), and outside names made safe to print. Widths count the
// terminal's columns: a wide character takes two.

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/UsageMeasure.h"

namespace quendar::core {

struct TextTable {
    enum class Alignment { left, right };

    struct Column {
        std::string title;
        Alignment alignment = Alignment::left;

        friend bool operator==(const Column&, const Column&) = default;
    };

    std::vector<Column> columns;
    // A short row reads as blank cells; cells beyond the columns are ignored.
    std::vector<std::vector<std::string>> rows;

    // Header, a rule of "─" under it, then one line per row; no line feeds, no trailing spaces.
    // Titles and cells are shown terminal-safe.
    std::vector<std::string> render() const;

    friend bool operator==(const TextTable&, const TextTable&) = default;

private:
    std::string line(const std::vector<std::string>& cells, const std::vector<size_t>& widths) const;
};

// A name from outside (a file's path, a folder) as a terminal can show it: bytes that are not
// UTF-8 become U+FFFD, and control characters, which could move the cursor or start an escape
// sequence, are written escaped ("\n", "\t", "\r", "\x1B", "\u0085").
std::string terminalSafe(std::string_view text);

struct UsageColumns {
    UsageColumns() = delete;

    // The given first column, then cost, turns, output, input, cache read and cache write.
    static std::vector<TextTable::Column> columns(std::string_view first);
    // The label, then the measure's cost ("—" when every turn is unpriced), grouped turns and the
    // compact output, input, cache-read and cache-write tokens.
    static std::vector<std::string> cells(std::string_view label, const UsageMeasure& measure);
};

}  // namespace quendar::core
