/*
 * An in-memory pad backend for tests: FakePad records in a list answer the queries, and note()
 * logs a part of the calls as text. Handles carry no state of their own. Each is the device id
 * plus one, so a call turns its handle back into an id and searches the list again. A pad detached
 * while open therefore leaves a handle that finds nothing, and queries on it give their unknown,
 * zero, empty or false answer. attach and detach also queue events, which poll_event hands out
 * oldest first.
 */
#include "kvq_testkit/pads.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kvq_testkit {
namespace {
namespace p = kvq_platform::pads;
// Handles are the device id + 1, so that none is zero.
std::uintptr_t handle_of(p::JoystickId id) { return std::uintptr_t{id} + 1; }
}  // namespace

// The counter goes up even with record off, so call_count can be larger than the list. count()
// compares these texts as they stand, so changing a format string changes what a test has to look
// for.
void FakePadBackend::note(std::string call) {
  ++call_count;
  if (record) calls.push_back(std::move(call));
}

// Compares whole strings, arguments included: "open_joystick 2" does not count "open_joystick 3",
// and a bare "open_joystick" matches neither. Calls made while record was off are not found.
std::size_t FakePadBackend::count(std::string_view call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// The first pad with the id wins if two share it. The pointer leads into the list itself, so don't
// keep it across an attach or detach.
FakePad* FakePadBackend::pad(p::JoystickId id) {
  for (auto& d : pads) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Undoes handle_of: handle 3 is id 2. Zero is caught first, because 0 - 1 would wrap round to the
// largest value. Joystick, gamepad and haptic handles share this numbering, so one lookup serves
// all three.
FakePad* FakePadBackend::by_handle(std::uintptr_t h) {
  return h == 0 ? nullptr : pad(static_cast<p::JoystickId>(h - 1));
}

// d.id is read before d is moved from. The id is not checked against the list: a second pad with
// the same id lands behind the first, and pad() goes on finding the first.
void FakePadBackend::attach(FakePad d) {
  events.push_back(p::PadEvent{p::kEventJoystickAdded, d.id, 0, 0, 0});
  pads.push_back(std::move(d));
}

// Removes all pads with the id, and queues the event even if there was none. Open handles are not
// closed; they just stop finding a pad.
void FakePadBackend::detach(p::JoystickId id) {
  pads.erase(std::remove_if(pads.begin(), pads.end(), [id](const FakePad& d) { return d.id == id; }),
             pads.end());
  events.push_back(p::PadEvent{p::kEventJoystickRemoved, id, 0, 0, 0});
}

// Flags are logged in hex with the prefix, so 0x200 gives "init 0x200". The result is what the
// test put in init_ok, and the other methods here don't look at it.
bool FakePadBackend::init(std::uint32_t flags) {
  note(fmt::format("init {:#x}", flags));
  return init_ok;
}
// Answers from a switch of its own whatever the flags are, so init can succeed while this fails.
bool FakePadBackend::init_sub_system(std::uint32_t flags) {
  note(fmt::format("init_sub_system {:#x}", flags));
  return haptic_init_ok;
}
void FakePadBackend::quit_sub_system(std::uint32_t flags) {
  note(fmt::format("quit_sub_system {:#x}", flags));
}
int FakePadBackend::get_version() { return version; }
std::string FakePadBackend::get_error() { return error; }

// With no pads this is an empty list, not nullopt. Ids come in list order.
std::optional<std::vector<p::JoystickId>> FakePadBackend::get_joysticks() {
  note("get_joysticks");
  std::vector<p::JoystickId> ids;
  for (const auto& d : pads) ids.push_back(d.id);
  return ids;
}

// Logged before the lookup, so failed tries are counted too. No open count is kept: opening the
// same id twice gives the same handle.
std::optional<p::JoystickHandle> FakePadBackend::open_joystick(p::JoystickId id) {
  note(fmt::format("open_joystick {}", id));
  const FakePad* d = pad(id);
  if (!d || d->open_fails) return std::nullopt;
  return static_cast<p::JoystickHandle>(handle_of(id));
}

int FakePadBackend::get_joystick_type(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->type : p::kJoystickTypeUnknown;
}

// Takes a device id, not a handle, so it can be asked before the pad is opened.
bool FakePadBackend::is_gamepad(p::JoystickId id) {
  const FakePad* d = pad(id);
  return d && d->is_gamepad;
}

// gamepad_open_fails is separate from open_fails, so a pad can open as a joystick and still be
// refused here.
std::optional<p::GamepadHandle> FakePadBackend::open_gamepad(p::JoystickId id) {
  note(fmt::format("open_gamepad {}", id));
  const FakePad* d = pad(id);
  if (!d || d->gamepad_open_fails) return std::nullopt;
  return static_cast<p::GamepadHandle>(handle_of(id));
}

// Labels exist for buttons 0 to 3 only; other numbers give the unknown label.
int FakePadBackend::get_gamepad_button_label(p::GamepadHandle g, int button) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(g));
  if (!d || button < 0 || button > 3) return p::kButtonLabelUnknown;
  return d->labels[static_cast<std::size_t>(button)];
}

int FakePadBackend::get_gamepad_type(p::GamepadHandle g) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(g));
  return d ? d->gamepad_type : p::kGamepadTypeUnknown;
}

