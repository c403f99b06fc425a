/*
 * Runs a timed self-test of the rumble motors, one slice per call of run_ff_test. The first call
 * stores its start time in input.ff_test; later calls turn the time since then into a step and act
 * on it. Each action writes levels into input.rumble and sends them through ff::update_rumble, so
 * the test needs repeated calls to advance.
 */
#include "kvq_input/gamepad/rumble.hpp"

#include <algorithm>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_input/gamepad.hpp"

namespace kvq_input::gamepad::rumble {
namespace {

KVQ_LOG_TARGET("kvq_input::gamepad::rumble");

constexpr std::size_t kLastStep = kFfTestSteps.size() - 1;

void stop_all(InputState& input, Instant now) {
  // Without a pad layer there is nothing to send to, so the rumble state is left as it was.
  if (!input.pad_layer) return;
  input.rumble.steady_strong = input.rumble.steady_weak = 0.0f;
  // A pulse still running would otherwise outlast the zeroed steady levels.
  input.rumble.pulse_end.reset();
  ff::update_rumble(input.rumble, *input.pad_layer, now, true);
}

void pulse(InputState& input, Instant now) {
  if (!input.pad_layer) return;
  input.rumble.pulse_end = now + kFfTestPulse;
  input.rumble.pulse_level = 1.0f;
  input.rumble.last_call.reset();
  ff::update_rumble(input.rumble, *input.pad_layer, now, true);
}

// Every call of a steady step writes its motor and zeroes the other, each
// followed by a send, so that the step before fades out after one send.
void steady(InputState& input, const FfTestStep& step, Instant now) {
  if (!input.pad_layer) return;
  const float level = std::clamp(step.level, 0.0f, 1.0f);
  const bool strong = step.motor == FfTestMotor::Strong;
  (strong ? input.rumble.steady_strong : input.rumble.steady_weak) = level;
  ff::update_rumble(input.rumble, *input.pad_layer, now, false);
  (strong ? input.rumble.steady_weak : input.rumble.steady_strong) = 0.0f;
  ff::update_rumble(input.rumble, *input.pad_layer, now, false);
}

}  // namespace

// Picks the first step whose boundary lies above the elapsed seconds, so a time equal to a
// boundary already belongs to the next step. Past the last boundary the last step is returned
// once, then nullopt. A clock behind the start counts as 0 s.
std::optional<FfTestPick> ff_test_step(ff::FfTestState& state, Instant now) {
  using Seconds = std::chrono::duration<double>;
  const float t =
      now < state.start ? 0.0f : static_cast<float>(Seconds(now - state.start).count());
  std::size_t index = kLastStep;
  // The search relies on boundaries in ascending order, and i also indexes kFfTestSteps.
  for (std::size_t i = 0; i < kFfTestBoundaries.size(); ++i) {
    if (kFfTestBoundaries[i] > t) {
      index = i;
      break;
    }
  }
  const bool had_step = state.state == ff::FfTestPhase::StartedWithStep;
  if (index == kLastStep && had_step && state.last_step == kLastStep) return std::nullopt;
  // Compared before last_step is overwritten below.
  state.changed = !had_step || state.last_step != index;
  state.state = ff::FfTestPhase::StartedWithStep;
  state.last_step = index;
  return FfTestPick{index, &kFfTestSteps[index]};
}

void run_ff_test(InputState& input) {
  const Instant now = input.clock();
  ff::FfTestState& test = input.ff_test;
  if (test.state == ff::FfTestPhase::NotStarted) {
    test.start = now;
    test.state = ff::FfTestPhase::Started;
  }
  const auto pick = ff_test_step(test, now);
  if (!pick) return;
  const FfTestStep& step = *pick->step;
  if (test.changed) {
    const std::string backend =
        input.pad_layer ? ff::rumble_backend_text(input) : std::string("no joystick support");
    // The dash is U+2014.
    KVQ_INFO(fmt::format("KVQ_FF_TEST step {}: {} \xE2\x80\x94 backend: {}", pick->index,
                         step.label, backend));
  }
  switch (step.action) {
    case FfTestAction::Pulse:
      // Sent only on entry, since a repeated call would push pulse_end forward each time.
      if (test.changed) pulse(input, now);
      break;
    case FfTestAction::Stop:
      stop_all(input, now);  // sends nothing once the motors are off
      break;
    case FfTestAction::Steady:
      steady(input, step, now);
      break;
  }
}

}  // namespace kvq_input::gamepad::rumble
