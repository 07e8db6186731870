/*
 * Groups the priced facts of a SessionFactTable by session, project, model or branch and turns
 * each group into summary rows. Grouping numbers the facts by an id in order of first appearance,
 * then lays out pointers to them group by group, so sums run in fact order wherever a figure is
 * made and equal inputs give equal doubles. SessionTable keeps its slower results in a Lazy block
 * behind a mutex, and a new table can derive three of them from an earlier table by redoing only
 * what changed. SessionAggregator wraps this for callers that hold plain fact lists and builds a
 * new table on each call. The file ends with the JSON form and the hash of a summary.
 */
#include "Analytics/SessionAggregator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "Cube/CostOrder.h"
#include "Cube/FlatIndex.h"
#include "Cube/ValueSupport.h"
#include "Foundation/Cancellation.h"
#include "Foundation/JSONExport.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

namespace {

using Fact = SessionFactTable::Fact;
using FactList = std::vector<const Fact*>;

// The facts of one group, in fact order.
struct FactSpan {
    // Points into a pointer array owned elsewhere, such as a FactGroups or a local FactList, which
    // must outlive the span. With the defaults begin() equals end(), so loops over an empty span
    // do nothing.
    const Fact* const* first = nullptr;
    size_t count = 0;

    const Fact* const* begin() const { return first; }
    const Fact* const* end() const { return first + count; }
    bool empty() const { return count == 0; }
    // Needs a span that is not empty, as it reads the first slot without a check.
    const Fact* front() const { return *first; }
};

// A stable sort. Most lists here hold a handful of items, which std::stable_sort would sort in a
// buffer it allocates each time: those are sorted by insertion instead, in place.
template <typename T, typename Less>
void stableSort(std::vector<T>& items, Less less) {
    // Insertion needs at most 32 * 31 / 2 = 496 comparisons at this size, so its quadratic growth
    // stays bounded.
    constexpr size_t largest = 32;
    if (items.size() > largest) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    for (size_t index = 1; index < items.size(); ++index) {
        // The item is lifted out, which leaves a hole that moves left as larger items shift right.
        // For 3, 1, 2 the steps give 1, 3, 2 and then 1, 2, 3.
        T item = std::move(items[index]);
        size_t at = index;
        // Stops at the first neighbour that is not greater, so an item never passes an equal one;
        // this is what makes the sort stable.
        for (; at > 0 && less(item, items[at - 1]); --at) items[at] = std::move(items[at - 1]);
        items[at] = std::move(item);
    }
}

// Facts by first activity; equal times keep the order they came in. Sorted into `out`.
void sortInTimeOrder(FactSpan group, FactList& out) {
    // assign reuses the capacity `out` already has, so a buffer carried from session to session
    // seldom allocates.
    out.assign(group.begin(), group.end());
    stableSort(out, [](const Fact* a, const Fact* b) { return a->firstMillis < b->firstMillis; });
}

// Usage per model, in order of first appearance. A session has a handful of models, so a linear
// search beats hashing.
struct ModelSums {
    // Pairs of model id and summed usage. The order matters to modelsByCost, whose stable sort
    // keeps it for models that compare equivalent.
    std::vector<std::pair<int32_t, UsageMeasure>> sums;

    void add(int32_t model, const UsageMeasure& usage) {
        for (auto& [id, sum] : sums)
            if (id == model) {
                sum += usage;
                return;
            }
        sums.emplace_back(model, usage);
    }
};

// The model with the most tokens, equal totals going to the name that comes first in text order.
// An empty list gives nullopt. The view points at the table's own name text, so the caller copies
// it before the table goes away.
std::optional<std::string_view> primaryModelOf(const SessionFactTable& table, const ModelSums& main) {
    const std::pair<int32_t, UsageMeasure>* best = nullptr;
    for (const auto& entry : main.sums) {
        if (!best) {
            best = &entry;
            continue;
        }
        const int64_t total = entry.second.tokens.total();
        const int64_t bestTotal = best->second.tokens.total();
        // Cost plays no part here, unlike in modelsByCost, so the primary model need not be the
        // first entry of a summary's model list.
        if (total > bestTotal || (total == bestTotal && textLess(table.name(entry.first), table.name(best->first))))
            best = &entry;
    }
    return best ? std::optional<std::string_view>(table.name(best->first)) : std::nullopt;
}

// Sorts the caller's sums in place rather than a copy, so their order of first appearance is lost
// afterwards.
std::vector<std::string> modelsByCost(const SessionFactTable& table, ModelSums& all) {
    // Comparing by name at equal cost makes the list independent of which model the facts mention
    // first.
    stableSort(all.sums, [&table](const auto& a, const auto& b) {
        if (auto order = compareCostDescending(a.second.cost, b.second.cost); order != 0) return order < 0;
        return textLess(table.name(a.first), table.name(b.first));
    });
    std::vector<std::string> models;
    models.reserve(all.sums.size());
    for (const auto& [id, sum] : all.sums) models.emplace_back(table.name(id));
    return models;
}

// Each branch once, by first use. Sessions and projects use a handful of branches.
std::vector<std::string> branchesInOrder(const SessionFactTable& table, const FactList& sorted, std::vector<int32_t>& ids) {
    // The ids are gathered before any text is made, so each name is copied once however many facts
    // share the branch.
    ids.clear();
    for (const Fact* fact : sorted)
        if (std::find(ids.begin(), ids.end(), fact->branch) == ids.end()) ids.push_back(fact->branch);
    std::vector<std::string> branches;
    branches.reserve(ids.size());
    for (int32_t id : ids) branches.emplace_back(table.name(id));
    return branches;
}

// The same list for facts in fact order, without sorting them: each branch stands where its
// earliest fact (of equal times, the first in fact order) would stand after the stable sort.
std::vector<std::string> branchesByFirstUse(const SessionFactTable& table, FactSpan facts,
                                            std::vector<std::pair<int32_t, const Fact* const*>>& earliest) {
    // Holds each branch with the slot in the span of its earliest fact so far. The slot, not just
    // the fact, is kept because its address also tells the fact's place in the order.
    earliest.clear();
    for (const Fact* const* slot = facts.begin(); slot != facts.end(); ++slot) {
        const Fact* fact = *slot;
        const auto found = std::find_if(earliest.begin(), earliest.end(),
                                        [&](const auto& branch) { return branch.first == fact->branch; });
        // The strict comparison below keeps the earlier slot when times are equal. With facts main
        // at 50, dev at 20 and main at 10, main ends on its third slot and the result is main,
        // dev.
        if (found == earliest.end())
            earliest.emplace_back(fact->branch, slot);
        else if (fact->firstMillis < (*found->second)->firstMillis)
            found->second = slot;
    }
    // The span lists the facts in fact order, so their places in it give that order.
    std::sort(earliest.begin(), earliest.end(), [](const auto& a, const auto& b) {
        if ((*a.second)->firstMillis != (*b.second)->firstMillis)
            return (*a.second)->firstMillis < (*b.second)->firstMillis;
        // Slots are distinct positions in one array, so the comparison is well defined and no two
        // entries tie; a plain std::sort therefore gives one fixed result.
        return a.second < b.second;
    });
    std::vector<std::string> branches;
    branches.reserve(earliest.size());
    for (const auto& [id, fact] : earliest) branches.emplace_back(table.name(id));
    return branches;
}

// Maps an id to its index in the per-id lists: -1 goes to slot 0, 0 to slot 1 and so on. The
// addition is done in 64 bits so that the largest int32 id does not overflow. Ids below -1 have no
// slot. Lists indexed this way are sized by idSlots(), or checked against their length first.
size_t slotOf(int32_t id) { return static_cast<size_t>(static_cast<int64_t>(id) + 1); }

// The facts grouped by a group number per fact: groups in order of number, members in fact order.
class FactGroups {
public:
    // A counting sort in two passes over the facts. For group numbers 0, 1, 0 the counts give
    // begins_ 0, 2, 1, the running sum makes it 0, 2, 3, and members_ becomes facts 0, 2, 1. Each
    // group number must be below groupCount, and the table must outlive this object, since
    // members_ points at its facts.
    FactGroups(const SessionFactTable& table, const std::vector<uint32_t>& groupOfFact, size_t groupCount)
        : begins_(groupCount + 1, 0), members_(groupOfFact.size()) {
        // Counted one place to the right, so that after the running sum entry g is where group g
        // starts and entry g + 1 is where it ends.
        for (uint32_t group : groupOfFact) ++begins_[group + 1];
        for (size_t group = 0; group < groupCount; ++group) begins_[group + 1] += begins_[group];
        // A separate write position per group, so begins_ keeps the starts that group() needs.
        // Walking the facts in index order is what keeps members in fact order.
        std::vector<uint32_t> next(begins_.begin(), begins_.end() - 1);
        for (size_t index = 0; index < groupOfFact.size(); ++index)
            members_[next[groupOfFact[index]]++] = &table.facts[index];
    }

