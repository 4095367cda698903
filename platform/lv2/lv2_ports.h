#pragma once

#include <cstdint>

// The port layout of the LV2 plug-in, shared by the DSP wrapper, the UI and the bundle
// generator.
//
// In this order:
//   0, 1   audio inputs (left, right; the right one optional: a mono host leaves it null)
//   2, 3   audio outputs (the same)
//   4 ..   one control input per parameter, in its plain units (the numbers its display
//          shows); a new value goes to the core's setParameter
//   then   the control output "latency" (the core's delay, host samples),
//          an atom input of time:Position events (beatsPerMinute is the host tempo), and
//          the control input "enabled" (the host's own bypass switch, 1 = processing).
namespace lv2ports {
constexpr uint32_t audioInLeft = 0;
constexpr uint32_t audioInRight = 1;
constexpr uint32_t audioOutLeft = 2;
constexpr uint32_t audioOutRight = 3;
constexpr uint32_t firstParameter = 4;
constexpr uint32_t parameter(int32_t index) { return firstParameter + static_cast<uint32_t>(index); }
constexpr uint32_t latency(int32_t numParameters) { return firstParameter + static_cast<uint32_t>(numParameters); }
constexpr uint32_t time(int32_t numParameters) { return latency(numParameters) + 1; }
constexpr uint32_t enabled(int32_t numParameters) { return latency(numParameters) + 2; }
constexpr uint32_t count(int32_t numParameters) { return latency(numParameters) + 3; }
}  // namespace lv2ports

