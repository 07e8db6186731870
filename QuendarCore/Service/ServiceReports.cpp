/*
 * Shapes what a CubeAggregator has summed into the rows that reports show, and gives the overview
 * its JSON form and hash. Model rows are built from usage groups plus session counts; session rows
 * come from the aggregator's session table joined with titles and agent run counts. The full
 * session list is remembered in the aggregator and reused while the titles object is the same.
 * Search results are remembered on top of it, tied to the list they were taken from, and a row
 * limit is applied last.
 */
#include "Service/ServiceReports.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "Analytics/TextOrder.h"
#include "Cube/CostOrder.h"
#include "Cube/ValueSupport.h"
#include "Foundation/Cancellation.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

// The keys must stay the same as those from_json asks for, since it requires every one of them.
void to_json(json::Json& out, const UsageOverview& overview) {
    out = json::Json{{"comparison", overview.comparison},
                     {"daily", overview.daily},
                     {"models", overview.models},
                     {"topProjects", overview.topProjects},
                     {"topProjectsByTokens", overview.topProjectsByTokens},
                     {"cacheHitRate", overview.cacheHitRate},
                     {"subagentTokenShare", overview.subagentTokenShare}};
}

void from_json(const json::Json& in, UsageOverview& overview) {
    // Reads into a local value and moves it over at the end, so a field that throws leaves the
    // caller's overview as it was.
    UsageOverview read;
    read.comparison = json::require(in, "comparison").get<PeriodComparison>();
    read.daily = json::require(in, "daily").get<std::vector<DailyUsage>>();
    read.models = json::require(in, "models").get<std::vector<ModelUsage>>();
    read.topProjects = json::require(in, "topProjects").get<std::vector<ProjectUsage>>();
    read.topProjectsByTokens = json::require(in, "topProjectsByTokens").get<std::vector<ProjectUsage>>();
    read.cacheHitRate = json::requireDouble(in, "cacheHitRate");
    read.subagentTokenShare = json::requireDouble(in, "subagentTokenShare");
    overview = std::move(read);
}

// Writes the rows themselves, with no object around them.
void to_json(json::Json& out, const SessionList& list) { out = list.rows(); }

