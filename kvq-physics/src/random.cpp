#include "kvq_physics/random.hpp"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "kvq_platform/env.hpp"

namespace kvq_physics::random {
namespace {

// Atomic so that a draw on another thread (the generator handed over) reads
// the latest state without a data race; plain loads and stores, because the
// race draws from one thread at a time.
std::atomic<std::uint32_t> g_state{kStartState};

// 0: not yet fixed; otherwise kTraceOff or kTraceOn.
constexpr std::uint8_t kTraceUnset = 0;
constexpr std::uint8_t kTraceOff = 1;
constexpr std::uint8_t kTraceOn = 2;
// The flag is the only value it carries, so relaxed order is enough.
std::atomic<std::uint8_t> g_trace{kTraceUnset};

// The default source of the flag: the process environment, read on the first
// draw only.
bool trace_from_environment() {
  const std::optional<std::string> value = kvq_platform::env::Environment::process().get("KVQ_PA_RNGLOG");
  return trace_flag_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

[[gnu::noinline]] bool fix_trace_from_environment() {
  std::uint8_t t = kTraceUnset;
  const std::uint8_t computed = trace_from_environment() ? kTraceOn : kTraceOff;
  // A concurrent first draw or an earlier set_random_trace may have won.
  if (g_trace.compare_exchange_strong(t, computed, std::memory_order_relaxed)) t = computed;
  return t == kTraceOn;
}

[[gnu::noinline]] void write_trace(const std::source_location& site, std::uint32_t state) {
  const std::string line = trace_line(site, state);
  // Diagnostic output never stops the program: a failed write is ignored.
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string trace_line(const std::source_location& site, std::uint32_t state) {
  return fmt::format("rng {}:{}:{} {}\n", site.file_name(), site.line(), site.column(), state);
}

std::uint16_t next_random(std::source_location site) {
  const RandomStep step = step_random(g_state.load(std::memory_order_relaxed));
  g_state.store(step.state, std::memory_order_relaxed);
  const std::uint8_t t = g_trace.load(std::memory_order_relaxed);
  if (t == kTraceOn || (t == kTraceUnset && fix_trace_from_environment())) write_trace(site, step.state);
  return step.value;
}

void seed_random(std::uint32_t n) {
  std::uint32_t s = kStartState;
  for (std::uint32_t i = 0; i < n % 500; ++i) s = step_random(s).state;
  g_state.store(s, std::memory_order_relaxed);
}

std::uint32_t random_state() { return g_state.load(std::memory_order_relaxed); }

void set_random_state(std::uint32_t state) { g_state.store(state, std::memory_order_relaxed); }

bool set_random_trace(bool on) {
  std::uint8_t expected = kTraceUnset;
  return g_trace.compare_exchange_strong(expected, on ? kTraceOn : kTraceOff, std::memory_order_relaxed);
}

}  // namespace kvq_physics::random