    size_t size() const { return begins_.size() - 1; }
    // The span points into members_, so it is valid for as long as this object keeps its buffer.
    FactSpan group(size_t group) const {
        return FactSpan{members_.data() + begins_[group], begins_[group + 1] - begins_[group]};
    }

private:
    // One entry more than there are groups; the last one equals the number of facts, so the last
    // group needs no special case.
    std::vector<uint32_t> begins_;
    FactList members_;
};

// Numbers the facts by one id field, in order of first appearance; the first fact of each group
// is remembered for its key.
struct Numbering {
    // Parallel to the table's facts: entry i is the group number of fact i.
    std::vector<uint32_t> groupOfFact;
    // One entry per group, pointing into the table's facts, so the table must outlive the
    // numbering.
    std::vector<const Fact*> firstOfGroup;
};

// The field is a member pointer, so one loop serves sessions, models and projects. For ids 7, 3, 7
// the groups are 0, 1, 0 and the first facts are those at 0 and 1. A group exists only once a fact
// has opened it, so no group is empty, and callers rely on that.
Numbering numberBy(const SessionFactTable& table, int32_t Fact::*field) {
    Numbering numbering;
    // A flat list over the id slots replaces a hash lookup per fact; -1 means the id has no group
    // yet.
    std::vector<int32_t> groupOfSlot(table.idSlots(), -1);
    numbering.groupOfFact.reserve(table.facts.size());
    for (const Fact& fact : table.facts) {
        // Taken by reference, so the number given below is stored for later facts with the same
        // id.
        int32_t& group = groupOfSlot[slotOf(fact.*field)];
        if (group < 0) {
            group = static_cast<int32_t>(numbering.firstOfGroup.size());
            numbering.firstOfGroup.push_back(&fact);
        }
        numbering.groupOfFact.push_back(static_cast<uint32_t>(group));
    }
    return numbering;
}

struct TotalsOfGroup {
    int64_t sessions = 0;
    UsageMeasure usage;
    int64_t lastActive = 0;
};

// Distinct sessions are counted with one mark per session id: the number of the group that last
// counted it, so the marks serve every group in turn.
TotalsOfGroup totalsOf(FactSpan group, uint32_t groupNumber, std::vector<uint32_t>& marks) {
    // The caller must pass a group number not yet used with these marks, and the marks must start
    // at 0. Reusing a number would make sessions seen the first time look already counted.
    TotalsOfGroup totals;
    bool any = false;
    for (const Fact* fact : group) {
        uint32_t& mark = marks[slotOf(fact->session)];
        // Shifted by one because 0 means never marked; without it, group 0 would find its number
        // in every fresh mark and count no sessions.
        if (mark != groupNumber + 1) {
            mark = groupNumber + 1;
            ++totals.sessions;
        }
        totals.usage += fact->usage;
        // The first fact sets the time outright, so the initial 0 cannot hide activity that lies
        // before the epoch.
        totals.lastActive = any ? std::max(totals.lastActive, fact->lastMillis) : fact->lastMillis;
        any = true;
    }
    return totals;
}

// Buffers that summaries reuse from one session to the next.
struct SummaryScratch {
    // Both branchesInOrder and the project name read this list, while the usage sums walk the
    // unsorted group.
    FactList sorted;
    ModelSums all;
    ModelSums main;
    std::vector<int32_t> branchIds;
};

// A session's titles as texts held elsewhere.
struct TitleTexts {
    // The views do not own their text, so the SessionTitles or SessionTitleMap they came from must
    // outlive them.
    std::optional<std::string_view> custom;
    std::optional<std::string_view> generated;

