/*
 * Builds the select list of one row count and twelve sums, and reads such a row back by column
 * position. No column names are checked on reading, so the order here, in both readers and in the
 * queries using them must change together.
 */
#include "Cube/MeasureColumns.h"

#include <array>

namespace quendar::core {

std::string MeasureColumns::sql(std::string_view prefix) {
    // The first six follow the order in which readTokenCounts reads, the other six that of
    // readRawMeasure. With COUNT(*) in front they make the 13 of MeasureColumns::count.
    static constexpr std::array<std::string_view, 12> summed = {
        "input",    "output",     "cache_read", "cache_write", "cache_write_5m",    "cache_write_1h",
        "thinking", "web_search", "web_fetch",  "is_error",    "thinking_recorded", "web_recorded"};
    std::string text = "COUNT(*)";
    for (std::string_view column : summed) {
        text += ", SUM(";
        if (!prefix.empty()) {
            text += prefix;
            text += '.';
        }
        text += column;
        text += ')';
    }
    return text;
}

TokenCounts readTokenCounts(const Statement& statement, int firstColumn) {
    TokenCounts tokens;
    tokens.input = statement.int64(firstColumn);
    tokens.output = statement.int64(firstColumn + 1);
    tokens.cacheRead = statement.int64(firstColumn + 2);
    tokens.cacheWrite = statement.int64(firstColumn + 3);
    tokens.cacheWrite5m = statement.int64(firstColumn + 4);
    tokens.cacheWrite1h = statement.int64(firstColumn + 5);
    return tokens;
}

RawMeasure readRawMeasure(const Statement& statement, int firstColumn) {
    int column = firstColumn;
    auto next = [&] { return statement.int64(column++); };  // NULL reads 0
    RawMeasure measure;
    measure.turns = next();
    measure.tokens = readTokenCounts(statement, column);
    // readTokenCounts gets the position by value, so its six columns are skipped here: from
    // firstColumn 0, tokens take 1 to 6 and thinking is read at 7.
    column += 6;
    measure.thinking = next();
    measure.webSearches = next();
    measure.webFetches = next();
    measure.errors = next();
    measure.thinkingRecorded = next();
    measure.webRecorded = next();
    return measure;
}

}  // namespace quendar::core
