/*
 * Reads environment variables into one set of GPU debug switches. read_gpu_debug_switches fetches
 * the variables; some switch on by merely being set, while others go through a text parser here.
 * Text that a parser cannot read gives no value or mode 0, not an error. gpu_debug_switches reads
 * the process environment once and hands out that same set afterwards.
 */
#include "kvq_renderer/gpu/debug.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace kvq_renderer::gpu::debug {

namespace {

using kvq_platform::env::Environment;

// The whole text must be one finite number: "+0.5" gives 0.5, while "+-1", "1.5x" and "inf" give
// none. The plus is cut off here because std::from_chars does not accept one.
std::optional<float> parse_eye_dt(std::string_view text) {
  // A leading "+" is part of a decimal number; white space is not.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Modes 0 to 5 stand as they are, and 6 to 255 fold by parity: 7 gives 3 and 8 gives 4.
std::uint8_t near_debug_mode(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so a long run of digits cannot overflow.
    if (value > 255) return 0;
  }
  if (value <= 5) return static_cast<std::uint8_t>(value);
  return value % 2 == 1 ? 3 : 4;
}

float near_debug_weight(std::uint8_t mode) {
  static constexpr float kWeights[] = {0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f};
  return mode < 6 ? kWeights[mode] : 0.0f;
}

bool near_debug_skips_proxy(std::uint8_t mode) { return mode == 2 || mode == 4; }

GpuDebugSwitches read_gpu_debug_switches(const Environment& env) {
  GpuDebugSwitches s;
  s.profile = env.get_utf8("KVQ_GPU_PROFILE");
  s.gpu_time = env.get_utf8("KVQ_GPU_TIME").has_value();
  s.test_gpu_error = env.get("KVQ_TEST_GPU_ERROR").has_value();
  s.fsr_passthrough = env.get("KVQ_FSR_PASSTHROUGH").has_value();
  s.temporal_debug = env.get_utf8("KVQ_TEMPORAL_DEBUG");
  if (const auto near = env.get_utf8("KVQ_NEAR_DEBUG")) s.near_debug = near_debug_mode(*near);
  if (const auto dt = env.get_utf8("KVQ_EYE_DT")) s.eye_dt = parse_eye_dt(*dt);
  return s;
}

const GpuDebugSwitches& gpu_debug_switches() {
  static const GpuDebugSwitches switches = read_gpu_debug_switches(Environment::process());
  return switches;
}

}  // namespace kvq_renderer::gpu::debug
