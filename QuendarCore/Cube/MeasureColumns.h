#pragma once
// The thirteen measure columns of the usage queries, and their reading into a RawMeasure.

#include <string>
#include <string_view>

#include "Foundation/UsageMeasure.h"
#include "Store/Statement.h"

namespace quendar::core {

struct MeasureColumns {
    static constexpr int count = 13;

    // "COUNT(*), SUM(p.input), ..., SUM(p.web_recorded)"; an empty prefix names the bare columns.
    static std::string sql(std::string_view prefix);
};

// The measure from `count` consecutive result columns starting at `firstColumn`; a NULL sum is 0.
RawMeasure readRawMeasure(const Statement& statement, int firstColumn);

// The six token counts from consecutive columns in TokenCounts order, starting at `firstColumn`.
TokenCounts readTokenCounts(const Statement& statement, int firstColumn);

}  // namespace quendar::core
