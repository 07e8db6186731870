#include "Support/MemoryUpkeep.h"

#include <QPointer>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Foundation/MemoryAdvice.h"
#include "Store/SQLiteConnection.h"

namespace quendar::app {

void MemoryUpkeep::prepareProcess() {
    core::memory::boundAllocatorArenas(allocatorArenas);
    // The shared page-cache buffer is resident from the first open for the process's whole life
    // (40 MB) and never given back; here the caches' pages come from the allocator instead, so
    // what a scan's cache freed can be trimmed.
    core::SQLiteConnection::setSharedPageCache(false);
}

namespace {

struct RestListener {
    QPointer<QObject> receiver;
    std::function<void()> release;
};

// The GUI thread's own.
std::vector<RestListener>& restListeners() {
    static std::vector<RestListener> listeners;
    return listeners;
}

// Runs the releases of the receivers that live; whether any ran.
bool releaseAtRest() {
    std::vector<RestListener>& listeners = restListeners();
    std::erase_if(listeners, [](const RestListener& listener) { return listener.receiver.isNull(); });
    // A copy: a release may add a listener.
    const std::vector<RestListener> current = listeners;
    for (const RestListener& listener : current)
        if (!listener.receiver.isNull()) listener.release();
    return !current.empty();
}

std::chrono::nanoseconds processorTime(clockid_t clock) {
    timespec now {};
    if (clock_gettime(clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// New data since the last check, from any thread.
std::atomic<bool>& activitySinceCheck() {
    static std::atomic<bool> activity = false;
    return activity;
}

}  // namespace

void MemoryUpkeep::noteActivity() { activitySinceCheck() = true; }

void MemoryUpkeep::whenResting(QObject* receiver, std::function<void()> release) {
    restListeners().push_back(RestListener{receiver, std::move(release)});
}

size_t MemoryUpkeep::residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    return read ? static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

MemoryUpkeep::MemoryUpkeep(QObject* parent, std::function<void()> trim)
    : QObject(parent), trim_(trim ? std::move(trim) : std::function<void()>(core::memory::releaseFreedMemory)) {
    shared_->residentAfterTrim = residentBytes();
    processorTimeAtCheck_ = processorTime(CLOCK_PROCESS_CPUTIME_ID);
    workAtTrim_ = processorTimeAtCheck_;
    workAtRest_ = processorTimeAtCheck_;
    workAtCheck_ = processorTimeAtCheck_;
    timer_.setInterval(checkInterval);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

bool MemoryUpkeep::check() {
    const std::chrono::nanoseconds used = processorTime(CLOCK_PROCESS_CPUTIME_ID);
    const bool trimming = shared_->trimming;
    const std::chrono::nanoseconds interval = used - processorTimeAtCheck_;
    const bool calm = !trimming && !trimSinceLastCheck_ && interval < calmBelow;
    processorTimeAtCheck_ = used;
    trimSinceLastCheck_ = trimming;
    // Everything the process did but trimming: a trim's own time is no work that freed memory.
    std::chrono::nanoseconds work = used - std::chrono::nanoseconds(shared_->trimmingTime.load());
    // A trim's interval is not calm for trims (its mark was taken beside the trim) but counts
    // toward rest when nothing else worked in it.
    const bool active = activitySinceCheck().exchange(false);
    const bool quiet = !trimming && !active && work - workAtCheck_ < calmBelow;
    workAtCheck_ = work;
    quietChecks_ = quiet ? quietChecks_ + 1 : 0;
    if (trimming) return false;

    bool rested = false;
    if (calm && quietChecks_ >= restAfterQuietChecks && work - workAtRest_ >= calmBelow) {
        rested = releaseAtRest();
        // What the releases took is no work to rest from.
        work = processorTime(CLOCK_PROCESS_CPUTIME_ID) - std::chrono::nanoseconds(shared_->trimmingTime.load());
        workAtRest_ = work;
        workAtCheck_ = work;
    }
    const bool settle = trimmedWhileBusy_ || work - workAtTrim_ >= trimAfterWork;
    const size_t resident = residentBytes();
    const size_t mark = shared_->residentAfterTrim;
    const bool due = rested || resident >= mark + trimWhileBusyAfterBytes ||
                     (calm && (resident >= mark + trimAfterBytes || settle || trimmedAtRest_));
    if (!due) {
        // What was given back otherwise (a freed table's own pages) lowers the mark, so later
        // growth counts from there.
        shared_->residentAfterTrim = std::min(mark, resident);
        return false;
    }
    shared_->trimming = true;
    try {
        // Detached: quitting never waits for a trim, which touches nothing of the application.
        std::thread([shared = shared_, trim = trim_] {
            pthread_setname_np(pthread_self(), "qm.trim");
            const std::chrono::nanoseconds before = processorTime(CLOCK_THREAD_CPUTIME_ID);
            trim();
            shared->trimmingTime += (processorTime(CLOCK_THREAD_CPUTIME_ID) - before).count();
            shared->residentAfterTrim = residentBytes();
            shared->trimming = false;
        }).detach();
    } catch (const std::system_error&) {
        shared_->trimming = false;  // no thread to be had: the next check tries again
        return false;
    }
    // Work under way while the mark is taken may hold memory then that it frees after it.
    trimmedWhileBusy_ = !calm;
    trimmedAtRest_ = rested;
    workAtTrim_ = work;
    trimSinceLastCheck_ = true;
    return true;
}

}  // namespace quendar::app
