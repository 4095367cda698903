#pragma once

// Four doubles as one value, for the voice's vector kernels (voice/tract_kernels.cpp,
// voice/tracker_kernels.cpp, voice/output_chain_kernels.cpp): two SSE2 registers in the
// baseline build, one AVX register in a function built for AVX2. GCC and Clang both accept this vector extension.

#include <cstring>

// The helpers pass 32-byte vectors by value; they are internal and always inlined, so
// the baseline/AVX calling-convention difference GCC warns about never reaches a real
// call. Include this header from kernel sources only.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace double4 {

typedef double Double4 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Double4 load4(const double* p)
{
    Double4 v;
    std::memcpy(&v, p, sizeof v);   // an unaligned vector load
    return v;
}

__attribute__((always_inline)) inline Double4 splat4(double x)
{
    return Double4{x, x, x, x};
}

}  // namespace double4
