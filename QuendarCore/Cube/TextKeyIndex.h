#pragma once
// An open-addressed index of a table's entries by a text key the table itself holds (the tables
// that keep all their texts in one block): it stores entry numbers only, and asks the table for an
// entry's key when it must compare or move one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace quendar::core {

class TextKeyIndex {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // The entry whose key is `key`, or none. `keyOf(entry)` gives an entry's key.
    template <typename KeyOf>
    uint32_t find(std::string_view key, const KeyOf& keyOf) const {
        if (slots_.empty()) return none;
        const uint32_t entry = slots_[slotOf(key, keyOf)];
        return entry == 0 ? none : entry - 1;
    }

    // The entry whose key is `key`; else `next`, the number the table's next entry will have,
    // now indexed under `key`.
    template <typename KeyOf>
    uint32_t findOrAdd(std::string_view key, uint32_t next, const KeyOf& keyOf) {
        if ((static_cast<size_t>(next) + 1) * 2 > slots_.size()) grow(keyOf);
        const size_t slot = slotOf(key, keyOf);
        if (slots_[slot] != 0) return slots_[slot] - 1;
        slots_[slot] = next + 1;
        return next;
    }

private:
    template <typename KeyOf>
    size_t slotOf(std::string_view key, const KeyOf& keyOf) const {
        const size_t mask = slots_.size() - 1;
        for (size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
            const uint32_t entry = slots_[slot];
            if (entry == 0 || keyOf(entry - 1) == key) return slot;
        }
    }

    template <typename KeyOf>
    void grow(const KeyOf& keyOf) {
        // Not named "slots": Qt's headers make that word a macro.
        std::vector<uint32_t> previous(slots_.empty() ? 16 : slots_.size() * 2, 0);
        slots_.swap(previous);
        const size_t mask = slots_.size() - 1;
        for (const uint32_t entry : previous) {
            if (entry == 0) continue;
            size_t slot = std::hash<std::string_view>{}(keyOf(entry - 1)) & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = entry;
        }
    }

    std::vector<uint32_t> slots_;  // entry number + 1, 0 when empty; a power of two long, at most half full
};

}  // namespace quendar::core
