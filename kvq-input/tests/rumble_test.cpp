/*
 * Drives the motor test one simulated redraw at a time against a fake pad back end, then compares
 * the log lines and the recorded rumble calls. The rig owns the clock: a frame sets the time,
 * polls the pads and runs the test, while the pad layer reads the same time through a callback.
 * The cases cover a full run, skipped steps, back ends that cannot rumble, the exact motor calls
 * and the silence after the end. The last case calls the step picker directly on a state of its
 * own.
 */
#include "kvq_input/gamepad/rumble.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"

namespace ff_test_cases {

namespace pads = kvq_platform::pads;
namespace rumble = kvq_input::gamepad::rumble;
using kvq_input::Instant;
using kvq_input::gamepad::InputState;
using kvq_testkit::FakePad;
using kvq_testkit::FakePadBackend;
using std::chrono::milliseconds;

constexpr const char* kDash = "\xE2\x80\x94";

// The step lines are INFO: on whatever KVQ_LOG says.
struct InfoLog {
  // The filter is global, so it must be set before the first frame logs; the destructor goes back
  // to the environment's filter, not to whichever one was active before.
  InfoLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
  ~InfoLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

struct FfTestRig {
  FakePadBackend fake;
  Instant now = Instant{} + std::chrono::hours(1);
  Instant start = now;
  kvq_input::bindings::ActionInput actions;
  std::optional<InputState> input;

  explicit FfTestRig(bool rumble, bool joystick_support = true) {
    FakePad p;
    p.id = 1;
    p.name = "Pad 1";
    p.rumble = rumble;
    fake.pads = {p};
    fake.init_ok = joystick_support;
    // The fake must be fully set up before this call opens it. The clock callback captures this,
    // so a rig must stay at its address and cannot be copied or moved while input lives.
    input.emplace(kvq_input::gamepad::open_gamepads(fake, [this] { return now; }));
    fake.calls.clear();
  }
  // One redraw at the time.
  void frame(int ms) {
    // The argument counts from start, not from the previous frame. The clock moves first because
    // both calls below work at the new time.
    now = start + milliseconds(ms);
    kvq_input::gamepad::poll_gamepads(*input, actions);
    rumble::run_ff_test(*input);
  }
  // Returns the rumble calls since the last take and clears the whole record, other calls
  // included, so each expectation covers only the frames in between.
  std::vector<std::string> take_rumble() {
    std::vector<std::string> out;
    for (auto& c : fake.calls) {
      if (c.rfind("rumble_", 0) == 0) out.push_back(c);
    }
    fake.calls.clear();
    return out;
  }
};

std::string step_line(int index, std::string_view label, std::string_view backend) {
  return fmt::format("KVQ_FF_TEST step {}: {} {} backend: {}", index, label, kDash, backend);
}

TEST(RunFfTest, NineLinesEachOnceAndTheMotorsEndOff) {
  InfoLog info;
  kvq_testkit::LogCapture log;
  FfTestRig r(true);
  // The run goes past 7500 ms, where the last step begins, so a repeated end line would be counted
  // too.
  for (int ms = 0; ms <= 9000; ms += 16) r.frame(ms);
  const std::string backend = "SDL rumble (strong / weak motor), device \"Pad 1\"";
  for (std::size_t i = 0; i < rumble::kFfTestSteps.size(); ++i) {
    EXPECT_EQ(log.count({"INFO", "kvq_input::gamepad::rumble",
                         step_line(static_cast<int>(i), rumble::kFfTestSteps[i].label, backend)}),
              1u)
        << i;
  }
  EXPECT_EQ(log.count("KVQ_FF_TEST step"), 9u);
  const auto sent = r.take_rumble();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "rumble_gamepad 1 0 0 0");
  // Four steady levels with their hand-overs, three pulses with their ends,
  // two stops: far fewer sends than redraws.
  EXPECT_LT(sent.size(), 20u);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "rumble_gamepad 1 65535 65535 300"), 3);
}

TEST(RunFfTest, ASlowFrameSkipsAStep) {
  InfoLog info;
  kvq_testkit::LogCapture log;
  FfTestRig r(true);
  r.frame(0);
  r.frame(900);
  // Step 1 covers 1000 to 1999 ms. Frames at 900 and 2100 miss it, and it is dropped rather than
  // logged late.
  r.frame(2100);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 0: Strong 0.3"), 1u);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 1:"), 0u);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 2: Weak 0.3"), 1u);
  EXPECT_EQ(log.count("KVQ_FF_TEST step"), 2u);
}

