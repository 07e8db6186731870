/*
 * Checks how exported data leaves as CSV or JSON text. For CSV, a cell is first guarded against
 * being read as a formula and then quoted where needed; the tests take these steps singly before
 * the whole writer. For JSON, an instant's form depends on whether an export is running on the
 * thread: inside one it is text in the export's zone, outside it is a number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/CSVWriter.h"
#include "Foundation/ExportTable.h"
#include "Foundation/JSONExport.h"

using namespace quendar::core;

TEST(CSVWriter, GuardsCellsThatASpreadsheetWouldRun) {
    struct GuardCase {
        std::string cell;
        bool guarded;
    };
    std::vector<GuardCase> cases{
        {"=SUM(A1)", true},
        {"+1+1", true},
        {"@cmd", true},
        {"-x", true},
        {"-12.5", false},
        {"+7", false},
        {"42", false},
        {"\uFF1D1", true},      // full-width equals sign
        {"\uFF0D5", true},      // a full-width minus is no plain number
        {"\uFEFF=1", true},     // invisible lead before the sign
        {"  =1", true},
        {"\u00A0\u200D@x", true},
        {" -5", true},          // leading space: no longer a plain number
        {"\t", true},
        {"\tplain", true},
        {"\r\nplain", true},
        {"\rx", true},
        {"\n=1", true},
        {"\nplain", false},
        {"\n-5", true},
        {"", false},
        {"   \u00A0\u200B\u2060\uFEFF", false},  // only skipped leads
        {"a=b", false},
        {"=\u0301cmd", true},   // the sign carrying a combining mark is still a sign
        {" \u0301=1", false},   // a mark on the space makes a visible first character
        {"\xFF=1", false},
    };
    for (const auto& c : cases) {
        std::string expected = c.guarded ? "'" + c.cell : c.cell;
        EXPECT_EQ(CSVWriter::guardFormula(c.cell), expected) << c.cell;
    }
}

TEST(CSVWriter, PlainNumbers) {
    // One optional sign, ASCII digits, and a point only with digits on both sides. Such texts pass
    // the guard even when they begin with a sign.
    for (const char* yes : {"-12", "+3.5", "0.25", "7", "007", "-0.0"}) EXPECT_TRUE(CSVWriter::isPlainNumber(yes)) << yes;
    for (const char* no : {"", "-", "+", "12.", ".5", "1.2.3", "1e5", "1,000", " 5", "5 ", "--5", "\u0665"})
        EXPECT_FALSE(CSVWriter::isPlainNumber(no)) << no;
}

TEST(CSVWriter, EscapeQuotesCellsWithSeparatorsQuotesOrLineBreaks) {
    EXPECT_EQ(CSVWriter::escape("plain text"), "plain text");
    EXPECT_EQ(CSVWriter::escape("a,b"), "\"a,b\"");
    // Inner quotes are doubled and the cell is wrapped, while line breaks inside stay as they are.
    EXPECT_EQ(CSVWriter::escape("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CSVWriter::escape("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CSVWriter::escape("cr\r\nlf"), "\"cr\r\nlf\"");
    // A comma carrying a combining mark still splits the field for a CSV reader.
    EXPECT_EQ(CSVWriter::escape("a,\u0301b"), "\"a,\u0301b\"");
}

TEST(CSVWriter, WritesLinesEndingInLf) {
    EXPECT_EQ(CSVWriter::write(ExportTable{{"A", "B"}, {{"1", "2"}}}), "A,B\n1,2\n");
    EXPECT_EQ(CSVWriter::write(ExportTable{{"A", "B"}, {}}), "A,B\n");
    // The header line is written even with no columns, so an empty table still gives one line
    // feed.
    EXPECT_EQ(CSVWriter::write(ExportTable{}), "\n");
    // Rows keep their own number of cells.
    EXPECT_EQ(CSVWriter::write(ExportTable{{"A", "B"}, {{"1"}, {"1", "2", "3"}, {}}}), "A,B\n1\n1,2,3\n\n");
    // Guard first, then quoting.
    EXPECT_EQ(CSVWriter::write(ExportTable{{"=a,b"}, {{"-3", "@x", "say \"hi\""}}}),
              "\"'=a,b\"\n-3,'@x,\"say \"\"hi\"\"\"\n");
}

TEST(ExportTable, JsonHasExactlyHeadersAndRows) {
    ExportTable table{{"Model", "Cost"}, {{"opus", "1.5"}, {"x"}}};
    json::Json j = table;
    EXPECT_EQ(j, json::Json::parse(R"({"headers":["Model","Cost"],"rows":[["opus","1.5"],["x"]]})"));
    EXPECT_EQ(j.get<ExportTable>(), table);

    // Both keys are required, headers must be text and a row must be a list.
    for (const char* bad : {R"({"headers":[]})", R"({"rows":[]})", R"({"headers":[1],"rows":[]})",
                            R"({"headers":[],"rows":["a"]})"})
        EXPECT_THROW(json::Json::parse(bad).get<ExportTable>(), json::DecodeError) << bad;
}

TEST(ExportTable, EqualityAndHashSeeRowBoundaries) {
    ExportTable a{{"A"}, {{"1", "2"}, {"3"}}};
    // The same cells in the same sequence, split differently between rows: the hash has to take in
    // where rows end, not just the cells.
    ExportTable b{{"A"}, {{"1"}, {"2", "3"}}};
    EXPECT_EQ(a, (ExportTable{{"A"}, {{"1", "2"}, {"3"}}}));
    EXPECT_EQ(std::hash<ExportTable>{}(a), std::hash<ExportTable>{}(ExportTable{{"A"}, {{"1", "2"}, {"3"}}}));
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<ExportTable>{}(a), std::hash<ExportTable>{}(b));
}

namespace {

// 2026-03-01T12:34:56.789Z
constexpr int64_t kExportInstant = 1772368496789;

struct Sample {
    std::string zeta = "a/b";
    int64_t at = kExportInstant;
    double ratio = 0.5;
    std::vector<double> figures;
};

void to_json(json::Json& out, const Sample& s) {
    // instantToJson runs during encoding, so the same Sample gives different JSON in and out of an
    // export.
    out = json::Json{{"zeta", s.zeta}, {"at", instantToJson(s.at)}, {"ratio", s.ratio}, {"figures", s.figures}};
}

struct Unencodable {};

// Throws in the middle of an export, to exercise the way out of a failed one.
void to_json(json::Json&, const Unencodable&) { throw std::invalid_argument("cannot encode"); }

}  // namespace

TEST(JSONExport, InstantsAreIsoTextsInTheZone) {
    EXPECT_EQ(json::Json::parse(JSONExport::string(Sample{}))["at"], "2026-03-01T12:34:56Z");
    // Five hours behind UTC, 12:34 reads 07:34, and the milliseconds are dropped. The list case
    // shows the zone reaching nested values.
    auto minusFive = TimeZone::fixed(-5 * 3600);
    ASSERT_TRUE(minusFive);
    EXPECT_EQ(json::Json::parse(JSONExport::string(Sample{}, *minusFive))["at"], "2026-03-01T07:34:56-05:00");
    EXPECT_EQ(json::Json::parse(JSONExport::encode(std::vector<Sample>{Sample{}}, *minusFive))[0]["at"],
              "2026-03-01T07:34:56-05:00");
}

TEST(JSONExport, OutsideAnExportInstantsAreSecondsSince2001) {
    EXPECT_EQ(instantToJson(978307200000), 0.0);
    // 978307200000 is the start of 2001 in Unix milliseconds; 1500 ms later is 1.5 seconds.
    EXPECT_DOUBLE_EQ(instantToJson(978307201500).get<double>(), 1.5);
    EXPECT_THROW(JSONExport::string(Unencodable{}), std::invalid_argument);
    // A failed export leaves no zone behind on the thread.
    EXPECT_TRUE(instantToJson(kExportInstant).is_number());
}

TEST(JSONExport, NonFiniteNumbersBecomeStrings) {
    Sample s;
    s.ratio = std::numeric_limits<double>::quiet_NaN();
    // JSON has no number for infinity or NaN. They turn into text even inside a list, and the
    // finite neighbour stays a number.
    s.figures = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1.25};
    auto j = json::Json::parse(JSONExport::string(s));
    EXPECT_EQ(j["ratio"], "nan");
    EXPECT_EQ(j["figures"], json::Json::parse(R"(["inf","-inf",1.25])"));
}

TEST(JSONExport, PrettyPrintedWithSortedKeysAndUnescapedSlash) {
    std::string text = JSONExport::string(Sample{});
    EXPECT_NE(text.find("\"a/b\""), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    size_t at = text.find("\"at\""), figures = text.find("\"figures\""), ratio = text.find("\"ratio\""),
           zeta = text.find("\"zeta\"");
    // A missing key gives npos, the largest size_t. For the other three keys that fails an order
    // check below, but for zeta it would pass, hence this assertion.
    ASSERT_NE(zeta, std::string::npos);
    EXPECT_LT(at, figures);
    EXPECT_LT(figures, ratio);
    EXPECT_LT(ratio, zeta);
    // One member per line, indented.
    EXPECT_NE(text.find("\n  \"ratio\": 0.5,\n"), std::string::npos) << text;
}
