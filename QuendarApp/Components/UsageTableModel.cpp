/*
 * Carries the row-type-independent work of the usage tables: ordering rows, finding a row by its
 * identity, and sharing out heights and column widths. A header click becomes a new key list,
 * which is stored, handed to the subclass's `applySort`, and then announced by a signal. The
 * subclass computes one list of sort values per key, gets back a permutation of row numbers, and
 * indexes identities over that permutation. The layout functions are pure integer arithmetic and
 * hold no state.
 */
#include "Components/UsageTableModel.h"

#include "Support/LocalizedOrder.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quendar::app {

SortOrder SortOrder::clicked(const QString& column) const {
    if (!keys.empty() && keys.front().column == column) {
        // With keys [cost descending, name ascending], a click on name gives [name ascending, cost
        // descending]; a second click flips only the first key, giving [name descending, cost
        // descending].
        SortOrder reversed = *this;
        reversed.keys.front().descending = !reversed.keys.front().descending;
        return reversed;
    }
    SortOrder result;
    result.keys.push_back({column, false});
    for (const SortKey& key : keys)
        if (key.column != column) result.keys.push_back(key);
    return result;
}

RowIdentityIndex::RowIdentityIndex(int rows, const IdentityAt& identityAt) {
    if (rows <= 0) return;
    // Doubling from 8 keeps the size a power of two, which `hash & mask` relies on, and at least
    // half the slots empty, without which a probe could loop forever. Four rows fit in 8 slots;
    // five need 16.
    size_t size = 8;
    while (size < 2 * static_cast<size_t>(rows)) size *= 2;
    slots_.resize(size);
    const size_t mask = size - 1;
    for (int row = 0; row < rows; ++row) {
        const QString identity = identityAt(row);
        const size_t hash = qHash(identity);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.row < 0) {
                slot = {static_cast<uint32_t>(hash), row};
                break;
            }
            // An identity already placed keeps its first row.
            if (slot.hash == static_cast<uint32_t>(hash) && identityAt(slot.row) == identity) break;
        }
    }
}

// `identityAt` must describe the same rows in the same order as at construction, since the slots
// hold only row numbers and hashes.
int RowIdentityIndex::find(const QString& identity, const IdentityAt& identityAt) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    const size_t hash = qHash(identity);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        // Slots are never vacated, so the first empty one on the probe path proves the identity
        // absent.
        if (slot.row < 0) return -1;
        // The stored 32 bits of hash are compared first, so the identity is read back only for
        // likely matches.
        if (slot.hash == static_cast<uint32_t>(hash) && identityAt(slot.row) == identity) return slot.row;
    }
}

std::optional<SortKey> SortOrder::primary() const {
    if (keys.empty()) return std::nullopt;
    return keys.front();
}

namespace TableSort {

namespace {

bool isNaN(const SortValue& value) {
    const double* real = std::get_if<double>(&value);
    return real != nullptr && std::isnan(*real);
}

// Two NaNs tie and a lone NaN is the greater. With plain `<`, NaN would seem equal to every
// number, and the sort would lose the consistent ordering it requires.
std::weak_ordering compareNumbers(double a, double b) {
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) return aNaN == bNaN ? std::weak_ordering::equivalent : aNaN ? std::weak_ordering::greater : std::weak_ordering::less;
    return a < b ? std::weak_ordering::less : b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering compare(const SortValue& a, const SortValue& b, const LocalizedStandardOrder& text) {
    if (a.index() != b.index()) return a.index() <=> b.index();
    if (const auto* count = std::get_if<int64_t>(&a)) return *count <=> std::get<int64_t>(b);
    if (const auto* real = std::get_if<double>(&a)) return compareNumbers(*real, std::get<double>(b));
    if (const auto* plain = std::get_if<CodePointText>(&a)) {
        // Byte order of UTF-8 is code-point order.
        const int byBytes = plain->text.compare(std::get<CodePointText>(b).text);
        return byBytes < 0 ? std::weak_ordering::less : byBytes > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
    }
    return text.compare(std::get<std::string>(a), std::get<std::string>(b));
}

// Each inner list of `values` must hold at least `rowCount` entries, as it is indexed by row
// number. With no keys the rows stay as given.
std::vector<size_t> order(const std::vector<std::vector<SortValue>>& values, const std::vector<bool>& descending, size_t rowCount) {
    std::vector<size_t> rows(rowCount);
    std::iota(rows.begin(), rows.end(), size_t{0});
    if (values.empty()) return rows;
    const LocalizedStandardOrder text;
    std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
        for (size_t key = 0; key < values.size(); ++key) {
            const SortValue& va = values[key][a];
            const SortValue& vb = values[key][b];
            const bool aNaN = isNaN(va);
            const bool bNaN = isNaN(vb);
            // NaN goes last whichever way the column sorts.
            if (aNaN != bNaN) return bNaN;
            // Two NaNs tie under this key, so the next key decides.
            if (aNaN) continue;
            std::weak_ordering result = compare(va, vb, text);
            if (result == 0) continue;
            // Swapping the operands reverses this one key's result. Reversing the finished list
            // instead would also turn round tied rows and move NaN to the front. A key without a
            // direction flag sorts ascending.
            if (key < descending.size() && descending[key]) result = 0 <=> result;
            return result < 0;
        }
        return false;
    });
    return rows;
}

}  // namespace TableSort

