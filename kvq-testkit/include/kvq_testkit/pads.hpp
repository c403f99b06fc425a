/*
 * Plays the pad library behind the PadBackend interface from plain data, so pad code can be tested
 * without hardware. A test fills the public fields, or calls attach, detach and push, and the code
 * under test then reaches the same state through the overrides. Queries by id come before a device
 * is opened; most later calls take a handle instead, which by_handle leads back to its FakePad.
 * The failure flags and the call record are public too, so a test can change or read them between
 * two calls.
 */
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kvq_platform/pads.hpp"

namespace kvq_testkit {

// One scripted device of FakePadBackend.
struct FakePad {
  // SDL gives no real device the id 0, so a test sets its own. Ids need to differ, since pad and
  // detach find a device by id alone.
  kvq_platform::pads::JoystickId id = 0;
  int type = kvq_platform::pads::kJoystickTypeGamepad;
  // Independent of type: a device can report the gamepad type and still have no mapping.
  bool is_gamepad = true;          // SDL has a mapping for it
  bool open_fails = false;
  // Separate from open_fails, so a pad can open as a joystick and still be refused as a gamepad.
  bool gamepad_open_fails = false;
  int gamepad_type = kvq_platform::pads::kGamepadTypeXboxOne;
  std::array<int, 4> labels{kvq_platform::pads::kButtonLabelA, kvq_platform::pads::kButtonLabelB,
                            kvq_platform::pads::kButtonLabelX, kvq_platform::pads::kButtonLabelY};
  std::string name = "Fake Pad";
  std::string path = "/dev/input/fake";
  // These counts are not tied to the raw value vectors below, which start empty: a default pad
  // claims 6 axes but holds no raw axis value until a test adds some.
  int axes = 6, hats = 0, buttons = 15;
  bool haptic = false;
  bool haptic_open_fails = false;
  std::uint32_t haptic_features = 0;  // SDL3's numbering
  bool rumble = false;          // reports the rumble capability
  bool rumble_refuses = false;  // and refuses the rumble calls
  // Values: the gamepad reads and the raw joystick reads.
  std::array<std::int16_t, 6> gamepad_axes{};
  // Fixed at 15 entries whatever the buttons count above says; valid indexes are 0 to 14.
  std::array<bool, 15> gamepad_buttons{};
  std::vector<std::int16_t> joystick_axes;
  // SDL hat values are bit masks: up 1, right 2, down 4, left 8, so up and right together are 3
  // and centred is 0.
  std::vector<std::uint8_t> joystick_hats;
  std::vector<std::uint8_t> joystick_buttons;
};

// A scripted pad backend: devices, refusals and an event queue set by the
// test; every call is recorded by name ("open_joystick 7").
class FakePadBackend final : public kvq_platform::pads::PadBackend {
 public:
  bool init_ok = true;
  bool haptic_init_ok = true;
  // SDL3 packs a version as major * 1000000 + minor * 1000 + micro, so this reads as 3.2.10.
  int version = 3002010;
  std::string error = "fake error";
  // Held by value: adding or removing a pad can move the others and invalidate pointers to them,
  // so look a pad up again after attach or detach.
  std::vector<FakePad> pads;  // attached, in the library's order
  std::deque<kvq_platform::pads::PadEvent> events;
  std::vector<std::string> calls;
  bool record = true;
  // The calls that calls records, counted also while record is off.
  std::uint64_t call_count = 0;
  // Haptic refusals, and the effect of the last create or update.
  bool haptic_create_fails = false;
  // The haptic refusals here are one set for the whole backend, while haptic_open_fails is set per
  // pad.
  bool haptic_update_fails = false;
  bool haptic_run_fails = false;
  bool haptic_gain_fails = false;
  // Holds the effect alone, without its device or effect id, and a later one replaces it, so check
  // it after each step.
  std::optional<kvq_platform::pads::HapticEffect> last_effect;

  FakePad* pad(kvq_platform::pads::JoystickId id);
  // Takes a copy: later changes to the caller's FakePad do not reach the backend. Adding to pads
  // directly queues no event.
  void attach(FakePad pad);  // and queue its added event
  void detach(kvq_platform::pads::JoystickId id);  // and queue its removed event
  void push(kvq_platform::pads::PadEvent e) { events.push_back(e); }
  std::size_t count(std::string_view call) const;

