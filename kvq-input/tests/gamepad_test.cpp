/*
 * Runs the pad layer against a fake backend and a clock that moves only when a test moves it.
 * Tests describe pads, open them, queue events or change pad state, and then poll. Polling drains
 * the queue into device records, the active pad and the flags in InputState, and puts nav codes,
 * snapshots and action bits in ActionInput. The fake also records its backend calls as text, which
 * is how the tests check subsystem start, handle closing and shutdown.
 */
#include "kvq_input/gamepad.hpp"

#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad/state.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"

namespace {

namespace pads = kvq_platform::pads;
using namespace kvq_input::gamepad;
using kvq_input::Instant;
using kvq_input::bindings::ActionInput;
using kvq_testkit::FakePad;
using kvq_testkit::FakePadBackend;
using std::chrono::milliseconds;

FakePad gamepad(pads::JoystickId id) {
  FakePad p;
  p.id = id;
  p.name = "Pad " + std::to_string(id);
  return p;
}

// With is_gamepad false the device is opened as a plain joystick, so its record reports mapped()
// as false. The features mask decides whether its haptic side is kept.
FakePad wheel(pads::JoystickId id, std::uint32_t features) {
  FakePad p;
  p.id = id;
  p.type = pads::kJoystickTypeWheel;
  p.is_gamepad = false;
  p.axes = 3;
  p.hats = 1;
  p.buttons = 12;
  p.haptic = true;
  p.haptic_features = features;
  p.name = "Wheel";
  return p;
}

// start() must run before poll(), which dereferences the optional. Members are destroyed in
// reverse order, so input goes first and can still make its closing calls on fake.
struct Rig {
  FakePadBackend fake;
  Instant now{};
  ActionInput actions;
  std::optional<InputState> input;

