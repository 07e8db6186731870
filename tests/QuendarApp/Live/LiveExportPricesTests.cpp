// Table exports and price-list editing through the live provider.

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "Live/PriceMapping.h"
#include "Live/StableID.h"
#include "Support/Fmt.h"
#include "LiveTestSupport.h"

namespace quendar::app {
namespace {

using Json = core::json::Json;
using test::customDays;
using test::LiveProviderTest;
using test::utcMillis;

// Adds one turn to each of two projects, with different sessions and models, so a table by any of
// the three has two rows and a dropped or swapped row shows.
class LiveExportTest : public LiveProviderTest {
protected:
    void SetUp() override {
        start();
        add({.ts = utcMillis(2026, 3, 2, 9), .session = "s-app", .model = "claude-opus-4", .project = "app", .output = 3});
        add({.ts = utcMillis(2026, 3, 3, 9), .session = "s-web", .model = "mystery-1", .project = "web", .output = 5});
    }

    // No rows argument means the whole table, while a list, even an empty one, picks rows by key.
    std::string exported(ExportKind kind, ExportFileFormat format, std::optional<std::vector<std::string>> rows = std::nullopt,
                         const std::string& search = "") {
        return provider->exportTable(kind, filter, search, format, rows, {});
    }

    // Both turns, on 2 and 3 March, fall inside these days.
    UsageFilter filter = customDays({2026, 3, 1}, {2026, 3, 18});
};

TEST_F(LiveExportTest, WholeTablesAreTheServicesOwnExport) {
    const std::string json = exported(ExportKind::models, ExportFileFormat::json);
    const Json whole = Json::parse(json);
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_TRUE(whole[0].contains("usage")) << json;  // the report's values, not text cells

    // Keys naming every row in the table's order change nothing.
    EXPECT_EQ(exported(ExportKind::models, ExportFileFormat::json, std::vector<std::string>{"claude-opus-4", "mystery-1"}),
              json);
}

TEST_F(LiveExportTest, KeysPickAndOrderTheRows) {
    const std::string csv = exported(ExportKind::projects, ExportFileFormat::csv, std::vector<std::string>{"web", "app"});
    // The leading line break ties the match to the first cell of a row, so the name can't be found
    // inside another cell.
    const size_t web = csv.find("\nweb,");
    const size_t app = csv.find("\napp,");
    ASSERT_NE(web, std::string::npos) << csv;
    ASSERT_NE(app, std::string::npos) << csv;
    EXPECT_LT(web, app);

    const Json picked = Json::parse(exported(ExportKind::projects, ExportFileFormat::json, std::vector<std::string>{"web"}));
    ASSERT_EQ(picked.size(), 1u);
    // Picked rows are written as the table's cell texts, so numbers arrive as strings too, unlike
    // in the whole export above.
    for (const auto& [header, cell] : picked[0].items()) EXPECT_TRUE(cell.is_string()) << header;

    // A key that matches no row is passed over without an error, which leaves the header line
    // alone.
    const std::string header = exported(ExportKind::projects, ExportFileFormat::csv, std::vector<std::string>{"nothing"});
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 1);
    EXPECT_TRUE(header.starts_with("Project,")) << header;
    EXPECT_EQ(Json::parse(exported(ExportKind::projects, ExportFileFormat::json, std::vector<std::string>{})), Json::array());
}

TEST_F(LiveExportTest, SessionsHonourTheTrimmedSearch) {
    // The search is trimmed to "web" before it is matched; with its blanks it would find nothing.
    const std::string searched = exported(ExportKind::sessions, ExportFileFormat::csv, std::nullopt, "  web \n");
    EXPECT_NE(searched.find("s-web"), std::string::npos);
    EXPECT_EQ(searched.find("s-app"), std::string::npos);

    // Blanks alone trim to an empty search, which filters nothing out.
    EXPECT_EQ(exported(ExportKind::sessions, ExportFileFormat::csv, std::nullopt, "   "),
              exported(ExportKind::sessions, ExportFileFormat::csv));
    // The search belongs to the sessions table, so the models table comes out the same with or
    // without it.
    EXPECT_EQ(exported(ExportKind::models, ExportFileFormat::csv, std::nullopt, "web"),
              exported(ExportKind::models, ExportFileFormat::csv));
}

class LivePricesTest : public LiveProviderTest {
protected:
    std::string priceFile() { return test::readText(database.parent_path() / "prices.json"); }
};

TEST_F(LivePricesTest, RowsWithProblemsAreRefusedAndNothingIsWritten) {
    LiveProvider& live = start();
    // Read after the start, so that anything the start itself writes is not taken for a refused
    // save.
    const std::string before = priceFile();
    // Each row gets its own random id, so a duplicate can only be found by its pattern.
    auto row = [](std::string pattern, double input = 1) {
        return PriceEntry{Uuid::random(), std::move(pattern), input, 1, 1, 1, 1};
    };

    try {
        // Patterns are compared without regard to case, and the message names the later of the two
        // as it was typed.
        live.updatePriceBook({row("opus"), row("OPUS")}, {});
        ADD_FAILURE() << "saved";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.message(), "Those prices can't be saved. OPUS appears more than once.");
    }
    try {
        // The problems of all rows are gathered into one message in row order, and a pattern of
        // blanks counts as empty.
        live.updatePriceBook({row("opus", -1), row("  ")}, {});
        ADD_FAILURE() << "saved";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error, ProviderError::invalidPrices("opus: rates must be zero or more. An entry has an empty pattern."));
    }
    EXPECT_EQ(priceFile(), before);
    // Gives a late signal time to arrive, since an immediate check could pass too early.
    QThread::msleep(100);
    EXPECT_FALSE(live.changes()->tryNext());
}

