/*
 * Checks rumble and haptic effects against a fake pad backend that records each call as text.
 * FfRig opens the fake pads on a clock set by hand, and the tests then compare the recorded calls,
 * or the log lines, with what they expect. The rumble tests look at when something is sent, the
 * haptic tests at how effects are converted, reused and switched off after a failure. Process-wide
 * log settings are changed by DebugLog for the length of a scope.
 */
#include "kvq_input/ff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"

namespace ff_cases {

namespace pads = kvq_platform::pads;
namespace ff = kvq_input::ff;
using kvq_input::Instant;
using kvq_input::gamepad::InputState;
using kvq_testkit::FakePad;
using kvq_testkit::FakePadBackend;
using std::chrono::milliseconds;

// The 32-bit limits are fed to the conversions below, where a plain multiplication in 32 bits
// would overflow.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The id also goes into the name, so a test can tell from a text which device was chosen.
FakePad ff_pad(pads::JoystickId id, bool rumble) {
  FakePad p;
  p.id = id;
  p.name = "Pad " + std::to_string(id);
  p.rumble = rumble;
  return p;
}

// Not a gamepad, so it is reached through the joystick. The features decide which effects the
// haptic code may use.
FakePad ff_wheel(pads::JoystickId id, std::uint32_t features) {
  FakePad p;
  p.id = id;
  p.type = pads::kJoystickTypeWheel;
  p.is_gamepad = false;
  p.haptic = true;
  p.haptic_features = features;
  p.name = "Wheel " + std::to_string(id);
  return p;
}

// Debug lines on while it lives.
struct DebugLog {
  DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  // Goes back to the filter from the environment, not to the one set before, so two of these must
  // not be nested.
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

// Holds all that a test needs to run the pad code without hardware or real time. The clock handed
// to the input captures this object, so a rig must stay where it was built and must not be copied
// or moved.
struct FfRig {
  FakePadBackend fake;
  Instant start{};
  Instant now{};
  kvq_input::bindings::ActionInput actions;
  // Optional because it can only be built after the fake has its pads. Declared after the fake, it
  // is also destroyed before it.
  std::optional<InputState> input;

