// The service keeps its last few priced cube views between reports: these tests ask the same
// reports before and after every change that must reach them, and check each answer against a
// service that has never answered before.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Foundation/JsonSupport.h"
#include "QuendarCore/Service/ServiceQueryTestSupport.h"

namespace quendar::core {
namespace {

using testing::date;
using testing::days;
using testing::ServiceQueryTest;
using testing::utcMillis;
using testing::zone;

struct Query {
    const char* name;
    UsageFilter filter;
    TimeZone timeZone;
};

// 2026-03-20 12:00 UTC: the month runs past today, so the overview compares a part of it.
const int64_t now = utcMillis(2026, 3, 20, 12);

// Every report that reads the priced cube, as JSON.
json::Json reports(UsageService& service, const Query& query) {
    const UsageFilter& filter = query.filter;
    const TimeZone& timeZone = query.timeZone;
    json::Json all = json::Json::object();
    all["totals"] = service.totals(filter, timeZone);
    all["daily"] = service.daily(filter, timeZone);
    all["hourly"] = service.hourly(filter, HourlyAveraging::activeDays, now, timeZone);
    all["models"] = service.models(filter, timeZone);
    all["projects"] = service.projects(filter, ProjectRanking::cost, timeZone);
    all["branches"] = service.branches(filter, timeZone);
    all["sessions"] = service.sessions(filter, "", std::nullopt, timeZone);
    // The list and each search's rows are kept with the view: a new title must reach both.
    all["sessions found"] = service.sessions(filter, "renamed", std::nullopt, timeZone);
    all["latest session"] = service.sessions(filter, "", 1, timeZone);
    all["tools"] = service.tools(filter, timeZone);
    all["cache"] = service.cache(filter, timeZone);
    all["agentTypes"] = service.agentTypes(filter, timeZone);
    all["agentRuns"] = service.agentRuns(filter, std::nullopt, timeZone);
    all["activity"] = service.activity(filter, now, timeZone);
    all["overview"] = service.overview(filter, now, timeZone);
    all["insights"] = service.insights(filter, now, timeZone);
    all["forecast"] = service.forecast(filter, now, timeZone);
    return all;
}

class ReportCacheTest : public ServiceQueryTest {
public:
    ReportCacheTest() {
        const int64_t t = utcMillis(2026, 3, 2, 18, 40);
        const int64_t turn = add({.ts = t, .session = "s1", .model = "opus", .project = "app", .branch = "main", .output = 3});
        addTool(turn, "Read");
        add({.ts = t + 3600000, .session = "s1", .model = "mystery", .project = "app", .input = 5});
        add({.ts = utcMillis(2026, 3, 8, 6, 50), .session = "s2", .model = "opus", .project = "web", .branch = "dev",
             .output = 2, .subagent = true, .agentId = "a1"});
        add({.ts = utcMillis(2026, 2, 27, 23, 10), .session = "s3", .model = "opus", .project = "web", .output = 1});
    }

    // Each query's reports, from this test's service and from a new one over the same database.
    void expectCurrent(const char* when) {
        SCOPED_TRACE(when);
        UsageService fresh(ServiceConfiguration(database, std::nullopt, {}, 1));
        for (const Query& query : queries) {
            SCOPED_TRACE(query.name);
            EXPECT_EQ(reports(*service, query), reports(fresh, query));
        }
    }

    const std::vector<Query> queries = {
        {"March, UTC", UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31))), TimeZone::utc()},
        // Half-hour offset: the evening turns fall on the next local day.
        {"March, Kolkata", UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31))), zone("Asia/Kolkata")},
        // The clocks move forward on 2026-03-08.
        {"March, New York", UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31))), zone("America/New_York")},
        {"March, one project", UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31)), std::nullopt, NameSet{"web"}),
         TimeZone::utc()},
        {"March, one model and branch",
         UsageFilter(days(date(2026, 3, 1), date(2026, 3, 31)), NameSet{"opus"}, std::nullopt, NameSet{"main", ""}),
         TimeZone::utc()},
        {"Late February to March", UsageFilter(days(date(2026, 2, 20), date(2026, 3, 10))), TimeZone::utc()},
    };
};

TEST_F(ReportCacheTest, AnswersMatchANewServiceAfterEveryChange) {
    expectCurrent("first answers");
    expectCurrent("answered again");

    const json::Json before = reports(*service, queries[0]);
    const SessionList handedOut = service->sessions(queries[0].filter, "", std::nullopt, TimeZone::utc());
    const int64_t turn = add({.ts = utcMillis(2026, 3, 9, 10), .session = "s4", .model = "opus", .project = "api", .output = 7});
    addTool(turn, "Bash");
    expectCurrent("after a new turn");
    EXPECT_NE(reports(*service, queries[0]), before);
    EXPECT_EQ(json::Json(handedOut), before["sessions"]);  // a list handed out stays as it was

    setTitle("s1", "Renamed");  // rows unchanged, titles new
    expectCurrent("after a new title");
    EXPECT_EQ(reports(*service, queries[0])["sessions"].back()["title"], "Renamed");
    EXPECT_EQ(reports(*service, queries[0])["sessions found"].size(), 1u);

    PriceBook book = service->priceBook();
    book.entries.push_back(PriceEntry{"mystery", PriceRates{2000000, 0, 0, 0, 0}, std::nullopt});
    service->updatePriceBook(book);
    expectCurrent("after a price change");
    EXPECT_DOUBLE_EQ(service->totals(queries[0].filter, TimeZone::utc()).usage.cost, 3 + 2 + 7 + 10);

    // An old turn rewritten reloads the whole cube.
    add({.ts = utcMillis(2026, 2, 25), .session = "s5", .model = "opus", .project = "app", .output = 4});
    expectCurrent("after an old turn");
}

}  // namespace
}  // namespace quendar::core
