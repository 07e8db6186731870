/*
 * Checks how typed rows become a text table, how a table becomes JSON or CSV, and how a table is
 * cut and reordered by a list of row keys. The cases compare whole tables or row lists, so cell
 * text and row order must match exactly. JSON output is parsed before it is compared, so spacing
 * and member order in the text do not matter.
 */
#include "Support/TableExport.h"

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"

namespace quendar::app {
namespace {

using core::ExportReport;
using core::ExportTable;
using Json = core::json::Json;

ExportTable table(std::vector<std::vector<std::string>> rows) { return ExportTable{{"Key", "Value"}, std::move(rows)}; }

TEST(TableExportTest, ColumnsMakeOneCellPerRowAndHeader) {
    struct Row {
        std::string name;
        int count;
    };
    const std::vector<CSVColumn<Row>> columns = {{"Name", [](const Row& r) { return r.name; }},
                                                 {"Count", [](const Row& r) { return std::to_string(r.count); }}};
    EXPECT_EQ(TableExport::table<Row>({{"a", 1}, {"b", 2}}, columns),
              (ExportTable{{"Name", "Count"}, {{"a", "1"}, {"b", "2"}}}));
    // With no rows the headers still come from the columns, so an empty export keeps its shape.
    EXPECT_EQ(TableExport::table<Row>({}, columns), (ExportTable{{"Name", "Count"}, {}}));
}

TEST(TableExportTest, JsonPairsHeadersWithTextCells) {
    const ExportTable models{{"Model", "Turns"}, {{"x", "3"}}};
    // Cells stay strings in JSON: the count is "3", not the number 3.
    EXPECT_EQ(Json::parse(TableExport::text(models, ExportFileFormat::json)), Json::parse(R"([{"Model":"x","Turns":"3"}])"));

    // Short rows pair what they have, long rows lose their extra cells, a repeated header takes the later cell.
    const ExportTable ragged{{"A", "B", "A"}, {{"1"}, {"1", "2", "3", "4"}}};
    // In the second row A is first 1, then B is 2, then the repeated A becomes 3; the cell 4 has
    // no header and is dropped.
    EXPECT_EQ(Json::parse(TableExport::text(ragged, ExportFileFormat::json)),
              Json::parse(R"([{"A":"1"},{"A":"3","B":"2"}])"));

    EXPECT_EQ(Json::parse(TableExport::text(table({}), ExportFileFormat::json)), Json::array());
    EXPECT_EQ(TableExport::text(table({}), ExportFileFormat::csv), "Key,Value\n");
}

TEST(ExportOrderingTest, KeepsListedRowsInTheKeysOrder) {
    const ExportTable rows = table({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"b", "4"}});
    // The first b brings both b rows in table order, the second b adds nothing, and c is dropped
    // because no key lists it.
    EXPECT_EQ(ExportOrdering::arrange(rows, ExportReport::models, {"b", "a", "b"}),
              table({{"b", "2"}, {"b", "4"}, {"a", "1"}}));
    EXPECT_EQ(ExportOrdering::arrange(rows, ExportReport::models, {}), table({}));
    EXPECT_EQ(ExportOrdering::arrange(rows, ExportReport::models, {"gone", "c"}), table({{"c", "3"}}));
}

TEST(ExportOrderingTest, UsesEachReportsRowKey) {
    const ExportTable branches{{"Project", "Branch", "Cost"}, {{"app", "main", "1"}, {"app", "dev", "2"}, {"web", "main", "3"}}};
    // A branch row's key is project and branch joined by U+001F, so "app" alone matches neither
    // app row.
    EXPECT_EQ(ExportOrdering::arrange(branches, ExportReport::branches, {"web\u001Fmain", "app"}).rows,
              (std::vector<std::vector<std::string>>{{"web", "main", "3"}}));

    const ExportTable runs{{"Type", "Agent", "Cost"}, {{"Explore", "agent-1", "1"}, {"Plan", "agent-2", "2"}, {"Short"}}};
    // The key is the second column here, so the type "Explore" finds no row.
    EXPECT_EQ(ExportOrdering::arrange(runs, ExportReport::agentRuns, {"agent-2", "Explore"}).rows,
              (std::vector<std::vector<std::string>>{{"Plan", "agent-2", "2"}}));
    // A row without its key cell has the empty key.
    EXPECT_EQ(ExportOrdering::arrange(runs, ExportReport::agentRuns, {""}).rows,
              (std::vector<std::vector<std::string>>{{"Short"}}));
}

}  // namespace
}  // namespace quendar::app
