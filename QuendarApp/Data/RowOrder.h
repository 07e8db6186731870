#pragma once
// A table's sort order as a list of row comparators, most significant first; each reads one key of
// the row in one direction. Tables start from a record's default order and let the user change it.

#include <algorithm>
#include <compare>
#include <functional>
#include <string>
#include <vector>

namespace quendar::app {

template <typename Row>
struct RowComparator {
    std::string key;  // the row property it reads, e.g. "totalTokens", so a table can mark its column
    bool descending = false;
    std::function<std::weak_ordering(const Row&, const Row&)> ascending;

    std::weak_ordering operator()(const Row& a, const Row& b) const {
        return descending ? ascending(b, a) : ascending(a, b);
    }
};

// Stable: rows equal under every comparator keep their order.
template <typename Row>
void sortRows(std::vector<Row>& rows, const std::vector<RowComparator<Row>>& order) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (const auto& comparator : order) {
            const std::weak_ordering result = comparator(a, b);
            if (result != 0) return result < 0;
        }
        return false;
    });
}

}  // namespace quendar::app
