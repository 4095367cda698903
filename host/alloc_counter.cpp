// Counting heap calls on the audio thread: the executable interposes the C allocator and
// the global operator new/delete, so a plug-in loaded with dlopen allocates through these
// definitions as well. Counting happens only while this thread's "in process" flag is set;
// otherwise the calls go straight to the C library. Any thread may call these functions.
//
// Built with TM_ALLOC_COUNTER on Linux without a sanitizer (a sanitizer brings its own
// allocator, which must not be replaced); elsewhere only the switches below exist.

#include "host/validator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> heapCalls{0};
thread_local bool inAudioCallback = false;   // trivially constructed: no TLS initialiser call

inline void countCall()
{
    if (inAudioCallback)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace tmhost {

void setInAudioCallback(bool inside) { inAudioCallback = inside; }
uint64_t audioThreadHeapCalls() { return heapCalls.load(std::memory_order_relaxed); }

#if defined(TM_ALLOC_COUNTER)
bool allocationCountingAvailable() { return true; }
#else
bool allocationCountingAvailable() { return false; }
#endif

}  // namespace tmhost

#if defined(TM_ALLOC_COUNTER)

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    countCall();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    countCall();
    return __libc_calloc(count, size);
}

void* realloc(void* ptr, size_t size)
{
    countCall();
    return __libc_realloc(ptr, size);
}

void free(void* ptr)
{
    if (ptr != nullptr)
        countCall();
    __libc_free(ptr);
}
}  // extern "C"

namespace {

void* allocateOrThrow(size_t size)
{
    countCall();
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    countCall();
    void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void release(void* p)
{
    if (p != nullptr)
        countCall();
    __libc_free(p);
}

}  // namespace

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    countCall();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    countCall();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, a); }

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

#endif
