#pragma once
// Hints to the kernel about large blocks of memory: on some virtual machines each page fault a
// first write takes costs many times the writing itself. Hints only: where the kernel lacks them
// nothing changes but the speed.

#include <cstddef>

namespace quendar::core::memory {

// Asks for huge pages behind the whole pages of a block of 2 MiB or more.
void adviseHugePages(const void* data, size_t bytes);

// Faults in the pages of a block in one call to the kernel, ahead of writing them.
void populateForWriting(const void* data, size_t bytes);
// The same for a large block, in parts on up to four threads at once: the kernel clears each
// page first, which one thread does slowly.
void populateForWritingInParts(const void* data, size_t bytes);

// Gives back the whole pages inside a block of memory mapped for it alone; they read as zero
// when next touched.
void releasePages(const void* data, size_t bytes);

// Gives back the free pages the process's allocator keeps (of every thread's arena), after a
// large passing use of memory by several threads.
void releaseFreedMemory();

// Caps the allocator's arenas for a long-lived process whose threads come and go (a thread pool):
// each arena keeps what its threads freed, so many arenas hold much memory no one uses. Call it
// before the process starts threads.
void boundAllocatorArenas(int arenas);

}  // namespace quendar::core::memory