    static TitleTexts of(const SessionTitles& titles) {
        // The parameter is a reference, so the view points at the caller's string and not at a
        // temporary copy.
        const auto view = [](const std::optional<std::string>& text) {
            return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        return {view(titles.custom), view(titles.generated)};
    }
    // Expects a real index; callers test for SessionTitleMap::none first and pass no titles in
    // that case.
    static TitleTexts of(const SessionTitleMap& titles, int32_t index) {
        return {titles.custom(index), titles.generated(index)};
    }
};

// The number of a slot's titles in the map; none beyond the list.
int32_t titleIndexOf(const std::vector<int32_t>& titleOfId, size_t slot) {
    // The list may be shorter than the table's id slots. A session whose slot lies past its end
    // counts as untitled instead of being read out of range.
    return slot < titleOfId.size() ? titleOfId[slot] : SessionTitleMap::none;
}

// Builds one summary from a session's facts. The time-sorted copy decides the project and the
// order of branches, while usage is summed over the group in fact order. The scratch buffers are
// refilled on each call, so nothing carries over from the session before. An empty group is
// allowed and gives project "unknown" and no models or branches.
SessionSummary summaryOf(const SessionFactTable& table, std::string_view id, FactSpan group,
                         const std::optional<TitleTexts>& titles, int64_t agentRuns, SummaryScratch& scratch) {
    sortInTimeOrder(group, scratch.sorted);
    const FactList& sorted = scratch.sorted;

    ModelSums& all = scratch.all;
    ModelSums& main = scratch.main;
    all.sums.clear();
    main.sums.clear();
    // Models are gathered twice: over all facts for the model list, and over main conversation
    // facts alone for the primary model.
    for (const Fact* fact : group) {
        all.add(fact->model, fact->usage);
        if (!fact->isSubagent) main.add(fact->model, fact->usage);
    }

    SessionSummary summary;
    summary.id = id;
    // With neither a custom nor a generated title, both title and titleKind stay unset, so the two
    // are set together or not at all.
    if (titles) {
        // A custom title wins even when empty: the user set it.
        if (titles->custom) {
            summary.title = std::string(*titles->custom);
            summary.titleKind = TitleKind::custom;
        } else if (titles->generated) {
            summary.title = std::string(*titles->generated);
            summary.titleKind = TitleKind::generated;
        }
    }
    // A session whose facts span several projects is filed under the one of its earliest fact.
    summary.project = sorted.empty() ? std::string("unknown") : std::string(table.name(sorted.front()->project));
    summary.branches = branchesInOrder(table, sorted, scratch.branchIds);
    // Subagents may run other models for longer; the session's own model is the main conversation's.
    if (const auto primary = primaryModelOf(table, main.sums.empty() ? all : main)) summary.primaryModel = *primary;
    summary.models = modelsByCost(table, all);
    // Start from a real fact rather than from the default times, which could otherwise win the min
    // or max below.
    if (!group.empty()) {
        summary.firstActivity = group.front()->firstMillis;
        summary.lastActivity = group.front()->lastMillis;
    }
    // Walks the group and not the sorted copy: adding doubles in another order can round
    // differently, and chooseCostliest sums in fact order too.
    for (const Fact* fact : group) {
        summary.firstActivity = std::min(summary.firstActivity, fact->firstMillis);
        summary.lastActivity = std::max(summary.lastActivity, fact->lastMillis);
        summary.usage += fact->usage;
        // Subagent usage is a part of usage, already included in it, so the two must not be added
        // together.
        if (fact->isSubagent) summary.subagentUsage += fact->usage;
    }
    summary.agentRuns = agentRuns;
    return summary;
}

// Turns counts keyed by session text into a list indexed by slotOf(id). Sessions the table has no
// id for are dropped, and ids without a count stay at 0.
std::vector<int64_t> runsById(const SessionFactTable& table, const std::unordered_map<std::string, int64_t>& agentRuns) {
    std::vector<int64_t> runs(table.idSlots(), 0);
    for (const auto& [session, count] : agentRuns)
        if (const std::optional<int32_t> id = table.names->find(session)) runs[slotOf(*id)] = count;
    return runs;
}

// The same change of key for titles, storing the index in the title map rather than the text. If
// two entries resolve to one id, the later index wins.
std::vector<int32_t> titlesById(const SessionFactTable& table, const SessionTitleMap& titles) {
    std::vector<int32_t> byId(table.idSlots(), SessionTitleMap::none);
    for (int32_t index = 0; index < static_cast<int32_t>(titles.size()); ++index)
        if (const std::optional<int32_t> id = table.names->find(titles.id(index))) byId[slotOf(*id)] = index;
    return byId;
}

std::shared_ptr<const SessionFactTable> summariesTable(const std::vector<PricedSessionFact>& facts) {
    return std::make_shared<const SessionFactTable>(SessionFactTable::of(facts));
}

}  // namespace

// Subtracts in int64 milliseconds and converts last: activity from 1000 to 3500 gives 2.5 seconds.
double SessionSummary::duration() const {
    return static_cast<double>(saturatingSubtract(lastActivity, firstActivity)) / 1000.0;
}

// The grouping by session that sessions(), listOrder() and chooseCostliest() share. All lists run
// by group number, and the facts inside `groups` belong to the SessionTable's own fact table.
struct SessionTable::SessionGroups {
    Numbering bySession;
    // The session id of each group, for looking up its name, titles and agent runs.
    std::vector<int32_t> sessionOfGroup;
    FactGroups groups;
    std::vector<int64_t> lastActivity;  // per group

    // Whether group `a` comes before group `b` in the list: latest activity first, ties by id
    // descending, then by group.
    bool listsBefore(const SessionFactTable& table, uint32_t a, uint32_t b) const {
        if (lastActivity[a] != lastActivity[b]) return lastActivity[a] > lastActivity[b];
        const std::weak_ordering order = compareText(table.name(sessionOfGroup[a]), table.name(sessionOfGroup[b]));
        // A positive order means a's id text comes later, which puts it first. Falling back on the
        // group number leaves no ties between different groups, so an unstable sort still has one
        // possible result.
        return order != 0 ? order > 0 : a < b;
    }
};

SessionTable::SessionTable(std::shared_ptr<const SessionFactTable> table)
    : table_(std::move(table)), lazy_(std::make_shared<Lazy>()) {}

// Builds the grouping on first use and keeps it. The lock is held throughout, so threads that
// arrive during the build wait for it instead of repeating it.
std::shared_ptr<const SessionTable::SessionGroups> SessionTable::sessionGroups() const {
    std::lock_guard lock(lazy_->mutex);
    if (lazy_->sessionGroups) return lazy_->sessionGroups;
    const SessionFactTable& table = *table_;
    Numbering bySession = numberBy(table, &Fact::session);
    FactGroups groups(table, bySession.groupOfFact, bySession.firstOfGroup.size());
    // Each session's latest activity is its facts' latest, so the list order is known before any
    // summary is made.
    std::vector<int64_t> lastActivity(groups.size());
    for (size_t group = 0; group < groups.size(); ++group) {
        const FactSpan members = groups.group(group);
        // Reading front() is allowed because numberBy opens a group only when it meets a fact for
        // it.
        int64_t last = members.front()->lastMillis;
        for (const Fact* fact : members) last = std::max(last, fact->lastMillis);
        lastActivity[group] = last;
    }
    std::vector<int32_t> sessionOfGroup;
    sessionOfGroup.reserve(groups.size());
    for (const Fact* first : bySession.firstOfGroup) sessionOfGroup.push_back(first->session);
    // The parts are moved in only after everything that reads them is done. Moving the groups
    // keeps their pointers valid, since those point at the table's facts.
    lazy_->sessionGroups = std::make_shared<const SessionGroups>(
        SessionGroups{std::move(bySession), std::move(sessionOfGroup), std::move(groups), std::move(lastActivity)});
    return lazy_->sessionGroups;
}

std::shared_ptr<const std::vector<uint32_t>> SessionTable::listOrder() const {
    // Must come before the lock: sessionGroups() takes the same mutex, and one thread would
    // otherwise lock it twice.
    const std::shared_ptr<const SessionGroups> sessionGroups = this->sessionGroups();
    std::lock_guard lock(lazy_->mutex);
    if (lazy_->order) return lazy_->order;
    // A permutation: entry i is the number of the group that stands at position i of the list.
    std::vector<uint32_t> order(sessionGroups->groups.size());
    for (size_t index = 0; index < order.size(); ++index) order[index] = static_cast<uint32_t>(index);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return sessionGroups->listsBefore(*table_, a, b); });
    lazy_->order = std::make_shared<const std::vector<uint32_t>>(std::move(order));
    return lazy_->order;
}

