#pragma once
// CSV text of an export table: LF line ends, quoting where needed, and an apostrophe in front of
// any cell a spreadsheet would run as a formula (plain numbers excepted).

#include <string>
#include <string_view>

#include "Foundation/ExportTable.h"

namespace quendar::core {

struct CSVWriter {
    CSVWriter() = delete;

    // The header line (even without rows) and every row, each line ending in one LF.
    static std::string write(const ExportTable& table);
    // The cell with a leading "'" when a spreadsheet would read it as a formula.
    static std::string guardFormula(std::string_view cell);
    // The cell in double quotes, inner quotes doubled, when it holds a comma, quote, CR or LF.
    static std::string escape(std::string_view cell);
    // An optional "-" or "+", ASCII digits, optionally "." and more digits; nothing else.
    static bool isPlainNumber(std::string_view text);
};

}  // namespace quendar::core
