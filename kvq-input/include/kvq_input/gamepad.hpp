#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_input/clock.hpp"
#include "kvq_input/ff.hpp"
#include "kvq_input/gamepad/state.hpp"
#include "kvq_platform/pads.hpp"

namespace kvq_input::bindings {
struct ActionInput;
}

// The joystick layer: starting SDL's pad subsystems, opening every joystick,
// following hot-plug, and the per-frame drain of the pad events that drives
// the menus. Main thread only.
namespace kvq_input::gamepad {

enum class LabelStyle : std::uint8_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

// Front-end navigation codes.
enum class NavCode : std::uint8_t {
  Up = 0, Down, Left, Right, A, B, Y, X, Start, Back, LeftShoulder, RightShoulder,
};

// Gamepad button indices of the roles A/Cross, B/Circle, Y/Triangle, X/Square.
struct FaceButtons {
  std::int32_t a = 0;
  std::int32_t b = 1;
  std::int32_t y = 3;
  std::int32_t x = 2;
  friend bool operator==(const FaceButtons&, const FaceButtons&) = default;
};

struct PadDevice {
  std::string name;
  ff::HapticDevice haptic;
  kvq_platform::pads::JoystickHandle joystick{};
  std::optional<kvq_platform::pads::GamepadHandle> gamepad;  // none: unmapped
  FaceButtons face_buttons;
  kvq_platform::pads::JoystickId instance_id = 0;
  LabelStyle label_style = LabelStyle::Xbox;

  bool mapped() const { return gamepad.has_value(); }
};

// The opened devices in opening order. Closing (or dropping) it closes every
// device and quits the subsystems it started.
class PadLayer {
 public:
  PadLayer(kvq_platform::pads::PadBackend& backend, bool haptic_ok)
      : haptic_ok(haptic_ok), backend_(&backend) {}
  PadLayer(PadLayer&& other) noexcept;
  PadLayer& operator=(PadLayer&& other) noexcept;
  PadLayer(const PadLayer&) = delete;
  PadLayer& operator=(const PadLayer&) = delete;
  ~PadLayer();

  kvq_platform::pads::PadBackend& backend() const { return *backend_; }
  bool open() const { return backend_ != nullptr; }

  std::vector<PadDevice> devices;
  bool haptic_ok = false;

 private:
  friend void close_pad_layer(PadLayer& layer);
  kvq_platform::pads::PadBackend* backend_;  // null once closed
};

struct NavRepeat {
  NavCode code = NavCode::Up;
  std::optional<Instant> deadline;
};

struct InputState {
  ff::FfTestState ff_test;
  std::vector<state::PadSnapshot> snapshots;  // scratch, rebuilt every poll
  std::optional<PadLayer> pad_layer;          // none: no joystick support
  std::optional<kvq_platform::pads::JoystickId> active_pad;
  ff::RumbleState rumble;
  NavRepeat nav_repeat;
  bool stick_latch_x = false;
  bool stick_latch_y = false;
  bool wheel_ff_active = false;      // written by the application's settings code
  bool ff_device_attached = false;   // set here, cleared by the application
  bool device_added = false;         // set here, cleared by the application
  Clock clock = steady_now;
};

inline constexpr auto kNavFirstRepeat = std::chrono::milliseconds(400);
inline constexpr auto kNavRepeatStep = std::chrono::milliseconds(80);
inline constexpr std::size_t kNavRepeatsPerPoll = 8;
inline constexpr float kStickThreshold = 0.6f;

// Starts the pad layer on SDL (the hints first). Never fails: without joystick
// support the pad layer is absent.
InputState open_gamepads();
// The same on a given backend and clock; the caller has set any hints.
InputState open_gamepads(kvq_platform::pads::PadBackend& backend, Clock clock = steady_now);

// Drains the pad events, runs the navigation repeat and hands every device's
// snapshot to the action input. Allocates nothing once the lists have grown.
void poll_gamepads(InputState& input, bindings::ActionInput& actions);

void open_joystick(PadLayer& layer, kvq_platform::pads::JoystickId id);
void close_pad_layer(PadLayer& layer);
void drop_pad_device(kvq_platform::pads::PadBackend& backend, PadDevice& device);

// Labels are SDL3's button-label values of gamepad buttons 0 to 3.
FaceButtons face_buttons_from_labels(const std::array<int, 4>& labels);

// The navigation code of a gamepad button on this device, if any.
std::optional<NavCode> nav_code_for_button(const PadDevice& device, int button);

// Appends the due repeats to the queue: at most 8 a call, after which a
// still-due deadline moves to now + 80 ms.
void nav_repeat_codes(NavRepeat& repeat, Instant now, std::vector<NavCode>& queue);

std::string sdl_error_text(kvq_platform::pads::PadBackend& backend);

}  // namespace kvq_input::gamepad
