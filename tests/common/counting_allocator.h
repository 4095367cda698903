#pragma once

// Replaces the global operator new/delete of the test program with versions that count
// every allocation, so a test can show that a stretch of code allocated nothing.
// Include this header in exactly one source file of a test program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_allocator {
inline std::atomic<long> allocations{0};

inline long count()
{
    return allocations.load(std::memory_order_relaxed);
}
}  // namespace counting_allocator

// The replacement pair hands malloc'd memory to free; GCC cannot see that the two
// belong together and warns about every inlined delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    counting_allocator::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
