#include "dsp/cpu_features.h"

namespace {

CpuFeatures detect()
{
    CpuFeatures f;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2");
    f.fma = __builtin_cpu_supports("fma");
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures()
{
    // A function-local constant, so that it is ready whichever library's load-time
    // initialisation asks first; the namespace-scope reference below asks at load.
    static const CpuFeatures features = detect();
    return features;
}

namespace {
[[maybe_unused]] const CpuFeatures& detectedAtLoad = cpuFeatures();
}  // namespace
