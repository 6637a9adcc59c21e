#pragma once

// The largest single allocation the process asked for: libpng allocates a
// chunk's claimed length before it reads it, and a header read that does so
// shows here even when the memory is never touched. Every malloc, calloc and
// realloc of the process passes through these on its way to the C library.
// Include in exactly one source file of a test program.

#include <atomic>
#include <cstddef>

namespace testallocations {

inline std::atomic<std::size_t> largest{0};

inline void note(std::size_t size)
{
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

inline void reset()
{
    largest = 0;
}

inline std::size_t largestAllocation()
{
    return largest.load();
}

} // namespace testallocations

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size)
{
    testallocations::note(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    testallocations::note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    testallocations::note(size);
    return __libc_realloc(pointer, size);
}
}
