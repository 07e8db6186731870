#pragma once
// The tables a cube load fills: room made ahead in memory advised and populated before it is
// written (first touching fresh pages is dear on some virtual machines), and the open-addressing
// numbering of rows by their keys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "Cube/TableAllocator.h"
#include "Foundation/MemoryAdvice.h"

namespace quendar::core::cubeload {

using memory::adviseHugePages;
using memory::populateForWriting;

// Capacity for at least `count` elements, in a buffer advised before anything is written to it.
template <typename T>
void reserveAdvised(Table<T>& table, size_t count) {
    if (count <= table.capacity()) return;
    Table<T> larger;
    larger.reserve(count);
    adviseHugePages(larger.data(), larger.capacity() * sizeof(T));
    populateForWriting(larger.data(), table.size() * sizeof(T));
    larger.insert(larger.end(), table.begin(), table.end());
    table.swap(larger);
}

// Room for one more element, doubling the capacity when full. The pages of a large table are
// populated 2 MiB at a time, a step ahead of the elements written: the element that crosses
// into a step must find it populated already.
template <typename T>
void makeRoom(Table<T>& table) {
    if (table.size() == table.capacity()) reserveAdvised(table, std::max<size_t>(table.capacity() * 2, 256));
    constexpr uintptr_t step = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(table.data());
    const auto next = reinterpret_cast<uintptr_t>(table.data() + table.size());
    const auto end = reinterpret_cast<uintptr_t>(table.data() + table.capacity());
    const bool first = table.size() == 0;
    if (!first && (next - sizeof(T)) / step == next / step) return;
    const uintptr_t from = first ? begin : (next / step + 1) * step;
    const uintptr_t to = std::min((next / step + 2) * step, end);
    if (to > from) populateForWriting(reinterpret_cast<const void*>(from), to - from);
}

inline uint64_t pair(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Numbers rows whose key is held by the rows themselves, in one open-addressing table. A key
// hashes in two parts: its group (for usage rows the quarter hour and session, for tool rows the
// calling context), which picks a run of eight slots, and the rest, which picks a slot in it. The
// rows of one group are found and added in a row, so their probes stay in one cache line instead
// of one cache miss each. A slot keeps the row's number and 32 bits of the two hashes, so a probe
// reads a row only when those match.
class RowSlots {
public:
    // The number of the row that `matches`, or `next` once it has been entered for a new row.
    template <typename Matches>
    uint32_t findOrAdd(uint64_t groupHash, uint64_t keyHash, size_t next, Matches&& matches) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const uint64_t tag = tagOf(groupHash, keyHash);
        const size_t mask = slots_.size() - 1;
        for (size_t slot = position(tag) & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = slots_[slot];
            if (entry == empty) {
                if (next >= maxRows) throw std::length_error("The usage data holds more rows than the fact cube can number.");
                slots_[slot] = (tag << 32) | next;
                ++used_;
                return static_cast<uint32_t>(next);
            }
            if ((entry >> 32) == tag && matches(static_cast<uint32_t>(entry))) return static_cast<uint32_t>(entry);
        }
    }

    // Fetches the slots a lookup of these hashes starts at into the cache, ahead of it.
    void prefetch(uint64_t groupHash, uint64_t keyHash) const {
        if (slots_.empty()) return;
        __builtin_prefetch(&slots_[position(tagOf(groupHash, keyHash)) & (slots_.size() - 1)]);
    }

private:
    static constexpr uint64_t empty = ~uint64_t{0};
    static constexpr uint64_t tagOf(uint64_t groupHash, uint64_t keyHash) {
        return ((groupHash >> 40) << 8) | (keyHash >> 56);  // 24 bits of the group, 8 of the rest
    }
    static constexpr size_t maxRows = 0xffffffffu;  // a number below it never makes an empty slot

    // The group's run of eight slots, then the slot in it.
    static size_t position(uint64_t tag) { return static_cast<size_t>(((tag >> 8) << 3) | (tag & 7)); }

public:
    // Room for this many rows in all, so adding them grows the table at most once.
    void expect(size_t rows) {
        size_t size = std::max<size_t>(slots_.size(), 1024);
        while ((rows + 1) * 2 > size) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    void grow() { grow(slots_.empty() ? 1024 : slots_.size() * 2); }
    void grow(size_t size) {
        Table<uint64_t> old;
        old.swap(slots_);
        reserveAdvised(slots_, size);
        populateForWriting(slots_.data(), size * sizeof(uint64_t));
        slots_.assign(size, empty);
        const size_t mask = size - 1;
        for (const uint64_t entry : old) {
            if (entry == empty) continue;
            size_t slot = position(entry >> 32) & mask;
            while (slots_[slot] != empty) slot = (slot + 1) & mask;
            slots_[slot] = entry;
        }
    }

    Table<uint64_t> slots_;
    size_t used_ = 0;
};

}  // namespace quendar::core::cubeload
