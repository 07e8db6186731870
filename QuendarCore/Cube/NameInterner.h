#pragma once
// The fact cube's table of names: every text of every name column gets one small id, 0, 1, 2, ...
// in order of first occurrence; -1 is never an id and stands for "no value". Names settled by
// settle() are shared by copies, so copying the table of a large cube costs only the names added
// since. The texts lie end to end in one block: a large cube has a name for every session, and a
// string apiece cost twice the text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::core {

class NameInterner {
public:
    static constexpr int32_t none = -1;

    NameInterner() = default;
    NameInterner(const NameInterner& other);
    NameInterner& operator=(const NameInterner& other);
    NameInterner(NameInterner&&) noexcept = default;
    NameInterner& operator=(NameInterner&&) noexcept = default;

    // The id of the text, adding it when new. Throws std::length_error once the 32-bit ids run out.
    int32_t intern(std::string_view text);
    // The id of a text already interned.
    std::optional<int32_t> find(std::string_view text) const;
    // The text of an id; the empty text for an id outside the table (including -1). Valid until the
    // table next changes or goes.
    std::string_view name(int32_t id) const;

    int32_t count() const { return static_cast<int32_t>(sharedCount() + own_.size()); }
    // Room for this many more names without growing the index on the way.
    void reserve(size_t more) { own_.reserve(own_.size() + more); }

    // Makes the names added so far shared with later copies. Moving them is free while nothing
    // is shared yet; after that they are merged into a new shared table, which copies every name,
    // so only once enough of them have gathered.
    void settle();

    friend bool operator==(const NameInterner& a, const NameInterner& b);

private:
    // Names in order, their texts in one block, found through one open-addressing index of their
    // positions (no node or block a name).
    struct Table {
        std::string text;
        std::vector<uint32_t> ends;     // where each name's text ends in `text`
        std::vector<uint64_t> buckets;  // 32 bits of the name's hash, then its position; or empty

        size_t size() const { return ends.size(); }
        std::string_view name(size_t position) const {
            const uint32_t begin = position == 0 ? 0 : ends[position - 1];
            return std::string_view(text).substr(begin, ends[position] - begin);
        }
        // The position of the text, if it is here.
        std::optional<size_t> find(std::string_view text) const;
        // Throws std::length_error past 4 GiB of text.
        void add(std::string_view text);
        // Room for this many names in all without growing the index.
        void reserve(size_t count);
        // Gives back the room kept for growth.
        void shrinkToFit();

    private:
        static constexpr uint64_t empty = ~uint64_t{0};
        static uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
        void grow(size_t size);
    };

    size_t sharedCount() const { return shared_ ? shared_->size() : 0; }

    std::shared_ptr<const Table> shared_;  // ids 0 .. sharedCount() - 1
    Table own_;                            // the ids after them
};

}  // namespace quendar::core