std::string FakePadBackend::get_joystick_name(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->name : std::string();
}
std::string FakePadBackend::get_joystick_path(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->path : std::string();
}
// -1 tells a lost pad from one with no axes. The number is a field of its own, set apart from
// joystick_axes, whose length bounds get_joystick_axis.
int FakePadBackend::get_num_joystick_axes(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->axes : -1;
}
int FakePadBackend::get_num_joystick_hats(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->hats : -1;
}
int FakePadBackend::get_num_joystick_buttons(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d ? d->buttons : -1;
}
bool FakePadBackend::is_joystick_haptic(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  return d && d->haptic;
}
// The haptic handle takes over the joystick handle's value, which is what lets get_haptic_features
// find the pad again. The log shows id 0 when the handle finds no pad.
std::optional<p::HapticHandle> FakePadBackend::open_haptic_from_joystick(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  note(fmt::format("open_haptic_from_joystick {}", d ? d->id : 0));
  if (!d || !d->haptic || d->haptic_open_fails) return std::nullopt;
  return static_cast<p::HapticHandle>(static_cast<std::uintptr_t>(j));
}
std::uint32_t FakePadBackend::get_haptic_features(p::HapticHandle h) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(h));
  return d ? d->haptic_features : 0;
}
bool FakePadBackend::joystick_cap_rumble(p::JoystickHandle j) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  note(fmt::format("joystick_cap_rumble {}", d ? d->id : 0));
  return d && d->rumble;
}
// The id is worked out from the handle, not looked up, so closing after a detach still logs the
// right device: handle 3 gives "close_haptic 2".
void FakePadBackend::close_haptic(p::HapticHandle h) {
  note(fmt::format("close_haptic {}", static_cast<std::uintptr_t>(h) - 1));
}
void FakePadBackend::close_gamepad(p::GamepadHandle g) {
  note(fmt::format("close_gamepad {}", static_cast<std::uintptr_t>(g) - 1));
}
void FakePadBackend::close_joystick(p::JoystickHandle j) {
  note(fmt::format("close_joystick {}", static_cast<std::uintptr_t>(j) - 1));
}
void FakePadBackend::pump_events() { note("pump_events"); }
// Leaves e untouched when the queue is empty.
bool FakePadBackend::poll_event(p::PadEvent& e) {
  if (events.empty()) return false;
  e = events.front();
  events.pop_front();
  return true;
}

// Axes 0 to 5 are held; any other number reads as 0, the same as an axis at rest.
std::int16_t FakePadBackend::get_gamepad_axis(p::GamepadHandle g, int axis) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(g));
  if (!d || axis < 0 || axis >= 6) return 0;
  return d->gamepad_axes[static_cast<std::size_t>(axis)];
}
bool FakePadBackend::get_gamepad_button(p::GamepadHandle g, int button) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(g));
  if (!d || button < 0 || button >= 15) return false;
  return d->gamepad_buttons[static_cast<std::size_t>(button)];
}
// Bounded by the values the test supplied, so an axis without one reads 0.
std::int16_t FakePadBackend::get_joystick_axis(p::JoystickHandle j, int axis) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  if (!d || axis < 0 || static_cast<std::size_t>(axis) >= d->joystick_axes.size()) return 0;
  return d->joystick_axes[static_cast<std::size_t>(axis)];
}
std::uint8_t FakePadBackend::get_joystick_hat(p::JoystickHandle j, int hat) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  if (!d || hat < 0 || static_cast<std::size_t>(hat) >= d->joystick_hats.size()) return 0;
  return d->joystick_hats[static_cast<std::size_t>(hat)];
}
bool FakePadBackend::get_joystick_button(p::JoystickHandle j, int button) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  if (!d || button < 0 || static_cast<std::size_t>(button) >= d->joystick_buttons.size()) {
    return false;
  }
  // Buttons are stored as numbers; anything but zero is pressed.
  return d->joystick_buttons[static_cast<std::size_t>(button)] != 0;
}

// The log line is the only effect, and nothing runs out after ms. rumble_refuses makes a pad that
// joystick_cap_rumble reports as able still fail here.
bool FakePadBackend::rumble_gamepad(p::GamepadHandle g, std::uint16_t low, std::uint16_t high,
                                    std::uint32_t ms) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(g));
  note(fmt::format("rumble_gamepad {} {} {} {}", d ? d->id : 0, low, high, ms));
  return d && d->rumble && !d->rumble_refuses;
}
bool FakePadBackend::rumble_joystick(p::JoystickHandle j, std::uint16_t low, std::uint16_t high,
                                     std::uint32_t ms) {
  const FakePad* d = by_handle(static_cast<std::uintptr_t>(j));
  note(fmt::format("rumble_joystick {} {} {} {}", d ? d->id : 0, low, high, ms));
  return d && d->rumble && !d->rumble_refuses;
}
// The handle is ignored, so ids come from one counter for all pads. A failed create uses up no id
// and leaves last_effect as it was.
int FakePadBackend::create_haptic_effect(p::HapticHandle, const p::HapticEffect& effect) {
  note("create_haptic_effect");
  if (haptic_create_fails) return -1;
  last_effect = effect;
  return next_effect_++;
}
// The id is logged but not compared with those handed out. On failure last_effect keeps the
// earlier effect.
bool FakePadBackend::update_haptic_effect(p::HapticHandle, int id, const p::HapticEffect& effect) {
  note(fmt::format("update_haptic_effect {}", id));
  if (haptic_update_fails) return false;
  last_effect = effect;
  return true;
}
bool FakePadBackend::run_haptic_effect(p::HapticHandle, int id, std::uint32_t iterations) {
  note(fmt::format("run_haptic_effect {} {}", id, iterations));
  return !haptic_run_fails;
}
bool FakePadBackend::stop_haptic_effect(p::HapticHandle, int id) {
  note(fmt::format("stop_haptic_effect {}", id));
  return true;
}
bool FakePadBackend::stop_haptic_effects(p::HapticHandle) {
  note("stop_haptic_effects");
  return true;
}
bool FakePadBackend::set_haptic_gain(p::HapticHandle, int gain) {
  note(fmt::format("set_haptic_gain {}", gain));
  return !haptic_gain_fails;
}

}  // namespace kvq_testkit
