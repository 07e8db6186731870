/*
 * Passes memory hints to madvise and settings to the glibc allocator. The ranges are rounded in
 * two ways: huge-page advice and release shrink to the whole pages inside the block, while
 * populating grows to each page the block touches. No result is checked, so callers do not learn
 * of a refusal.
 */
#include "Foundation/MemoryAdvice.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "Foundation/TaskSupport.h"

namespace quendar::core::memory {

namespace {

constexpr uintptr_t pageBytes = 4096;

}  // namespace

void adviseHugePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t hugePage = uintptr_t{2} << 20;
    if (bytes < hugePage) return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + pageBytes - 1) & ~(pageBytes - 1);
    const uintptr_t last = (start + bytes) & ~(pageBytes - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void populateForWriting(const void* data, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it harmlessly
#endif
    if (bytes == 0) return;
    const auto start = reinterpret_cast<uintptr_t>(data) & ~(pageBytes - 1);
    // Rounding outward is possible because populating leaves the contents of shared edge pages as
    // they are.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes + pageBytes - 1) & ~(pageBytes - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

void populateForWritingInParts(const void* data, size_t bytes) {
    constexpr size_t minPartBytes = size_t{4} << 20;
    constexpr size_t maxParts = 4;
    // Counts whole 4 MiB units, held between 1 and 4: 7 MiB gives one part, 10 MiB two.
    const size_t parts = std::clamp<size_t>(bytes / minPartBytes, 1, maxParts);
    if (parts == 1) return populateForWriting(data, bytes);
    const auto* from = static_cast<const char*>(data);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < parts; ++i) {
        // Both bounds come from one formula, so neighbouring parts meet exactly and the last ends
        // at bytes.
        const size_t begin = bytes * i / parts;
        const size_t size = bytes * (i + 1) / parts - begin;
        tasks.emplace_back([from, begin, size] { populateForWriting(from + begin, size); });
    }
    detail::runTogether(tasks);
}

void releasePages(const void* data, size_t bytes) {
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + pageBytes - 1) & ~(pageBytes - 1);
    const uintptr_t last = (start + bytes) & ~(pageBytes - 1);
    // MADV_DONTNEED discards contents, hence the inward rounding: start 0x1800 with 0x3000 bytes
    // releases 0x2000 to 0x4000 and spares data sharing the edge pages.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void releaseFreedMemory() { malloc_trim(0); }

void boundAllocatorArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

}  // namespace quendar::core::memory
