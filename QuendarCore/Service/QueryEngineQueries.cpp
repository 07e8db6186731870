// The query engine's report queries: each one visit to the executor, one aggregation of the cube
// at most, and only values handed back.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Analytics/SessionQueries.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"
#include "Service/QueryEngine.h"
#include "Service/ServiceReports.h"

namespace quendar::core {

namespace {

// How far back before now the recent turns reach: one day, now itself included.
constexpr int64_t recentSpanMillis = 86399999;

// The view borrows the event's own text, so it is good only while that string lives unchanged. An
// absent name stays absent instead of becoming an empty one.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The store's events of the filter's whole local days that pass its name sets.
std::vector<AttributedEvent> filteredEvents(SQLiteConnection& connection, const UsageFilter& filter,
                                            const ZoneClock& clock) {
    // The store read narrows by time alone; the name sets are checked afterwards, row by row in
    // memory.
    std::vector<AttributedEvent> events = AttributedEvents::read(connection, clock.interval(filter.range));
    // Erasing keeps the remaining events in the order they were read, so the result needs no
    // second sort.
    std::erase_if(events, [&](const AttributedEvent& event) {
        return !filter.permits(viewOf(event.model), viewOf(event.project), viewOf(event.branch), viewOf(event.effort),
                               viewOf(event.entrypoint));
    });
    return events;
}

}  // namespace

// The pattern of the queries below: the lambda may capture the arguments by reference because the
// caller waits until the work has ended or can no longer start. onExecutor may run the lambda
// again after a complete load, so it must build its result from scratch and leave nothing half
// done behind.
UsageTotals QueryEngine::totals(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] { return ServiceReports::totals(aggregatorHere(filter, clock, book)); });
}

std::vector<ModelUsage> QueryEngine::models(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    // The book goes in twice: the aggregator prices the usage with it, and the report looks up
    // whether each model has rates at all.
    return onExecutor([&] { return ServiceReports::models(aggregatorHere(filter, clock, book), book); });
}

FilterOptions QueryEngine::filterOptions(const ZoneClock& clock, const PriceBook& book) {
    // The options cache is a member of the engine, so it is used on the serial executor, where two
    // callers cannot be inside it at once.
    return onExecutor([&] { return filterOptions_.options(cubeHere(), clock, book); });
}

std::vector<AgentTypeUsage> QueryEngine::agentTypes(const UsageFilter& filter, const ZoneClock& clock,
                                                    const PriceBook& book) {
    return onExecutor([&] {
        // One aggregator supplies both the groups and the runs, so the two describe the same cube
        // under the same filter.
        const CubeAggregator aggregator = aggregatorHere(filter, clock, book);
        return AgentAggregator::types(aggregator.byAgentType(), aggregator.agentRuns());
    });
}

std::vector<AgentRun> QueryEngine::agentRuns(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] { return aggregatorHere(filter, clock, book).agentRuns(); });
}

SessionAggregator QueryEngine::sessionAggregator(const UsageFilter& filter, const ZoneClock& clock,
                                                 const PriceBook& book) {
    return onExecutor([&] { return SessionAggregator{aggregatorHere(filter, clock, book).sessionFacts()}; });
}

std::vector<SessionSummary> QueryEngine::sessions(const UsageFilter& filter, const ZoneClock& clock,
                                                  std::string_view search, const PriceBook& book) {
    return onExecutor([&] {
        // The full list is built first and then thinned out, so a search costs at least as much as
        // listing every session of the filter.
        return ServiceReports::matching(ServiceReports::sessions(aggregatorHere(filter, clock, book)), search);
    });
}

std::optional<SessionDetail> QueryEngine::sessionDetail(const std::string& sessionId, const PriceBook& book) {
    return onExecutor([&] {
        // Narrowed by session id instead of a filter, so no date range cuts the session short.
        // Titles and agent runs come from this cube, while turns, tool calls and events are read
        // from the store.
        const CubeAggregator aggregator(cubeHere(), sessionId, book);
        // One read of each table; the first failure ends the detail.
        std::vector<TurnRow> turns = SessionQueries::turns(reader_, sessionId);
        auto tools = SessionQueries::toolCalls(reader_, sessionId);
        std::vector<SessionEvent> events = SessionQueries::events(reader_, sessionId);

        // Absent when the cube has no titles for the session; the builder is given that absence as
        // it is.
        const std::optional<SessionTitles> sessionTitles = aggregator.cube().titles().find(sessionId);
        return SessionDetailBuilder::build(sessionId, turns, tools, events, sessionTitles, aggregator.agentRuns(), book);
    });
}

