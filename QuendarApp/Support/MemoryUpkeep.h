#pragma once
// Gives the memory that loads and scans freed back to the system while the application rests.
// Pool threads leave what they freed in the allocator's arenas, where it stays resident until
// trimmed; a timer trims once the resident set has grown by a bound since the last trim (a rise
// and fall between two checks shows only in the resident set: freed blocks used again and freed
// again leave the allocator's own figures as they were). A trim of a large heap takes seconds, so
// it runs on a thread of its own ("qm.trim"), never on the GUI thread.
//
// The resident set after a trim is the mark later growth counts from, and memory freed after it
// without growth stays resident. So trims wait for a calm moment (a check interval in which the
// process used little processor time), and one follows any stretch of work: a mark taken while
// loads hold their memory would hide what they free after it, and a trim beside them makes them
// wait on the allocator's locks. Long work (a first scan) is trimmed on the way only after a larger
// rise, which bounds its peak, and once more when it has ended.
//
// Once the process has rested for a while after work, what is kept only to answer the next
// requests sooner (views of filters no longer shown, priced views) is let go and trimmed with the
// rest: a meter left in the tray holds what it shows, not what it showed. What the releases let go
// is not all freed by the time that trim passes (a view's last holder may be elsewhere), and at
// rest nothing else would trim it for long: the next calm check trims once more.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quendar::app {

class MemoryUpkeep final : public QObject {
public:
    static constexpr std::chrono::milliseconds checkInterval {2000};
    static constexpr size_t trimAfterBytes = size_t{8} << 20;
    // Growth that is trimmed even while the process works.
    static constexpr size_t trimWhileBusyAfterBytes = size_t{32} << 20;
    // Processor time of the whole process between two checks below which it counts as calm.
    static constexpr std::chrono::milliseconds calmBelow {100};
    // Processor time the process worked (trims left out) since the last trim began after which
    // the next calm check trims, grown or not.
    static constexpr std::chrono::milliseconds trimAfterWork {500};
    // Arenas kept by the allocator. More arenas only keep more freed memory: the pool's threads
    // seldom allocate at the same moment.
    static constexpr int allocatorArenas = 2;
    // Check intervals in a row with less than calmBelow of work (trims left out) after which the
    // process counts as at rest.
    static constexpr int restAfterQuietChecks = 2;

    // New data arrived (a log grew): the process is not at rest in this interval, however little
    // it worked. While Claude Code appends every few seconds, each line costs less than calmBelow,
    // and what a rest lets go would be made again for the next line. Any thread.
    static void noteActivity();

    // `release` runs on the GUI thread each time the process comes to rest after work, while
    // `receiver` lives, and a trim follows it. Call on the GUI thread.
    static void whenResting(QObject* receiver, std::function<void()> release);

    // Bounds the allocator's arenas and keeps SQLite's page caches in the allocator; call it first
    // in main, before any thread starts or any database opens.
    static void prepareProcess();
    // The process's resident set in bytes (/proc/self/statm); 0 where it cannot be read.
    static size_t residentBytes();

    // `trim` gives the allocator's freed memory back (a seam for tests).
    explicit MemoryUpkeep(QObject* parent = nullptr, std::function<void()> trim = {});

    // One check now: starts a trim when none runs and the resident set grew by
    // trimWhileBusyAfterBytes since the last trim (or since the upkeep began); or, when the process
    // was calm since the last check, when it grew by trimAfterBytes, or the process worked
    // trimAfterWork since the last trim, or that trim began while it worked, or it has come to
    // rest (restAfterQuietChecks quiet intervals in a row, none with new data, the last one calm,
    // after calmBelow of work since the last rest), in which case the `whenResting` releases run first, or the trim
    // at the last rest is the last trim. Returns whether it started a trim.
    bool check();
    // Whether a trim runs now.
    bool isTrimming() const { return shared_->trimming.load(); }

private:
    // Shared with the trimming thread, which may outlive the upkeep at quit.
    struct Shared {
        std::atomic<bool> trimming = false;
        std::atomic<size_t> residentAfterTrim = 0;
        std::atomic<int64_t> trimmingTime = 0;  // processor time of every trim, nanoseconds
    };

    QTimer timer_;
    std::function<void()> trim_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // The GUI thread's own, between checks.
    std::chrono::nanoseconds processorTimeAtCheck_ {0};
    bool trimSinceLastCheck_ = false;  // a trim ran in the interval: its own time is no measure
    std::chrono::nanoseconds workAtTrim_ {0};
    bool trimmedWhileBusy_ = false;
    bool trimmedAtRest_ = false;  // the last trim followed the releases at rest
    int quietChecks_ = 0;
    std::chrono::nanoseconds workAtCheck_ {0};
    std::chrono::nanoseconds workAtRest_ {0};
};

}  // namespace quendar::app