  // The clock lambda captures this and reads now at each call, so a test moves time by changing
  // now. A Rig must therefore stay where it is once started.
  void start() { input.emplace(open_gamepads(fake, [this] { return now; })); }
  void poll() { poll_gamepads(*input, actions); }
  // The last three fields are axis, axis value and button, so a button event leaves the first two
  // at zero and an axis event leaves the last.
  void button(pads::JoystickId id, int b, bool down) {
    fake.push({down ? pads::kEventGamepadButtonDown : pads::kEventGamepadButtonUp, id, 0, 0,
               static_cast<std::uint8_t>(b)});
  }
  void axis(pads::JoystickId id, int a, std::int16_t v) {
    fake.push({pads::kEventGamepadAxisMotion, id, static_cast<std::uint8_t>(a), v, 0});
  }
  // Returns the list and leaves an empty one behind, so the next check sees only codes added since
  // this call.
  std::vector<NavCode> take_presses() { return std::exchange(actions.nav_presses, {}); }
  std::vector<NavCode> take_repeats() { return std::exchange(actions.nav_repeats, {}); }
};

TEST(OpenGamepads, StartsTheLayerAndOpensEveryDevice) {
  kvq_testkit::LogCapture log;
  Rig r;
  r.fake.pads = {gamepad(3), wheel(5, pads::kHapticConstant | pads::kHapticSpring)};
  r.start();
  ASSERT_TRUE(r.input->pad_layer);
  const auto& devices = r.input->pad_layer->devices;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_TRUE(devices[0].mapped());
  EXPECT_FALSE(devices[1].mapped());
  EXPECT_TRUE(devices[1].haptic.present());
  EXPECT_TRUE(devices[1].haptic.wheel);
  EXPECT_EQ(devices[1].haptic.slots[0].variant, kvq_input::ff::kSlotEmpty);
  EXPECT_EQ(log.count({"SDL joystick layer started", "sdl=\"3.2.10\"", "joysticks=2",
                       "haptic=true"}),
            1u);
  // The haptic value is the decimal form of the mask given to wheel(): Constant (1) plus Spring
  // (128) is 129.
  EXPECT_EQ(log.count({"joystick connected", "name=\"Wheel\"", "axes=3", "hats=1",
                       "buttons=12", "mapped_pad=false", "haptic=129", "wheel=true"}),
            1u);
  // 0x2200 joins SDL's joystick bit 0x200 and gamepad bit 0x2000. Haptics, 0x1000, start in a call
  // of their own, so their failure need not take the pads down.
  EXPECT_EQ(r.fake.count("init 0x2200"), 1u);
  EXPECT_EQ(r.fake.count("init_sub_system 0x1000"), 1u);
}

TEST(OpenGamepads, FailuresAreLoggedAndAbsorbed) {
  {
    kvq_testkit::LogCapture log;
    Rig r;
    r.fake.init_ok = false;
    r.fake.pads = {gamepad(1)};
    r.start();
    EXPECT_FALSE(r.input->pad_layer);
    EXPECT_EQ(log.count({"WARN", "joystick support unavailable", "error=\"fake error\""}), 1u);
    // Without the pad layer nothing is drained and nothing changes.
    r.fake.attach(gamepad(2));
    // Taken after attach(), so that the comparison covers poll() alone. The one event that
    // attach() queued must still be there afterwards.
    const auto calls = r.fake.calls.size();
    r.poll();
    EXPECT_EQ(r.fake.calls.size(), calls);
    EXPECT_EQ(r.fake.events.size(), 1u);
    EXPECT_FALSE(r.input->device_added);
    EXPECT_TRUE(r.actions.pad_snapshots.empty());
  }
  {
    kvq_testkit::LogCapture log;
    Rig r;
    r.fake.haptic_init_ok = false;
    FakePad broken = gamepad(4);
    broken.open_fails = true;
    r.fake.pads = {broken, wheel(6, pads::kHapticConstant)};
    r.start();
    EXPECT_EQ(log.count("SDL haptic subsystem unavailable (no wheel force feedback)"), 1u);
    EXPECT_EQ(log.count({"joystick not opened", "error="}), 1u);
    // The pad that failed to open gets no record at all, so the wheel, second in the fake's list,
    // sits at index 0.
    ASSERT_EQ(r.input->pad_layer->devices.size(), 1u);
    EXPECT_FALSE(r.input->pad_layer->devices[0].haptic.present());  // no haptic subsystem
    // Destroying the state closes the layer. Only what was started is quit: haptics never came up,
    // so 0x1000 gets no quit call while 0x2200 gets one.
    r.input.reset();
    EXPECT_EQ(r.fake.count("quit_sub_system 0x1000"), 0u);
    EXPECT_EQ(r.fake.count("quit_sub_system 0x2200"), 1u);
  }
}

TEST(OpenJoystick, DeviceCases) {
  kvq_testkit::LogCapture log;
  Rig r;
  FakePad unmapped = gamepad(1);  // a gamepad SDL cannot open as one
  unmapped.gamepad_open_fails = true;
  unmapped.labels = {pads::kButtonLabelCross, pads::kButtonLabelCircle, pads::kButtonLabelSquare,
                     pads::kButtonLabelTriangle};
  FakePad mapped_haptic = gamepad(2);  // offers haptics, but is mapped
  mapped_haptic.haptic = true;
  mapped_haptic.haptic_features = pads::kHapticConstant;
  // Neither damper nor friction is an effect the layer can use, so the haptic device is opened,
  // found unsuitable and closed again. The joystick itself stays in the list.
  FakePad damper = wheel(3, pads::kHapticDamper | pads::kHapticFriction);
  FakePad refused = wheel(4, pads::kHapticSine);
  refused.haptic_open_fails = true;
  FakePad ps = gamepad(5);
  ps.gamepad_type = pads::kGamepadTypePs5;
  FakePad nintendo = gamepad(6);
  nintendo.gamepad_type = pads::kGamepadTypeSwitchPro;
  FakePad other_cross = gamepad(7);
  // With an unknown type the labels decide: a Cross on the first button is enough for the
  // PlayStation style.
  other_cross.gamepad_type = pads::kGamepadTypeUnknown;
  other_cross.labels[0] = pads::kButtonLabelCross;
  r.fake.pads = {unmapped, mapped_haptic, damper, refused, ps, nintendo, other_cross};
  r.start();
  auto& layer = *r.input->pad_layer;
  ASSERT_EQ(layer.devices.size(), 7u);
  const auto& d = layer.devices;
  EXPECT_FALSE(d[0].mapped());
  // This pad carries PlayStation labels, yet keeps default face buttons and the Xbox style,
  // because labels count only for a pad that opened as a gamepad.
  EXPECT_EQ(d[0].face_buttons, FaceButtons{});
  EXPECT_EQ(d[0].label_style, LabelStyle::Xbox);
  EXPECT_TRUE(d[1].mapped());
  EXPECT_FALSE(d[1].haptic.present());
  EXPECT_EQ(r.fake.count("open_haptic_from_joystick 2"), 0u);
  EXPECT_FALSE(d[2].haptic.present());
  EXPECT_EQ(d[2].haptic.slots[0].variant, kvq_input::ff::kNoHapticDevice);
  EXPECT_EQ(r.fake.count("close_haptic 3"), 1u);
  EXPECT_FALSE(d[3].haptic.present());
  EXPECT_EQ(log.count({"haptic device not opened", "name=\"Wheel\""}), 1u);
  EXPECT_EQ(d[4].label_style, LabelStyle::PlayStation);
  EXPECT_EQ(d[5].label_style, LabelStyle::Nintendo);
  EXPECT_EQ(d[6].label_style, LabelStyle::PlayStation);

  // The glyphs' family: the pad that last gave input when it is mapped,
  // else the first mapped pad (the unmapped first one is passed over).
  namespace st = kvq_input::gamepad::state;
  // Pad 2 is the first mapped one, so it answers for no active pad, for the unmapped pad 1 and for
  // 99, which matches no device.
  struct FamilyCase {
    std::optional<pads::JoystickId> active;
    LabelStyle want;
  };
  for (const auto& c : {FamilyCase{std::nullopt, LabelStyle::Xbox}, FamilyCase{5, LabelStyle::PlayStation},
                        FamilyCase{6, LabelStyle::Nintendo}, FamilyCase{1, LabelStyle::Xbox},
                        FamilyCase{99, LabelStyle::Xbox}}) {
    r.input->active_pad = c.active;
    EXPECT_EQ(st::attached_pad_family(*r.input), c.want) << c.active.value_or(0);
  }
  r.input->active_pad.reset();

  // The same id twice gives one record.
  open_joystick(layer, 5);
  EXPECT_EQ(layer.devices.size(), 7u);
  // The count of one comes from start(), so the second open_joystick returned without reaching the
  // backend.
  EXPECT_EQ(r.fake.count("open_joystick 5"), 1u);

  // Close: haptic, gamepad, joystick of each, then the subsystems.
  r.fake.calls.clear();
  close_pad_layer(layer);
  EXPECT_EQ(r.fake.count("close_gamepad 5"), 1u);
  EXPECT_EQ(r.fake.count("close_joystick 1"), 1u);
  EXPECT_EQ(r.fake.calls.back(), "quit_sub_system 0x2200");
  EXPECT_TRUE(layer.devices.empty());
  close_pad_layer(layer);  // again: nothing
  EXPECT_EQ(r.fake.count("quit_sub_system 0x2200"), 1u);
}

TEST(FaceButtonsFromLabels, Cases) {
  using namespace kvq_platform::pads;
  // The expected values are the button indices of A, B, Y and X, in that order. With labels B, A,
  // Y, X, A is at 1, B at 0, Y at 2 and X at 3, giving {1, 0, 2, 3}. Cross, Circle, Triangle and
  // Square stand in for A, B, Y and X.
  const struct {
    std::array<int, 4> labels;
    FaceButtons expected;
  } cases[] = {
      {{kButtonLabelA, kButtonLabelB, kButtonLabelX, kButtonLabelY}, {0, 1, 3, 2}},
      // SDL3's Nintendo order: B, A, Y, X.
      {{kButtonLabelB, kButtonLabelA, kButtonLabelY, kButtonLabelX}, {1, 0, 2, 3}},
      {{kButtonLabelCross, kButtonLabelCircle, kButtonLabelSquare, kButtonLabelTriangle},
       {0, 1, 3, 2}},
      // A duplicate label puts all four on the defaults.
      {{kButtonLabelB, kButtonLabelB, kButtonLabelY, kButtonLabelX}, {0, 1, 3, 2}},
      {{kButtonLabelUnknown, kButtonLabelUnknown, kButtonLabelUnknown, kButtonLabelUnknown},
       {0, 1, 3, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(face_buttons_from_labels(c.labels), c.expected);
}

TEST(PollGamepads, HotPlugFlagsAndActivePad) {
  kvq_testkit::LogCapture log;
  Rig r;
  r.fake.pads = {gamepad(1), gamepad(2)};
  r.start();
  FakePad rumbler = gamepad(9);
  // Rumble is what makes this pad count as a force feedback device and sets ff_device_attached.
  rumbler.rumble = true;
  r.fake.attach(rumbler);
  r.poll();
  EXPECT_TRUE(r.input->device_added);
  EXPECT_TRUE(r.input->ff_device_attached);
  EXPECT_EQ(r.input->pad_layer->devices.size(), 3u);
  EXPECT_EQ(r.actions.pad_snapshots.size(), 3u);

  // A failed open still sets the device-added flag.
  r.input->device_added = r.input->ff_device_attached = false;
  // The fake has no pad 77, so the open fails although the added event is genuine.
  r.fake.push({pads::kEventJoystickAdded, 77, 0, 0, 0});
  r.poll();
  EXPECT_TRUE(r.input->device_added);
  EXPECT_FALSE(r.input->ff_device_attached);

  r.button(2, pads::kGamepadButtonGuide, true);  // any button makes the pad active
  r.poll();
  EXPECT_EQ(r.input->active_pad, 2u);
  // Removing a pad that isn't active leaves active_pad alone. Removing the active one clears it,
  // and the remaining pad 9 does not take over until it gives input.
  r.fake.detach(1);
  r.poll();
  EXPECT_EQ(r.input->active_pad, 2u);
  EXPECT_EQ(log.count({"joystick disconnected", "name=\"Pad 1\""}), 1u);
  r.fake.detach(2);
  r.poll();
  EXPECT_EQ(r.input->active_pad, std::nullopt);
  ASSERT_EQ(r.input->pad_layer->devices.size(), 1u);
  EXPECT_EQ(r.input->pad_layer->devices[0].instance_id, 9u);
  EXPECT_EQ(r.fake.count("close_gamepad 2"), 1u);
  r.fake.detach(55);  // unknown: nothing
  r.poll();
  EXPECT_EQ(r.input->pad_layer->devices.size(), 1u);
}

TEST(PollGamepads, CrossHeldRepeatsAfter400ThenEvery80AndCapsAStall) {
  Rig r;
  r.fake.pads = {gamepad(1)};
  r.start();
  r.button(1, pads::kGamepadButtonDpadDown, true);
  r.poll();
  EXPECT_EQ(r.take_presses(), std::vector<NavCode>{NavCode::Down});
  // The first repeat is due at exactly 400 ms, so 399 gives none and one more millisecond gives
  // it.
  r.now += milliseconds(399);
  r.poll();
  EXPECT_TRUE(r.take_repeats().empty());
  r.now += milliseconds(1);
  r.poll();
  EXPECT_EQ(r.take_repeats(), std::vector<NavCode>{NavCode::Down});
  r.now += milliseconds(80);
  r.poll();
  EXPECT_EQ(r.take_repeats().size(), 1u);
  // The last repeat was at 480 ms and the clock now reads 1480, so twelve are due (560 to 1440),
  // but one poll gives at most eight. The rest are dropped and the 80 ms interval restarts from
  // this poll: nothing at 1559, although the old rhythm had one due at 1520, then one at 1560.
  r.now += milliseconds(1000);  // a stall
  r.poll();
  EXPECT_EQ(r.take_repeats().size(), 8u);
  r.now += milliseconds(79);
  r.poll();
  EXPECT_TRUE(r.take_repeats().empty());
  r.now += milliseconds(1);
  r.poll();
  EXPECT_EQ(r.take_repeats().size(), 1u);
  // The release and the 500 ms both fall before a single poll. No repeat comes out, so the queued
  // release takes effect before repeats are worked out.
  r.button(1, pads::kGamepadButtonDpadDown, false);
  r.now += milliseconds(500);
  r.poll();
  EXPECT_TRUE(r.take_repeats().empty());
}

TEST(PollGamepads, ButtonCodesAndWhichRepeat) {
  Rig r;
  FakePad p = gamepad(1);
  p.gamepad_type = pads::kGamepadTypeSwitchPro;
  p.labels = {pads::kButtonLabelB, pads::kButtonLabelA, pads::kButtonLabelY, pads::kButtonLabelX};
  r.fake.pads = {p};
  r.start();
  // Directions and shoulders repeat, while face buttons, Start and Back give one code per press. A
  // nullopt code marks a button that gives no nav code at all.
  const struct {
    int button;
    std::optional<NavCode> code;
    bool repeats;
  } cases[] = {
      {pads::kGamepadButtonDpadUp, NavCode::Up, true},
      {pads::kGamepadButtonDpadLeft, NavCode::Left, true},
      {pads::kGamepadButtonDpadRight, NavCode::Right, true},
      {0, NavCode::B, false},  // face buttons follow the labels
      {1, NavCode::A, false},
      {2, NavCode::Y, false},
      {3, NavCode::X, false},
      {pads::kGamepadButtonStart, NavCode::Start, false},
      {pads::kGamepadButtonBack, NavCode::Back, false},
      {pads::kGamepadButtonLeftShoulder, NavCode::LeftShoulder, true},
      {pads::kGamepadButtonRightShoulder, NavCode::RightShoulder, true},
      {pads::kGamepadButtonGuide, std::nullopt, false},
      {pads::kGamepadButtonLeftStick, std::nullopt, false},
  };
  for (const auto& c : cases) {
    r.button(1, c.button, true);
    r.poll();
    const auto presses = r.take_presses();
    if (c.code) {
      EXPECT_EQ(presses, std::vector<NavCode>{*c.code}) << c.button;
    } else {
      EXPECT_TRUE(presses.empty()) << c.button;
    }
    // Far beyond the 400 ms delay, so a repeating button must have produced something. Only its
    // presence is checked, since the number is capped.
    r.now += milliseconds(2000);
    r.poll();
    EXPECT_EQ(!r.take_repeats().empty(), c.repeats) << c.button;
    // Releasing, polling and emptying the repeats keeps this button from leaking codes into the
    // next case.
    r.button(1, c.button, false);
    r.poll();
    r.take_repeats();
  }
}

TEST(PollGamepads, LeftStickLatches) {
  Rig r;
  r.fake.pads = {gamepad(1)};
  r.start();
  // The cast truncates, so 0.6 becomes 19660, no more than 0.6 of full scale, which is enough to
  // release the latch.
  const auto v = [](float f) { return static_cast<std::int16_t>(f * 32767.0f); };
  r.axis(1, pads::kGamepadAxisLeftX, v(0.7f));
  r.poll();
  EXPECT_EQ(r.take_presses(), std::vector<NavCode>{NavCode::Right});
  EXPECT_EQ(r.input->active_pad, 1u);
  // Moving further the same way does not restart the delay: the repeat still comes 400 ms after
  // the stick first latched.
  r.axis(1, pads::kGamepadAxisLeftX, v(0.9f));  // held: no new code
  r.now += milliseconds(400);
  r.poll();
  EXPECT_TRUE(r.take_presses().empty());
  EXPECT_EQ(r.take_repeats(), std::vector<NavCode>{NavCode::Right});
  r.axis(1, pads::kGamepadAxisLeftX, v(0.6f));
  r.now += milliseconds(400);
  r.poll();
  EXPECT_TRUE(r.take_repeats().empty());
  // Full left to full right without passing 0.6 or below: one code only.
  r.axis(1, pads::kGamepadAxisLeftY, -32768);
  r.axis(1, pads::kGamepadAxisLeftY, 32767);
  r.poll();
  EXPECT_EQ(r.take_presses(), std::vector<NavCode>{NavCode::Up});
  // Other axes and unknown pads count for nothing.
  r.axis(1, pads::kGamepadAxisRightX, 32767);
  r.axis(8, pads::kGamepadAxisLeftX, 32767);
  r.poll();
  EXPECT_TRUE(r.take_presses().empty());
}

TEST(PollGamepads, PadPressesSetPressedActionBits) {
  Rig r;
  r.fake.pads = {gamepad(1)};
  r.start();
  r.actions.binding_map[340] = kvq_input::bindings::button_binding(0, 0);  // handbrake: A
  r.poll();
  EXPECT_EQ(r.actions.pressed_actions, 0u);
  // Sets the fake's button state without queueing an event, so action bits come from the state
  // read at each poll. A press is a button that is down now and was up at the previous poll.
  r.fake.pad(1)->gamepad_buttons[0] = true;
  r.poll();
  EXPECT_EQ(r.actions.pressed_actions, 1u << kvq_input::bindings::action::C1_HANDBRAKE);
  // Cleared by hand so that a bit seen after the next poll could only come from that poll.
  r.actions.pressed_actions = 0;
  r.poll();  // still held: no new press
  EXPECT_EQ(r.actions.pressed_actions, 0u);
}

}  // namespace
