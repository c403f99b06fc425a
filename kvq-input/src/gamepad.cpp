/*
 * Opens joysticks through a PadBackend and turns their events into navigation presses, repeats and
 * action states. open_gamepads starts the subsystems and opens what is connected; poll_gamepads
 * then drains the events, adds due repeats, updates rumble and rebuilds the snapshots, in that
 * order. InputState carries the stick latches, the one pending repeat and the active pad from poll
 * to poll. PadLayer owns the device handles and the started subsystems, and close_pad_layer
 * releases them for both its destructor and its move assignment.
 */
#include "kvq_input/gamepad.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_input/actions.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_platform/sdl_hints.hpp"

namespace kvq_input::gamepad {
namespace {

KVQ_LOG_TARGET("kvq_input::gamepad");

namespace pads = kvq_platform::pads;

// Used for both init and quit, so the same subsystems are released as were started.
constexpr std::uint32_t kJoystickFlags = pads::kInitJoystick | pads::kInitGamepad;

PadDevice* find_device(PadLayer& layer, pads::JoystickId id) {
  for (auto& d : layer.devices) {
    if (d.instance_id == id) return &d;
  }
  return nullptr;
}

// Raw joysticks give null here, which makes the axis and button handlers ignore their events.
PadDevice* find_mapped(PadLayer& layer, pads::JoystickId id) {
  for (auto& d : layer.devices) {
    if (d.instance_id == id && d.mapped()) return &d;
  }
  return nullptr;
}

// The range tests rely on the numeric order of the type constants. A type outside the known
// families is judged by the label of button 0: a cross means PlayStation, anything else Xbox.
LabelStyle label_style_for(int gamepad_type, int label0) {
  if (gamepad_type >= pads::kGamepadTypeSwitchPro && gamepad_type <= pads::kGamepadTypeGameCube) {
    return LabelStyle::Nintendo;
  }
  if (gamepad_type >= pads::kGamepadTypePs3 && gamepad_type <= pads::kGamepadTypePs5) {
    return LabelStyle::PlayStation;
  }
  if (gamepad_type == pads::kGamepadTypeXbox360 || gamepad_type == pads::kGamepadTypeXboxOne) {
    return LabelStyle::Xbox;
  }
  return label0 == pads::kButtonLabelCross ? LabelStyle::PlayStation : LabelStyle::Xbox;
}

// SDL's count calls return -1 on failure; the connection log shows 0 instead.
int at_least_zero(int n) { return n < 0 ? 0 : n; }

// There is one repeat for all inputs, so the newest press takes it over. An empty deadline means
// no repeat.
void arm_repeat(InputState& input, NavCode code, std::optional<Instant> deadline) {
  input.nav_repeat.code = code;
  input.nav_repeat.deadline = deadline;
}

void handle_axis(InputState& input, bindings::ActionInput& actions, const pads::PadEvent& e,
                 Instant now) {
  if (!find_mapped(*input.pad_layer, e.which)) return;
  if (e.axis != pads::kGamepadAxisLeftX && e.axis != pads::kGamepadAxisLeftY) return;
  const bool x_axis = e.axis == pads::kGamepadAxisLeftX;
  // The latch turns a held stick into a single press: another one needs the stick back within the
  // threshold first.
  bool& latch = x_axis ? input.stick_latch_x : input.stick_latch_y;
  const float v = state::axis_unit(e.value);
  const bool beyond = std::fabs(v) > kStickThreshold;
  if (beyond) {
    input.active_pad = e.which;
    if (!latch) {
      const NavCode code = x_axis ? (v < 0 ? NavCode::Left : NavCode::Right)
                                  : (v < 0 ? NavCode::Up : NavCode::Down);
      actions.nav_presses.push_back(code);
      arm_repeat(input, code, now + kNavFirstRepeat);
    }
  } else if (latch && input.nav_repeat.deadline) {
    const NavCode c = input.nav_repeat.code;
    // A stick returning to the centre ends the repeat only if the repeat belongs to its axis. A
    // repeating Up goes on when the X axis comes to rest.
    const bool this_axis = x_axis ? (c == NavCode::Left || c == NavCode::Right)
                                  : (c == NavCode::Up || c == NavCode::Down);
    if (this_axis) input.nav_repeat.deadline.reset();
  }
  latch = beyond;
}

void handle_button_down(InputState& input, bindings::ActionInput& actions,
                        const pads::PadEvent& e, Instant now) {
  const PadDevice* d = find_mapped(*input.pad_layer, e.which);
  if (!d) return;
  input.active_pad = e.which;
  const auto code = nav_code_for_button(*d, e.button);
  if (!code) return;
  actions.nav_presses.push_back(*code);
  // The comparison relies on the directions coming first in NavCode, with Right as the last of
  // them. Any other button except the shoulders passes an empty deadline, which also ends a repeat
  // in progress.
  const bool repeats = *code <= NavCode::Right || *code == NavCode::LeftShoulder ||
                       *code == NavCode::RightShoulder;
  arm_repeat(input, *code, repeats ? std::optional<Instant>(now + kNavFirstRepeat) : std::nullopt);
}

void handle_button_up(InputState& input, const pads::PadEvent& e) {
  const PadDevice* d = find_mapped(*input.pad_layer, e.which);
  if (!d) return;
  const auto code = nav_code_for_button(*d, e.button);
  // Only the button that owns the repeat ends it. With Down held and then Right pressed, releasing
  // Down leaves Right repeating.
  if (code && input.nav_repeat.deadline && input.nav_repeat.code == *code) {
    input.nav_repeat.deadline.reset();
  }
}

void handle_added(InputState& input, pads::JoystickId id) {
  PadLayer& layer = *input.pad_layer;
  // Does nothing for a joystick that is already open, and a failed open leaves no entry, hence the
  // lookup below.
  open_joystick(layer, id);
  input.device_added = true;
  if (const PadDevice* d = find_device(layer, id)) {
    if (d->haptic.present() || layer.backend().joystick_cap_rumble(d->joystick)) {
      input.ff_device_attached = true;
    }
  }
}

void handle_removed(InputState& input, pads::JoystickId id) {
  PadLayer& layer = *input.pad_layer;
  auto it = std::find_if(layer.devices.begin(), layer.devices.end(),
                         [id](const PadDevice& d) { return d.instance_id == id; });
  if (it == layer.devices.end()) return;
  KVQ_INFO("joystick disconnected", field("name", it->name));
  // Taken out of the list before its handles are closed, so the list never holds a closed device.
  PadDevice gone = std::move(*it);
  layer.devices.erase(it);
  drop_pad_device(layer.backend(), gone);
  if (input.active_pad == id) input.active_pad.reset();
}

}  // namespace

// The source loses its backend pointer, so its destructor does nothing and the subsystems are quit
// once only.
PadLayer::PadLayer(PadLayer&& other) noexcept
    : devices(std::move(other.devices)), haptic_ok(other.haptic_ok), backend_(other.backend_) {
  other.backend_ = nullptr;
  other.devices.clear();
}

PadLayer& PadLayer::operator=(PadLayer&& other) noexcept {
  if (this != &other) {
    // Releases what this layer holds before the pointer to its backend is overwritten. The
    // self-assignment test keeps it from closing the very devices it should keep.
    close_pad_layer(*this);
    devices = std::move(other.devices);
    haptic_ok = other.haptic_ok;
    backend_ = other.backend_;
    other.backend_ = nullptr;
    other.devices.clear();
  }
  return *this;
}

PadLayer::~PadLayer() { close_pad_layer(*this); }

// Finds which button position carries each role's label, as letters or PlayStation shapes. Labels
// B, A, Y, X at positions 0 to 3 give a = 1, b = 0, y = 2, x = 3. A role whose label is absent
// keeps its default position.
FaceButtons face_buttons_from_labels(const std::array<int, 4>& labels) {
  using namespace kvq_platform::pads;
  const int roles[4][2] = {{kButtonLabelA, kButtonLabelCross},
                           {kButtonLabelB, kButtonLabelCircle},
                           {kButtonLabelY, kButtonLabelTriangle},
                           {kButtonLabelX, kButtonLabelSquare}};
  const FaceButtons defaults;
  const std::int32_t fallback[4] = {defaults.a, defaults.b, defaults.y, defaults.x};
  std::int32_t picked[4];
  for (int r = 0; r < 4; ++r) {
    picked[r] = fallback[r];
    for (int b = 0; b < 4; ++b) {
      if (labels[static_cast<std::size_t>(b)] == roles[r][0] ||
          labels[static_cast<std::size_t>(b)] == roles[r][1]) {
        picked[r] = b;
        break;
      }
    }
  }
  // A default kept for one role can collide with a position found for another. One button would
  // then have two roles, so the whole default layout is used instead.
  for (int r = 0; r < 4; ++r) {
    for (int s = r + 1; s < 4; ++s) {
      if (picked[r] == picked[s]) return defaults;
    }
  }
  // Filled by position: the rows of the roles table must follow the member order of FaceButtons.
  return FaceButtons{picked[0], picked[1], picked[2], picked[3]};
}

std::optional<NavCode> nav_code_for_button(const PadDevice& device, int button) {
  using namespace kvq_platform::pads;
  switch (button) {
    case kGamepadButtonDpadUp: return NavCode::Up;
    case kGamepadButtonDpadDown: return NavCode::Down;
    case kGamepadButtonDpadLeft: return NavCode::Left;
    case kGamepadButtonDpadRight: return NavCode::Right;
    default: break;
  }
  // Face buttons are matched by this device's labels, not by fixed positions, so A is the button
  // marked A or cross.
  const FaceButtons& f = device.face_buttons;
  if (button == f.a) return NavCode::A;
  if (button == f.b) return NavCode::B;
  if (button == f.y) return NavCode::Y;
  if (button == f.x) return NavCode::X;
  switch (button) {
    case kGamepadButtonStart: return NavCode::Start;
    case kGamepadButtonBack: return NavCode::Back;
    case kGamepadButtonLeftShoulder: return NavCode::LeftShoulder;
    case kGamepadButtonRightShoulder: return NavCode::RightShoulder;
    default: return std::nullopt;
  }
}

void nav_repeat_codes(NavRepeat& repeat, Instant now, std::vector<NavCode>& queue) {
  std::size_t pushed = 0;
  // The deadline advances from its old value, not from now, so uneven polling does not slow the
  // repeat rate. A poll two and a half steps late pushes three codes, if the limit per poll allows
  // that many.
  while (repeat.deadline && *repeat.deadline <= now) {
    if (pushed == kNavRepeatsPerPoll) {
      // After a stall the next repeat is one step from now, not a burst.
      repeat.deadline = now + kNavRepeatStep;
      break;
    }
    queue.push_back(repeat.code);
    ++pushed;
    *repeat.deadline += kNavRepeatStep;
  }
}

std::string sdl_error_text(kvq_platform::pads::PadBackend& backend) { return backend.get_error(); }

// Only a failure to open the joystick itself keeps the device out of the list. If the gamepad open
// fails it stays a raw joystick, and if the haptic open fails it goes without effects.
void open_joystick(PadLayer& layer, pads::JoystickId id) {
  if (!layer.open() || find_device(layer, id)) return;
  pads::PadBackend& sdl = layer.backend();
  const auto joystick = sdl.open_joystick(id);
  if (!joystick) {
    KVQ_WARN("joystick not opened", field("error", sdl_error_text(sdl)));
    return;
  }
  PadDevice d;
  d.joystick = *joystick;
  d.instance_id = id;
  const int type = sdl.get_joystick_type(*joystick);
  // Other types, such as wheels, stay raw even if SDL has a mapping for them, which keeps them
  // eligible for the haptic effects below.
  if (type == pads::kJoystickTypeGamepad && sdl.is_gamepad(id)) d.gamepad = sdl.open_gamepad(id);
  if (d.gamepad) {
    std::array<int, 4> labels{};
    for (int b = 0; b < 4; ++b) {
      labels[static_cast<std::size_t>(b)] = sdl.get_gamepad_button_label(*d.gamepad, b);
    }
    d.face_buttons = face_buttons_from_labels(labels);
    d.label_style = label_style_for(sdl.get_gamepad_type(*d.gamepad), labels[0]);
  }
  d.name = sdl.get_joystick_name(*joystick);
  const bool wheel = type == pads::kJoystickTypeWheel;
  // A mapped pad rumbles through the gamepad calls; only raw devices get
  // haptic effects.
  if (layer.haptic_ok && !d.mapped() && sdl.is_joystick_haptic(*joystick)) {
    if (const auto haptic = sdl.open_haptic_from_joystick(*joystick)) {
      const std::uint32_t features = sdl.get_haptic_features(*haptic);
      // One matching feature bit is enough. Otherwise the handle is closed here, since no
      // HapticDevice takes it over.
      if (features & pads::kHapticWheelEffects) {
        d.haptic = ff::HapticDevice::opened(*haptic, features, wheel);
      } else {
        sdl.close_haptic(*haptic);
      }
    } else {
      KVQ_WARN("haptic device not opened", field("name", d.name),
               field("error", sdl_error_text(sdl)));
    }
  }
  const std::string path = sdl.get_joystick_path(*joystick);
  KVQ_INFO("joystick connected", field("name", d.name), field("path", path),
           field("axes", at_least_zero(sdl.get_num_joystick_axes(*joystick))),
           field("hats", at_least_zero(sdl.get_num_joystick_hats(*joystick))),
           field("buttons", at_least_zero(sdl.get_num_joystick_buttons(*joystick))),
           field("mapped_pad", d.mapped()), field("haptic", d.haptic.features),
           field("wheel", wheel));
  // May move the list's storage, so earlier pointers to its devices are no longer valid.
  layer.devices.push_back(std::move(d));
}

// The haptic and gamepad handles belong to the same physical device as the joystick and are closed
// before it. The joystick handle is not reset, so call this once for each device.
void drop_pad_device(kvq_platform::pads::PadBackend& backend, PadDevice& device) {
  if (device.haptic.handle) {
    backend.close_haptic(*device.haptic.handle);
    device.haptic = ff::HapticDevice();
  }
  if (device.gamepad) {
    backend.close_gamepad(*device.gamepad);
    device.gamepad.reset();
  }
  backend.close_joystick(device.joystick);
  device.name = std::string();
}

// Devices are closed while their subsystems still run. Haptic is quit only if it was started, and
// the cleared pointer makes a second call do nothing.
void close_pad_layer(PadLayer& layer) {
  if (!layer.backend_) return;
  pads::PadBackend& sdl = *layer.backend_;
  for (auto& d : layer.devices) drop_pad_device(sdl, d);
  layer.devices.clear();
  if (layer.haptic_ok) sdl.quit_sub_system(pads::kInitHaptic);
  sdl.quit_sub_system(kJoystickFlags);
  layer.backend_ = nullptr;
}

// If the joystick subsystem fails, the result has no pad_layer and poll_gamepads returns at once;
// a haptic failure only costs the effects. The layer keeps using the backend, so it must outlive
// the returned state.
InputState open_gamepads(kvq_platform::pads::PadBackend& sdl, Clock clock) {
  InputState input;
  input.clock = std::move(clock);
  if (!sdl.init(kJoystickFlags)) {
    KVQ_WARN("joystick support unavailable", field("error", sdl_error_text(sdl)));
    return input;
  }
  const bool haptic_ok = sdl.init_sub_system(pads::kInitHaptic);
  if (!haptic_ok) {
    KVQ_WARN("SDL haptic subsystem unavailable (no wheel force feedback)",
             field("error", sdl_error_text(sdl)));
  }
  input.pad_layer.emplace(sdl, haptic_ok);
  if (auto ids = sdl.get_joysticks()) {
    for (const auto id : *ids) open_joystick(*input.pad_layer, id);
  }
  const int v = sdl.get_version();
  // The version is packed in thousands: 3002010 is shown as 3.2.10.
  KVQ_INFO("SDL joystick layer started",
           field("sdl", fmt::format("{}.{}.{}", v / 1000000, (v / 1000) % 1000, v % 1000)),
           field("joysticks", input.pad_layer->devices.size()), field("haptic", haptic_ok));
  return input;
}

InputState open_gamepads() {
  // Static, because the returned layer goes on using it after this function ends.
  static kvq_platform::pads::SdlPadBackend sdl;
  // Must come before the init in the call below, as SDL reads some hints only then.
  kvq_platform::sdl_hints::apply_sdl_hints();
  return open_gamepads(sdl);
}

void poll_gamepads(InputState& input, bindings::ActionInput& actions) {
  if (!input.pad_layer || !input.pad_layer->open()) return;
  pads::PadBackend& sdl = input.pad_layer->backend();
  // One time serves the whole poll, so presses, repeats and rumble agree on it.
  const Instant now = input.clock();

  sdl.pump_events();
  pads::PadEvent e;
  while (sdl.poll_event(e)) {
    switch (e.type) {
      case pads::kEventJoystickAdded: handle_added(input, e.which); break;
      case pads::kEventJoystickRemoved: handle_removed(input, e.which); break;
      case pads::kEventGamepadAxisMotion: handle_axis(input, actions, e, now); break;
      case pads::kEventGamepadButtonDown: handle_button_down(input, actions, e, now); break;
      case pads::kEventGamepadButtonUp: handle_button_up(input, e); break;
      default: break;  // the rest of the pad range is dropped
    }
  }

  // Runs after the events, so a release seen in this poll cancels a repeat that has just come due.
  nav_repeat_codes(input.nav_repeat, now, actions.nav_repeats);

  ff::update_rumble(input.rumble, *input.pad_layer, now, false);

  // Rebuilt after connects and removals are handled, so each snapshot belongs to a device still in
  // the list.
  input.snapshots.clear();
  for (const auto& d : input.pad_layer->devices) {
    input.snapshots.push_back(state::pad_snapshot(sdl, d));
  }
  // Taken while actions still holds the previous snapshots, so comparing it with the new mask
  // finds fresh presses. From 0011 to 0110 only 0100 is new. The OR keeps bits that were already
  // set in pressed_actions.
  const std::uint64_t before = actions::pad_action_mask(actions);
  actions.pad_snapshots.assign(input.snapshots.begin(), input.snapshots.end());
  const std::uint64_t after = actions::pad_action_mask(actions);
  actions.pressed_actions |= after & ~before;
}

}  // namespace kvq_input::gamepad
