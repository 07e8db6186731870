#pragma once
// The cube's subagent metadata by agent id, held compactly: every id and text of a run in one
// block, one fixed entry a run and an open-addressed index. A map of strings held some 260 bytes a
// run (7.7 MB for 29,710 runs), most of it nodes and the blocks of their texts.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Cube/TextKeyIndex.h"

namespace quendar::core {

struct AgentMeta {
    std::string type;
    std::optional<std::string> parentSession = std::nullopt;
    std::optional<std::string> status = std::nullopt;
    std::optional<int64_t> durationMs = std::nullopt;
    std::optional<int64_t> toolUses = std::nullopt;

    friend bool operator==(const AgentMeta&, const AgentMeta&) = default;
};

class AgentMetaMap {
public:
    // A run's metadata as it lies in the map; its texts are valid until the map next changes or goes.
    struct View {
        std::string_view type;
        std::optional<std::string_view> parentSession;
        std::optional<std::string_view> status;
        std::optional<int64_t> durationMs;
        std::optional<int64_t> toolUses;

        AgentMeta owned() const;
    };

    AgentMetaMap() = default;
    AgentMetaMap(std::initializer_list<std::pair<std::string, AgentMeta>> entries);

    // Sets the metadata of a run, replacing any it had. Throws std::length_error past 4 GiB of text.
    void insert_or_assign(std::string_view id, const AgentMeta& meta);
    void insert_or_assign(std::string_view id, const View& meta);
    // Sets every run of `other`, replacing the metadata this map had for them.
    void insertAll(const AgentMetaMap& other);
    // Gives back the room kept for growth, once nothing more is added.
    void shrinkToFit();

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::optional<View> find(std::string_view id) const;
    // Throws std::out_of_range for an id without metadata.
    AgentMeta at(std::string_view id) const;

    // The same runs with the same metadata, in any order.
    friend bool operator==(const AgentMetaMap& a, const AgentMetaMap& b);

private:
    static constexpr uint32_t absent = UINT32_MAX;
    // The id's text at `offset`, then the type's, the parent session's and the status's.
    struct Entry {
        uint32_t offset = 0;
        uint32_t idLength = 0;
        uint32_t typeLength = 0;
        uint32_t parentLength = absent;
        uint32_t statusLength = absent;
        bool hasDuration = false;
        bool hasToolUses = false;
        int64_t durationMs = 0;
        int64_t toolUses = 0;
    };

    std::string_view text(uint32_t offset, uint32_t length) const {
        return std::string_view(text_).substr(offset, length);
    }
    std::string_view idOf(const Entry& entry) const { return text(entry.offset, entry.idLength); }
    View viewOf(const Entry& entry) const;
    auto idOfEntry() const {
        return [this](uint32_t entry) { return idOf(entries_[entry]); };
    }

    std::string text_;
    std::vector<Entry> entries_;
    TextKeyIndex index_;
};

}  // namespace quendar::core