// Makes one summary per session, latest activity first. titleOfId and agentRuns are indexed by
// slotOf(id) and may be shorter than the table's slots. Summaries are made in group order and
// rearranged afterwards.
std::vector<SessionSummary> SessionTable::sessions(const SessionTitleMap& titles, const std::vector<int32_t>& titleOfId,
                                                   const std::vector<int64_t>& agentRuns) const {
    const SessionFactTable& table = *table_;
    const std::shared_ptr<const SessionGroups> sessionGroups = this->sessionGroups();
    const FactGroups& groups = sessionGroups->groups;
    // What each session needs, gathered in session order, where neighbouring sessions sit near
    // each other in memory.
    struct SessionOf {
        std::string_view id;
        int32_t titles = SessionTitleMap::none;
        int64_t agentRuns = 0;
    };
    std::vector<SessionOf> sessionOf(groups.size());
    for (size_t group = 0; group < groups.size(); ++group) {
        SessionOf& session = sessionOf[group];
        const int32_t id = sessionGroups->sessionOfGroup[group];
        session.id = table.name(id);
        const size_t slot = slotOf(id);
        session.titles = titleIndexOf(titleOfId, slot);
        // A slot past the end of the list leaves the count at 0.
        if (slot < agentRuns.size()) session.agentRuns = agentRuns[slot];
    }
    // A copy on purpose: the walk at the end overwrites entries as it goes, and the remembered
    // order is shared with later calls.
    std::vector<uint32_t> order = *listOrder();

    // Made in session order, whose texts lie near each other, then moved into place.
    SummaryScratch scratch;
    std::vector<SessionSummary> summaries;
    summaries.reserve(groups.size());
    // The texts copied into the summaries are scattered: they are fetched a few sessions ahead
    // (a session's titles follow its id in the titles' text).
    constexpr size_t textsAhead = 8;
    for (size_t group = 0; group < groups.size(); ++group) {
        // Lets a caller stop a long run, checked at the first group and then once per
        // rowsBetweenChecks groups.
        if (group % CallerStop::rowsBetweenChecks == 0) CallerStop::check();
        // Guards the read ahead, so the last 8 groups prefetch nothing. Prefetching is a hint to
        // the processor and does not affect the result.
        if (group + textsAhead < groups.size()) {
            const SessionOf& later = sessionOf[group + textsAhead];
            __builtin_prefetch(later.id.data());
            if (later.titles != SessionTitleMap::none) __builtin_prefetch(titles.id(later.titles).data());
        }
        const SessionOf& session = sessionOf[group];
        // The index is used only when it is not none, which TitleTexts::of requires.
        const std::optional<TitleTexts> texts = session.titles == SessionTitleMap::none
                                                    ? std::nullopt
                                                    : std::optional<TitleTexts>(TitleTexts::of(titles, session.titles));
        summaries.push_back(summaryOf(table, session.id, groups.group(group), texts, session.agentRuns, scratch));
    }
    // Position i takes summary order[i]: each cycle of the permutation is walked once.
    for (size_t start = 0; start < order.size(); ++start) {
        // Skips positions that already hold their summary and those placed by an earlier cycle,
        // which UINT32_MAX marks.
        if (order[start] == start || order[start] == UINT32_MAX) continue;
        // Lifts one summary out so that its place can be filled. For order 2, 0, 1: summary 0 is
        // held, position 0 takes summary 2, position 2 takes summary 1, and the held one lands in
        // position 1. This needs one spare summary instead of a second list.
        SessionSummary held = std::move(summaries[start]);
        size_t at = start;
        while (order[at] != start) {
            const size_t from = order[at];
            summaries[at] = std::move(summaries[from]);
            // Overwritten only after `from` was read, as the walk goes on from there.
            order[at] = UINT32_MAX;
            at = from;
        }
        // The cycle ends at the position whose source is `start`; that summary was moved out
        // first, so it comes from `held`.
        summaries[at] = std::move(held);
        order[at] = UINT32_MAX;
    }
    return summaries;
}

// Finds the costliest session in one pass, without making summaries or sorting. Besides the
// session it returns the cost, the latest activity and whether a later table may derive its own
// choice from this one.
SessionTable::Costliest SessionTable::chooseCostliest() const {
    const SessionFactTable& table = *table_;
    const std::shared_ptr<const SessionGroups> sessionGroups = this->sessionGroups();
    const FactGroups& groups = sessionGroups->groups;
    // Each cost summed in the order a summary sums it, so equal costs compare as the list's do.
    // The answer is the first in list order of the highest cost, or the list's first when its cost
    // is NaN (nothing is above it then): found without putting the list in order.
    std::optional<uint32_t> first;
    std::optional<uint32_t> best;
    double firstCost = 0;
    double bestCost = 0;
    // NaN compares false with everything, so one NaN cost makes the choice depend on list order;
    // the result is then marked as not derivable.
    bool anyNaN = false;
    for (uint32_t group = 0; group < groups.size(); ++group) {
        double cost = 0;
        for (const Fact* fact : groups.group(group)) cost += fact->usage.cost;
        // Tracks the head of the list on the way, at one comparison per group instead of a full
        // sort.
        if (!first || sessionGroups->listsBefore(table, group, *first)) {
            first = group;
            firstCost = cost;
        }
        if (std::isnan(cost)) {
            anyNaN = true;
            continue;
        }
        // At equal cost the group that stands earlier in the list wins, for example the one with
        // later activity.
        if (!best || cost > bestCost || (cost == bestCost && sessionGroups->listsBefore(table, group, *best))) {
            best = group;
            bestCost = cost;
        }
    }
    // bestCost is left alone here and so does not belong to the session chosen. That does no harm
    // inside this file: the branch needs a NaN cost, which clears the derivable flag, and
    // deriveFrom reads the cost only when that flag is set.
    if (first && (std::isnan(firstCost) || !best)) best = first;
    // Reached only for a table without facts; the caller reads the missing session as no answer.
    if (!best) return Costliest{};
    return Costliest{sessionGroups->sessionOfGroup[*best], bestCost, sessionGroups->lastActivity[*best], !anyNaN};
}

