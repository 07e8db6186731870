#pragma once
// Memory for the large tables of the fact cube and of its loading: above 1 MiB, pages of their
// own from the system, so that a table freed is memory given back at once, never pages that
// the process's allocator keeps for later (and that huge-page advice or population would have
// made resident). Smaller tables come from the allocator as usual.

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

#include "Foundation/MemoryAdvice.h"

namespace quendar::core {

template <typename T>
struct TableAllocator {
    using value_type = T;
    static constexpr size_t mappedBytes = size_t{1} << 20;

    TableAllocator() = default;
    template <typename U>
    TableAllocator(const TableAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = count * sizeof(T);
        if (bytes < mappedBytes) return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* data, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (bytes < mappedBytes)
            ::operator delete(data, std::align_val_t{alignof(T)});
        else
            ::munmap(data, bytes);
    }

    template <typename U>
    friend bool operator==(const TableAllocator&, const TableAllocator<U>&) {
        return true;
    }
};

template <typename T>
using Table = std::vector<T, TableAllocator<T>>;

// Gives back the pages of a table's room beyond its elements (populated ahead of writing, or
// never used): its capacity stays, the memory goes.
template <typename T>
void releaseSpareRoom(const Table<T>& table) {
    if (table.capacity() * sizeof(T) < TableAllocator<T>::mappedBytes) return;
    memory::releasePages(table.data() + table.size(), (table.capacity() - table.size()) * sizeof(T));
}

}  // namespace quendar::core