TEST_F(LivePricesTest, SavedRowsKeepTheirLabelsAndTheListsDate) {
    LiveProvider& live = start();
    const PriceBook shown = live.priceBook({});
    EXPECT_EQ(shown, live.priceBook({}));
    ASSERT_EQ(shown.entries.size(), 1u);
    // The id is derived from the pattern, so a row keeps its identity from one read to the next.
    EXPECT_EQ(shown.entries[0].id, StableID::uuid("opus"));
    // The month name depends on the locale, so the book is read again once the locale is set.
    Fmt::setLocale("en_US");
    EXPECT_EQ(live.priceBook({}).defaultsDate, "January 2026");

    PriceEntry edited = shown.entries[0];
    edited.pattern = " opus\n";
    edited.output = 2;
    live.updatePriceBook({edited, PriceEntry{Uuid::random(), "Opus-x", 1, 1, 1, 1, 1}}, {});
    const Json saved = Json::parse(priceFile());
    // The pattern is trimmed on its way to the file. The known row keeps its label all the same,
    // while the new Opus-x row has none and its key is left out.
    EXPECT_EQ(saved["entries"][0]["pattern"], "opus");
    EXPECT_EQ(saved["entries"][0]["label"], "Opus");
    EXPECT_FALSE(saved["entries"][1].contains("label"));
    EXPECT_EQ(saved["effectiveDate"], "2026-01-01");

    // An empty list is a valid save and stays empty; only a reset brings the built-in prices back.
    live.updatePriceBook({}, {});
    EXPECT_TRUE(live.priceBook({}).entries.empty());
    EXPECT_EQ(live.priceBook({}).defaultsDate, "January 2026");

    const PriceBook builtIn = live.resetPriceBook({});
    EXPECT_EQ(builtIn, PriceMapping::book(core::PriceBook::defaults()));
    EXPECT_EQ(live.priceBook({}), builtIn);
}

TEST_F(LivePricesTest, ADamagedSavedListSaysWhyTheBuiltInPricesAreInUseUntilPricesAreSaved) {
    const std::filesystem::path file = database.parent_path() / "prices.json";
    // The JSON stops inside an array, so it can't be parsed. It is written before the start so
    // that the provider finds no good list at any point.
    core::PrivateFiles::write("{\"entries\": [", file);
    LiveProvider& live = start();
    const PriceBook shown = live.priceBook({});
    EXPECT_EQ(shown.entries, PriceMapping::book(core::PriceBook::defaults()).entries);
    ASSERT_TRUE(shown.problem);
    EXPECT_EQ(shown.problem->message, core::PriceBookProblem::fixedMessage);
    EXPECT_EQ(shown.problem->path, file.string());
    EXPECT_TRUE(shown.problem->technicalDetail.starts_with("Could not read prices from ")) << shown.problem->technicalDetail;
    EXPECT_TRUE(shown.problem->text().starts_with(std::string(core::PriceBookProblem::fixedMessage) + " Could not read"));

    // Saving the very entries shown is enough to clear the problem, because the save puts a
    // readable list in place of the damaged one.
    live.updatePriceBook(shown.entries, {});
    EXPECT_EQ(live.priceBook({}).problem, std::nullopt);
}

}  // namespace
}  // namespace quendar::app
