#pragma once
// Walks the configured days and builds the demo database's sessions, each as the records one
// parsed log file would give.

#include <functional>
#include <vector>

#include "Demo/DemoConfiguration.h"
#include "Demo/SeededRandom.h"
#include "Foundation/ZoneClock.h"
#include "Ingest/FileParseWorker.h"

namespace quendar::core {

struct DemoGenerator {
    static constexpr double weekdayActiveChance = 0.88;
    static constexpr double weekendActiveChance = 0.3;

    // Random source seeded with the configuration's seed, clock in its zone.
    explicit DemoGenerator(DemoConfiguration configuration);
    DemoGenerator(SeededRandom random, DemoConfiguration configuration, ZoneClock clock)
        : random(random), configuration(std::move(configuration)), clock(std::move(clock)) {}

    // One result per session, by day oldest first, within a day in the order drawn. Consumes
    // the random source, leaving it after the last draw.
    std::vector<FileParseResult> allSessions();

    // The same sessions in the same order, each handed over as soon as it is built, so that a
    // long span need not be held in memory at once.
    void forEachSession(const std::function<void(FileParseResult&&)>& visit);

    SeededRandom random;
    DemoConfiguration configuration;
    ZoneClock clock;
};

}  // namespace quendar::core
