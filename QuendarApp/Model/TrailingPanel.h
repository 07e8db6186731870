#pragma once
// What the detail area's trailing panel shows: the filters, one session's detail or one tool's
// inspector. The model decides which by a fixed precedence (AppModel::trailingPanel).

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "Data/ToolsRecords.h"

namespace quendar::app {

struct TrailingPanel {
    struct Filters {
        friend bool operator==(const Filters&, const Filters&) = default;
    };
    struct Session {
        std::string id;
        friend bool operator==(const Session&, const Session&) = default;
    };
    struct Tool {
        ToolUsage tool;
        friend bool operator==(const Tool&, const Tool&) = default;
    };

    std::variant<Filters, Session, Tool> value;

    static TrailingPanel filters() { return {Filters{}}; }
    static TrailingPanel session(std::string id) { return {Session{std::move(id)}}; }
    static TrailingPanel tool(ToolUsage tool) { return {Tool{std::move(tool)}}; }

    bool isFilters() const { return std::holds_alternative<Filters>(value); }
    const std::string* sessionID() const;
    const ToolUsage* tool() const;

    // The case's position (filters 0, session 1, tool 2), then its payload.
    size_t hashValue() const;
    friend bool operator==(const TrailingPanel&, const TrailingPanel&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::TrailingPanel> {
    size_t operator()(const quendar::app::TrailingPanel& panel) const noexcept { return panel.hashValue(); }
};
