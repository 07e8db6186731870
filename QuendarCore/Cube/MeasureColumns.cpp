#include "Cube/MeasureColumns.h"

#include <array>

namespace quendar::core {

std::string MeasureColumns::sql(std::string_view prefix) {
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

RawMeasure readRawMeasure(const Statement& statement, int firstColumn) {
    int column = firstColumn;
    auto next = [&] { return statement.int64(column++); };  // NULL reads 0
    RawMeasure measure;
    measure.turns = next();
    measure.tokens.input = next();
    measure.tokens.output = next();
    measure.tokens.cacheRead = next();
    measure.tokens.cacheWrite = next();
    measure.tokens.cacheWrite5m = next();
    measure.tokens.cacheWrite1h = next();
    measure.thinking = next();
    measure.webSearches = next();
    measure.webFetches = next();
    measure.errors = next();
    measure.thinkingRecorded = next();
    measure.webRecorded = next();
    return measure;
}

}  // namespace quendar::core
