#pragma once
// A RawMeasure and one more count as the fact cube's rows keep them: counts in 16 bits and token
// counts in 32, 44 bytes instead of 112. A measure with any value that does not fit (or is below
// zero) is kept whole in a record of the process's, never freed and shared by equal values, which
// the same accessors read: a quarter hour of real usage stays far below those bounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "Foundation/TokenCounts.h"
#include "Foundation/UsageMeasure.h"

namespace quendar::core {

// A measure that does not fit the packed form.
struct WideMeasure {
    RawMeasure raw;
    int64_t extra = 0;

    // Saturating, like every count.
    WideMeasure& add(const RawMeasure& more, int64_t moreExtra) {
        raw += more;
        extra = saturatingAdd(extra, moreExtra);
        return *this;
    }

    friend bool operator==(const WideMeasure&, const WideMeasure&) = default;
};

class PackedMeasure {
public:
    PackedMeasure() = default;  // zero
    // Packed when every value fits, else a shared record of the process's.
    static PackedMeasure of(const RawMeasure& raw, int64_t extra = 0);
    static PackedMeasure of(const WideMeasure& wide) { return of(wide.raw, wide.extra); }
    // A stand-in for a measure that a loader still sums in a table of its own, by its index there.
    static PackedMeasure pending(uint32_t index);

    // The values. Not for a pending measure, whose values only its loader knows. Inline: the
    // reports read hundreds of thousands of them.
    RawMeasure raw() const {
        if (!isNarrow()) return wideRecord()->raw;
        RawMeasure raw;
        raw.turns = counts_[0];
        raw.tokens = TokenCounts{tokens_[0], tokens_[1], tokens_[2], tokens_[3], tokens_[4], tokens_[5]};
        raw.thinking = tokens_[6];
        raw.webSearches = counts_[1];
        raw.webFetches = counts_[2];
        raw.errors = counts_[3];
        raw.thinkingRecorded = counts_[4];
        raw.webRecorded = counts_[5];
        return raw;
    }
    int64_t extra() const { return isNarrow() ? counts_[6] : wideRecord()->extra; }
    WideMeasure wide() const { return WideMeasure{raw(), extra()}; }
    int64_t turns() const { return isNarrow() ? counts_[0] : wideRecord()->raw.turns; }
    TokenCounts tokens() const {
        if (!isNarrow()) return wideRecord()->raw.tokens;
        return TokenCounts{tokens_[0], tokens_[1], tokens_[2], tokens_[3], tokens_[4], tokens_[5]};
    }

    bool isNarrow() const { return state() == State::narrow; }
    bool isPending() const { return state() == State::pending; }
    uint32_t pendingIndex() const { return tokens_[0]; }

    // Adds in place when the packed sum still fits; false (and nothing changed) otherwise.
    bool tryAdd(const RawMeasure& more, int64_t moreExtra);

    // One flag the row's kind gives a meaning of its own; kept through every change of form.
    bool mark() const { return (flags_ & markBit) != 0; }
    void setMark(bool mark) { flags_ = static_cast<uint16_t>(mark ? (flags_ | markBit) : (flags_ & ~markBit)); }

    // Equal values (and marks) compare equal, packed or not; pending ones by their index.
    friend bool operator==(const PackedMeasure& a, const PackedMeasure& b);

private:
    enum class State : uint16_t { narrow = 0, wide = 1, pending = 2 };
    static constexpr uint16_t markBit = 1;
    static constexpr int stateShift = 1;

    State state() const { return static_cast<State>((flags_ >> stateShift) & 3); }
    void setState(State state) {
        flags_ = static_cast<uint16_t>((flags_ & markBit) | (static_cast<uint16_t>(state) << stateShift));
    }
    const WideMeasure* wideRecord() const {
        const WideMeasure* record = nullptr;
        std::memcpy(&record, tokens_.data(), sizeof record);
        return record;
    }

    // input, output, cache read, cache write, 5-minute and 1-hour cache writes, thinking; a wide
    // measure keeps its record's address in the first two, a pending one its index in the first.
    std::array<uint32_t, 7> tokens_{};
    // turns, web searches, web fetches, errors, thinking recorded, web recorded, the extra count.
    std::array<uint16_t, 7> counts_{};
    uint16_t flags_ = 0;
};

static_assert(sizeof(PackedMeasure) == 44);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::WideMeasure> {
    size_t operator()(const quendar::core::WideMeasure& measure) const noexcept;
};
