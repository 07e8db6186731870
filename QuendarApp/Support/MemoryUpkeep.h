#pragma once
// Gives the memory that loads and scans freed back to the system while the application rests.
// Pool threads leave what they freed in the allocator's arenas, where it stays resident until
// trimmed; a timer trims once the resident set has grown by a bound since the last trim (a rise
// and fall between two checks shows only in the resident set: freed blocks used again and freed
// again leave the allocator's own figures as they were). A trim of a large heap takes seconds, so
// it runs on a thread of its own ("qm.trim"), never on the GUI thread.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace quendar::app {

class MemoryUpkeep final : public QObject {
public:
    static constexpr std::chrono::milliseconds checkInterval {2000};
    static constexpr size_t trimAfterBytes = size_t{8} << 20;
    // Arenas kept by the allocator. More arenas only keep more freed memory: the pool's threads
    // seldom allocate at the same moment.
    static constexpr int allocatorArenas = 2;

    // Bounds the allocator's arenas and keeps SQLite's page caches in the allocator; call it first
    // in main, before any thread starts or any database opens.
    static void prepareProcess();
    // The process's resident set in bytes (/proc/self/statm); 0 where it cannot be read.
    static size_t residentBytes();

    explicit MemoryUpkeep(QObject* parent = nullptr);

    // One check now: starts a trim when the resident set grew by trimAfterBytes since the last
    // trim (or since the upkeep began) and none runs. Returns whether it started one.
    bool check();
    // Whether a trim runs now.
    bool isTrimming() const { return shared_->trimming.load(); }

private:
    // Shared with the trimming thread, which may outlive the upkeep at quit.
    struct Shared {
        std::atomic<bool> trimming = false;
        std::atomic<size_t> residentAfterTrim = 0;
    };

    QTimer timer_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quendar::app
