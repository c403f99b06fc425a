#pragma once

// The race's one shared random generator: a 16-bit state in a process-wide
// atomic word. Draws depend only on the seed and on the order of the calls,
// so a recorded race re-simulates to the same result.
//
// The race draws from one thread at a time (the thread of its tick): a draw
// is a plain load and store of the word, so the generator can be handed from
// one thread to another without a data race, but two threads drawing at the
// same moment may both draw the same state.
//
// With KVQ_PA_RNGLOG present (any value, even empty) every draw writes
// "rng <file>:<line>:<column> <new state>" to the standard error stream,
// naming the place that asked for the number.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace kvq_physics::random {

inline constexpr std::uint32_t kStartState = 987654321;
inline constexpr std::uint32_t kMultiplier = 123456789;

struct RandomStep {
  std::uint32_t state;  // the new state, below 65536
  std::uint16_t value;  // bits 8 to 23 of the product
};

// One step on a caller's own word: no shared state, no trace.
constexpr RandomStep step_random(std::uint32_t state) noexcept {
  const std::uint32_t p = state * kMultiplier;
  return {p & 0xFFFFu, static_cast<std::uint16_t>((p >> 8) & 0xFFFFu)};
}

// Draws one value from the shared state. The default argument names the caller.
std::uint16_t next_random(std::source_location site = std::source_location::current());

// The state set to the start value and advanced n mod 500 times, untraced.
void seed_random(std::uint32_t n);

// The state word, without advancing it.
std::uint32_t random_state();
// Puts a saved state word back (two simulated machines in one test process
// each keep their own).
void set_random_state(std::uint32_t state);

// The trace flag's value for the variable's text (none: the variable is absent).
constexpr bool trace_flag_from(std::optional<std::string_view> value) noexcept {
  return value.has_value();
}

// Fixes the trace flag before the first draw, in place of the process
// environment (which the first draw reads through the platform's
// environment record otherwise): the tests' seam. Returns false, changing
// nothing, when the flag was already fixed.
bool set_random_trace(bool on);

// "rng <file>:<line>:<column> <state>\n".
std::string trace_line(const std::source_location& site, std::uint32_t state);

}  // namespace kvq_physics::random
