#include "kvq_physics/random.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace kvq_physics::random {
namespace {

std::atomic<std::uint32_t> g_state{kStartState};

// 0: not yet fixed; otherwise kTraceOff or kTraceOn.
constexpr std::uint8_t kTraceUnset = 0;
constexpr std::uint8_t kTraceOff = 1;
constexpr std::uint8_t kTraceOn = 2;
std::atomic<std::uint8_t> g_trace{kTraceUnset};

// The default source of the flag: the process environment, read on the first
// draw only.
bool trace_from_environment() {
  const char* value = std::getenv("KVQ_PA_RNGLOG");
  return trace_flag_from(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
}

bool trace_enabled() {
  std::uint8_t t = g_trace.load(std::memory_order_acquire);
  if (t == kTraceUnset) {
    const std::uint8_t computed = trace_from_environment() ? kTraceOn : kTraceOff;
    // A concurrent first draw or an earlier set_random_trace may have won.
    if (g_trace.compare_exchange_strong(t, computed, std::memory_order_acq_rel)) t = computed;
  }
  return t == kTraceOn;
}

}  // namespace

std::string trace_line(const std::source_location& site, std::uint32_t state) {
  return fmt::format("rng {}:{}:{} {}\n", site.file_name(), site.line(), site.column(), state);
}

std::uint16_t next_random(std::source_location site) {
  std::uint32_t s = g_state.load(std::memory_order_relaxed);
  RandomStep step = step_random(s);
  while (!g_state.compare_exchange_weak(s, step.state, std::memory_order_relaxed)) {
    step = step_random(s);
  }
  if (trace_enabled()) {
    const std::string line = trace_line(site, step.state);
    // Diagnostic output never stops the program: a failed write is ignored.
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return step.value;
}

void seed_random(std::uint32_t n) {
  std::uint32_t s = kStartState;
  for (std::uint32_t i = 0; i < n % 500; ++i) s = step_random(s).state;
  g_state.store(s, std::memory_order_relaxed);
}

std::uint32_t random_state() { return g_state.load(std::memory_order_relaxed); }

bool set_random_trace(bool on) {
  std::uint8_t expected = kTraceUnset;
  return g_trace.compare_exchange_strong(expected, on ? kTraceOn : kTraceOff,
                                         std::memory_order_acq_rel);
}

}  // namespace kvq_physics::random
