/*
 * Decides whether a usage row passes the name restrictions of a filter, and gives the filter its
 * JSON form and its hash. The five sets are tested through two helpers that differ only in how
 * they treat a missing value. Writing and reading JSON walk the same sets through a key table and
 * an array of pointers, matched by position. Reading fills a separate filter first, so a decoding
 * error leaves the caller's object as it was.
 */
#include "Foundation/UsageFilter.h"

#include "Foundation/JsonSupport.h"

namespace quendar::core {

namespace {

bool isMember(const NameSet& names, std::string_view name) { return names.count(std::string(name)) != 0; }

// A restriction that a row without the value never passes (models, projects).
bool passesRequired(const std::optional<NameSet>& names, const std::optional<std::string_view>& value) {
    // With models {"a"}, a row without a model fails just as one with model "b" does.
    return !names || (value && isMember(*names, *value));
}

// A restriction under which a missing value counts as the empty text (branches, efforts, entry points).
bool passesOptional(const std::optional<NameSet>& names, const std::optional<std::string_view>& value) {
    // So branches {""} selects the rows without a branch, while {"main"} rejects them.
    return !names || isMember(*names, value.value_or(std::string_view()));
}

// Position i here names the set at position i in setFields; a new or moved set must change in
// both.
constexpr const char* kSetKeys[] = {"models", "projects", "branches", "efforts", "entrypoints"};

// A template so that to_json gets pointers to const sets and from_json gets writable ones. The
// pointers lead into `filter` and must not outlive it.
template <typename Filter>
auto setFields(Filter& filter) {
    return std::array{&filter.models, &filter.projects, &filter.branches, &filter.efforts, &filter.entrypoints};
}

}  // namespace

UsageFilter UsageFilter::withRange(const DateRange& newRange) const {
    UsageFilter copy = *this;
    copy.range = newRange;
    return copy;
}

UsageFilter UsageFilter::previousPeriod() const { return withRange(range.previous()); }

bool UsageFilter::permits(const std::optional<std::string_view>& model, const std::optional<std::string_view>& project,
                          const std::optional<std::string_view>& branch, const std::optional<std::string_view>& effort,
                          const std::optional<std::string_view>& entrypoint) const {
    return passesRequired(models, model) && passesRequired(projects, project) && passesOptional(branches, branch) &&
           passesOptional(efforts, effort) && passesOptional(entrypoints, entrypoint);
}

void to_json(json::Json& out, const UsageFilter& filter) {
    out = json::Json::object();
    out["range"] = filter.range;
    const auto fields = setFields(filter);
    for (size_t i = 0; i < fields.size(); ++i) json::putOptional(out, kSetKeys[i], *fields[i]);
}

void from_json(const json::Json& in, UsageFilter& filter) {
    UsageFilter result;
    result.range = json::require(in, "range").get<DateRange>();
    const auto fields = setFields(result);
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto found = in.find(kSetKeys[i]);
        // A missing or null key leaves the set absent, which restricts nothing, whereas [] becomes
        // an empty set, which passes no row.
        if (found == in.end() || found->is_null()) continue;
        if (!found->is_array()) throw json::DecodeError(std::string("\"") + kSetKeys[i] + "\" must be an array");
        NameSet names;
        for (const auto& name : *found) {
            if (!name.is_string()) throw json::DecodeError(std::string("\"") + kSetKeys[i] + "\" must hold strings");
            names.insert(name.get<std::string>());
        }
        *fields[i] = std::move(names);
    }
    filter = std::move(result);
}

}  // namespace quendar::core

size_t std::hash<quendar::core::UsageFilter>::operator()(const quendar::core::UsageFilter& filter) const noexcept {
    size_t h = 0;
    auto feed = [&h](size_t value) { h = h * 1000003u ^ value; };
    const std::hash<int64_t> intHash;
    const std::hash<std::string> textHash;
    for (const auto& day : {filter.range.start(), filter.range.end()})
        for (int64_t v : {day.year(), day.month(), day.day()}) feed(intHash(v));
    for (const auto* names : {&filter.models, &filter.projects, &filter.branches, &filter.efforts, &filter.entrypoints}) {
        // The leading 0 or 1 keeps an absent set apart from an empty one: absent feeds 0, empty
        // feeds 1 and then 0.
        if (!*names) {
            feed(0);
            continue;
        }
        feed(1);
        size_t setHash = (*names)->size();
        // NameSet iterates in sorted order, so equal sets hash alike however they were filled.
        for (const auto& name : **names) setHash = setHash * 31u ^ textHash(name);
        feed(setHash);
    }
    return h;
}