std::optional<SessionSummary> SessionTable::costliest(const SessionTitleMap& titles, const std::vector<int32_t>& titleOfId,
                                                     const std::vector<int64_t>& agentRuns) const {
    // The list is wrapped in a function so both entry points share one path. The lambda refers to
    // the caller's list, which is fine as it is called before this method returns.
    return costliestWithRunsOf(titles, titleOfId, [&](int32_t id) {
        const size_t slot = slotOf(id);
        return slot < agentRuns.size() ? agentRuns[slot] : 0;
    });
}

// Takes the agent runs as a function because just one session's count is needed, and it is not
// known which until the choice is made. The choice is remembered; the summary is made anew each
// time, as titles and runs can differ between calls.
std::optional<SessionSummary> SessionTable::costliestWithRunsOf(const SessionTitleMap& titles,
                                                               const std::vector<int32_t>& titleOfId,
                                                               const std::function<int64_t(int32_t)>& agentRunsOf) const {
    const SessionFactTable& table = *table_;
    const Costliest chosen = remembered(&Lazy::costliest, [this] { return chooseCostliest(); });
    if (!chosen.session) return std::nullopt;
    const int32_t id = *chosen.session;
    // The session's facts in fact order, as its group lists them.
    FactList members;
    // A plain scan, so that a choice derived from an earlier table does not force the session
    // groups to be built just to find one session's facts.
    for (const Fact& fact : table.facts)
        if (fact.session == id) members.push_back(&fact);
    const size_t slot = slotOf(id);
    SummaryScratch scratch;
    const int32_t index = titleIndexOf(titleOfId, slot);
    const std::optional<TitleTexts> texts =
        index == SessionTitleMap::none ? std::nullopt : std::optional<TitleTexts>(TitleTexts::of(titles, index));
    return summaryOf(table, table.name(id), FactSpan{members.data(), members.size()}, texts, agentRunsOf(id), scratch);
}

// Returns a copy of the held value, or makes, stores and returns it. Threads that arrive together
// may each make the value; they work from the same facts, and the last one stored stays.
template <typename T, typename Make>
T SessionTable::remembered(std::shared_ptr<const T> Lazy::*slot, Make&& make) const {
    {
        std::lock_guard lock(lazy_->mutex);
        if (const std::shared_ptr<const T>& held = (*lazy_).*slot) return *held;
    }
    // Made without holding the lock, because chooseCostliest() calls sessionGroups(), which locks
    // the same mutex.
    auto value = std::make_shared<const T>(make());
    std::lock_guard lock(lazy_->mutex);
    (*lazy_).*slot = value;
    return *value;
}

std::unordered_map<std::string, int64_t> SessionTable::sessionsByModel() const {
    return remembered(&Lazy::sessionsByModel, [this] { return countSessionsByModel(); });
}

std::vector<ProjectUsage> SessionTable::projects() const {
    // remembered() returns a temporary copy, so its rows are moved out rather than copied again.
    // The ids beside them are needed by deriveFrom alone.
    return remembered(&Lazy::projects, [this] { return makeProjects(); }).rows;
}

// A session counts once under each model it used, so the counts can add up to more than the number
// of sessions. Marks work as in totalsOf: group number plus one, with 0 for never seen.
std::unordered_map<std::string, int64_t> SessionTable::countSessionsByModel() const {
    const SessionFactTable& table = *table_;
    const Numbering byModel = numberBy(table, &Fact::model);
    const FactGroups groups(table, byModel.groupOfFact, byModel.firstOfGroup.size());
    std::vector<uint32_t> marks(table.idSlots(), 0);
    std::unordered_map<std::string, int64_t> counts;
    counts.reserve(groups.size());
    for (size_t group = 0; group < groups.size(); ++group) {
        int64_t sessions = 0;
        for (const Fact* fact : groups.group(group)) {
            uint32_t& mark = marks[slotOf(fact->session)];
            if (mark != group + 1) {
                mark = static_cast<uint32_t>(group + 1);
                ++sessions;
            }
        }
        counts.emplace(table.name(byModel.firstOfGroup[group]->model), sessions);
    }
    return counts;
}

namespace {

// Most cost first (NaN last), then most tokens, then project name.
std::weak_ordering compareProjects(const ProjectUsage& a, const ProjectUsage& b) {
    // Less means that `a` is listed first. Two rows can still be equivalent, namely when their
    // names compare alike as text; the order then depends on the sort being stable.
    if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order;
    const int64_t aTokens = a.usage.tokens.total();
    const int64_t bTokens = b.usage.tokens.total();
    if (aTokens != bTokens) return aTokens > bTokens ? std::weak_ordering::less : std::weak_ordering::greater;
    return compareText(a.project, b.project);
}

// Shared by makeProjects and deriveFrom, so a derived row is worked out the same way as a fresh
// one. `group` must differ between calls that share the same marks, while `earliest` is a buffer
// that gets cleared.
ProjectUsage projectRow(const SessionFactTable& table, int32_t project, FactSpan members, uint32_t group,
                        std::vector<uint32_t>& marks, std::vector<std::pair<int32_t, const Fact* const*>>& earliest) {
    const TotalsOfGroup totals = totalsOf(members, group, marks);
    ProjectUsage row;
    row.project = table.name(project);
    row.sessions = totals.sessions;
    row.usage = totals.usage;
    row.branches = branchesByFirstUse(table, members, earliest);
    row.lastActive = totals.lastActive;
    return row;
}

// Sorts rows and their ids alike; stable, as rows that compare equivalent keep their order.
void sortProjects(std::vector<ProjectUsage>& rows, std::vector<int32_t>& ids) {
    // Sorts positions rather than rows, so that one order can be applied to both lists and ids[i]
    // stays the id of rows[i].
    std::vector<uint32_t> order(rows.size());
    for (size_t index = 0; index < order.size(); ++index) order[index] = static_cast<uint32_t>(index);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return compareProjects(rows[a], rows[b]) < 0; });
    std::vector<ProjectUsage> sortedRows;
    std::vector<int32_t> sortedIds;
    sortedRows.reserve(rows.size());
    sortedIds.reserve(ids.size());
    for (uint32_t index : order) {
        // Each position occurs once in the order, so no row is read after it was moved from.
        sortedRows.push_back(std::move(rows[index]));
        sortedIds.push_back(ids[index]);
    }
    rows = std::move(sortedRows);
    ids = std::move(sortedIds);
}

