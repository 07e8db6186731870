#include "Support/MemoryUpkeep.h"

#include <QObject>
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using quendar::app::MemoryUpkeep;

namespace {

// Touches and frees `bytes` in blocks small enough to stay in the allocator's heap; a block
// allocated after them keeps the heap's top in use, so free() cannot hand them back by itself.
struct FreedInHeap {
    std::unique_ptr<char[]> guard;
    explicit FreedInHeap(size_t bytes) {
        constexpr size_t block = 64 * 1024;
        std::vector<std::unique_ptr<char[]>> blocks;
        for (size_t done = 0; done < bytes; done += block) {
            blocks.push_back(std::make_unique<char[]>(block));
            for (size_t at = 0; at < block; at += 4096) blocks.back()[at] = 1;
        }
        guard = std::make_unique<char[]>(block);  // no hole left below it is this large
    }
};

// The trim runs on a thread of its own: waits for it to end.
void awaitTrim(const MemoryUpkeep& upkeep) {
    for (int waited = 0; upkeep.isTrimming() && waited < 10'000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(upkeep.isTrimming());
}

// A check once the process is calm: touching the blocks may itself have taken a busy interval.
bool checkWhenCalm(MemoryUpkeep& upkeep) { return upkeep.check() || upkeep.check(); }

// Works on this thread for `duration` of processor time.
void burn(std::chrono::nanoseconds duration) {
    const auto used = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto end = used() + duration;
    while (used() < end) {
    }
}

}  // namespace

TEST(MemoryUpkeep, TrimsWhenTheResidentSetGrewPastItsBoundAndCountsAgainFromTheTrim) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in quarantine: a trim returns none of them";
#endif
    MemoryUpkeep upkeep;
    FreedInHeap small(MemoryUpkeep::trimAfterBytes / 4);
    EXPECT_FALSE(upkeep.check());

    const size_t before = MemoryUpkeep::residentBytes();
    FreedInHeap large(MemoryUpkeep::trimAfterBytes * 4);
    ASSERT_GE(MemoryUpkeep::residentBytes(), before + MemoryUpkeep::trimAfterBytes * 3);
    EXPECT_TRUE(checkWhenCalm(upkeep));
    EXPECT_FALSE(upkeep.check()) << "one trim at a time";
    awaitTrim(upkeep);
    EXPECT_LT(MemoryUpkeep::residentBytes(), before + MemoryUpkeep::trimAfterBytes);
    EXPECT_FALSE(upkeep.check());

    // The trimmed blocks used and freed again are resident again, though the allocator's free
    // figure stays as it was.
    FreedInHeap again(MemoryUpkeep::trimAfterBytes * 2);
    EXPECT_TRUE(checkWhenCalm(upkeep));
    awaitTrim(upkeep);
}

// Growth is trimmed at a calm moment, or on the way only when large; a stretch of work, or a trim
// taken while the process worked, is followed by one more trim once the process is calm.
TEST(MemoryUpkeep, TrimsAtACalmMomentAndOnceMoreAfterWork) {
    std::atomic<int> trims = 0;
    MemoryUpkeep upkeep(nullptr, [&] { ++trims; });

    const size_t start = MemoryUpkeep::residentBytes();
    FreedInHeap grown(MemoryUpkeep::trimAfterBytes * 2);
    ASSERT_GE(MemoryUpkeep::residentBytes(), start + MemoryUpkeep::trimAfterBytes);
    burn(MemoryUpkeep::calmBelow * 2);
    EXPECT_FALSE(upkeep.check()) << "busy";
    EXPECT_TRUE(upkeep.check()) << "calm";
    awaitTrim(upkeep);
    EXPECT_FALSE(upkeep.check()) << "the trim's own interval says nothing";
    EXPECT_FALSE(upkeep.check()) << "nothing grew, nothing worked";

    burn(MemoryUpkeep::trimAfterWork + MemoryUpkeep::calmBelow);
    EXPECT_FALSE(upkeep.check()) << "busy";
    EXPECT_TRUE(upkeep.check()) << "calm after work";
    awaitTrim(upkeep);
    EXPECT_FALSE(upkeep.check());
    EXPECT_FALSE(upkeep.check());

    const size_t before = MemoryUpkeep::residentBytes();
    FreedInHeap large(MemoryUpkeep::trimWhileBusyAfterBytes * 2);
    ASSERT_GE(MemoryUpkeep::residentBytes(), before + MemoryUpkeep::trimWhileBusyAfterBytes);
    burn(MemoryUpkeep::calmBelow * 2);
    EXPECT_TRUE(upkeep.check()) << "busy, but grown past the larger bound";
    awaitTrim(upkeep);
    EXPECT_FALSE(upkeep.check());
    EXPECT_TRUE(upkeep.check()) << "calm after a trim taken while busy";
    awaitTrim(upkeep);
    EXPECT_EQ(trims.load(), 4);
}

// Two quiet intervals after work: the process is at rest; what is kept only for later goes, a
// trim follows and one more at the next calm check (what the releases let go may be freed after the
// first has passed), and nothing more is released or trimmed until the process has worked again.
TEST(MemoryUpkeep, AtRestAfterWorkReleasesOnceAndTrimsTwice) {
    std::atomic<int> trims = 0;
    MemoryUpkeep upkeep(nullptr, [&] { ++trims; });
    QObject receiver;
    int releases = 0;
    MemoryUpkeep::whenResting(&receiver, [&] { ++releases; });
    {
        QObject gone;
        MemoryUpkeep::whenResting(&gone, [] { ADD_FAILURE() << "released for a receiver that is gone"; });
    }

    burn(MemoryUpkeep::calmBelow * 2);
    EXPECT_FALSE(upkeep.check()) << "busy";
    EXPECT_FALSE(upkeep.check()) << "one quiet interval";
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(upkeep.check()) << "at rest";
    EXPECT_EQ(releases, 1);
    awaitTrim(upkeep);
    EXPECT_FALSE(upkeep.check()) << "the trim's own interval says nothing";
    EXPECT_TRUE(upkeep.check()) << "once more after the releases";
    awaitTrim(upkeep);
    EXPECT_FALSE(upkeep.check());
    EXPECT_FALSE(upkeep.check());
    EXPECT_FALSE(upkeep.check());
    EXPECT_EQ(releases, 1) << "no work since";
    EXPECT_EQ(trims.load(), 2);

    burn(MemoryUpkeep::calmBelow * 2);
    EXPECT_FALSE(upkeep.check());
    EXPECT_FALSE(upkeep.check());
    EXPECT_TRUE(upkeep.check());
    awaitTrim(upkeep);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(trims.load(), 3);
}

// New data in an interval (a line appended while Claude Code works) keeps the process from
// resting however little the line cost: what a rest lets go, the next line would make again.
TEST(MemoryUpkeep, NewDataKeepsTheProcessFromRestingUntilTwoIntervalsPassWithout) {
    MemoryUpkeep upkeep(nullptr, [] {});
    QObject receiver;
    int releases = 0;
    MemoryUpkeep::whenResting(&receiver, [&] { ++releases; });

    burn(MemoryUpkeep::calmBelow * 2);
    EXPECT_FALSE(upkeep.check()) << "busy";
    for (int line = 0; line < 4; ++line) {
        MemoryUpkeep::noteActivity();
        EXPECT_FALSE(upkeep.check()) << "a line came in the interval";
        awaitTrim(upkeep);
    }
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(upkeep.check()) << "one quiet interval";
    EXPECT_TRUE(upkeep.check()) << "at rest";
    EXPECT_EQ(releases, 1);
    awaitTrim(upkeep);
}
