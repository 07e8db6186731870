/*
 * Gives the demo summary its JSON form and both demo records their hashes, each folded field by
 * field through one combine step.
 */
#include "Demo/DemoConfiguration.h"

#include <string>

#include "Foundation/JsonSupport.h"

namespace quendar::core {

void to_json(json::Json& out, const DemoSummary& summary) {
    out = json::Json{{"sessions", summary.sessions}, {"turns", summary.turns}, {"agentRuns", summary.agentRuns}};
}

void from_json(const json::Json& in, DemoSummary& summary) {
    summary.sessions = json::requireInt64(in, "sessions");
    summary.turns = json::requireInt64(in, "turns");
    summary.agentRuns = json::requireInt64(in, "agentRuns");
}

}  // namespace quendar::core

namespace {

// Multiplying before the exclusive or makes the order count: combine(1, 2) is 1000001, while
// combine(2, 1) is 2000007. Overflow simply wraps, as the type is unsigned.
size_t combine(size_t seed, size_t value) { return seed * 1000003u ^ value; }

}  // namespace

size_t std::hash<quendar::core::DemoConfiguration>::operator()(
    const quendar::core::DemoConfiguration& configuration) const noexcept {
    size_t h = std::hash<uint64_t>{}(configuration.seed);
    h = combine(h, std::hash<quendar::core::LocalDate>{}(configuration.endDate));
    h = combine(h, std::hash<int64_t>{}(configuration.days));
    // The zone enters through its identifier, so zones that compare equal must share one for the
    // hash to agree with equality.
    return combine(h, std::hash<std::string>{}(configuration.timeZone.identifier()));
}

size_t std::hash<quendar::core::DemoSummary>::operator()(const quendar::core::DemoSummary& summary) const noexcept {
    size_t h = std::hash<int64_t>{}(summary.sessions);
    h = combine(h, std::hash<int64_t>{}(summary.turns));
    return combine(h, std::hash<int64_t>{}(summary.agentRuns));
}
