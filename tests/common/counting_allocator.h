#pragma once

// Replaces the global operator new/delete of the test program with versions that count
// every allocation, so a test can show that a stretch of code allocated nothing.
// Include this header in exactly one source file of a test program.

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace counting_allocator {
inline std::atomic<long> allocations{0};

// Over-aligned blocks: the C library's aligned allocation and its own release.
inline void* alignedAlloc(std::size_t size, std::size_t align)
{
#if defined(_WIN32)
    return _aligned_malloc(size ? size : 1, align);
#else
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(align, ((size ? size : 1) + align - 1) / align * align);
#endif
}
inline void alignedFree(void* p)
{
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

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

// The nothrow and over-aligned forms, counted alike: left to the library (or a
// sanitizer's runtime), their allocations would go uncounted, and memory they hand out
// would reach the free above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    counting_allocator::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void* operator new(std::size_t size, std::align_val_t align)
{
    counting_allocator::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = counting_allocator::alignedAlloc(size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { counting_allocator::alignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counting_allocator::alignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counting_allocator::alignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counting_allocator::alignedFree(p); }