// Whether `id` is among the few ids of `ids`.
bool among(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A linear search is enough: deriveFrom gives up when too many facts differ, which keeps these
// lists short.
void addOnce(std::vector<int32_t>& ids, int32_t id) {
    if (!among(ids, id)) ids.push_back(id);
}

}  // namespace

SessionTable::ProjectRows SessionTable::makeProjects() const {
    const SessionFactTable& table = *table_;
    const Numbering byProject = numberBy(table, &Fact::project);
    const FactGroups groups(table, byProject.groupOfFact, byProject.firstOfGroup.size());
    std::vector<uint32_t> marks(table.idSlots(), 0);
    std::vector<std::pair<int32_t, const Fact* const*>> earliest;

    ProjectRows projects;
    // Rows go in by group number, that is by first fact, and the stable sort keeps that order for
    // equivalent rows. deriveFrom checks for such ties because it cannot reproduce this order.
    projects.rows.reserve(groups.size());
    projects.ids.reserve(groups.size());
    for (size_t group = 0; group < groups.size(); ++group) {
        const int32_t project = byProject.firstOfGroup[group]->project;
        projects.rows.push_back(projectRow(table, project, groups.group(group), static_cast<uint32_t>(group), marks, earliest));
        projects.ids.push_back(project);
    }
    sortProjects(projects.rows, projects.ids);
    return projects;
}

// With no facts vouched for as kept, deriveFrom compares all the facts the two tables have in
// common.
SessionTable::SessionTable(std::shared_ptr<const SessionFactTable> table, const SessionTable* earlier)
    : SessionTable(std::move(table), Since{earlier, {}, 0}) {}

SessionTable::SessionTable(std::shared_ptr<const SessionFactTable> table, const Since& since)
    : SessionTable(std::move(table)) {
    // Without an earlier table nothing is derived, and each result is made on first use.
    if (since.earlier) deriveFrom(since);
}

// Keeps the fact table and the three results deriveFrom reads, but not the session groups or the
// list order. The copy has a Lazy block of its own, so results made later on one side do not
// appear on the other.
SessionTable SessionTable::forDeriving() const {
    SessionTable kept(table_);
    std::lock_guard lock(lazy_->mutex);
    kept.lazy_->projects = lazy_->projects;
    kept.lazy_->sessionsByModel = lazy_->sessionsByModel;
    kept.lazy_->costliest = lazy_->costliest;
    return kept;
}

