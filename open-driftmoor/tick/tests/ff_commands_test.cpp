/*
 * Checks how force feedback commands reach a device. On a rumble pad they become steady motor
 * levels and timed pulses, and on a wheel they become haptic effects requested from the backend.
 * The tests send commands or a contact to an input state built around one fake pad, then read its
 * rumble fields, the calls recorded by the backend or the captured log lines. The clock is a value
 * in the rig that stands still, so pulse lengths can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"
#include "open_driftmoor/app/force_feedback.hpp"

namespace ff_commands_test {
namespace {

namespace ff = open_driftmoor::app::force_feedback;
namespace pff = kvq_physics::ff;
namespace pads = kvq_platform::pads;
using kvq_testkit::FakePad;
using kvq_testkit::FakePadBackend;

// Lets debug lines through while it lives, since the tests count them. The destructor sets the
// filter from the environment, not the one that was active before, so nested use would not restore
// an outer filter.
struct FfDebugLog {
  FfDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~FfDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

// One pad (a rumble pad or a wheel with every haptic feature), active.
struct FfCommandRig {
  // Declared before the input state, which is opened on it. Members are destroyed in reverse
  // order, so the backend outlives its user.
  FakePadBackend fake;
  kvq_input::Instant now = kvq_input::Instant{} + std::chrono::hours(1);
  std::optional<kvq_input::gamepad::InputState> input;

  explicit FfCommandRig(bool wheel) {
    FakePad p;
    p.id = 1;
    p.name = wheel ? "Wheel" : "Pad";
    p.rumble = !wheel;
    if (wheel) {
      p.type = pads::kJoystickTypeWheel;
      p.is_gamepad = false;
      p.haptic = true;
      p.haptic_features = 0xFFFFu;
    }
    fake.pads = {p};
    // The clock function captures this rig's address and reads now at every call. A rig must
    // therefore stay where it was built.
    input.emplace(kvq_input::gamepad::open_gamepads(fake, [this] { return now; }));
    // Must equal the pad's id above, or the commands have no pad to act on.
    input->active_pad = 1;
    input->wheel_ff_active = wheel;
    // Drops whatever opening the pad recorded, so the tests see only the calls made by their own
    // commands.
    fake.calls.clear();
  }
  void run(const std::vector<pff::FfCommand>& commands, std::int32_t total) {
    ff::run_ff_commands(*input, commands, total);
  }
};

pff::FfCommand periodic(std::uint8_t slot, std::int32_t w1, std::int32_t w4) {
  return {pff::kPeriodic, slot, {w1, 10, 100000, w4, 0, 0, 0, 0}};
}
// The second word is the length in microseconds: 250000 gives a pulse of 250 ms.
pff::FfCommand jolt(std::int32_t w2) { return {pff::kJolt, 0, {10000, w2, 90, 0, 0, 0, 0, 50}}; }

TEST(RunFfCommands, RumbleLevelsJoltsAndStops) {
  {  // periodic slot 1: full at the default total, half at 25
    FfCommandRig r(false);
    r.run({periodic(1, 10000, 50)}, 50);
    EXPECT_FLOAT_EQ(r.input->rumble.steady_strong, 1.0f);
    // Sending the command again replaces the level instead of adding to it. Half the total, 25
    // instead of 50, halves the level to 0.5.
    r.run({periodic(1, 10000, 50)}, 25);
    EXPECT_FLOAT_EQ(r.input->rumble.steady_strong, 0.5f);
    // Slot 1 drives the strong motor and slot 2 the weak one, and setting one leaves the other as
    // it was.
    r.run({periodic(2, 10000, 100)}, 100);
    EXPECT_FLOAT_EQ(r.input->rumble.steady_weak, 1.0f);
    r.run({{pff::kStop, 3, {}}}, 50);  // no such motor
    EXPECT_FLOAT_EQ(r.input->rumble.steady_strong, 0.5f);
    EXPECT_FLOAT_EQ(r.input->rumble.steady_weak, 1.0f);
    r.run({{pff::kStop, 1, {}}, {pff::kStop, 2, {}}}, 50);
    EXPECT_EQ(r.input->rumble.steady_strong, 0.0f);
    EXPECT_EQ(r.input->rumble.steady_weak, 0.0f);
  }
  {  // jolts: at least 100 ms
    const struct {
      std::int32_t w2;
      // 50000 is only 50 ms and is raised to 100. A negative length ends at the same minimum,
      // while 250 ms is above it and stays.
      int ms;
    } cases[] = {{50000, 100}, {250000, 250}, {-5, 100}};
    for (const auto& c : cases) {
      // A new rig for each case, so a pulse left by an earlier one cannot satisfy the check.
      FfCommandRig r(false);
      r.run({jolt(c.w2)}, 50);
      ASSERT_TRUE(r.input->rumble.pulse_end.has_value()) << c.w2;
      EXPECT_EQ(*r.input->rumble.pulse_end - r.now, std::chrono::milliseconds(c.ms)) << c.w2;
      EXPECT_FLOAT_EQ(r.input->rumble.pulse_level, 1.0f);
    }
    FfCommandRig r(false);
    r.run({jolt(50000)}, 0);  // a strength of 0 starts nothing
    EXPECT_FALSE(r.input->rumble.pulse_end.has_value());
  }
  {  // no active pad: nothing
    FfCommandRig r(false);
    r.input->active_pad.reset();
    r.run({periodic(1, 10000, 50), jolt(50000)}, 50);
    EXPECT_EQ(r.input->rumble.steady_strong, 0.0f);
    EXPECT_FALSE(r.input->rumble.pulse_end.has_value());
  }
}

TEST(RunFfCommands, SpringSkippedOnRumblePassedToAWheel) {
  const FfDebugLog debug;
  const pff::FfCommand spring{pff::kSpring, 3, {50, 0, 100, -200, 200, 0, 0, 0}};
  {
    FfCommandRig r(false);
    const kvq_testkit::LogCapture log;
    r.run({spring}, 50);
    // The spring is passed over without a log line or a backend call. The periodic command sent
    // next does log one, which shows that the zero here is not caused by the log filter.
    EXPECT_EQ(log.count("force feedback command"), 0u);
    EXPECT_TRUE(r.fake.calls.empty());
    r.run({periodic(1, 5000, 50)}, 50);
    EXPECT_EQ(log.count("force feedback command"), 1u);
  }
  {
    FfCommandRig r(true);
    r.run({spring}, 50);
    // The calls are recorded as text, so the effect's creation is found by a part of the string.
    // One spring must create exactly one effect.
    const auto created = std::count_if(r.fake.calls.begin(), r.fake.calls.end(),
                                       [](const std::string& c) { return c.find("create_haptic_effect") != std::string::npos; });
    EXPECT_EQ(created, 1) << ::testing::PrintToString(r.fake.calls);
  }
  // The wheel's requests carry the words through unchanged.
  EXPECT_EQ(ff::haptic_request(spring), (kvq_input::ff::FfEffect{kvq_input::ff::FfSpring{50, 0, 100, -200, 200}}));
  // The request takes the slot and the first, third and fourth words. The second word, 10, has no
  // place in it.
  EXPECT_EQ(ff::haptic_request(periodic(2, 7000, 80)),
            (kvq_input::ff::FfEffect{kvq_input::ff::FfPeriodic{2, 7000, 100000, 80}}));
  EXPECT_EQ(ff::haptic_request({pff::kStop, 3, {}}), (kvq_input::ff::FfEffect{kvq_input::ff::FfStop{3}}));
  // An unknown command kind gives no request at all instead of a default effect.
  EXPECT_FALSE(ff::haptic_request({9, 0, {}}).has_value());
}

TEST(FfContactCommands, OffOrWithoutADeviceNothingElseAJolt) {
  const FfDebugLog debug;
  pff::FfState state;
  state.device = true;
  const ff::FfTick tick{100, {50, 50, 50, 50, 50}, false, false};
  pff::FfContact contact{0x40000, 1.0f, 0.0f, -1.0f, 20.0f};
  pff::FfCarState car;
  car.speed = 10.0f;
  {
    FfCommandRig r(false);
    const kvq_testkit::LogCapture log;
    // The three calls use the same contact, car and tick, and differ only in the switch and the
    // direction mode. The silence of the first two therefore cannot come from a contact too weak
    // to be felt.
    ff::ff_contact_commands({state, false}, *r.input, tick, car, contact);
    EXPECT_EQ(log.count("the player's contact"), 0u);
    state.direction_mode = 2;
    ff::ff_contact_commands({state, true}, *r.input, tick, car, contact);
    EXPECT_EQ(log.count("the player's contact"), 0u);
    EXPECT_FALSE(r.input->rumble.pulse_end.has_value());
    state.direction_mode = 0;
    ff::ff_contact_commands({state, true}, *r.input, tick, car, contact);
    // 262144 is the contact's kind 0x40000 written in decimal.
    EXPECT_EQ(log.count({"the player's contact (0x412230)", "kind=262144"}), 1u);
    EXPECT_TRUE(r.input->rumble.pulse_end.has_value());
  }
}

}  // namespace
}  // namespace ff_commands_test
