#pragma once
// The titles of a session and the session facts: the filtered fact cube folded down to one priced
// group per session, model, project, branch and main-or-subagent split.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cube/NameInterner.h"
#include "Foundation/IndexIterator.h"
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

// Session facts by interned id, in the order of the facts by name they stand for. Ids that read as
// one text are made one id (no value, an id outside the names and the empty text all read as ""),
// so equal ids mean equal texts, and texts are looked up only for what a report shows.
struct SessionFactTable {
    struct Fact {
        int32_t session = NameInterner::none;
        int32_t model = NameInterner::none;
        int32_t project = NameInterner::none;
        int32_t branch = NameInterner::none;
        bool isSubagent = false;
        int64_t firstMillis = 0;
        int64_t lastMillis = 0;
        UsageMeasure usage;

        friend bool operator==(const Fact&, const Fact&) = default;
    };

    // The facts in chunks that a table shares with the tables folded on from it: a line appended
    // copies the few chunks whose facts it changed, not every fact the tables have in common.
    class Facts {
    public:
        static constexpr size_t chunkFacts = 256;

        using const_iterator = IndexIterator<Facts, Fact>;

        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const Fact& operator[](size_t index) const { return (*chunks_[index / chunkFacts])[index % chunkFacts]; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size_}; }

        void push_back(const Fact& fact);
        // The first `count` facts of `other`: its whole chunks shared, the rest copied.
        void assignPrefix(const Facts& other, size_t count);
        // Fact `index` to change, its chunk copied first when another table shares it.
        Fact& writable(size_t index);
        // Fact `index` of a chunk this table owns (written or appended since it was shared): no
        // check, so threads may write facts of different chunks at once.
        Fact& owned(size_t index) { return (*chunks_[index / chunkFacts])[index % chunkFacts]; }
        // Whether both tables hold fact `index` in the very same place.
        bool sameAt(size_t index, const Facts& other) const {
            return index < size_ && index < other.size_ && chunks_[index / chunkFacts] == other.chunks_[index / chunkFacts];
        }

    private:
        using Chunk = std::vector<Fact>;
        // Copies the chunk first when another table shares it.
        static void unshare(std::shared_ptr<Chunk>& chunk);
        std::vector<std::shared_ptr<Chunk>> chunks_;
        size_t size_ = 0;
    };

    std::shared_ptr<const NameInterner> names;  // never null
    Facts facts;

    // The facts by name (texts interned anew).
    static SessionFactTable of(const std::vector<PricedSessionFact>& facts);
    // The one id that stands for the text of `id` in `names`; `emptyId` is that of "" (see emptyId).
    static int32_t canonicalId(const NameInterner& names, int32_t id, int32_t emptyId) {
        return id >= 0 && id < names.count() ? id : emptyId;
    }
    // The id of "" in `names`, or none when "" has no id of its own.
    static int32_t emptyId(const NameInterner& names);

    std::string_view name(int32_t id) const { return names->name(id); }
    // Slots for per-id tables: index id + 1, so that none (-1) has one too.
    size_t idSlots() const { return static_cast<size_t>(names->count()) + 1; }
};

// The texts with every repeat removed, each first occurrence kept in place.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& texts);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SessionTitles> {
    size_t operator()(const quendar::core::SessionTitles& titles) const noexcept;
};
