#pragma once
// The fact cube's table of names: every text of every name column gets one small id, 0, 1, 2, ...
// in order of first occurrence; -1 is never an id and stands for "no value". Names settled by
// settle() are shared by copies, so copying the table of a large cube costs only the names added
// since.

#include <cstdint>
#include <deque>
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
    // The text of an id; the empty text for an id outside the table (including -1).
    const std::string& name(int32_t id) const;

    int32_t count() const { return static_cast<int32_t>(sharedCount() + own_.names.size()); }
    // Room for this many more names without growing the index on the way.
    void reserve(size_t more) { own_.reserve(own_.names.size() + more); }

    // Makes the names added so far shared with later copies. Moving them is free while nothing
    // is shared yet; after that they are merged into a new shared table, which copies every name,
    // so only once enough of them have gathered.
    void settle();

    friend bool operator==(const NameInterner& a, const NameInterner& b);

private:
    // Names in id order with an open-addressed index of their positions (a map of views held
    // some 50 bytes a name more, and a large cube holds a name for every session); the names are
    // in a deque, which never moves them.
    struct Table {
        std::deque<std::string> names;
        std::vector<int32_t> places;  // positions in names, -1 for none; a power of two, at most half full

        Table() = default;
        Table(const Table& other);
        Table& operator=(const Table& other);
        Table(Table&&) noexcept = default;
        Table& operator=(Table&&) noexcept = default;
        void add(std::string_view text);
        std::optional<size_t> position(std::string_view text) const;
        void reserve(size_t names);

    private:
        void place(size_t position);
    };

    size_t sharedCount() const { return shared_ ? shared_->names.size() : 0; }

    std::shared_ptr<const Table> shared_;  // ids 0 .. sharedCount() - 1
    Table own_;                            // the ids after them
};

}  // namespace quendar::core
