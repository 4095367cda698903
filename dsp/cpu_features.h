#pragma once

// The processor features the kernels are built for, found once when the library is
// loaded (before any DSP object exists, so no audio-thread call ever waits on it), and
// the one place that asks the processor. Each kernel table is chosen from these:
// a build runs only where every feature it was compiled for is present.
//
// Threads: any, after load (the value never changes).
struct CpuFeatures {
    bool avx2 = false;   // 256-bit integer and floating-point vectors
    bool fma = false;    // fused multiply-add
};

const CpuFeatures& cpuFeatures();