// Fills in results from an earlier table where that gives the same answer as making them afresh.
// Whatever it leaves unset is made on first use, so each early return is merely slower. Ids of the
// earlier table are looked up in this one, so both must number the same names alike. It runs
// inside the constructor, before another thread can see this object, and so writes to lazy_
// without locking.
void SessionTable::deriveFrom(const Since& since) {
    const SessionTable& earlierTable = *since.earlier;
    std::shared_ptr<const ProjectRows> earlierProjects;
    std::shared_ptr<const std::unordered_map<std::string, int64_t>> earlierByModel;
    std::shared_ptr<const Costliest> earlierCostliest;
    {
        // The pointers are copied under the lock and used after it; the values behind them are
        // const and stay alive through these copies.
        std::lock_guard lock(earlierTable.lazy_->mutex);
        earlierProjects = earlierTable.lazy_->projects;
        earlierByModel = earlierTable.lazy_->sessionsByModel;
        earlierCostliest = earlierTable.lazy_->costliest;
    }
    if (!earlierProjects && !earlierByModel && !earlierCostliest) return;
    const SessionFactTable::Facts& facts = table_->facts;
    const SessionFactTable::Facts& before = earlierTable.table_->facts;
    // The facts that differ, compared in place: a carried view's facts keep their numbers, and
    // facts appended or changed by a line are few. With many, everything is made afresh.
    const size_t common = std::min(facts.size(), before.size());
    // The caller vouches for the first keptFacts facts except those listed in `changed`, so only
    // the listed ones are compared in that range.
    const size_t kept = std::min(since.keptFacts, common);
    // An eighth of the facts but at least 64: the limit is 200 for 1600 facts and 64 for 100.
    const size_t most = std::max<size_t>(facts.size() / 8, 64);
    std::vector<int32_t> projects;
    std::vector<int32_t> models;
    std::vector<int32_t> sessions;
    // Facts that one table has beyond the other's end count as differing from the start. With 1000
    // facts now and 1010 before, this begins at 10.
    size_t differing = std::max(facts.size(), before.size()) - common;
    if (differing > most) return;
    const auto mark = [&](const Fact& fact) {
        addOnce(projects, fact.project);
        addOnce(models, fact.model);
        addOnce(sessions, fact.session);
    };
    const auto compare = [&](size_t index) {
        if (facts.sameAt(index, before) || facts[index] == before[index]) return true;
        // Both versions are marked: a fact that moved from one project to another changes the rows
        // of both.
        mark(facts[index]);
        mark(before[index]);
        // False means the limit is passed, and the caller then gives up with nothing derived.
        return ++differing <= most;
    };
    // Indexes at or past `kept` are left to the next loop, which compares that range in full;
    // taking them here would count them twice.
    for (const uint32_t index : since.changed)
        if (index < kept && !compare(index)) return;
    for (size_t index = kept; index < common; ++index)
        if (!compare(index)) return;
    // One of these two loops does nothing, as `common` is the length of the shorter table. These
    // facts were counted in `differing` at the start.
    for (size_t index = common; index < facts.size(); ++index) mark(facts[index]);
    for (size_t index = common; index < before.size(); ++index) mark(before[index]);

    // The members of the changed projects and the sessions of the changed models, and the changed
    // sessions' costs, summed in fact order as a group sums them: one pass over the facts.
    std::vector<FactList> members(projects.size());
    std::vector<std::vector<int32_t>> sessionsOfModel(models.size());
    std::vector<double> costs(sessions.size(), 0);
    std::vector<int64_t> last(sessions.size(), 0);
    // Tells a session that still has facts from one that lost them all, which a cost of 0 could
    // not.
    std::vector<bool> present(sessions.size(), false);
    const auto indexIn = [](const std::vector<int32_t>& ids, int32_t id) {
        return static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    };
    // Flags per id slot, so the lists are searched only for the facts of a changed id.
    constexpr uint8_t changedProject = 1, changedModel = 2, changedSession = 4;
    // Separate bits, because an id numbers a text and one text may serve as both a project and a
    // model.
    std::vector<uint8_t> changedIds(table_->idSlots(), 0);
    for (const int32_t id : projects) changedIds[slotOf(id)] |= changedProject;
    for (const int32_t id : models) changedIds[slotOf(id)] |= changedModel;
    for (const int32_t id : sessions) changedIds[slotOf(id)] |= changedSession;
    for (const Fact& fact : facts) {
        const bool ofProject = (changedIds[slotOf(fact.project)] & changedProject) != 0;
        const bool ofModel = (changedIds[slotOf(fact.model)] & changedModel) != 0;
        const bool ofSession = (changedIds[slotOf(fact.session)] & changedSession) != 0;
        if (!ofProject && !ofModel && !ofSession) continue;
        // The list's size stands for not found, so an unchanged project fails the test without a
        // search.
        if (const size_t index = ofProject ? indexIn(projects, fact.project) : projects.size(); index < projects.size())
            members[index].push_back(&fact);
        if (const size_t index = ofModel ? indexIn(models, fact.model) : models.size(); index < models.size())
            sessionsOfModel[index].push_back(fact.session);
        if (const size_t index = ofSession ? indexIn(sessions, fact.session) : sessions.size(); index < sessions.size()) {
            // Summed in fact order like in chooseCostliest, so the exact comparisons with the
            // earlier cost further down are meaningful.
            costs[index] += fact.usage.cost;
            last[index] = present[index] ? std::max(last[index], fact.lastMillis) : fact.lastMillis;
            present[index] = true;
        }
    }
    const SessionFactTable& table = *table_;
    if (earlierProjects) {
        // A project none of whose facts differ has the very same members, so the same row.
        ProjectRows derived;
        derived.rows.reserve(earlierProjects->rows.size() + projects.size());
        for (size_t index = 0; index < earlierProjects->rows.size(); ++index) {
            // Rows of changed projects are left out here and made again below from their current
            // members.
            if (among(projects, earlierProjects->ids[index])) continue;
            derived.rows.push_back(earlierProjects->rows[index]);
            derived.ids.push_back(earlierProjects->ids[index]);
        }
        std::vector<uint32_t> marks(table.idSlots(), 0);
        std::vector<std::pair<int32_t, const Fact* const*>> earliest;
        for (size_t index = 0; index < projects.size(); ++index) {
            // A project whose facts are all gone gets no row, just as a fresh grouping would have
            // no group for it.
            if (members[index].empty()) continue;
            derived.rows.push_back(projectRow(table, projects[index], FactSpan{members[index].data(), members[index].size()},
                                              static_cast<uint32_t>(index), marks, earliest));
            derived.ids.push_back(projects[index]);
        }
        sortProjects(derived.rows, derived.ids);
        // Rows that compare equivalent keep the order of their first facts, which this order may
        // not have: those are made afresh.
        bool tied = false;
        // After sorting, equivalent rows stand next to each other, so comparing neighbours finds
        // any tie.
        for (size_t index = 1; index < derived.rows.size() && !tied; ++index)
            tied = compareProjects(derived.rows[index - 1], derived.rows[index]) == 0;
        if (!tied) lazy_->projects = std::make_shared<const ProjectRows>(std::move(derived));
    }
    if (earlierByModel) {
        // Counts of distinct sessions: only the models whose facts differ are counted again.
        auto derived = std::make_shared<std::unordered_map<std::string, int64_t>>(*earlierByModel);
        // Marked per session slot and cleared again, rather than sorted: a model's sessions are
        // most of the table's.
        std::vector<uint8_t> seen(table.idSlots(), 0);
        for (size_t index = 0; index < models.size(); ++index) {
            const std::vector<int32_t>& ids = sessionsOfModel[index];
            int64_t count = 0;
            for (const int32_t id : ids) {
                // The first fact of a session adds 1 and its later ones add 0, so sessions 4, 9, 4
                // count as 2.
                uint8_t& mark = seen[slotOf(id)];
                count += mark == 0 ? 1 : 0;
                mark = 1;
            }
            // Clears just the slots this model touched, so the next model starts clean without a
            // pass over all slots.
            for (const int32_t id : ids) seen[slotOf(id)] = 0;
            // A model that no longer has facts loses its entry instead of keeping a 0, as a fresh
            // count has no entry for it either.
            if (count > 0) (*derived)[std::string(table.name(models[index]))] = count;
            else derived->erase(std::string(table.name(models[index])));
        }
        lazy_->sessionsByModel = std::move(derived);
    }
    // Not derivable means that NaN costs were present, in which case the stored cost and list
    // order cannot be relied on for comparing.
    if (earlierCostliest && earlierCostliest->derivable && earlierCostliest->session) {
        // The earlier choice stands against every session that stayed as it was, and so does
        // that session if it changed without going down (the line's own session, most often):
        // only the sessions that changed can take its place.
        Costliest chosen = *earlierCostliest;
        bool derivable = true;
        if (const auto found = std::find(sessions.begin(), sessions.end(), *chosen.session); found != sessions.end()) {
            const auto index = static_cast<size_t>(found - sessions.begin());
            // If the earlier choice went down, an unchanged session might now beat it, and their
            // costs were not summed. Falling from 5.00 to 4.00 would lose to an untouched 4.50
            // unseen here. A NaN cost fails both comparisons and ends the derivation too.
            derivable = present[index] && (costs[index] > chosen.cost ||
                                           (costs[index] == chosen.cost && last[index] >= chosen.lastActivity));
            chosen = Costliest{sessions[index], costs[index], last[index], true};
        }
        for (size_t index = 0; index < sessions.size() && derivable; ++index) {
            if (!present[index] || sessions[index] == *chosen.session) continue;
            if (std::isnan(costs[index])) {
                derivable = false;
                break;
            }
            // The same rule as in chooseCostliest: higher cost, then later activity, then the id
            // that comes later in text order.
            bool better = costs[index] > chosen.cost;
            if (costs[index] == chosen.cost) {
                if (last[index] != chosen.lastActivity) {
                    better = last[index] > chosen.lastActivity;
                } else {
                    const std::weak_ordering order = compareText(table.name(sessions[index]), table.name(*chosen.session));
                    // Equivalent ids fall back on their order of first appearance.
                    if (order == 0) derivable = false;
                    better = order > 0;
                }
            }
            if (better) chosen = Costliest{sessions[index], costs[index], last[index], true};
        }
        if (derivable) lazy_->costliest = std::make_shared<const Costliest>(chosen);
    }
}