  bool init(std::uint32_t flags) override;
  bool init_sub_system(std::uint32_t flags) override;
  void quit_sub_system(std::uint32_t flags) override;
  int get_version() override;
  std::string get_error() override;
  // The optional keeps a failed query apart from an empty list, which means that no device is
  // attached.
  std::optional<std::vector<kvq_platform::pads::JoystickId>> get_joysticks() override;
  std::optional<kvq_platform::pads::JoystickHandle> open_joystick(
      kvq_platform::pads::JoystickId id) override;
  int get_joystick_type(kvq_platform::pads::JoystickHandle j) override;
  bool is_gamepad(kvq_platform::pads::JoystickId id) override;
  std::optional<kvq_platform::pads::GamepadHandle> open_gamepad(
      kvq_platform::pads::JoystickId id) override;
  int get_gamepad_button_label(kvq_platform::pads::GamepadHandle g, int button) override;
  int get_gamepad_type(kvq_platform::pads::GamepadHandle g) override;
  std::string get_joystick_name(kvq_platform::pads::JoystickHandle j) override;
  std::string get_joystick_path(kvq_platform::pads::JoystickHandle j) override;
  int get_num_joystick_axes(kvq_platform::pads::JoystickHandle j) override;
  int get_num_joystick_hats(kvq_platform::pads::JoystickHandle j) override;
  int get_num_joystick_buttons(kvq_platform::pads::JoystickHandle j) override;
  bool is_joystick_haptic(kvq_platform::pads::JoystickHandle j) override;
  std::optional<kvq_platform::pads::HapticHandle> open_haptic_from_joystick(
      kvq_platform::pads::JoystickHandle j) override;
  std::uint32_t get_haptic_features(kvq_platform::pads::HapticHandle h) override;
  bool joystick_cap_rumble(kvq_platform::pads::JoystickHandle j) override;
  void close_haptic(kvq_platform::pads::HapticHandle h) override;
  void close_gamepad(kvq_platform::pads::GamepadHandle g) override;
  void close_joystick(kvq_platform::pads::JoystickHandle j) override;
  void pump_events() override;
  bool poll_event(kvq_platform::pads::PadEvent& e) override;
  std::int16_t get_gamepad_axis(kvq_platform::pads::GamepadHandle g, int axis) override;
  bool get_gamepad_button(kvq_platform::pads::GamepadHandle g, int button) override;
  std::int16_t get_joystick_axis(kvq_platform::pads::JoystickHandle j, int axis) override;
  std::uint8_t get_joystick_hat(kvq_platform::pads::JoystickHandle j, int hat) override;
  bool get_joystick_button(kvq_platform::pads::JoystickHandle j, int button) override;
  bool rumble_gamepad(kvq_platform::pads::GamepadHandle g, std::uint16_t low, std::uint16_t high,
                      std::uint32_t ms) override;
  bool rumble_joystick(kvq_platform::pads::JoystickHandle j, std::uint16_t low,
                       std::uint16_t high, std::uint32_t ms) override;
  int create_haptic_effect(kvq_platform::pads::HapticHandle h,
                           const kvq_platform::pads::HapticEffect& effect) override;
  bool update_haptic_effect(kvq_platform::pads::HapticHandle h, int id,
                            const kvq_platform::pads::HapticEffect& effect) override;
  bool run_haptic_effect(kvq_platform::pads::HapticHandle h, int id,
                         std::uint32_t iterations) override;
  bool stop_haptic_effect(kvq_platform::pads::HapticHandle h, int id) override;
  bool stop_haptic_effects(kvq_platform::pads::HapticHandle h) override;
  bool set_haptic_gain(kvq_platform::pads::HapticHandle h, int gain) override;

 private:
  void note(std::string call);
  // Takes the bare number, so joystick, gamepad and haptic handles can share one lookup.
  FakePad* by_handle(std::uintptr_t h);
  // One counter for the backend, not one per haptic device, so tests should use the id that
  // create_haptic_effect returned.
  int next_effect_ = 0;
};

}  // namespace kvq_testkit