CacheReport QueryEngine::cache(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] {
        const CubeAggregator aggregator = aggregatorHere(filter, clock, book);
        const NameInterner& names = aggregator.cube().interner();
        std::vector<CacheAnalyzer::Sample> samples;
        samples.reserve(aggregator.entries().size());
        for (const CubeAggregator::Entry& entry : aggregator.entries()) {
            // An entry carries name ids, not text. The interner of the same cube must resolve
            // them, and each sample then owns its copy of the text.
            const FactCube::Names& rowNames = aggregator.names(entry);
            samples.push_back(CacheAnalyzer::Sample{entry.date(), std::string(names.name(rowNames.model)),
                                                    entry.row().measure.tokens(), std::string(names.name(rowNames.project))});
        }
        // A day without usage leaves no sample, so the filter's days are passed alongside.
        return CacheAnalyzer::report(samples, filter.range.days(), book);
    });
}

std::vector<AttributedEvent> QueryEngine::events(const UsageFilter& filter, const ZoneClock& clock) {
    // Goes straight to the store, so this query neither refreshes the cube nor waits for a
    // complete load.
    return onExecutor([&] { return filteredEvents(readerConnection(), filter, clock); });
}

std::vector<TimedUsage> QueryEngine::recentUsage(int64_t nowMillis, const PriceBook& book) {
    return onExecutor([&] {
        // Saturating, so an instant at either end of the range neither wraps nor loses the span.
        const int64_t from = saturatingSubtract(nowMillis, recentSpanMillis);
        // The end is exclusive, so one is added to take in a turn at now itself. With now at
        // 100,000,000 the span runs from 13,600,001 up to but not including 100,000,001, which is
        // exactly 86,400,000 instants, or one day.
        const int64_t to = saturatingAdd(nowMillis, 1);
        const std::vector<TurnTime> rows = recentTurnsHere(from, to);

        Pricer pricer(book);
        std::vector<TimedUsage> turns;
        turns.reserve(rows.size());
        for (const TurnTime& row : rows) {
            UsageMeasure usage;
            // Each row is a single turn, so the measure counts one and is never a sum.
            usage.turns = 1;
            usage.tokens = row.tokens;
            // A model without rates leaves the cost untouched and marks the turn as uncosted, so a
            // reader can tell an unknown price from a turn that cost nothing.
            if (const std::optional<PriceRates>& rates = pricer.rates(row.model)) {
                usage.cost = PriceBook::cost(row.tokens, *rates);
            } else {
                usage.uncostedTurns = 1;
            }
            // Appended in reading order, which recentTurnsHere keeps by time, so the result runs
            // from oldest to newest.
            turns.push_back(TimedUsage{row.millis, usage});
        }
        return turns;
    });
}

ToolAnalytics QueryEngine::tools(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] {
        const CubeAggregator aggregator = aggregatorHere(filter, clock, book);
        // The cube handed over is the aggregator's own. Calling cubeHere() again could refresh it
        // and mix two states of the database.
        return ToolAggregator::analytics(aggregator.cube(), filter, clock, aggregator, book);
    });
}

ToolUsers QueryEngine::toolUsers(const ToolSelector& selector, const UsageFilter& filter, int64_t limit,
                                 const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] {
        // Only the titles are taken from the cube. The store read below knows just the selector
        // and the time span, so the filter itself is passed on to the builder.
        const FactCube cube = cubeHere();
        // Whole local days: across a daylight-saving change a day lasts 23 or 25 hours.
        const std::vector<ToolUserTurn> turns = ToolUsersQuery::turns(reader_, selector, clock.interval(filter.range));
        return ToolUsersBuilder::build(selector, turns, filter, cube.titles(), limit, book);
    });
}

DepthMetrics QueryEngine::depth(const UsageFilter& filter, const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] {
        const CubeAggregator aggregator = aggregatorHere(filter, clock, book);
        // The aggregator is already filtered, but the events come from the store, so the same
        // filter has to be applied to them separately.
        return DepthAggregator::metrics(aggregator, filteredEvents(readerConnection(), filter, clock));
    });
}

std::vector<DepthGroup> QueryEngine::depthBreakdown(const UsageFilter& filter, DepthGrouping grouping,
                                                    const ZoneClock& clock, const PriceBook& book) {
    return onExecutor([&] {
        const CubeAggregator aggregator = aggregatorHere(filter, clock, book);
        // Takes the same two inputs as depth(), so both reports rest on the same choice of usage
        // and events.
        return DepthAggregator::breakdown(aggregator, filteredEvents(readerConnection(), filter, clock), grouping);
    });
}

}  // namespace quendar::core
