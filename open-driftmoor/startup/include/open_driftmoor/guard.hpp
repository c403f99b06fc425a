#pragma once

// The start-up guard: a start that did not finish (a crash) makes the next
// guarded start run in GPU safe mode, a plain device with every enhancement
// off unless KVQ_ENH names a set.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "kvq_platform/env.hpp"

namespace open_driftmoor::guard {

inline constexpr std::string_view kMarkerName = "startup.guard";
inline constexpr std::string_view kSafeFlagName = "gpu-safe.flag";
inline constexpr std::string_view kOlderFlagName = "enh-safe.flag";
inline constexpr std::string_view kMarkerText = "start in progress\n";
inline constexpr std::string_view kSafeFlagText =
    "the previous start did not finish; this start asks for a plain GPU device\n";

// The GPU layer's back-end variable and the back end a safe start asks for.
inline constexpr std::string_view kGpuBackendVar = "WGPU_BACKEND";
inline constexpr std::string_view kSafeBackend = "vulkan";     // the primary back end here
inline constexpr std::string_view kSafeBackendText = ", Vulkan";
// The Windows build's mapping, where Direct3D 12 is the plain device.
inline constexpr std::string_view kWindowsSafeBackend = "dx12";
inline constexpr std::string_view kWindowsSafeBackendText = ", Direct3D 12";

inline constexpr std::chrono::seconds kSurvivalTime{30};

// Set by guard_begin; every later change is an atomic swap to false.
extern std::atomic<bool> SAFE_MODE;

// Sets a variable in the process environment for later readers.
using SetVar = std::function<void(std::string_view name, std::string_view value)>;
// The live process environment; a failure to set is a panic.
void set_process_var(std::string_view name, std::string_view value);

// KVQ_GUARD decides when it is valid UTF-8 ("0" disables); else a present
// KVQ5_SAVE_DIR disables it; else it is on unless KVQ_NO_FOCUS is present.
bool guard_enabled(const kvq_platform::env::Environment& env =
                       kvq_platform::env::Environment::process());
// KVQ5_SAVE_DIR when present and valid UTF-8, else the user folder.
std::filesystem::path guard_dir(const kvq_platform::env::Environment& env =
                                    kvq_platform::env::Environment::process());

// Decides this start's mode and starts the "start-guard" thread, which ends
// the guard after `survive`. Never fails.
void guard_begin();
void guard_begin(const kvq_platform::env::Environment& env, const SetVar& set_var,
                 std::chrono::nanoseconds survive);

// The orderly end: removes the marker and ends a safe mode still on.
void guard_finish(const kvq_platform::env::Environment& env =
                      kvq_platform::env::Environment::process());

// A set was chosen: the safe mode ends and later starts try the normal path.
void end_gpu_safe_mode(const kvq_platform::env::Environment& env =
                           kvq_platform::env::Environment::process());

}  // namespace open_driftmoor::guard
