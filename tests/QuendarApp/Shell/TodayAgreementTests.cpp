// The figure a user checks first: the popup's "Today" and the command-line tool's `today` report,
// read from the same database built from fixture logs, agree to the cent.
#include "Shell/MenuBarPopover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Command/CommandContext.h"
#include "Command/QuendarCommand.h"
#include "Components/TextLine.h"
#include "Foundation/JsonSupport.h"
#include "Live/LiveProvider.h"
#include "QuendarCore/Store/StoreTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "support/AppTestSupport.h"

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// One clock reading, in milliseconds since the epoch, goes to the provider, the model and the
// tool: with different clocks their "today" could be different days.
constexpr int64_t kNow = 1'773'144'000'000;  // 2026-03-10 12:00 UTC; the fixture's today

// The fixture log is scanned once into a temporary database, which is then read twice: through
// LiveProvider and AppModel for the popup, and through QuendarCommand for the tool.
TEST(TodayAgreement, ThePopupsTodayIsTheToolsTotalToTheCent) {
    Fmt::setLocale("en_US");
    quendar::core::testing::TempFolder folder;
    const std::filesystem::path database = folder.path() / "data/usage.sqlite";
    const std::filesystem::path logs = folder.path() / "logs/-home-dev-work-shop";
    std::filesystem::create_directories(logs);
    std::filesystem::copy_file(std::filesystem::path(QM_TEST_DATA_DIR) / "shell/today.jsonl", logs / "today.jsonl");

    LiveProvider::Options options;
    options.databaseURL = database;
    options.rootsOverride = std::vector<std::filesystem::path>{folder.path() / "logs"};
    options.now = [] { return kNow; };
    auto provider = std::make_shared<LiveProvider>(LiveSettingsStore(freshSuite()), options);
    const ScanSummary scanned = provider->scanNow(false, {}, {});
    // Proves that the log was found and read before anything is compared; over an empty database
    // two zeros would agree.
    ASSERT_EQ(scanned.turnsAdded, 5);

    AppModel::Setup setup = withoutWelcome();
    // ShellHarness keeps a provider and a wall clock already in the setup and puts in its own only
    // where these are missing, so the model reads the scanned database.
    setup.provider = provider;
    setup.wallClock = [] { return kNow; };
    ShellHarness harness(std::move(setup));
    QFuture<void> refreshed = harness.model->refreshReferenceData();
    ASSERT_TRUE(waitUntil([&] { return refreshed.isFinished(); }, 20000));
    const MenuBarState state = harness.model->menuBarState();
    // std::get below throws on another alternative, so the state is checked first.
    ASSERT_TRUE(std::holds_alternative<MenuBarReady>(state));

    MenuBarPopover popover(*harness.model, {});
    const QString figure = QString::fromStdString(Fmt::currency(std::get<MenuBarReady>(state).data.todayCost));
    bool shown = false;
    // Looks for a line that is exactly the formatted figure; an amount inside a longer text does
    // not count.
    for (const TextLine* line : popover.findChildren<TextLine*>()) shown = shown || line->text() == figure;
    EXPECT_TRUE(shown) << figure.toStdString();

    std::string output;
    quendar::core::CommandContext context;
    // Points the tool at the same database, and HOME into the temporary folder.
    context.environment = {{"QUENDARMETER_DB", database.string()}, {"HOME", folder.path().string()}};
    context.now = std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow));
    context.timeZone = quendar::core::TimeZone::utc();
    context.standardOutput = [&](std::string_view text) { output += text; };
    context.standardError = [](std::string_view) {};
    ASSERT_EQ(quendar::core::QuendarCommand::run({"today", "--json"}, context), 0) << output;
    const double toolTotal = quendar::core::json::Json::parse(output).at("totals").at("usage").at("cost").get<double>();

    ASSERT_GT(toolTotal, 1.0);  // a figure whose cents mean something
    // Compared in whole cents, because sums made in a different order may differ in their last
    // bits: 3.4999999999 and 3.5 both give 350.
    EXPECT_EQ(std::llround(toolTotal * 100), std::llround(std::get<MenuBarReady>(state).data.todayCost * 100));
    EXPECT_EQ(figure, QString::fromStdString(Fmt::currency(toolTotal)));
}

}  // namespace
