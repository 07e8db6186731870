#include "Foundation/CSVWriter.h"

#include <array>
#include <cstdint>

#include <unicode/utf8.h>

#include "Foundation/Unicode.h"

namespace quendar::core {

namespace {

constexpr std::array<char32_t, 8> formulaLeads{U'=', U'+', U'-', U'@', U'\uFF1D', U'\uFF0B', U'\uFF0D', U'\uFF20'};
constexpr std::array<char32_t, 6> invisibleLeads{U'\u00A0', U'\u200B', U'\u200C', U'\u200D', U'\u2060', U'\uFEFF'};

template <size_t N>
bool inSet(const std::array<char32_t, N>& set, char32_t scalar) {
    for (char32_t member : set)
        if (member == scalar) return true;
    return false;
}

bool isSkippedLead(char32_t scalar) {
    return inSet(invisibleLeads, scalar) || unicode::isWhiteSpace(scalar) ||
           unicode::categoryOf(scalar) == unicode::CharCategory::control;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CSVWriter::isPlainNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t integerStart = i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    if (i == integerStart) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    size_t fractionStart = ++i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    return i > fractionStart && i == text.size();
}

namespace {

// "'" + the cell, built piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + a temporary
// string in Release builds.
std::string quoted(std::string_view cell) {
    std::string out;
    out.reserve(cell.size() + 1);
    out += '\'';
    out += cell;
    return out;
}

}  // namespace

std::string CSVWriter::guardFormula(std::string_view cell) {
    // TAB and CR are always characters of their own (CR possibly with its LF).
    if (!cell.empty() && (cell.front() == '\t' || cell.front() == '\r')) return quoted(cell);

    // Walked scalar by scalar: a formula lead carrying combining marks is still a formula lead to a
    // spreadsheet, so it is guarded like the bare sign.
    const auto* bytes = reinterpret_cast<const uint8_t*>(cell.data());
    int32_t length = static_cast<int32_t>(cell.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) return std::string(cell);  // an ill-formed byte is no formula lead
        if (isSkippedLead(static_cast<char32_t>(scalar))) continue;
        bool guarded = inSet(formulaLeads, static_cast<char32_t>(scalar)) && !isPlainNumber(cell);
        return guarded ? quoted(cell) : std::string(cell);
    }
    return std::string(cell);
}

std::string CSVWriter::escape(std::string_view cell) {
    // Decided on the bytes, not on whole characters: a comma or quote carrying a combining mark
    // still splits or opens a field for a CSV reader.
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
    std::string out;
    out.reserve(cell.size() + 2);
    out.push_back('"');
    for (char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string CSVWriter::write(const ExportTable& table) {
    std::string out;
    auto writeLine = [&out](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out.push_back(',');
            out += escape(guardFormula(cells[i]));
        }
        out.push_back('\n');
    };
    writeLine(table.headers);
    for (const auto& row : table.rows) writeLine(row);
    return out;
}

}  // namespace quendar::core
