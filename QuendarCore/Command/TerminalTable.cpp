/*
 * Lays out text tables by terminal columns and makes outside text fit to print. render() escapes
 * titles and cells, measures the widest entry of each column, and then has line() pad the header
 * and rows to those widths. Escaping has to come before measuring, since an escape such as "\x1B"
 * takes more room than the character it replaces. UsageColumns supplies matching headings and
 * cells for the usage tables.
 */
#include "Command/TerminalTable.h"

#include <algorithm>

#include <fmt/format.h>

#include "Foundation/Formatting.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

std::vector<std::string> TextTable::render() const {
    // Cells carry names from the logs (a model's, say): escaped before they are measured, so no
    // escape sequence reaches the terminal and the columns stay aligned.
    std::vector<std::vector<std::string>> safeRows;
    safeRows.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string>& safeRow = safeRows.emplace_back();
        safeRow.reserve(row.size());
        for (const std::string& cell : row) safeRow.push_back(terminalSafe(cell));
    }
    std::vector<std::string> titles;
    titles.reserve(columns.size());
    for (const Column& column : columns) titles.push_back(terminalSafe(column.title));

    std::vector<size_t> widths;
    widths.reserve(columns.size());
    for (size_t column = 0; column < columns.size(); ++column) {
        size_t width = unicode::terminalColumns(titles[column]);
        for (const auto& row : safeRows) {
            // A short row has no cell here and so doesn't affect the width; cells past the last
            // column are not measured.
            if (column < row.size()) width = std::max(width, unicode::terminalColumns(row[column]));
        }
        widths.push_back(width);
    }

    std::vector<std::string> lines;
    // Two more than the rows: the header and the rule.
    lines.reserve(rows.size() + 2);
    lines.push_back(line(titles, widths));

    size_t ruleWidth = 0;
    for (size_t width : widths) ruleWidth += width;
    // Columns are two spaces apart, so widths 5, 4 and 3 give 12 + 4 = 16. Without the check, the
    // unsigned size minus one would wrap around for a table with no columns.
    if (!widths.empty()) ruleWidth += 2 * (widths.size() - 1);
    std::string rule = "  ";
    // The rule character takes several bytes in UTF-8, so it is appended as a string, once per
    // terminal column.
    for (size_t i = 0; i < ruleWidth; ++i) rule += "\u2500";
    lines.push_back(std::move(rule));

    for (const auto& row : safeRows) lines.push_back(line(row, widths));
    return lines;
}

std::string TextTable::line(const std::vector<std::string>& cells, const std::vector<size_t>& widths) const {
    std::string text;
    for (size_t column = 0; column < columns.size(); ++column) {
        const std::string empty;
        const std::string& cell = column < cells.size() ? cells[column] : empty;
        size_t length = unicode::terminalColumns(cell);
        // Compared before subtracting because the sizes are unsigned. A two-column cell in a width
        // of 5 gets three spaces, put before it when right-aligned and after it otherwise.
        std::string padding(widths[column] > length ? widths[column] - length : 0, ' ');
        text += "  ";
        if (columns[column].alignment == Alignment::right) {
            text += padding;
            text += cell;
        } else {
            text += cell;
            text += padding;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The order of these headings must match the values in cells(), as the two are paired by position
// alone.
std::vector<TextTable::Column> UsageColumns::columns(std::string_view first) {
    using Alignment = TextTable::Alignment;
    return {
        {std::string(first), Alignment::left}, {"Estimated cost", Alignment::right}, {"Turns", Alignment::right},
        {"Output", Alignment::right},          {"Input", Alignment::right},          {"Cache read", Alignment::right},
        {"Cache write", Alignment::right},
    };
}

std::vector<std::string> UsageColumns::cells(std::string_view label, const UsageMeasure& measure) {
    return {
        std::string(label),
        Formatting::cost(measure),
        Formatting::grouped(measure.turns),
        Formatting::compact(measure.tokens.output),
        Formatting::compact(measure.tokens.input),
        Formatting::compact(measure.tokens.cacheRead),
        Formatting::compact(measure.tokens.cacheWrite),
    };
}

std::string terminalSafe(std::string_view text) {
    // Printable ASCII is shown as it is; the scan's progress shows a path per file, on the writer.
    if (std::ranges::all_of(text, [](char byte) { return byte >= 0x20 && byte < 0x7F; })) return std::string(text);
    // Repaired first, so the loop below decodes valid UTF-8.
    const std::string repaired = unicode::isValidUtf8(text) ? std::string(text) : unicode::repairedUtf8(text);
    std::string safe;
    safe.reserve(repaired.size());
    size_t position = 0;
    while (position < repaired.size()) {
        const size_t start = position;
        // Decoding moves position past the character, so start and position bound its bytes and a
        // printable one is copied unchanged.
        const char32_t scalar = unicode::decodeScalar(repaired, position);
        // Besides the ASCII controls and DEL, this holds back U+0080 to U+009F, which some
        // terminals also obey as controls.
        if (scalar >= 0x20 && scalar != 0x7F && (scalar < 0x80 || scalar > 0x9F)) {
            safe.append(repaired, start, position - start);
        } else if (scalar == '\n') {
            safe += "\\n";
        } else if (scalar == '\t') {
            safe += "\\t";
        } else if (scalar == '\r') {
            safe += "\\r";
        } else {
            safe += scalar < 0x80 ? fmt::format("\\x{:02X}", static_cast<unsigned>(scalar))
                                  : fmt::format("\\u{:04X}", static_cast<unsigned>(scalar));
        }
    }
    return safe;
}

}  // namespace quendar::core
