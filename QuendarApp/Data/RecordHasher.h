#pragma once
// Hashes a whole record from its fields in declaration order, on top of ValueHash's scalar rules
// (0 and -0 alike, presence markers, sets in key order): a list adds its length and then its
// elements, a map its entries in key order, an enumeration its raw value text (its `toString`).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

#include "Data/SharedValue.h"
#include "Support/ValueHash.h"

namespace quendar::app {

class RecordHasher {
public:
    template <typename... Values>
    RecordHasher& add(const Values&... values) {
        (addOne(values), ...);
        return *this;
    }

    size_t value() const { return hash_.value(); }

private:
    template <typename T>
    void addOne(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            hash_.add(std::string_view(toString(value)));
        } else {
            hash_.add(value);
        }
    }
    template <typename T>
    void addOne(const std::optional<T>& value) {
        if (!value) return void(hash_.add(uint64_t{0}));
        hash_.add(uint64_t{1});
        addOne(*value);
    }
    // As the value itself: sharing it changes no hash.
    template <typename T>
    void addOne(const SharedValue<T>& value) {
        addOne(value.get());
    }
    template <typename T>
    void addOne(const std::vector<T>& list) {
        hash_.add(static_cast<uint64_t>(list.size()));
        for (const T& element : list) addOne(element);
    }

    // In key order, so the order of insertion never shows.
    template <typename K, typename V>
    void addOne(const std::map<K, V>& entries) {
        hash_.add(static_cast<uint64_t>(entries.size()));
        for (const auto& [key, value] : entries) addOne(key), addOne(value);
    }

    ValueHash hash_;
};

// std::hash for a record that has `size_t hashValue() const`.
template <typename Record>
struct RecordHash {
    size_t operator()(const Record& record) const noexcept { return record.hashValue(); }
};

}  // namespace quendar::app