namespace TableLayout {

int height(size_t rowCount, int maximumRows) {
    // The inner `max` keeps the upper bound from falling below 3, which `std::clamp` does not
    // allow. No rows give 3 * 24 + 34 = 106; ten rows with a maximum of 8 give 226.
    const size_t shown = std::clamp<size_t>(rowCount, 3, static_cast<size_t>(std::max(maximumRows, 3)));
    return static_cast<int>(shown) * rowHeight + headerAllowance;
}

std::vector<int> actedOn(const std::vector<int>& selectedRows, std::optional<int> clickedRow) {
    if (!clickedRow) return {};
    // Sorting serves both `unique` and the binary search. A selection of {5, 2, 2} with row 5
    // clicked gives {2, 5}; with row 3 clicked it gives {3}.
    std::vector<int> selected = selectedRows;
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    if (std::binary_search(selected.begin(), selected.end(), *clickedRow)) return selected;
    return {*clickedRow};
}

namespace {

// Takes up to `shortfall` off the columns, from each by its share of the room above its minimum;
// returns what it took.
int64_t shrinkTowards(std::vector<int>& widths, const std::vector<int>& floors, int64_t shortfall) {
    auto roomOf = [&](size_t index) { return std::max<int64_t>(0, widths[index] - floors[index]); };
    int64_t slack = 0;
    for (size_t index = 0; index < widths.size(); ++index) slack += roomOf(index);
    if (slack <= 0) return 0;
    // Capped at the slack, no proportional share can exceed its column's room. Widths 100 and 60
    // with floors of 40 have rooms 60 and 20, so a shortfall of 40 takes 30 and 10.
    shortfall = std::min(shortfall, slack);
    int64_t taken = 0;
    for (size_t index = 0; index < widths.size(); ++index) {
        const int64_t take = shortfall * roomOf(index) / slack;
        widths[index] -= static_cast<int>(take);
        taken += take;
    }
    // Rounding leftovers come off the first columns that still have room.
    for (size_t index = 0; index < widths.size() && taken < shortfall; ++index) {
        const int64_t take = std::min(roomOf(index), shortfall - taken);
        widths[index] -= static_cast<int>(take);
        taken += take;
    }
    return taken;
}

}  // namespace

std::vector<int> fitWidths(const std::vector<ColumnWidth>& columns, int available) {
    std::vector<int> widths;
    std::vector<int> minimums;
    int64_t total = 0;
    for (const ColumnWidth& column : columns) {
        // An ideal below the minimum is raised to it, so every column starts at or above its
        // floor.
        const int ideal = std::max(column.ideal, column.minimum);
        widths.push_back(ideal);
        minimums.push_back(column.minimum);
        total += ideal;
    }
    if (widths.empty()) return widths;
    if (total < available) {
        const auto roomOf = [&](size_t index) -> int64_t {
            const int maximum = columns[index].maximum;
            // A maximum of 0 means no limit, hence the largest value as room.
            return maximum > 0 ? std::max<int64_t>(0, maximum - widths[index]) : std::numeric_limits<int64_t>::max();
        };
        // Shared by the ideals of the columns with room; a column that reaches its maximum stops
        // there and the rest is shared again among the others.
        const auto weightOf = [&](size_t index) -> int64_t { return std::max(widths[index], 1); };
        int64_t extra = available - total;
        std::vector<size_t> growing;
        for (size_t index = 0; index < columns.size(); ++index)
            if (columns[index].flexible && roomOf(index) > 0) growing.push_back(index);
        // Take 100 spare points and two flexible columns of ideal 100, the first with maximum 120.
        // Each share is 50, but the first has room for 20 and is fixed at 120; the next pass gives
        // the remaining 80 to the second, making 180.
        while (extra > 0 && !growing.empty()) {
            int64_t idealSum = 0;
            for (const size_t index : growing) idealSum += weightOf(index);
            // Capped columns are collected before any width changes, so all shares in a pass rest
            // on the same `extra` and weights.
            std::vector<size_t> capped;
            for (const size_t index : growing) {
                const int64_t share = extra * weightOf(index) / idealSum;
                if (share >= roomOf(index)) capped.push_back(index);
            }
            if (capped.empty()) {
                int64_t given = 0;
                for (const size_t index : growing) {
                    const int64_t share = extra * weightOf(index) / idealSum;
                    widths[index] += static_cast<int>(share);
                    given += share;
                }
                // Integer division can leave a few points over: 100 among three equal columns
                // gives 33 each, and the last takes the odd one if it has room.
                const size_t last = growing.back();
                widths[last] += static_cast<int>(std::min(extra - given, roomOf(last)));
                break;
            }
            for (const size_t index : capped) {
                // The room must be read before the width is set to the maximum, after which it is
                // 0.
                extra -= roomOf(index);
                widths[index] = columns[index].maximum;
            }
            // Each pass that gets here removes at least one column, so the loop ends.
            std::erase_if(growing, [&](size_t index) { return roomOf(index) == 0; });
        }
        return widths;
    }
    // If the shortfall exceeds all the slack, the widths stop at their minimums and their sum
    // stays above `available`.
    if (total > available) shrinkTowards(widths, minimums, total - available);
    return widths;
}

ColumnWidth withRoomForFigures(ColumnWidth written, int widestFigure) {
    ColumnWidth widened = written;
    // The minimum is widened first because the other two build on it. A minimum of 40, ideal 60
    // and maximum 80 with a figure of 90 all become 90; a maximum of 0 stays 0, since raising it
    // would impose a limit.
    widened.minimum = std::max(written.minimum, widestFigure);
    widened.ideal = std::max(written.ideal, widened.minimum);
    if (written.maximum > 0) widened.maximum = std::max(written.maximum, widened.minimum);
    return widened;
}

}  // namespace TableLayout

void UsageTableModelBase::setSortOrder(const SortOrder& order) {
    if (order == sortOrder_) return;
    // Stored before `applySort`, which reads the order back through `sortOrder()`; the signal
    // comes last, so listeners find the rows already rearranged.
    sortOrder_ = order;
    applySort();
    emit sortOrderChanged();
}

void UsageTableModelBase::headerClicked(int column) {
    if (column < 0 || column >= columnCount()) return;
    setSortOrder(sortOrder_.clicked(columnInfo_[static_cast<size_t>(column)].id));
}

int UsageTableModelBase::columnIndex(const QString& id) const {
    for (size_t index = 0; index < columnInfo_.size(); ++index)
        if (columnInfo_[index].id == id) return static_cast<int>(index);
    // The view passes this -1 on to the header's sort indicator when the leading key names no
    // column.
    return -1;
}

int UsageTableModelBase::columnCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(columnInfo_.size());
}

QVariant UsageTableModelBase::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const ColumnInfo& info = columnInfo_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return info.title;
    if (role == Qt::TextAlignmentRole) return QVariant(static_cast<int>(info.headerAlignment));
    return {};
}

}  // namespace quendar::app