namespace ServiceReports {

double share(int64_t part, int64_t whole) {
    // Guards the division, so a share of nothing is 0. The casts below come before dividing,
    // because 1 of 4 in whole numbers would be 0 instead of 0.25.
    if (whole <= 0) return 0;
    return static_cast<double>(part) / static_cast<double>(whole);
}

UsageTotals totals(const CubeAggregator& aggregator) { return aggregator.totals(); }

std::shared_ptr<const SessionTable> sessionTable(const CubeAggregator& aggregator) {
    return aggregator.sessionTable();
}

std::vector<ModelUsage> models(const CubeAggregator& aggregator, const PriceBook& book) {
    // The temporary pointer lives until the call has returned, so the table it points to outlasts
    // its use.
    return models(aggregator.byModel(), book, *sessionTable(aggregator));
}

std::vector<ModelUsage> models(std::vector<NamedUsage> groups, const PriceBook& book, const SessionTable& sessions) {
    return models(std::move(groups), book, sessions.sessionsByModel());
}

std::vector<ModelUsage> models(std::vector<NamedUsage> groups, const PriceBook& book,
                               const std::unordered_map<std::string, int64_t>& sessionsByModel) {
    // Summed in the models' text order: the groups come in the order their names were first
    // read, and a sum of money must not depend on that.
    std::sort(groups.begin(), groups.end(),
              [](const NamedUsage& a, const NamedUsage& b) { return textLess(a.name, b.name); });
    int64_t tokenTotal = 0;
    double costTotal = 0;
    for (const NamedUsage& group : groups) {
        // Saturates, because a sum that wrapped to a negative number would make share() return 0
        // for every model. The same input and output count is the numerator further down, so
        // numerator and whole match.
        tokenTotal = saturatingAdd(tokenTotal, group.usage.tokens.inputOutput());
        costTotal += group.usage.cost;
    }

    Pricer pricer(book);
    std::vector<ModelUsage> rows;
    rows.reserve(groups.size());
    for (const NamedUsage& group : groups) {
        ModelUsage row;
        row.model = group.name;
        row.family = ModelFamily::of(group.name);
        // Keeps a model without a known price apart from one whose usage cost nothing; both still
        // get a row.
        row.isCosted = pricer.rates(group.name).has_value();
        row.usage = group.usage;
        const auto sessions = sessionsByModel.find(group.name);
        // A model missing from the map counts as having no sessions.
        row.sessions = sessions == sessionsByModel.end() ? 0 : sessions->second;
        row.tokenShare = share(group.usage.tokens.inputOutput(), tokenTotal);
        // With no cost at all the division would be 0/0, so every share is 0 then. Costs of 3 and
        // 1 give 0.75 and 0.25.
        row.costShare = costTotal > 0 ? group.usage.cost / costTotal : 0;
        rows.push_back(std::move(row));
    }

    // Equal costs fall back to total tokens, then to the name: of two models at the same cost, one
    // with 900 tokens comes before one with 500. The total used here is a different count from the
    // one behind tokenShare.
    std::stable_sort(rows.begin(), rows.end(), [](const ModelUsage& a, const ModelUsage& b) {
        if (const auto byCost = compareCostDescending(a.usage.cost, b.usage.cost); byCost != 0) return byCost < 0;
        const int64_t aTotal = a.usage.tokens.total();
        const int64_t bTotal = b.usage.tokens.total();
        if (aTotal != bTotal) return aTotal > bTotal;
        return textLess(a.model, b.model);
    });
    return rows;
}

std::vector<SessionSummary> sessions(const CubeAggregator& aggregator) {
    // Held for the whole call, because the titles and the index by id are passed on from this one
    // object and have to fit each other.
    const std::shared_ptr<const CubeAggregator::TitlesById> titles = aggregator.titlesById();
    return sessionTable(aggregator)->sessions(titles->titles(), titles->byId, aggregator.agentRunCountsById());
}

std::optional<SessionSummary> costliestSession(const CubeAggregator& aggregator) {
    const std::shared_ptr<const CubeAggregator::TitlesById> titles = aggregator.titlesById();
    // Hands in a lookup for one session's agent runs, where sessions() passes the counts of all of
    // them.
    return sessionTable(aggregator)->costliestWithRunsOf(
        titles->titles(), titles->byId, [&](int32_t session) { return aggregator.agentRunCountOf(session); });
}

std::shared_ptr<const KeptSessionList> keptSessionList(const CubeAggregator& aggregator) {
    // Asked before remembered() takes the aggregator's lock, which titlesById() takes too.
    std::shared_ptr<const CubeAggregator::TitlesById> titles = aggregator.titlesById();
    // The first function decides whether the kept list still fits, the second builds a new one.
    // Titles are compared by pointer, so a new titles object means a rebuild even if its text is
    // equal.
    return aggregator.remembered<KeptSessionList>(
        [&](const KeptSessionList& kept) { return kept.titles == titles; },
        [&] {
            // Stored as shared constant rows, so lists handed out later can point at them without
            // a copy.
            auto rows = std::make_shared<const std::vector<SessionSummary>>(
                sessionTable(aggregator)->sessions(titles->titles(), titles->byId, aggregator.agentRunCountsById()));
            return KeptSessionList{titles, std::move(rows)};
        });
}

namespace {

// A search of nothing but white space becomes the empty needle, which callers treat as no search.
std::string needleOf(std::string_view search) { return unicode::foldedForSearch(unicode::trimmedWhiteSpace(search)); }

bool holdsNeedle(const SessionSummary& session, const std::string& needle) {
    const auto holds = [&](std::string_view text) {
        // The needle is already folded, so the text must go through the same folding for the two
        // to match. An empty needle would be found in every text, which is why callers test for it
        // first.
        return unicode::foldedForSearch(text).find(needle) != std::string::npos;
    };
    // A missing title is looked at as empty text, in which a needle that is not empty is never
    // found.
    if (holds(session.id) || holds(session.title ? std::string_view(*session.title) : std::string_view()) ||
        holds(session.project))
        return true;
    return std::any_of(session.branches.begin(), session.branches.end(), holds);
}

// The rows of one kept list that hold one search text.
struct SessionSearch {
    // Holding the list keeps its address from being reused, so an equal pointer really means the
    // same list.
    std::shared_ptr<const KeptSessionList> list;
    std::string needle;
    std::shared_ptr<const std::vector<SessionSummary>> found;
};

}  // namespace

void forgetSessionLists(const CubeAggregator& aggregator) {
    // The remembered search also owns the list, so dropping the list alone would leave its rows in
    // memory.
    aggregator.forget<SessionSearch>();
    aggregator.forget<KeptSessionList>();
}

SessionList sessions(const CubeAggregator& aggregator, std::string_view search, std::optional<int64_t> limit) {
    const std::shared_ptr<const KeptSessionList> list = keptSessionList(aggregator);
    std::shared_ptr<const std::vector<SessionSummary>> rows = list->rows;
    if (const std::string needle = needleOf(search); !needle.empty()) {
        // The limit is no part of what is remembered, so the same search with another limit can
        // use these rows again.
        rows = aggregator
                   .remembered<SessionSearch>(
                       [&](const SessionSearch& kept) { return kept.list == list && kept.needle == needle; },
                       [&] {
                           std::vector<SessionSummary> found;
                           size_t looked = 0;
                           for (const SessionSummary& session : *list->rows) {
                               // Lets a caller that gave up leave a long scan, while looking only
                               // once in every rowsBetweenChecks rows.
                               if (++looked % CallerStop::rowsBetweenChecks == 0) CallerStop::check();
                               if (holdsNeedle(session, needle)) found.push_back(session);
                           }
                           return SessionSearch{list, needle,
                                                std::make_shared<const std::vector<SessionSummary>>(std::move(found))};
                       })
                   ->found;
    }
    // Zero and negative limits are tested first, since a negative number cast to unsigned would
    // look huge and return everything. Of three rows a limit of 2 copies two, 0 gives an empty
    // list, and 10 falls through to the shared rows.
    if (limit && (*limit <= 0 || static_cast<uint64_t>(*limit) < rows->size())) {
        const size_t keep = *limit <= 0 ? 0 : static_cast<size_t>(*limit);
        return SessionList(std::vector<SessionSummary>(rows->begin(), rows->begin() + static_cast<std::ptrdiff_t>(keep)));
    }
    // Hands on the shared pointer, so an uncut list costs no copy of its rows.
    return SessionList(std::move(rows));
}

std::vector<SessionSummary> matching(std::vector<SessionSummary> sessions, std::string_view search) {
    const std::string needle = needleOf(search);
    if (needle.empty()) return sessions;
    // Works on the caller's list in place, keeping its order, and remembers nothing, unlike the
    // search above.
    std::erase_if(sessions, [&](const SessionSummary& session) { return !holdsNeedle(session, needle); });
    return sessions;
}

std::vector<APIErrorEvent> apiErrors(const std::vector<AttributedEvent>& events, const std::optional<std::string>& sessionId,
                                     std::optional<int64_t> limit) {
    std::vector<APIErrorEvent> errors;
    for (const AttributedEvent& event : events) {
        if (sessionId && event.sessionId != *sessionId) continue;
        // An event that yields no API error is passed over.
        if (auto error = APIErrorEvent::from(event)) errors.push_back(std::move(*error));
    }
    // The limit is applied after the selection, so it counts errors and not the events looked at.
    return limited(std::move(errors), limit);
}

}  // namespace ServiceReports

}  // namespace quendar::core

size_t std::hash<quendar::core::UsageOverview>::operator()(const quendar::core::UsageOverview& overview) const noexcept {
    using namespace quendar::core::detail;
    using quendar::core::hashCombine;
    // The length goes in before the rows, so neighbouring lists of the same row type stay
    // distinct: projects A and B in the first list and none in the second feed in different values
    // than A in one and B in the other.
    const auto mixList = [](size_t seed, const auto& rows) {
        seed = hashCombine(seed, rows.size());
        for (const auto& row : rows) seed = hashMixValue(seed, row);
        return seed;
    };
    size_t seed = hashMixValue(0, overview.comparison);
    seed = mixList(seed, overview.daily);
    seed = mixList(seed, overview.models);
    seed = mixList(seed, overview.topProjects);
    seed = mixList(seed, overview.topProjectsByTokens);
    seed = hashDouble(seed, overview.cacheHitRate);
    return hashDouble(seed, overview.subagentTokenShare);
}
