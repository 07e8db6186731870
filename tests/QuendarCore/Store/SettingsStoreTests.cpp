/*
 * Checks that a settings store keeps each key's value as one row of JSON text and reads it back as
 * a typed value. The fixture opens a store on a database in a fresh folder; tests write and read
 * through set and value, and use plain SQL on the same connection to see or damage the stored
 * text. One test opens a second store on the same file to check what each connection sees of the
 * other's commits. The last test needs no database and compares what the records' constructors
 * accept with what JSON decoding accepts.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Analyses/BudgetSettings.h"
#include "Analyses/SubscriptionPlan.h"
#include "Store/Database.h"
#include "Store/SettingsStore.h"
#include "StoreTestSupport.h"

namespace quendar::core {
namespace {

using Key = SettingsStore::Key;
using testing::queryInt;
using testing::queryText;
using testing::TempFolder;

// Dereferences the parse result unchecked, so pass only valid ISO dates.
LocalDate day(const char* text) { return *LocalDate::parseIso(text); }

class SettingsStoreTest : public ::testing::Test {
protected:
    // COALESCE around the scalar subquery yields a row even when the key has none, which queryText
    // needs because it expects its first step to find one.
    std::string stored(Key key) {
        return queryText(store.connection(),
                         "SELECT COALESCE((SELECT value FROM settings WHERE key = '" +
                             std::string(SettingsStore::rawValue(key)) + "'), '<absent>')");
    }

    // Declared before store, so it is built first and destroyed last: the store is gone before its
    // folder is removed.
    TempFolder folder;
    SettingsStore store{folder / "usage.sqlite"};
};

TEST_F(SettingsStoreTest, EachKeysValueRoundTrips) {
    EXPECT_EQ(store.value<BudgetSettings>(Key::budgets), std::nullopt);

    const BudgetSettings budgets(12.5, std::nullopt, 0.75);
    store.set(budgets, Key::budgets);
    EXPECT_EQ(store.value<BudgetSettings>(Key::budgets), budgets);
    // Parsed values are compared, so member order and number formatting do not matter. The unset
    // monthly limit is left out of the text, not written as null.
    EXPECT_EQ(json::Json::parse(stored(Key::budgets)), json::Json::parse(R"({"dailyLimit":12.5,"warningFraction":0.75})"));

    store.set(BudgetSettings(), Key::budgets);
    EXPECT_EQ(json::Json::parse(stored(Key::budgets)), json::Json::parse(R"({"warningFraction":0.8})"));

    const SubscriptionPlan plan("Max", 100);
    store.set(plan, Key::plan);
    EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), plan);
    EXPECT_EQ(json::Json::parse(stored(Key::plan)), json::Json::parse(R"({"name":"Max","monthlyPrice":100})"));

    // A range built from one day has that day as both start and end, as the expected JSON shows
    // for 2026-11-05.
    const std::vector<BudgetAlertRecord> alerts = {
        {BudgetKind::daily, DateRange(day("2026-11-05")), BudgetLevel::exceeded},
        {BudgetKind::monthly, DateRange(day("2026-11-01"), day("2026-11-30")), BudgetLevel::warning}};
    store.set(alerts, Key::budgetAlerts);
    EXPECT_EQ(store.value<std::vector<BudgetAlertRecord>>(Key::budgetAlerts), alerts);
    EXPECT_EQ(json::Json::parse(stored(Key::budgetAlerts)),
              json::Json::parse(R"([{"kind":"daily","period":{"start":"2026-11-05","end":"2026-11-05"},"level":"exceeded"},
                                    {"kind":"monthly","period":{"start":"2026-11-01","end":"2026-11-30"},"level":"warning"}])"));

    const std::vector<std::string> roots = {"/home/u/.claude/projects", "/srv/logs with space/ünïcode"};
    store.set(roots, Key::logRoots);
    EXPECT_EQ(store.value<std::vector<std::string>>(Key::logRoots), roots);

    // Setting a key that already has a value must replace its row, so the count stays 1.
    store.set(SubscriptionPlan("Pro", 20), Key::plan);
    EXPECT_EQ(queryInt(store.connection(), "SELECT COUNT(*) FROM settings WHERE key = 'plan'"), 1);
    EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), SubscriptionPlan("Pro", 20));

    // The type is spelled out because nullopt alone cannot tell the template which value type is
    // meant. Setting nullopt deletes the row rather than storing a JSON null.
    store.set<SubscriptionPlan>(std::nullopt, Key::plan);
    EXPECT_EQ(stored(Key::plan), "<absent>");
    EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), std::nullopt);
    EXPECT_EQ(store.value<BudgetSettings>(Key::budgets), BudgetSettings());  // other keys untouched
}

TEST_F(SettingsStoreTest, DamagedValueFailsOnlyItsKeyUntilItIsSetAgain) {
    store.set(SubscriptionPlan("Pro", 20), Key::plan);
    struct Case {
        const char* name;
        const char* text;
    };
    // The first text fails as JSON; the other three parse and fail only when decoded into
    // BudgetSettings.
    const Case cases[] = {{"not JSON", "{oops"},
                          {"missing warningFraction", R"({"dailyLimit":20})"},
                          {"wrong kind", R"({"warningFraction":"high"})"},
                          {"not an object", "[1,2]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes around set, which could not produce such texts. REPLACE is needed because the row
        // of the previous case is still there.
        store.connection().prepare("INSERT OR REPLACE INTO settings(key, value) VALUES ('budgets', ?)").bind(c.text).run();
        try {
            store.value<BudgetSettings>(Key::budgets);
            FAIL() << "expected a failure";
        } catch (const StoreError& error) {
            // The assertion must come before the two checks that read through the pointer.
            const auto* invalid = error.as<StoreError::InvalidSetting>();
            ASSERT_TRUE(invalid);
            EXPECT_EQ(invalid->key, "budgets");
            EXPECT_FALSE(invalid->reason.empty());
            EXPECT_EQ(error.message(),
                      "The saved budgets setting could not be read. Saving it again in Settings replaces it.");
        }
        EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), SubscriptionPlan("Pro", 20));
    }
    // The row still holds the last damaged text here, so this shows that set does not depend on
    // being able to read the old value.
    store.set(BudgetSettings(20, 300, 0.8), Key::budgets);
    EXPECT_EQ(store.value<BudgetSettings>(Key::budgets), BudgetSettings(20, 300, 0.8));
}

TEST_F(SettingsStoreTest, NonFiniteNumbersAreRefusedWithoutTouchingTheStoredValue) {
    store.set(SubscriptionPlan("Pro", 20), Key::plan);
    SubscriptionPlan infinite("Odd", 1);
    // Assigned after construction to get past the constructor's normalising of prices. JSON has no
    // notation for infinity, so set has to throw before it replaces the row.
    infinite.monthlyPrice = std::numeric_limits<double>::infinity();
    EXPECT_THROW(store.set(infinite, Key::plan), SettingEncodingError);
    EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), SubscriptionPlan("Pro", 20));
}

// The regression behind reads that never reset: after a read on one connection and a commit on
// another, the first connection must see the change and be able to write.
TEST_F(SettingsStoreTest, ReadDoesNotPinTheConnectionsSnapshot) {
    SettingsStore other(folder / "usage.sqlite");
    store.set(SubscriptionPlan("Pro", 20), Key::plan);
    // This read is the point of the test: a statement left mid-step here would keep the connection
    // on the old snapshot.
    ASSERT_TRUE(store.value<SubscriptionPlan>(Key::plan));

    // The number is only comparable with another from the same connection; it moves when a
    // different connection commits.
    int64_t before = store.connection().dataVersion();
    other.set(SubscriptionPlan("Max", 200), Key::plan);
    EXPECT_NE(store.connection().dataVersion(), before);
    EXPECT_EQ(store.value<SubscriptionPlan>(Key::plan), SubscriptionPlan("Max", 200));

    // SQLite refuses a write from a snapshot that another commit has overtaken, so this also fails
    // if the read above was not finished.
    store.set(SubscriptionPlan("Team", 30), Key::plan);
    EXPECT_EQ(other.value<SubscriptionPlan>(Key::plan), SubscriptionPlan("Team", 30));
    EXPECT_EQ(testing::busyStatements(store.connection()), 0);
}

TEST(BudgetRecordsTest, ConstructorsNormaliseAndDecodingKeepsStoredValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A limit of zero or less, or one that is not finite, means no limit once it goes through the
    // constructor.
    for (double bad : {0.0, -5.0, inf, nan}) EXPECT_EQ(BudgetSettings(bad, bad, 0.8).dailyLimit, std::nullopt) << bad;
    EXPECT_EQ(BudgetSettings(12.5, std::nullopt, 0.8).dailyLimit, 12.5);
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, 1.7).warningFraction, 1.0);
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, -0.2).warningFraction, 0.0);
    // NaN compares false with everything, so it needs its own outcome beside the clamping to 0..1;
    // that outcome is the upper end, 1.0.
    EXPECT_EQ(BudgetSettings(std::nullopt, std::nullopt, nan).warningFraction, 1.0);

    // Decoding does not normalise: the -3 that the constructor would drop is kept as stored, and
    // an explicit null reads like an absent limit.
    auto decoded = json::Json::parse(R"({"dailyLimit":-3,"monthlyLimit":null,"warningFraction":0.8})").get<BudgetSettings>();
    EXPECT_EQ(decoded.dailyLimit, -3.0);
    EXPECT_EQ(decoded.monthlyLimit, std::nullopt);

    EXPECT_EQ(SubscriptionPlan("Pro", -20).monthlyPrice, 0.0);
    EXPECT_EQ(SubscriptionPlan("Pro", nan).monthlyPrice, 0.0);
    EXPECT_EQ(json::Json::parse(R"({"name":"Pro","monthlyPrice":-20})").get<SubscriptionPlan>().monthlyPrice, -20.0);

    for (const char* bad : {R"({"name":"Pro"})", R"({"monthlyPrice":20})", R"({"name":1,"monthlyPrice":20})"})
        EXPECT_ANY_THROW(json::Json::parse(bad).get<SubscriptionPlan>()) << bad;
    // An unknown kind, a level in the wrong letter case and a missing period must each throw
    // instead of falling back to a default.
    for (const char* bad : {R"({"kind":"weekly","period":{"start":"2026-11-05","end":"2026-11-05"},"level":"ok"})",
                            R"({"kind":"daily","period":{"start":"2026-11-05","end":"2026-11-05"},"level":"Ok"})",
                            R"({"kind":"daily","level":"ok"})"})
        EXPECT_ANY_THROW(json::Json::parse(bad).get<BudgetAlertRecord>()) << bad;

    // Levels are compared by severity, so the declaration order of the enumerators matters.
    EXPECT_LT(BudgetLevel::ok, BudgetLevel::warning);
    EXPECT_LT(BudgetLevel::warning, BudgetLevel::exceeded);
}

}  // namespace
}  // namespace quendar::core
