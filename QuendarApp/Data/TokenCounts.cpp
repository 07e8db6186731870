/*
 * Writes the five stored counts to a JSON object, reads them back and hashes them. The derived
 * sums stay out of all three, since they follow from the fields.
 */
#include "Data/TokenCounts.h"

#include "Foundation/JsonSupport.h"
#include "Support/ValueHash.h"

namespace quendar::app {

void to_json(core::json::Json& out, const TokenCounts& counts) {
    out = core::json::Json{{"input", counts.input},
                           {"output", counts.output},
                           {"cacheRead", counts.cacheRead},
                           {"cacheWrite5m", counts.cacheWrite5m},
                           {"cacheWrite1h", counts.cacheWrite1h}};
}

void from_json(const core::json::Json& in, TokenCounts& counts) {
    using core::json::requireInt64;
    // The values fill the struct by position, so they must keep its field order. All five are read
    // before the assignment, so a throw leaves counts unchanged.
    counts = TokenCounts{requireInt64(in, "input"), requireInt64(in, "output"), requireInt64(in, "cacheRead"),
                         requireInt64(in, "cacheWrite5m"), requireInt64(in, "cacheWrite1h")};
}

}  // namespace quendar::app

size_t std::hash<quendar::app::TokenCounts>::operator()(const quendar::app::TokenCounts& c) const noexcept {
    return quendar::app::ValueHash().add(c.input).add(c.output).add(c.cacheRead).add(c.cacheWrite5m).add(c.cacheWrite1h).value();
}
