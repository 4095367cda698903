#pragma once

// `tractmorph-host validate PLUGIN [--strictness 1..10] [--seed N]`: a robustness check of
// any VST 2.4 binary through its binary interface only. It loads the plug-in, runs a fixed
// list of tests (lifecycle, descriptor, parameters and texts, audio over a grid of rates and
// block sizes, hostile hosts and hostile input, automation from other threads, editor
// lifecycle, heap use on the audio thread), prints one line per test and a closing
// "N passed, M failed" line.
//
// Checks that VST 2.4 demands of every plug-in fail the run for any plug-in. Checks that go
// beyond it (subnormal outputs, recovery from NaN input, calls a 2.4 host must not make,
// determinism, no allocation on the audio thread) are demanded of plug-ins that answer the
// TractMorph vendor requests; for any other plug-in their failures are printed as notes.
//
// Threads: the validator runs on the calling thread, which plays the host's user-interface
// and audio thread; some tests start an audio or automation thread of their own.

#include <cstdint>
#include <string>
#include <vector>

namespace tmhost {

// args: the words after "validate". Returns the process exit code: 0 when every test
// passed, 1 on a failed test, 2 on a usage error.
int runValidator(const std::vector<std::string>& args);

// Heap calls on the audio thread (host/alloc_counter.cpp). The validator sets the
// thread-local "in process" flag around each processReplacing call; while it is set, every
// malloc, calloc, realloc, free, operator new and operator delete on that thread is counted.
// Interposing the allocator needs the Linux executable without a sanitizer runtime;
// elsewhere allocationCountingAvailable() is false and the count stays 0.
bool allocationCountingAvailable();
void setInAudioCallback(bool inside);
uint64_t audioThreadHeapCalls();

}  // namespace tmhost
