#include "Support/MemoryUpkeep.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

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

MemoryUpkeep::MemoryUpkeep(QObject* parent) : QObject(parent), residentAfterTrim_(residentBytes()) {
    timer_.setInterval(checkInterval);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
    timer_.start();
}

bool MemoryUpkeep::check() {
    const size_t resident = residentBytes();
    if (resident < residentAfterTrim_ + trimAfterBytes) {
        // What was given back otherwise (a freed table's own pages) lowers the mark, so later
        // growth counts from there.
        residentAfterTrim_ = std::min(residentAfterTrim_, resident);
        return false;
    }
    core::memory::releaseFreedMemory();
    residentAfterTrim_ = residentBytes();
    return true;
}

}  // namespace quendar::app
