/*
 * Turns a configuration into sessions by walking its days and drawing from one random source. That
 * source is lent to a DemoSessionBuilder for each session and taken back afterwards, so the order
 * of draws fixes the whole output.
 */
#include "Demo/DemoGenerator.h"

#include "Demo/DemoSessionBuilder.h"
#include "Foundation/DateRange.h"
#include "Foundation/Saturating.h"

namespace quendar::core {

// The parameter is copied, not moved, because clock is initialised after it and still reads its
// timeZone.
DemoGenerator::DemoGenerator(DemoConfiguration configuration)
    : random(configuration.seed), configuration(configuration), clock(configuration.timeZone) {}

std::vector<FileParseResult> DemoGenerator::allSessions() {
    std::vector<FileParseResult> results;
    forEachSession([&](FileParseResult&& result) { results.push_back(std::move(result)); });
    return results;
}

void DemoGenerator::forEachSession(const std::function<void(FileParseResult&&)>& visit) {
    int64_t last = configuration.endDate.daysSinceEpoch();
    // Both ends count, so 120 days start 119 before the last.
    int64_t first = saturatingSubtract(last, configuration.days - 1);
    DateRange range(LocalDate::fromDaysSinceEpoch(first), configuration.endDate);

    for (const LocalDate& day : range.days()) {
        // Adding 7 keeps days before 1970 in range: day -1 gives 2, a Wednesday.
        int64_t dayNumber = day.daysSinceEpoch();
        // Day 0, 1970-01-01, was a Thursday; 0 = Monday.
        int64_t weekday = ((dayNumber % 7) + 7 + 3) % 7;
        bool isWeekday = weekday < 5;
        double u = random.unit();
        if (u >= (isWeekday ? weekdayActiveChance : weekendActiveChance)) continue;
        int64_t sessionCount = isWeekday ? random.integer(1, 5) : 1;

        for (int64_t s = 0; s < sessionCount; ++s) {
            int64_t dayStart = clock.startOfDay(day);
            int64_t hour = random.integer(8, 20);
            int64_t offset = random.integer(0, 3599999);
            // Hour 9 with offset 1800000 starts 9.5 hours after the day's start.
            int64_t start = saturatingAdd(dayStart, hour * ZoneClock::millisPerHour + offset);

            // The builder works on a copy of the source, so later draws must use builder.random.
            DemoSessionBuilder builder(random, start);
            int64_t turnCount = builder.random.integer(8, 60);
            int64_t t = start;
            for (int64_t i = 0; i < turnCount; ++i) {
                t = saturatingAdd(t, builder.random.integer(15000, 240000));
                builder.addMainTurn(t);
            }
            FileParseResult result;
            result.titles = builder.titles();
            result.turns = std::move(builder.turns);
            result.agentResults = std::move(builder.agentResults);
            result.events = std::move(builder.events);
            // This must follow titles(), which draws too; otherwise the next session would repeat
            // numbers already used.
            random = builder.random;
            visit(std::move(result));
        }
    }
}

}  // namespace quendar::core