  explicit FfRig(std::vector<FakePad> list) {
    fake.pads = std::move(list);
    input.emplace(kvq_input::gamepad::open_gamepads(fake, [this] { return now; }));
    // Drops the calls made while opening, so that tests see only their own.
    fake.calls.clear();
  }
  // Times count from the start, not from the previous step.
  void at(int ms) { now = start + milliseconds(ms); }
  // The index is the position in the pad layer's list, which is not the pad's id, and it is not
  // checked.
  ff::HapticDevice& haptic(std::size_t i) { return input->pad_layer->devices[i].haptic; }
  // The rumble calls since the last take.
  std::vector<std::string> take_rumble() {
    std::vector<std::string> out;
    for (auto& c : fake.calls) {
      // Finds the text at position 0, which is a test for the prefix. Other calls are left out and
      // lost, as the record is cleared below.
      if (c.rfind("rumble_", 0) == 0) out.push_back(c);
    }
    fake.calls.clear();
    return out;
  }
  // Hands over the whole record and leaves an empty one, so that each check starts afresh.
  std::vector<std::string> take_calls() { return std::exchange(fake.calls, {}); }
};

TEST(RumbleMotorValue, ThirtyTwoSteps) {
  const struct {
    float level;
    std::uint16_t value;
  } cases[] = {
      {0.0f, 0},
      {0.001f, 2047},
      {0.3f, 20479},
      {0.5f, 32767},
      {1.0f, 65535},
      {1.5f, 65535},
      {-1.0f, 0},
      {3.0f / 64.0f, 4095},  // 1.5 steps: a half rounds up
      {std::nanf(""), 0},
      {std::numeric_limits<float>::infinity(), 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(ff::rumble_motor_value(c.level), c.value) << c.level;
}

// The ways into the rumble code: an ordinary update, an urgent one, the regular poll of the pads,
// and a pulse request.
enum class Op { Update, Urgent, Poll, Pulse };

// One moment in a case: the time, the steady levels in force, the call to make and the exact
// backend calls it must cause. An empty list demands silence.
struct RumbleStep {
  int at_ms;
  float strong;
  float weak;
  Op op;
  std::vector<std::string> sent;
  // Read only by a Pulse step.
  float pulse_level = 1.0f;
  std::uint32_t pulse_ms = 300;
};

// Steps run in order on one rig, so each one depends on the times and levels sent before it.
struct RumbleCase {
  const char* name;
  std::vector<FakePad> pads;
  std::vector<RumbleStep> steps;
  std::size_t refusals = 0;  // "rumble call refused" lines
};

// Each send lasts 60 s and is renewed after 30 s, so a steady rumble does not run out. A changed
// level waits 100 ms after the last send, but a motor that starts, a full stop and an urgent call
// go at once. After a refusal, ordinary calls wait 2 s before the next try.
TEST(UpdateRumble, SendsOnlyChangesStepsRefreshesAndPulseEnds) {
  FakePad refuser = ff_pad(1, true);
  refuser.rumble_refuses = true;
  // Without haptics and without a gamepad mapping it can rumble through the joystick call only,
  // which the last case expects.
  FakePad raw = ff_wheel(2, 0);
  raw.haptic = false;
  raw.rumble = true;
  // In the second case the send at 100 ms is followed by another at 110 ms: the weak motor rises
  // from 0, so the wait does not apply. In the pulse case the backend gets 300 ms over silence but
  // 60000 ms over a steady level, since the device must not fall silent before the return to that
  // level.
  const RumbleCase cases[] = {
      {"steady strong 0.5 is refreshed after 30 s",
       {ff_pad(1, true)},
       {{0, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}},
        {16, 0.5f, 0, Op::Poll, {}},
        {29999, 0.5f, 0, Op::Update, {}},
        {30000, 0.5f, 0, Op::Poll, {"rumble_gamepad 1 32767 0 60000"}},
        {59999, 0.5f, 0, Op::Update, {}},
        {60000, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}}}},
      {"a small change waits 100 ms, a motor starting goes at once",
       {ff_pad(1, true)},
       {{0, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}},
        {50, 0.6f, 0, Op::Update, {}},
        {99, 0.6f, 0, Op::Poll, {}},
        {100, 0.6f, 0, Op::Update, {"rumble_gamepad 1 38911 0 60000"}},
        {110, 0.6f, 0.6f, Op::Update, {"rumble_gamepad 1 38911 38911 60000"}},
        {120, 0.5f, 0.6f, Op::Urgent, {"rumble_gamepad 1 32767 38911 60000"}},
        {130, 0, 0, Op::Update, {"rumble_gamepad 1 0 0 0"}},
        {140, 0, 0, Op::Update, {}},
        {150, 0.6f, 0, Op::Update, {"rumble_gamepad 1 38911 0 60000"}}}},
      {"a pulse runs its time, then its end sends the stop",
       {ff_pad(1, true)},
       {{0, 0, 0, Op::Pulse, {"rumble_gamepad 1 65535 65535 300"}},
        {100, 0, 0, Op::Poll, {}},
        {299, 0, 0, Op::Update, {}},
        {300, 0, 0, Op::Poll, {"rumble_gamepad 1 0 0 0"}},
        {400, 0, 0, Op::Poll, {}},
        // Over a steady level: the full duration, then back to the level.
        {1000, 0.5f, 0, Op::Pulse, {"rumble_gamepad 1 65535 65535 60000"}},
        {1300, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}},
        // Half a level runs at least one step; a 0 ms pulse lasts 1 ms.
        {2000, 0, 0, Op::Pulse, {"rumble_gamepad 1 32767 32767 1"}, 0.5f, 0},
        {2001, 0, 0, Op::Update, {"rumble_gamepad 1 0 0 0"}}}},
      {"no device rumbles: one try per 2 s, a pulse at once",
       {ff_pad(1, false), ff_wheel(2, pads::kHapticConstant)},
       {{0, 0.5f, 0, Op::Update, {}},
        {1000, 0.5f, 0, Op::Poll, {}},
        {1999, 0.5f, 0, Op::Update, {}},
        {2000, 0.5f, 0, Op::Update, {}},
        {2100, 0.5f, 0, Op::Pulse, {}},
        {2200, 0.5f, 0, Op::Poll, {}}},
       3},
      {"a refusing device is asked again after 2 s",
       {refuser},
       {{0, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}},
        {1999, 0.5f, 0, Op::Poll, {}},
        {2000, 0.5f, 0, Op::Update, {"rumble_gamepad 1 32767 0 60000"}},
        {2100, 0.5f, 0, Op::Urgent, {"rumble_gamepad 1 32767 0 60000"}}},
       3},
      {"the first device that rumbles gets it, through the joystick when unmapped",
       {ff_pad(1, false), raw, ff_pad(3, true)},
       {{0, 0, 1.0f, Op::Update, {"rumble_joystick 2 0 65535 60000"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Debug lines must be on before the steps run, as the refusals counted at the end are logged
    // at that level.
    DebugLog debug;
    kvq_testkit::LogCapture log;
    // A new rig for each case, so no send time or running pulse carries over.
    FfRig r(c.pads);
    for (const auto& s : c.steps) {
      SCOPED_TRACE(s.at_ms);
      // The time is set before the call because the poll and the pulse read the clock themselves.
      r.at(s.at_ms);
      // Levels are written on every step, also before a pulse, which returns to them when it ends.
      r.input->rumble.steady_strong = s.strong;
      r.input->rumble.steady_weak = s.weak;
      auto& layer = *r.input->pad_layer;
      switch (s.op) {
        case Op::Update: ff::update_rumble(r.input->rumble, layer, r.now, false); break;
        case Op::Urgent: ff::update_rumble(r.input->rumble, layer, r.now, true); break;
        case Op::Poll: kvq_input::gamepad::poll_gamepads(*r.input, r.actions); break;
        case Op::Pulse: ff::rumble_pulse(*r.input, s.pulse_level, s.pulse_ms); break;
      }
      // Taking the calls empties the record, so a late or doubled send shows up at its own step.
      EXPECT_EQ(r.take_rumble(), s.sent);
    }
    // Cases that leave the number at 0 also prove that nothing was refused.
    EXPECT_EQ(log.count({"DEBUG", "kvq_input::ff", "rumble call refused"}), c.refusals);
  }
}

// The weak motor is reported as high and the strong one as low. No device here can rumble, so one
// call gives both a line for the attempt and one for the refusal.
TEST(UpdateRumble, LogsEachCall) {
  DebugLog debug;
  kvq_testkit::LogCapture log;
  FfRig r({ff_pad(1, false)});
  r.input->rumble.steady_weak = 1.0f;
  ff::update_rumble(r.input->rumble, *r.input->pad_layer, r.now, false);
  EXPECT_EQ(log.count({"DEBUG", "rumble call", "low=0", "high=65535", "ms=60000", "urgent=false",
                       "pulse_ended=false"}),
            1u);
  EXPECT_EQ(log.count({"DEBUG", "rumble call refused", "low=0", "high=65535"}), 1u);
}

// A level of 0, below 0 or NaN must neither send nor leave an end time behind, which a later poll
// would act on.
TEST(RumblePulse, NothingWithoutThePadLayerOrALevel) {
  FfRig r({ff_pad(1, true)});
  ff::rumble_pulse(*r.input, 0.0f, 300);
  ff::rumble_pulse(*r.input, -2.0f, 300);
  ff::rumble_pulse(*r.input, std::nanf(""), 300);
  EXPECT_TRUE(r.take_rumble().empty());
  EXPECT_FALSE(r.input->rumble.pulse_end);

  // Without a pad layer the texts match those for a layer that has no fitting device, and the
  // wheel flag is unset.
  InputState none;  // no joystick support
  ff::rumble_pulse(none, 1.0f, 300);
  EXPECT_FALSE(none.rumble.pulse_end);
  EXPECT_EQ(ff::rumble_backend_text(none),
            "SDL rumble (strong / weak motor), no device that supports it");
  EXPECT_EQ(ff::haptic_backend_text(none), "SDL haptic effects, no device");
  EXPECT_EQ(ff::haptic_wheel_flag(none), std::nullopt);
}

// Expected records.
pads::HapticDirection polar(std::int32_t dir0) {
  // Sets the first component, in hundredths of a degree, and leaves the others at their defaults,
  // so 9000 means 90 degrees.
  pads::HapticDirection d;
  d.dir[0] = dir0;
  return d;
}

// Periodic effects are expected to run without end, as their stop is a separate command.
pads::HapticEffect periodic_rec(std::uint32_t type, std::int32_t dir0, std::uint16_t period,
                                std::int16_t magnitude) {
  pads::HapticPeriodic p;
  p.type = type;
  p.direction = polar(dir0);
  p.length = pads::kHapticInfinity;
  p.period = period;
  p.magnitude = magnitude;
  return p;
}

// Takes the level and the envelope in SDL's units, after gain and rounding have been applied.
pads::HapticEffect constant_rec(std::int32_t dir0, std::uint32_t length, std::int16_t level,
                                std::uint16_t attack_length, std::uint16_t attack_level,
                                std::uint16_t fade_length, std::uint16_t fade_level) {
  pads::HapticConstant c;
  c.direction = polar(dir0);
  c.length = length;
  c.level = level;
  c.attack_length = attack_length;
  c.attack_level = attack_level;
  c.fade_length = fade_length;
  c.fade_level = fade_level;
  return c;
}

// The values of one spring axis. They serve for both sides of the centre.
struct AxisRec {
  std::int16_t coeff;
  std::uint16_t sat;
  std::int16_t centre;
};

// Builds a spring without an end on two axes. Left and right get the same numbers, since the
// converted effect has no separate values for the sides.
pads::HapticEffect spring_rec(std::int32_t dir0, AxisRec a0, AxisRec a1) {
  pads::HapticCondition s;
  s.direction = polar(dir0);
  s.length = pads::kHapticInfinity;
  const AxisRec axes[2] = {a0, a1};
  for (int n = 0; n < 2; ++n) {
    s.right_coeff[n] = s.left_coeff[n] = axes[n].coeff;
    s.right_sat[n] = s.left_sat[n] = axes[n].sat;
    s.center[n] = axes[n].centre;
  }
  return s;
}

// Checks the change from the game's units to SDL's. A level of 10000 becomes 32767, microseconds
// become whole milliseconds, and results outside SDL's ranges are held at the ends.
TEST(ToSdlHapticEffect, Conversions) {
  constexpr auto kSine = pads::kHapticSine;
  // Gain comes first, then scaling with rounding away from zero: 10000 at gain 50 is 5000, and
  // 5000 x 3.2767 = 16383.5 gives 16384, while a level of 1 gives 4. Spring saturation is twice
  // the size of the coefficient: 3000 at gain 50 gives 4916 and 9832. Angles wrap at 360 degrees,
  // so -90 becomes 27000 and 450 becomes 9000.
  const struct {
    const char* name;
    ff::FfEffect effect;
    // Periodic effects and springs point to 9000 on a wheel and to 0 elsewhere. A constant force
    // brings its own angle and ignores this.
    bool wheel;
    // Only a stop has no record, because it is carried out on an effect that already exists.
    std::optional<pads::HapticEffect> expected;
  } cases[] = {
      {"stop", ff::FfStop{2}, true, std::nullopt},
      {"half gain rounds up", ff::FfPeriodic{2, 10000, 20000, 50}, false,
       periodic_rec(kSine, 0, 20, 16384)},
      {"full negative, a wheel", ff::FfPeriodic{2, -10000, 20000, 100}, true,
       periodic_rec(kSine, 9000, 20, -32767)},
      {"square", ff::FfPeriodic{1, 5000, 1499, 100}, false,
       periodic_rec(pads::kHapticSquare, 0, 1, 16384)},
      {"sub-kind 0 plays a sine", ff::FfPeriodic{0, 1, 65535000, 100}, false,
       periodic_rec(kSine, 0, 65535, 4)},
      {"period at least 1 ms", ff::FfPeriodic{3, 10000, 1, 100}, false,
       periodic_rec(kSine, 0, 1, 32767)},
      {"period at most 65535 ms, gain at most 100", ff::FfPeriodic{2, 10000, 70000000, 150},
       false, periodic_rec(kSine, 0, 65535, 32767)},
      {"32-bit extremes", ff::FfPeriodic{2, kMax, kMax, kMax}, false,
       periodic_rec(kSine, 0, 65535, 32767)},
      {"32-bit extremes, low", ff::FfPeriodic{2, kMin, kMin, 100}, false,
       periodic_rec(kSine, 0, 1, -32767)},
      {"negative gain is 0", ff::FfPeriodic{2, 10000, 20000, kMin}, false,
       periodic_rec(kSine, 0, 20, 0)},
      {"a 3 s constant force is cut to 1.5 s", ff::FfConstant{10000, 3000000, -90, 0, 0, 0, 0, 100},
       false, constant_rec(27000, 1500, 32767, 0, 0, 0, 0)},
      {"constant envelope", ff::FfConstant{5000, 200000, 450, 10000, 2000, -300, 70000000, 50},
       true, constant_rec(9000, 200, 8192, 2, 16384, 65535, 0)},
      {"constant at least 1 ms", ff::FfConstant{-5000, 0, 0, 0, -1000, 0, 0, 100}, false,
       constant_rec(0, 1, -16384, 0, 0, 0, 0)},
      {"constant extremes", ff::FfConstant{kMax, kMax, kMin, kMax, kMax, kMin, kMin, kMax}, false,
       constant_rec(23200, 1500, 32767, 65535, 32767, 0, 0)},
      {"constant extremes, low", ff::FfConstant{kMin, kMin, kMax, kMin, kMin, kMax, kMax, 100},
       false, constant_rec(12700, 1, -32767, 0, 0, 65535, 32767)},
      {"full spring", ff::FfSpring{100, 0, 10000, 0, 10000}, true,
       spring_rec(9000, {32767, 65534, 0}, {32767, 65534, 0})},
      {"spring gain and centres", ff::FfSpring{50, 5000, -20000, -10000, 3000}, false,
       spring_rec(0, {-32767, 65534, 16384}, {4916, 9832, -32767})},
      {"spring extremes", ff::FfSpring{kMax, kMin, kMax, kMax, kMin}, false,
       spring_rec(0, {32767, 65534, -32767}, {-32767, 65534, 32767})},
  };
  for (const auto& c : cases) {
    // The whole record is compared, so a field set by mistake fails as well as a wrong value.
    EXPECT_EQ(ff::to_sdl_haptic_effect(c.effect, c.wheel), c.expected) << c.name;
  }
}

// Follows one device through a chain of commands, where each expectation depends on the effects
// created earlier. The first effect created has id 0, the second id 1.
TEST(RunHapticEffects, SlotRule) {
  kvq_testkit::LogCapture log;
  FfRig r({ff_wheel(1, pads::kHapticConstant | pads::kHapticSine)});
  auto& d = r.haptic(0);
  auto& sdl = r.fake;
  const ff::FfPeriodic sine{2, 5000, 20000, 100};

  // Missing features: dropped without a word (SDL2 never offers the square).
  ff::run_haptic_effects(sdl, d, ff::FfSpring{100, 0, 10000, 0, 10000});
  ff::run_haptic_effects(sdl, d, ff::FfPeriodic{1, 5000, 20000, 100});
  ff::run_haptic_effects(sdl, d, ff::FfPeriodic{4, 5000, 20000, 100});  // no such slot
  // A slot number out of range must be ignored and must not index past the slots.
  ff::run_haptic_effects(sdl, d, ff::FfStop{9});
  EXPECT_TRUE(r.take_calls().empty());

  // A sine sent twice runs once and is never updated; a new period updates it.
  ff::run_haptic_effects(sdl, d, sine);
  using Calls = std::vector<std::string>;
  // The effect is created once and then run; the second number is the count of runs.
  EXPECT_EQ(r.take_calls(), (Calls{"create_haptic_effect", "run_haptic_effect 0 1"}));
  ff::run_haptic_effects(sdl, d, sine);
  EXPECT_TRUE(r.take_calls().empty());
  // The effect is already playing, so new values are sent as an update without another run. 40000
  // microseconds become a period of 40 ms.
  ff::run_haptic_effects(sdl, d, ff::FfPeriodic{2, 5000, 40000, 100});
  EXPECT_EQ(r.take_calls(), (Calls{"update_haptic_effect 0"}));
  EXPECT_EQ(std::get<pads::HapticPeriodic>(*sdl.last_effect).period, 40);
  EXPECT_EQ(d.slots[2].variant, 1);

  // Its stop stops it once; the next one runs it again without an update.
  ff::run_haptic_effects(sdl, d, ff::FfStop{2});
  // The second stop finds the effect idle and sends nothing.
  ff::run_haptic_effects(sdl, d, ff::FfStop{2});
  EXPECT_EQ(r.take_calls(), (Calls{"stop_haptic_effect 0"}));
  // These values equal the last ones sent, so the stopped effect needs only a run.
  ff::run_haptic_effects(sdl, d, ff::FfPeriodic{2, 5000, 40000, 100});
  EXPECT_EQ(r.take_calls(), (Calls{"run_haptic_effect 0 1"}));

  // Constant forces start again on every call; their stop sends nothing.
  const ff::FfConstant push{5000, 100000, 90, 0, 0, 0, 0, 100};
  // A push is a short event, so equal values must still start it again, unlike the sine above.
  ff::run_haptic_effects(sdl, d, push);
  ff::run_haptic_effects(sdl, d, push);
  ff::run_haptic_effects(sdl, d, ff::FfStop{0});
  EXPECT_EQ(r.take_calls(),
            (Calls{"create_haptic_effect", "run_haptic_effect 1 1", "run_haptic_effect 1 1"}));
  EXPECT_EQ(log.count("WARN"), 0u);
}

// Each way to fail gets its own round. A failure must be logged once, switch off its slot alone
// and last even when the device works again.
TEST(RunHapticEffects, AFailedSlotStaysOffAndTheOthersGoOn) {
  const struct {
    const char* op;
    // A pointer to the fake's switch, so that one loop can drive all the failures.
    bool FakePadBackend::*fails;
    // Not 0 for the update round alone, because an update needs an effect that already exists.
    std::size_t calls_before_failure;
  } cases[] = {
      {"create", &FakePadBackend::haptic_create_fails, 0},
      {"update", &FakePadBackend::haptic_update_fails, 2},
      {"run", &FakePadBackend::haptic_run_fails, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    kvq_testkit::LogCapture log;
    FfRig r({ff_wheel(1, pads::kHapticWheelEffects)});
    auto& d = r.haptic(0);
    auto& sdl = r.fake;
    if (c.calls_before_failure) {
      ff::run_haptic_effects(sdl, d, ff::FfPeriodic{2, 5000, 20000, 100});  // create, run
    }
    sdl.*c.fails = true;
    // Level 6000 differs from the 5000 sent before, which forces an update where the effect
    // exists. In the other rounds this is the first command and leads to create and run.
    ff::run_haptic_effects(sdl, d, ff::FfPeriodic{2, 6000, 20000, 100});
    EXPECT_EQ(log.count({"WARN", "kvq_input::ff",
                         std::string("haptic: effect ") + c.op + " failed; the effect is left off",
                         "slot=2", "error=\"fake error\""}),
              1u);
    EXPECT_EQ(d.failed[2], 1);
    // The backend works again from here, so the silence that follows can only come from the slot
    // being marked as failed.
    sdl.*c.fails = false;
    sdl.calls.clear();
    ff::run_haptic_effects(sdl, d, ff::FfPeriodic{2, 7000, 30000, 100});
    ff::run_haptic_effects(sdl, d, ff::FfStop{2});
    EXPECT_TRUE(r.take_calls().empty());
    // The spring's slot goes on.
    ff::run_haptic_effects(sdl, d, ff::FfSpring{100, 0, 10000, 0, 10000});
    // The record was emptied before, so the one creation counted here belongs to the spring.
    EXPECT_EQ(sdl.count("create_haptic_effect"), 1u);
  }
}

// The gain goes out only to a device that offers the feature and is held to 0..100, so 150 is sent
// as 100 and -3 as 0. A refusal gives a warning and nothing else.
TEST(SetHapticGain, FeatureClampAndRefusal) {
  kvq_testkit::LogCapture log;
  FfRig r({ff_wheel(1, pads::kHapticConstant),
           ff_wheel(2, pads::kHapticConstant | pads::kHapticGain)});
  ff::set_haptic_gain(r.fake, r.haptic(0), 50);
  EXPECT_TRUE(r.take_calls().empty());
  ff::set_haptic_gain(r.fake, r.haptic(1), 150);
  ff::set_haptic_gain(r.fake, r.haptic(1), -3);
  EXPECT_EQ(r.take_calls(), (std::vector<std::string>{"set_haptic_gain 100", "set_haptic_gain 0"}));
  // Checked before the failure is switched on, so a device without the feature is known to be
  // passed over without a warning.
  EXPECT_EQ(log.count("WARN"), 0u);
  r.fake.haptic_gain_fails = true;
  ff::set_haptic_gain(r.fake, r.haptic(1), 50);
  EXPECT_EQ(log.count({"WARN", "haptic: gain not set", "error=\"fake error\""}), 1u);
}

// Each text names the first device in list order that has the ability in question, so the rumble
// and haptic texts can name different devices.
TEST(BackendTexts, WithAndWithoutDevices) {
  {
    FfRig r({ff_pad(1, false), ff_pad(2, false)});
    EXPECT_EQ(ff::rumble_backend_text(*r.input),
              "SDL rumble (strong / weak motor), no device that supports it");
    EXPECT_EQ(ff::haptic_backend_text(*r.input), "SDL haptic effects, no device");
    EXPECT_EQ(ff::haptic_wheel_flag(*r.input), std::nullopt);
  }
  {
    FakePad stick = ff_wheel(3, pads::kHapticSine | pads::kHapticGain);
    // With an unknown type the stick still offers haptics but does not count as a wheel, so the
    // flag is false, not unset.
    stick.type = pads::kJoystickTypeUnknown;
    stick.name = "Stick";
    // The stick comes before the wheel and is chosen for haptics, while the last pad is the only
    // one that can rumble. The features in the text are the stick's own: 0x10000 for gain plus 0x2
    // for sine.
    FfRig r({ff_pad(1, false), stick, ff_wheel(4, pads::kHapticConstant), ff_pad(2, true)});
    EXPECT_EQ(ff::rumble_backend_text(*r.input),
              "SDL rumble (strong / weak motor), device \"Pad 2\"");
    EXPECT_EQ(ff::haptic_backend_text(*r.input),
              "SDL haptic effects (constant / square / sine / spring, features 0x10002), device "
              "\"Stick\"");
    EXPECT_EQ(ff::haptic_wheel_flag(*r.input), false);
  }
  {
    // Constant is 0x1 and spring 0x80, which gives the 0x81 in the text. A wheel also adds the
    // closing words.
    FfRig r({ff_wheel(4, pads::kHapticConstant | pads::kHapticSpring)});
    EXPECT_EQ(ff::haptic_backend_text(*r.input),
              "SDL haptic effects (constant / square / sine / spring, features 0x81), device "
              "\"Wheel 4\", a wheel");
    EXPECT_EQ(ff::haptic_wheel_flag(*r.input), true);
  }
}

}  // namespace ff_cases
