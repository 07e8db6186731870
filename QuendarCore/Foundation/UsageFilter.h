#pragma once
// The question every usage report answers: which days, and which models, projects, branches,
// effort levels and entry points. An absent name set lets everything through; an empty one nothing.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core {

using NameSet = std::set<std::string>;

struct UsageFilter {
    UsageFilter() = default;
    explicit UsageFilter(const DateRange& range, std::optional<NameSet> models = std::nullopt,
                         std::optional<NameSet> projects = std::nullopt, std::optional<NameSet> branches = std::nullopt,
                         std::optional<NameSet> efforts = std::nullopt, std::optional<NameSet> entrypoints = std::nullopt)
        : range(range),
          models(std::move(models)),
          projects(std::move(projects)),
          branches(std::move(branches)),
          efforts(std::move(efforts)),
          entrypoints(std::move(entrypoints)) {}

    // Applied by the code that reads rows (through a ZoneClock); permits() ignores it.
    DateRange range;
    std::optional<NameSet> models;
    std::optional<NameSet> projects;
    std::optional<NameSet> branches;
    std::optional<NameSet> efforts;
    std::optional<NameSet> entrypoints;

    UsageFilter withRange(const DateRange& newRange) const;
    // The same sets over range.previous().
    UsageFilter previousPeriod() const;

    // Whether a row with these values passes. A restricted model or project must be present and
    // listed; an absent branch, effort or entry point is read as the empty text.
    bool permits(const std::optional<std::string_view>& model, const std::optional<std::string_view>& project,
                 const std::optional<std::string_view>& branch, const std::optional<std::string_view>& effort,
                 const std::optional<std::string_view>& entrypoint) const;

    friend bool operator==(const UsageFilter&, const UsageFilter&) = default;
};

// JSON form: {"range": {...}, "models": [...], ...}; absent sets are left out; "range" required.
void to_json(json::Json& out, const UsageFilter& filter);
void from_json(const json::Json& in, UsageFilter& filter);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::UsageFilter> {
    size_t operator()(const quendar::core::UsageFilter& filter) const noexcept;
};
