#pragma once
// The overview record, and the finishing steps of reports that the usage service and its query
// engine share: period totals, model rows with their shares, the searched session list, list
// limits and the API error list.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Analyses/ApiErrors.h"
#include "Analyses/PeriodComparison.h"
#include "Analytics/SessionAggregator.h"
#include "Cube/CubeAggregator.h"
#include "Cube/DailyReports.h"
#include "Cube/UsageRows.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/PriceBook.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct UsageOverview {
    PeriodComparison comparison;                   // the range up to today against the period before
    std::vector<DailyUsage> daily;                 // every day of the whole range
    std::vector<ModelUsage> models;                // the whole range
    std::vector<ProjectUsage> topProjects;         // by cost, at most ten
    std::vector<ProjectUsage> topProjectsByTokens; // by input plus output tokens, at most ten
    double cacheHitRate = 0;                       // of the compared period
    double subagentTokenShare = 0;                 // of the compared period

    friend bool operator==(const UsageOverview&, const UsageOverview&) = default;
};

// Every key required when reading.
void to_json(json::Json& out, const UsageOverview& overview);
void from_json(const json::Json& in, UsageOverview& overview);

// A session list that may be shared with the service's kept views, so handing it out copies no
// rows. Reads as a const std::vector<SessionSummary>; a list held by the caller converts to a
// reference to one, valid while the list (or a copy of it) lives. A temporary list does not
// convert: the reference would outlive it.
class SessionList {
public:
    using value_type = SessionSummary;
    using size_type = std::size_t;
    using const_iterator = std::vector<SessionSummary>::const_iterator;
    using iterator = const_iterator;
    using const_reference = const SessionSummary&;
    using reference = const_reference;

    SessionList() : SessionList(std::vector<SessionSummary>()) {}
    explicit SessionList(std::vector<SessionSummary> rows)
        : rows_(std::make_shared<const std::vector<SessionSummary>>(std::move(rows))) {}
    // `rows` must not be null.
    explicit SessionList(std::shared_ptr<const std::vector<SessionSummary>> rows) : rows_(std::move(rows)) {}

    const std::vector<SessionSummary>& rows() const { return *rows_; }
    operator const std::vector<SessionSummary>&() const& { return *rows_; }
    operator const std::vector<SessionSummary>&() const&& = delete;

    std::size_t size() const { return rows_->size(); }
    bool empty() const { return rows_->empty(); }
    const_iterator begin() const { return rows_->begin(); }
    const_iterator end() const { return rows_->end(); }
    const SessionSummary& operator[](std::size_t index) const { return (*rows_)[index]; }
    const SessionSummary& at(std::size_t index) const { return rows_->at(index); }
    const SessionSummary& front() const { return rows_->front(); }
    const SessionSummary& back() const { return rows_->back(); }

    friend bool operator==(const SessionList& a, const SessionList& b) { return a.rows() == b.rows(); }
    friend bool operator==(const SessionList& a, const std::vector<SessionSummary>& b) { return a.rows() == b; }

private:
    std::shared_ptr<const std::vector<SessionSummary>> rows_;  // never null
};

// The rows, as a JSON array.
void to_json(json::Json& out, const SessionList& list);

// An aggregator with the book it was priced with (the book current when it was asked for).
struct PricedSlice {
    CubeAggregator aggregator;
    PriceBook book;
};

namespace ServiceReports {

// The first max(limit, 0) rows; every row without a limit.
template <typename T>
std::vector<T> limited(std::vector<T> rows, std::optional<int64_t> limit) {
    if (limit) {
        const uint64_t keep = *limit <= 0 ? 0 : static_cast<uint64_t>(*limit);
        if (keep < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(keep), rows.end());
    }
    return rows;
}

// The totals of the aggregator's slice: usage, distinct sessions, subagent usage, active days.
UsageTotals totals(const CubeAggregator& aggregator);

// One row per model of the slice with its sessions and its shares of input plus output tokens and
// of cost; by cost (NaN last), then total tokens, then name. Each model is priced once.
std::vector<ModelUsage> models(const CubeAggregator& aggregator, const PriceBook& book);
// The same from the aggregator's byModel() and its session facts.
std::vector<ModelUsage> models(std::vector<NamedUsage> byModel, const PriceBook& book, const SessionTable& sessions);
// The same with the sessions per model given (a model not among them has none).
std::vector<ModelUsage> models(std::vector<NamedUsage> byModel, const PriceBook& book,
                               const std::unordered_map<std::string, int64_t>& sessionsByModel);

// The slice's session facts, kept with the aggregator for the reports that follow.
std::shared_ptr<const SessionTable> sessionTable(const CubeAggregator& aggregator);

// Every session of the slice, latest activity first, ties by id descending.
std::vector<SessionSummary> sessions(const CubeAggregator& aggregator);

// The first session of sessions(aggregator) with the highest cost; none without sessions. Makes
// and keeps no list: a view kept for the overview would otherwise hold every session's summary.
std::optional<SessionSummary> costliestSession(const CubeAggregator& aggregator);

// The same list kept with the aggregator for the titles it was made with: the list screen asks
// for it again on every search and refresh.
struct KeptSessionList {
    std::shared_ptr<const CubeAggregator::TitlesById> titles;  // kept, so their address is never reused
    std::shared_ptr<const std::vector<SessionSummary>> rows;
};
std::shared_ptr<const KeptSessionList> keptSessionList(const CubeAggregator& aggregator);

// limited(matching(sessions(aggregator), search), limit), shared with the aggregator's kept list
// where no limit cuts it: some 20,000 summaries of about eight texts each cost more to copy and
// free than the rest of the report.
SessionList sessions(const CubeAggregator& aggregator, std::string_view search, std::optional<int64_t> limit);
// Forgets the session list and search kept with the aggregator; the next request makes them again.
void forgetSessionLists(const CubeAggregator& aggregator);

// The sessions whose id, title, project or a branch holds the search text (trimmed of white
// space), ignoring case and diacritics; all of them for an empty search. Order kept.
std::vector<SessionSummary> matching(std::vector<SessionSummary> sessions, std::string_view search);

// The API errors among the events (newest first, as given), of one session when one is named,
// cut to the limit after both steps.
std::vector<APIErrorEvent> apiErrors(const std::vector<AttributedEvent>& events, const std::optional<std::string>& sessionId,
                                     std::optional<int64_t> limit);

// part / whole as doubles, or 0 when whole is not above 0.
double share(int64_t part, int64_t whole);

}  // namespace ServiceReports

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::UsageOverview> {
    size_t operator()(const quendar::core::UsageOverview& overview) const noexcept;
};
