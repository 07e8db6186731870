/*
 * Exercises a row sequence pieced together from ranges of shared, immutable tables. The first test
 * appends ranges out of table order, empty ones included, and checks that iteration, indexing and
 * pointer lookup agree on one numbering. The second checks that adjoining ranges merge and that
 * equality looks at the rows, not at how they are split.
 */
#include "Cube/CubeRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quendar::core {
namespace {

struct Item {
    int32_t quarterHour = 0;

    friend bool operator==(const Item&, const Item&) = default;
};

std::shared_ptr<const Table<Item>> tableOf(std::initializer_list<int32_t> quarters) {
    Table<Item> table;
    for (int32_t quarter : quarters) table.push_back(Item{quarter});
    return std::make_shared<const Table<Item>>(std::move(table));
}

std::vector<int32_t> quartersOf(const CubeRows<Item>& rows) {
    std::vector<int32_t> quarters;
    for (const Item& item : rows) quarters.push_back(item.quarterHour);
    return quarters;
}

// Runs of two tables read as one sequence, whichever way they are walked or looked up.
TEST(CubeRows, RunsOfSeveralTablesReadAsOneSequence) {
    const auto first = tableOf({1, 2, 3, 4});
    const auto second = tableOf({5, 6});
    CubeRows<Item> rows;
    rows.append(first, first->data(), 2);       // 1 2
    rows.append(second);                        // 5 6
    // The row with 3 is skipped and a run of the other table comes in between, so this range
    // cannot join the first one and makes a third run.
    rows.append(first, first->data() + 3, 1);   // 4
    rows.append(second, second->data(), 0);     // nothing
    rows.append(first, first->data() + 3, 0);   // nothing
    ASSERT_EQ(rows.runs().size(), 3u);
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(quartersOf(rows), (std::vector<int32_t>{1, 2, 5, 6, 4}));
    EXPECT_EQ(rows.front().quarterHour, 1);
    EXPECT_EQ(rows.back().quarterHour, 4);
    EXPECT_EQ(rows.runs()[1].lastQuarter, 6);

    const std::vector<int32_t> expected{1, 2, 5, 6, 4};
    // Goes one past the last row on purpose: at(5) must be the end iterator, which must not be
    // dereferenced, hence the continue.
    for (size_t index = 0; index <= expected.size(); ++index) {
        SCOPED_TRACE(index);
        const auto at = rows.at(index);
        EXPECT_EQ(at - rows.begin(), static_cast<std::ptrdiff_t>(index));
        EXPECT_EQ(rows.begin() + static_cast<std::ptrdiff_t>(index), at);
        if (index == expected.size()) {
            EXPECT_EQ(at, rows.end());
            continue;
        }
        EXPECT_EQ(at->quarterHour, expected[index]);
        EXPECT_EQ(rows[index].quarterHour, expected[index]);
        // The caller holds the run cursor; starting it at 0 makes each lookup here independent of
        // the one before.
        size_t run = 0;
        EXPECT_EQ(rows.indexOf(&rows[index], run), index);
        size_t toRun = 0;
        EXPECT_EQ(rows.pointerAt(index, toRun), &rows[index]);
    }
    // Pointers and indices looked up in ascending order walk the runs once.
    size_t fromRun = 0;
    size_t toRun = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows.indexOf(&rows[index], fromRun), index);
        EXPECT_EQ(rows.pointerAt(index, toRun), &rows[index]);
    }
    size_t run = 0;
    // Element 1 of the second table is the 6, with 1, 2 and 5 before it, so its index is 3.
    EXPECT_EQ(rows.indexOf(second->data() + 1, run), 3u);
    run = 0;
    EXPECT_EQ(rows.indexOf(first->data() + 2, run), rows.size());  // a row of no run

    auto back = rows.end();
    --back;
    EXPECT_EQ(back->quarterHour, 4);
    // The half-open range holds 2, 5 and 6, of which two exceed 2.
    EXPECT_EQ(std::count_if(rows.begin() + 1, rows.begin() + 4, [](const Item& item) { return item.quarterHour > 2; }), 2);
}

TEST(CubeRows, AdjoiningPartsOfOneTableMakeOneRunAndEqualityIsByContent) {
    const auto table = tableOf({1, 2, 3});
    CubeRows<Item> joined;
    joined.append(table, table->data(), 1);
    // Begins at the address where the previous range ended, so the run grows and its lastQuarter
    // becomes 3.
    joined.append(table, table->data() + 1, 2);
    EXPECT_EQ(joined.runs().size(), 1u);
    EXPECT_EQ(joined.runs()[0].lastQuarter, 3);
    EXPECT_EQ(joined, CubeRows<Item>(Table<Item>{{1}, {2}, {3}}));
    EXPECT_NE(joined, CubeRows<Item>(Table<Item>{{1}, {2}}));
    // Same size and same values, but order counts.
    EXPECT_NE(joined, CubeRows<Item>(Table<Item>{{1}, {3}, {2}}));

    const CubeRows<Item> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_EQ(none, CubeRows<Item>(Table<Item>{}));
}

}  // namespace
}  // namespace quendar::core
