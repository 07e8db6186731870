/*
 * Lays out the result rows as a text table in two passes: the first finds the widest cell of each
 * column, header included, and the second prints each row padded to those widths. Padding counts
 * code points rather than bytes, so both passes must measure with the same function.
 */
#include "BenchTable.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/core.h>

namespace quendar::bench {

namespace {

std::string_view verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::met: return "yes";
    case Verdict::missed: return "NO";
    case Verdict::reference: return "-";
    }
    return "";
}

// Display width of UTF-8 text: one column per code point (the table holds no wide characters).
std::size_t width(std::string_view text) {
    // Counts the bytes that do not continue a character: "≤ 2x" has 6 bytes but 4 code points, so
    // it gets 4 columns.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}

void printCells(std::FILE* out, const std::array<std::string_view, 4>& cells,
                const std::array<std::size_t, 4>& widths) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) fmt::print(out, " | ");
        fmt::print(out, "{}", cells[i]);
        if (i + 1 < cells.size()) {
            // The widths must cover every cell printed, or this unsigned subtraction would wrap.
            // The last column gets no trailing spaces.
            fmt::print(out, "{}", std::string(widths[i] - width(cells[i]), ' '));
        }
    }
    fmt::print(out, "\n");
}

}  // namespace

void printTable(const std::vector<BenchRow>& rows, std::FILE* out) {
    const std::array<std::string_view, 4> header{"benchmark", "goal", "result", "ok?"};
    std::array<std::size_t, 4> widths{};
    for (std::size_t i = 0; i < header.size(); ++i) widths[i] = width(header[i]);
    for (const BenchRow& row : rows) {
        widths[0] = std::max(widths[0], width(row.name));
        widths[1] = std::max(widths[1], width(row.goal));
        widths[2] = std::max(widths[2], width(row.result));
        widths[3] = std::max(widths[3], width(verdictText(row.verdict)));
    }
    printCells(out, header, widths);
    fmt::print(out, "{}-+-{}-+-{}-+-{}\n", std::string(widths[0], '-'),
               std::string(widths[1], '-'), std::string(widths[2], '-'),
               std::string(widths[3], '-'));
    for (const BenchRow& row : rows) {
        printCells(out, {row.name, row.goal, row.result, verdictText(row.verdict)}, widths);
    }
}

}  // namespace quendar::bench
