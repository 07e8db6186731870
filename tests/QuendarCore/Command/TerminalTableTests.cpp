/*
 * Checks the text tables of the commands: the layout made by TextTable and the titles and cell
 * texts that UsageColumns supplies for usage reports. Each layout test builds a table from columns
 * and rows and compares the rendered lines whole, so the indent, the rule, the padding and the
 * missing trailing spaces are all fixed. Cell text is escaped before it is measured, and widths
 * count terminal columns and not bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Command/TerminalTable.h"

using namespace quendar::core;
using Lines = std::vector<std::string>;

TEST(TextTable, LeftColumnIsAsWideAsItsWidestCellWithoutTrailingSpaces) {
    TextTable table{{{"Model", TextTable::Alignment::left}}, {{"a"}, {"claude-x"}}};
    EXPECT_EQ(table.render(), (Lines{"  Model", "  ────────", "  a", "  claude-x"}));
}

TEST(TextTable, RightColumnsPadInFrontAndShortRowsLeaveBlanks) {
    // The columns are 10 and 5 wide with two spaces between, so the rule is 17 long. A row with
    // too few cells ends after its last text, and a row without cells gives an empty line without
    // even the indent.
    TextTable table{{{"Label", TextTable::Alignment::left}, {"Turns", TextTable::Alignment::right}},
                    {{"x", "7"}, {"long label", "1,234"}, {"short"}, {}}};
    EXPECT_EQ(table.render(), (Lines{
                                  "  Label       Turns",
                                  "  ─────────────────",
                                  "  x               7",
                                  "  long label  1,234",
                                  "  short",
                                  "",
                              }));
}

TEST(TextTable, WidthsCountTheColumnsATerminalShows) {
    // "—" is three bytes and one column, "é" written as e + combining accent one column, the flag
    // and each CJK character two.
    TextTable table{{{"Name", TextTable::Alignment::left}, {"Cost", TextTable::Alignment::right}},
                    {{"e\u0301t\u00e9", "\u2014"},
                     {"\U0001F1E9\U0001F1EA", "$1.00"},
                     {"\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8", "$2.00"}}};
    // The six wide characters make the first column 12 columns wide. The accented name takes 3 of
    // them, so its dash follows 9 spaces of padding, 2 of gap and 4 in front: 15 in all.
    EXPECT_EQ(table.render(), (Lines{
                                  "  Name           Cost",
                                  "  ───────────────────",
                                  "  e\u0301t\u00e9               \u2014",
                                  "  \U0001F1E9\U0001F1EA            $1.00",
                                  "  \u30D7\u30ED\u30B8\u30A7\u30AF\u30C8  $2.00",
                              }));
}

TEST(TextTable, NamesFromLogsAreEscapedAndMeasuredAsShown) {
    // A model name may carry an escape sequence or a line break; bytes that are not UTF-8 repaired.
    TextTable table{{{"Model", TextTable::Alignment::left}, {"Turns", TextTable::Alignment::right}},
                    {{"a\x1B[2Jb", "1"}, {"x\ny", "2"}, {"bad\xFF", "3"}}};
    // The escaped name is measured as printed: "a\x1B[2Jb" takes 9 columns, which sets the width
    // of the column and a rule of 9 + 2 + 5 = 16.
    EXPECT_EQ(table.render(), (Lines{
                                  "  Model      Turns",
                                  "  ────────────────",
                                  "  a\\x1B[2Jb      1",
                                  "  x\\ny           2",
                                  "  bad\uFFFD           3",
                              }));
}

TEST(UsageColumns, TitlesAndCellsPutOutputBeforeInput) {
    std::vector<std::string> titles;
    // The given text becomes the first title; the other six are fixed.
    for (const auto& column : UsageColumns::columns("Day")) titles.push_back(column.title);
    EXPECT_EQ(titles, (Lines{"Day", "Estimated cost", "Turns", "Output", "Input", "Cache read", "Cache write"}));

    UsageMeasure measure;
    measure.turns = 1234;
    measure.cost = 12.5;
    measure.tokens.output = 1234567;
    measure.tokens.input = 999;
    measure.tokens.cacheRead = 1500;
    measure.tokens.cacheWrite = 2500000000;
    // Thousands are shortened to one decimal and millions and billions to two: 1500 gives 1.5K and
    // 1234567 gives 1.23M. Values under a thousand stay whole, and turns are written out in full.
    EXPECT_EQ(UsageColumns::cells("m", measure), (Lines{"m", "$12.50", "1,234", "1.23M", "999", "1.5K", "2.50B"}));
}

TEST(UsageColumns, CostIsADashOnlyWhenEveryTurnIsUnpriced) {
    UsageMeasure measure;
    measure.turns = 3;
    measure.uncostedTurns = 3;
    EXPECT_EQ(UsageColumns::cells("m", measure)[1], "\u2014");
    // One of the three turns now has a price, so the cost is shown although it covers only part of
    // the turns.
    measure.uncostedTurns = 2;
    measure.cost = 0.5;
    EXPECT_EQ(UsageColumns::cells("m", measure)[1], "$0.50");
    // With no turns at all, the unpriced count equals the turn count as well, and still the cell
    // is $0.00 and not a dash.
    EXPECT_EQ(UsageColumns::cells("m", UsageMeasure{})[1], "$0.00");
}
