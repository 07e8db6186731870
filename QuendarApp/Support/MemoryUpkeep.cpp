#include "Support/MemoryUpkeep.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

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

size_t MemoryUpkeep::residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    return read ? static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

MemoryUpkeep::MemoryUpkeep(QObject* parent) : QObject(parent) {
    shared_->residentAfterTrim = residentBytes();
    timer_.setInterval(checkInterval);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

bool MemoryUpkeep::check() {
    if (shared_->trimming) return false;
    const size_t resident = residentBytes();
    const size_t mark = shared_->residentAfterTrim;
    if (resident < mark + trimAfterBytes) {
        // What was given back otherwise (a freed table's own pages) lowers the mark, so later
        // growth counts from there.
        shared_->residentAfterTrim = std::min(mark, resident);
        return false;
    }
    shared_->trimming = true;
    try {
        // Detached: quitting never waits for a trim, which touches nothing of the application.
        std::thread([shared = shared_] {
            pthread_setname_np(pthread_self(), "qm.trim");
            core::memory::releaseFreedMemory();
            shared->residentAfterTrim = residentBytes();
            shared->trimming = false;
        }).detach();
    } catch (const std::system_error&) {
        shared_->trimming = false;  // no thread to be had: the next check tries again
        return false;
    }
    return true;
}

}  // namespace quendar::app