// Usage per pair of project and branch, so the same branch name in two projects gives two rows.
// Nothing is remembered here, as the order of the rows depends on the collation passed in.
std::vector<BranchUsage> SessionTable::branches(const LocalizedCaseInsensitiveOrder& projectOrder) const {
    const SessionFactTable& table = *table_;
    // Numbered by (project, branch) pair, in order of first appearance.
    struct PairHash {
        uint64_t operator()(uint64_t key) const { return mixBits(key); }
    };
    FlatIndex<uint64_t, PairHash> pairs;
    std::vector<uint32_t> groupOfFact;
    std::vector<const Fact*> firstOfGroup;
    groupOfFact.reserve(table.facts.size());
    for (const Fact& fact : table.facts) {
        // Packs the pair into one key, project in the upper half: project 2 and branch 3 give
        // 0x0000000200000003. The cast through uint32_t keeps a negative branch id from spreading
        // its sign bits over the project half.
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(fact.project)) << 32) |
                             static_cast<uint32_t>(fact.branch);
        // firstOfGroup is indexed by the number returned here, so new keys must be numbered 0, 1,
        // 2 in the order they are inserted.
        const auto [group, isNew] = pairs.insert(key);
        if (isNew) firstOfGroup.push_back(&fact);
        groupOfFact.push_back(group);
    }
    const FactGroups groups(table, groupOfFact, firstOfGroup.size());
    std::vector<uint32_t> marks(table.idSlots(), 0);

    std::vector<BranchUsage> rows;
    rows.reserve(groups.size());
    for (size_t group = 0; group < groups.size(); ++group) {
        const TotalsOfGroup totals = totalsOf(groups.group(group), static_cast<uint32_t>(group), marks);
        rows.push_back(BranchUsage{std::string(table.name(firstOfGroup[group]->project)), std::string(table.name(firstOfGroup[group]->branch)),
                                   totals.sessions, totals.usage, totals.lastActive});
    }
    std::stable_sort(rows.begin(), rows.end(), [&projectOrder](const BranchUsage& a, const BranchUsage& b) {
        if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order < 0;
        // Skips the collation for rows of one project, which go straight on to the branch name.
        if (a.project != b.project) {
            if (auto order = projectOrder.compare(a.project, b.project); order != 0) return order < 0;
        }
        if (auto order = compareText(a.branch, b.branch); order != 0) return order < 0;
        // "App" and "app" collate alike: text order keeps them apart the same way every run.
        if (auto order = compareText(a.project, b.project); order != 0) return order < 0;
        // Plain string comparison decides between texts that compareText treats as equivalent, so
        // only rows with identical names are left to the stable sort.
        return a.project < b.project || (a.project == b.project && a.branch < b.branch);
    });
    return rows;
}

// Puts all the given facts into one summary under `id`; their own session ids are not compared
// with it. The table and the pointers into it live only for this call, while the summary holds its
// own strings.
SessionSummary SessionAggregator::summary(const std::string& id, const std::vector<PricedFact>& group,
                                          const std::optional<SessionTitles>& titles, int64_t agentRuns) {
    const SessionFactTable table = SessionFactTable::of(group);
    FactList facts;
    facts.reserve(table.facts.size());
    for (const Fact& fact : table.facts) facts.push_back(&fact);
    SummaryScratch scratch;
    const std::optional<TitleTexts> texts = titles ? std::optional<TitleTexts>(TitleTexts::of(*titles)) : std::nullopt;
    return summaryOf(table, id, FactSpan{facts.data(), facts.size()}, texts, agentRuns, scratch);
}

std::vector<SessionSummary> SessionAggregator::sessions(const SessionTitleMap& titles,
                                                        const std::unordered_map<std::string, int64_t>& agentRuns) const {
    const SessionTable table(summariesTable(facts));
    // Titles and runs arrive keyed by session text and are turned into lists by id slot, using the
    // same table whose ids the facts carry.
    return table.sessions(titles, titlesById(table.table(), titles), runsById(table.table(), agentRuns));
}

std::unordered_map<std::string, int64_t> SessionAggregator::sessionsByModel() const {
    return SessionTable(summariesTable(facts)).sessionsByModel();
}

std::vector<ProjectUsage> SessionAggregator::projects() const { return SessionTable(summariesTable(facts)).projects(); }

std::vector<BranchUsage> SessionAggregator::branches() const { return branches(LocalizedCaseInsensitiveOrder()); }

std::vector<BranchUsage> SessionAggregator::branches(const LocalizedCaseInsensitiveOrder& projectOrder) const {
    return SessionTable(summariesTable(facts)).branches(projectOrder);
}

// The duration is not written, since it follows from the two activity times.
void to_json(json::Json& out, const SessionSummary& value) {
    out = json::Json{{"id", value.id},
                     {"project", value.project},
                     {"branches", value.branches},
                     {"models", value.models},
                     {"primaryModel", value.primaryModel},
                     {"firstActivity", instantToJson(value.firstActivity)},
                     {"lastActivity", instantToJson(value.lastActivity)},
                     {"usage", value.usage},
                     {"subagentUsage", value.subagentUsage},
                     {"agentRuns", value.agentRuns}};
    json::putOptional(out, "title", value.title);
    json::putOptional(out, "titleKind", value.titleKind);
}

// Fills `value` in place, field by field, so an exception on the way leaves it partly overwritten.
void from_json(const json::Json& in, SessionSummary& value) {
    value.id = json::requireString(in, "id");
    value.title = json::optionalString(in, "title");
    // Cleared first because `value` may hold a kind from earlier use; a missing or null titleKind
    // then ends up unset.
    value.titleKind.reset();
    if (in.contains("titleKind") && !in.at("titleKind").is_null()) value.titleKind = in.at("titleKind").get<TitleKind>();
    value.project = json::requireString(in, "project");
    value.branches = json::requireStringList(in, "branches");
    value.models = json::requireStringList(in, "models");
    value.primaryModel = json::requireString(in, "primaryModel");
    value.firstActivity = detail::instantFromJson(json::require(in, "firstActivity"), "firstActivity");
    value.lastActivity = detail::instantFromJson(json::require(in, "lastActivity"), "lastActivity");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
    value.subagentUsage = json::require(in, "subagentUsage").get<UsageMeasure>();
    value.agentRuns = json::requireInt64(in, "agentRuns");
}

}  // namespace quendar::core

size_t std::hash<quendar::core::SessionSummary>::operator()(const quendar::core::SessionSummary& value) const noexcept {
    using quendar::core::detail::hashMixValue;
    size_t h = std::hash<std::string>{}(value.id);
    // Whether there is a title is mixed in on its own, so a missing title and an empty one feed
    // different input to the hash.
    h = hashMixValue(h, value.title.has_value());
    if (value.title) h = hashMixValue(h, *value.title);
    h = hashMixValue(h, value.titleKind ? static_cast<int>(*value.titleKind) : -1);
    h = hashMixValue(h, value.project);
    for (const std::string& branch : value.branches) h = hashMixValue(h, branch);
    // The length marks where branches end and models begin. Without it, branch a with model b
    // would feed the same sequence as branches a and b with no models.
    h = hashMixValue(h, value.branches.size());
    for (const std::string& model : value.models) h = hashMixValue(h, model);
    h = hashMixValue(h, value.primaryModel);
    h = hashMixValue(h, value.firstActivity);
    h = hashMixValue(h, value.lastActivity);
    h = hashMixValue(h, value.usage);
    h = hashMixValue(h, value.subagentUsage);
    return hashMixValue(h, value.agentRuns);
}
