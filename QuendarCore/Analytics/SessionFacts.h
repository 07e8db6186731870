#pragma once
// The titles of a session and the session facts: the filtered fact cube folded down to one priced
// group per session, model, project, branch and main-or-subagent split.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/UsageMeasure.h"

namespace quendar::core {

struct SessionTitles {
    std::optional<std::string> custom;     // set by the user ("custom-title" lines)
    std::optional<std::string> generated;  // generated for the session ("ai-title" lines)

    friend bool operator==(const SessionTitles&, const SessionTitles&) = default;
};

// One group of cube rows, by name.
struct SessionFact {
    std::string sessionId;
    std::string model;
    std::string project;
    std::string branch;
    bool isSubagent = false;
    int64_t firstMillis = 0;  // earliest turn of the group
    int64_t lastMillis = 0;   // latest turn of the group

    friend bool operator==(const SessionFact&, const SessionFact&) = default;
};

// A session fact with the summed priced usage of its cube entries.
struct PricedSessionFact {
    SessionFact fact;
    UsageMeasure usage;

    friend bool operator==(const PricedSessionFact&, const PricedSessionFact&) = default;
};

// The texts with every repeat removed, each first occurrence kept in place.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& texts);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SessionTitles> {
    size_t operator()(const quendar::core::SessionTitles& titles) const noexcept;
};
