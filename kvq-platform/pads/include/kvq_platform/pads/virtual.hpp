#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kvq_platform/pads.hpp"

// SDL2's virtual joysticks, for the tests and benchmarks that drive the real
// pad path headless. Not linked by the program.
namespace kvq_platform::pads::vpad {

// Joystick and gamepad subsystems up (with the hints) while it lives, so that
// virtual devices can be attached before and after the pad layer starts.
class SdlJoystickSession {
 public:
  SdlJoystickSession();
  ~SdlJoystickSession();
  SdlJoystickSession(const SdlJoystickSession&) = delete;
  SdlJoystickSession& operator=(const SdlJoystickSession&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct VirtualPadDesc {
  int type = kJoystickTypeGamepad;
  int axes = 0;
  int buttons = 0;
  int hats = 0;
  std::uint32_t button_mask = 0;  // gamepad buttons it has (gives SDL's own mapping)
  std::uint32_t axis_mask = 0;
  std::string name;
  bool rumble = false;  // answers rumble calls
};

// A mapped gamepad: 6 axes, 15 buttons, rumble.
VirtualPadDesc virtual_gamepad(std::string name = "Virtual Gamepad");
// A raw wheel: 10 axes, 40 buttons, 2 hats, no rumble.
VirtualPadDesc virtual_wheel(std::string name = "Virtual Wheel");

class VirtualPad {
 public:
  static std::optional<VirtualPad> attach(const VirtualPadDesc& desc);
  VirtualPad(VirtualPad&&) noexcept;
  VirtualPad& operator=(VirtualPad&&) noexcept;
  ~VirtualPad();  // detaches

  JoystickId instance_id() const;
  bool set_axis(int axis, std::int16_t value);
  bool set_button(int button, bool pressed);
  bool set_hat(int hat, std::uint8_t value);
  void detach();
  // The motor values of the last rumble call it answered.
  std::uint16_t last_rumble_low() const;
  std::uint16_t last_rumble_high() const;
  // The rumble calls it answered.
  std::size_t rumble_calls() const;

  struct State;

 private:
  explicit VirtualPad(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The linked library's version as "major.minor.patch".
std::string linked_version_text();
// Queues a user event; counts the queued user events without taking them.
bool push_user_event();
int queued_user_events();
// Takes every queued event of the pad range.
void flush_pad_events();

// The bare loop a pad poll is measured against: pump, take the pad range's
// events, read 6 axes and 15 buttons of each opened controller.
class BarePadLoop {
 public:
  BarePadLoop();  // opens every attached game controller
  ~BarePadLoop();
  BarePadLoop(const BarePadLoop&) = delete;
  BarePadLoop& operator=(const BarePadLoop&) = delete;
  std::size_t pads() const { return count_; }
  // One frame; returns a sum of the reads so that nothing is optimised away.
  std::int64_t frame();

 private:
  void* controllers_[8] = {};
  std::size_t count_ = 0;
};

}  // namespace kvq_platform::pads::vpad
