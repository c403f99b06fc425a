#pragma once

// The renderer's debug switches, read once per process.

#include <cstdint>
#include <optional>
#include <string>

#include "kvq_platform/env.hpp"

namespace kvq_renderer::gpu::debug {

struct GpuDebugSwitches {
  std::optional<std::string> profile;         // KVQ_GPU_PROFILE, when valid UTF-8
  std::optional<std::string> temporal_debug;  // KVQ_TEMPORAL_DEBUG, likewise
  std::optional<float> eye_dt;                // KVQ_EYE_DT as a whole decimal number, finite
  bool gpu_time = false;                      // KVQ_GPU_TIME set to valid UTF-8, any text
  bool test_gpu_error = false;                // KVQ_TEST_GPU_ERROR set at all
  bool fsr_passthrough = false;               // KVQ_FSR_PASSTHROUGH set at all
  std::uint8_t near_debug = 0;                // KVQ_NEAR_DEBUG mode 0 .. 5
  friend bool operator==(const GpuDebugSwitches&, const GpuDebugSwitches&) = default;
};

// The record from the given environment (tests pass a map).
GpuDebugSwitches read_gpu_debug_switches(const kvq_platform::env::Environment& env);

// The process-wide record, read from the process environment on the first
// call (concurrent first callers wait for it); later changes are not seen.
const GpuDebugSwitches& gpu_debug_switches();

// KVQ_NEAR_DEBUG's text as a mode: an unsigned byte ("+" allowed, digits
// only); 0 .. 5 stand, larger odd numbers give 3, larger even ones 4; an
// unparsable text gives 0.
std::uint8_t near_debug_mode(std::string_view text);

// The near.w value the scene draw writes for a mode: 0, 1, 1, 2, 2, 3.
float near_debug_weight(std::uint8_t mode);

// Modes 2 and 4 leave the covered stretch's proxy box out of the frame.
bool near_debug_skips_proxy(std::uint8_t mode);

}  // namespace kvq_renderer::gpu::debug
