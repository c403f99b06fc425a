#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_input/clock.hpp"
#include "kvq_input/ff.hpp"

namespace kvq_input::gamepad {
struct InputState;
}

// The eight-second motor test: a fixed rumble sequence that checks a pad's
// two motors without a race, played once per program start and logged step
// by step. Main thread only.
namespace kvq_input::gamepad::rumble {

enum class FfTestAction : std::uint8_t { Steady = 0, Pulse = 1, Stop = 2 };
enum class FfTestMotor : std::uint8_t { Strong = 0, Weak = 1 };

struct FfTestStep {
  FfTestAction action;
  FfTestMotor motor;  // steady steps only
  float level;        // steady steps only, 0..1
  std::string_view label;
};

inline constexpr std::array<FfTestStep, 9> kFfTestSteps = {{
    {FfTestAction::Steady, FfTestMotor::Strong, 0.3f, "Strong 0.3"},
    {FfTestAction::Steady, FfTestMotor::Strong, 1.0f, "Strong 1.0"},
    {FfTestAction::Steady, FfTestMotor::Weak, 0.3f, "Weak 0.3"},
    {FfTestAction::Steady, FfTestMotor::Weak, 1.0f, "Weak 1.0"},
    {FfTestAction::Stop, FfTestMotor::Strong, 0.0f, "pause"},
    {FfTestAction::Pulse, FfTestMotor::Strong, 0.0f, "Strong pulse 1.0 for 300 ms (1 of 3)"},
    {FfTestAction::Pulse, FfTestMotor::Strong, 0.0f, "Strong pulse 1.0 for 300 ms (2 of 3)"},
    {FfTestAction::Pulse, FfTestMotor::Strong, 0.0f, "Strong pulse 1.0 for 300 ms (3 of 3)"},
    {FfTestAction::Stop, FfTestMotor::Strong, 0.0f, "end of the test"},
}};

// Where each step after the first begins, in seconds from the start.
inline constexpr std::array<float, 8> kFfTestBoundaries = {1.0f, 2.0f, 3.0f, 4.0f,
                                                          4.5f, 5.5f, 6.5f, 7.5f};
inline constexpr auto kFfTestPulse = std::chrono::milliseconds(300);

struct FfTestPick {
  std::size_t index;
  const FfTestStep* step;
};

// The step at this time, noting in the state whether it is new; none once the
// end has been reported.
std::optional<FfTestPick> ff_test_step(ff::FfTestState& state, Instant now);

// One call per redraw, after poll_gamepads, while KVQ_FF_TEST is set.
void run_ff_test(InputState& input);

}  // namespace kvq_input::gamepad::rumble
