/*
 * Checks how a stall in nanoseconds becomes whole milliseconds, that no watchdog starts without
 * tracing, and that one real stall is reported once. For the last, the test blocks its own thread
 * and reads the lines a TraceCapture collected.
 */
#include "Shell/MainThreadWatchdog.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "support/AppTestSupport.h"
#include "support/TraceCapture.h"

using quendar::app::MainThreadWatchdog;
using quendar::app::test::TraceCapture;
using quendar::app::test::waitUntil;

namespace {

TEST(Watchdog, ReportsWholeMillisecondsFromTheThreshold) {
    // The threshold counts as a stall, one nanosecond less does not, and 150.9 ms is cut to 150,
    // not rounded.
    EXPECT_EQ(MainThreadWatchdog::stallMilliseconds(100'000'000), 100);
    EXPECT_EQ(MainThreadWatchdog::stallMilliseconds(99'999'999), std::nullopt);
    EXPECT_EQ(MainThreadWatchdog::stallMilliseconds(150'900'000), 150);
    EXPECT_EQ(MainThreadWatchdog::stallMilliseconds(0), std::nullopt);
}

TEST(Watchdog, WithoutTracingNoneStarts) {
    // The test process runs without "--trace" and without QUENDARMETER_TRACE.
    MainThreadWatchdog::startIfTracing();
    MainThreadWatchdog::startIfTracing();
    EXPECT_FALSE(MainThreadWatchdog::isRunning());
}

std::vector<long> stalls(const std::vector<std::string>& lines) {
    std::vector<long> figures;
    for (const std::string& line : lines) {
        const std::string prefix = "main thread stalled ";
        // std::stol stops at the first character after the digits, so a unit behind the figure
        // does no harm.
        if (line.rfind(prefix, 0) == 0) figures.push_back(std::stol(line.substr(prefix.size())));
    }
    return figures;
}

TEST(Watchdog, OneBlockedStretchGivesOneLineWithItsWholeLength) {
    TraceCapture trace;
    QObject receiver;
    {
        MainThreadWatchdog watchdog(&receiver, &trace.sink());
        QCoreApplication::processEvents();
        QThread::msleep(500);  // the GUI thread is busy: ticks find their ping still waiting
        ASSERT_TRUE(waitUntil([&] { return !stalls(trace.lines()).empty(); }));
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    // The pause of 100 ms may be reported too, so only figures from 450 count, a little under the
    // 500 slept.
    std::vector<long> long_stalls;
    for (long figure : stalls(trace.lines()))
        if (figure >= 450) long_stalls.push_back(figure);
    ASSERT_EQ(long_stalls.size(), 1u);
    EXPECT_LT(long_stalls.front(), 5000);
}

}  // namespace
