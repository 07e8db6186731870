#pragma once
// Dense numbering of grouping keys (0, 1, 2, ... in order of first sight) in one open-addressing
// table: the reports group hundreds of thousands of entries by interned ids, where a node-based
// map would spend its time allocating.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quendar::core {

// A strong 64-bit mix (the SplitMix64 finaliser), so ids that differ in few bits spread out.
inline uint64_t mixBits(uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}

// Hash: a callable from Key to uint64_t, already well mixed.
template <typename Key, typename Hash>
class FlatIndex {
public:
    // The key's number, and whether it was added now.
    std::pair<uint32_t, bool> insert(const Key& key) {
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t slot = static_cast<size_t>(Hash{}(key)) & mask;; slot = (slot + 1) & mask) {
            const uint32_t index = slots_[slot];
            if (index == empty) {
                slots_[slot] = static_cast<uint32_t>(keys_.size());
                keys_.push_back(key);
                return {static_cast<uint32_t>(keys_.size() - 1), true};
            }
            if (keys_[index] == key) return {index, false};
        }
    }

    // Keys by number.
    const std::vector<Key>& keys() const { return keys_; }
    size_t size() const { return keys_.size(); }

private:
    static constexpr uint32_t empty = 0xffffffffu;

    void grow() {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, empty);
        const size_t mask = slots_.size() - 1;
        for (uint32_t index = 0; index < keys_.size(); ++index) {
            size_t slot = static_cast<size_t>(Hash{}(keys_[index])) & mask;
            while (slots_[slot] != empty) slot = (slot + 1) & mask;
            slots_[slot] = index;
        }
    }

    std::vector<uint32_t> slots_;
    std::vector<Key> keys_;
};

struct IdHash {
    uint64_t operator()(int32_t id) const { return mixBits(static_cast<uint32_t>(id)); }
};

// Numbers interned ids.
using IdIndex = FlatIndex<int32_t, IdHash>;

}  // namespace quendar::core
