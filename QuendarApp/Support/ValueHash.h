#pragma once
// Builds the hash of a record by feeding its fields in order, so that records used as cache keys
// hash equally whenever they compare equal (0 and -0 alike; sets and maps are fed in key order).

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quendar::app {

class ValueHash {
public:
    ValueHash& add(uint64_t bits) {
        // The 64-bit mix of boost's hash_combine: every bit of the input moves the result.
        state_ ^= bits + 0x9e3779b97f4a7c15ULL + (state_ << 12) + (state_ >> 4);
        return *this;
    }
    ValueHash& add(int64_t value) { return add(static_cast<uint64_t>(value)); }
    ValueHash& add(int value) { return add(static_cast<int64_t>(value)); }
    ValueHash& add(bool value) { return add(uint64_t{value ? 1u : 0u}); }
    ValueHash& add(double value) { return add(std::bit_cast<uint64_t>(value == 0.0 ? 0.0 : value)); }
    ValueHash& add(std::string_view text) {
        add(static_cast<uint64_t>(text.size()));
        return add(static_cast<uint64_t>(std::hash<std::string_view>{}(text)));
    }
    ValueHash& add(const std::string& text) { return add(std::string_view(text)); }
    ValueHash& add(const char* text) { return add(std::string_view(text)); }

    // A presence marker, then the value when there is one.
    template <typename T>
    ValueHash& add(const std::optional<T>& value) {
        if (!value) return add(uint64_t{0});
        add(uint64_t{1});
        return add(*value);
    }
    template <typename T>
    ValueHash& add(const std::set<T>& values) {
        add(static_cast<uint64_t>(values.size()));
        for (const T& value : values) add(value);
        return *this;
    }
    template <typename K, typename V>
    ValueHash& add(const std::map<K, V>& entries) {
        add(static_cast<uint64_t>(entries.size()));
        for (const auto& [key, value] : entries) add(key).add(value);
        return *this;
    }
    // Any type with a std::hash of its own.
    template <typename T>
        requires requires(const T& v) { std::hash<T>{}(v); }
    ValueHash& add(const T& value) {
        return add(static_cast<uint64_t>(std::hash<T>{}(value)));
    }

    size_t value() const { return static_cast<size_t>(state_); }

private:
    uint64_t state_ = 0;
};

}  // namespace quendar::app