TEST(RunFfTest, BackEndsWithoutARumblingPadOrJoystickSupport) {
  const struct {
    bool rumble;
    bool joystick_support;
    const char* backend;
  } cases[] = {
      {false, true, "SDL rumble (strong / weak motor), no device that supports it"},
      {true, false, "no joystick support"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    InfoLog info;
  kvq_testkit::LogCapture log;
    FfTestRig r(c.rumble, c.joystick_support);
    // The steps advance and log as usual even when there is nothing to drive.
    for (int ms = 0; ms <= 9000; ms += 100) r.frame(ms);
    EXPECT_EQ(log.count(step_line(0, "Strong 0.3", c.backend)), 1u);
    EXPECT_EQ(log.count(step_line(8, "end of the test", c.backend)), 1u);
    EXPECT_EQ(log.count("KVQ_FF_TEST step"), 9u);
    EXPECT_TRUE(r.take_rumble().empty());  // the motors stay off
  }
}

TEST(RunFfTest, TheStrongMotorHandsOverToTheWeakOne) {
  FfTestRig r(true);
  r.frame(0);
  // The level sent for 0.3 is 20479, which is 0.3125 * 65535 cut to an integer; a plain 0.3 would
  // give 19660.
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 20479 0 60000"}));
  r.frame(1000);
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 65535 0 60000"}));
  // An unchanged level is not sent again on the next frame.
  r.frame(1016);
  EXPECT_TRUE(r.take_rumble().empty());
  r.frame(2000);
  // The weak motor starts before the strong one stops, so the hand-over takes two calls and leaves
  // no gap.
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 65535 20479 60000",
                                                       "rumble_gamepad 1 0 20479 60000"}));
  r.frame(4000);  // the pause stops both
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 0 0 0"}));
  r.frame(4016);
  EXPECT_TRUE(r.take_rumble().empty());
  // The 300 ms pulse begun here is due to end at 4800, so the frame at 4816 is the first one past
  // it.
  r.frame(4500);
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 65535 65535 300"}));
  r.frame(4816);  // the pulse's end, seen by the poll
  EXPECT_EQ(r.take_rumble(), (std::vector<std::string>{"rumble_gamepad 1 0 0 0"}));
}

TEST(RunFfTest, NothingAfterTheEnd) {
  InfoLog info;
  kvq_testkit::LogCapture log;
  FfTestRig r(true);
  r.frame(0);
  r.frame(7500);
  EXPECT_EQ(log.count("KVQ_FF_TEST step 8: end of the test"), 1u);
  r.take_rumble();
  const auto test = r.input->ff_test;
  for (int ms : {7600, 8000, 60000, 3600000}) {
    r.input->rumble.steady_strong = 0.0f;
    r.frame(ms);
  }
  EXPECT_TRUE(r.take_rumble().empty());
  EXPECT_EQ(log.count("KVQ_FF_TEST step"), 2u);
  EXPECT_EQ(r.input->ff_test.last_step, test.last_step);
  EXPECT_EQ(r.input->ff_test.start, test.start);
}

// The cases share one state and depend on their order: changed compares with the step picked
// before. The first case reports a change although its index is 0, and a time before the start
// counts as step 0. The end step is given once, at 7500 ms; later calls return nothing.
TEST(FfTestStep, ElapsedTimeGivesTheStep) {
  kvq_input::ff::FfTestState s;
  s.start = Instant{} + std::chrono::hours(1);
  s.state = kvq_input::ff::FfTestPhase::Started;
  const struct {
    int ms;  // from the start; negative: a clock that reads earlier
    std::size_t index;
    bool changed;
  } cases[] = {{-500, 0, true}, {0, 0, false},   {999, 0, false},  {1000, 1, true},
               {4499, 4, true}, {4500, 5, true}, {7499, 7, true},  {7500, 8, true}};
  for (const auto& c : cases) {
    const auto pick = rumble::ff_test_step(s, s.start + milliseconds(c.ms));
    ASSERT_TRUE(pick) << c.ms;
    EXPECT_EQ(pick->index, c.index) << c.ms;
    EXPECT_EQ(pick->step, &rumble::kFfTestSteps[c.index]);
    EXPECT_EQ(s.changed, c.changed) << c.ms;
  }
  EXPECT_FALSE(rumble::ff_test_step(s, s.start + milliseconds(7500)));
  EXPECT_FALSE(rumble::ff_test_step(s, s.start + milliseconds(90000)));
}

}  // namespace ff_test_cases
