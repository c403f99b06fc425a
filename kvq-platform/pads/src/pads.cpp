/*
 * Answers the input layer's device calls by passing them to SDL2 and translating ids, type
 * numbers, feature bits and results on the way. A device is found by instance id, opened into a
 * handle that is the SDL pointer itself, read or driven through that handle, and closed through
 * it. No state is kept here, so a handle is valid just as long as SDL's object is. Reads and
 * events change when SDL pumps, so a frame calls pump_events first and then poll_event until it
 * returns false.
 */
#include "kvq_platform/pads.hpp"

#include <SDL2/SDL.h>

#include "sdl_haptic.hpp"

namespace kvq_platform::pads {
namespace {

// These overloads undo the casts made by the open calls. The distinct handle types pick the
// overload, so a joystick handle cannot end up in a gamepad call by mistake.
SDL_Joystick* sdl(JoystickHandle h) { return reinterpret_cast<SDL_Joystick*>(h); }
SDL_GameController* sdl(GamepadHandle h) { return reinterpret_cast<SDL_GameController*>(h); }
SDL_Haptic* sdl(HapticHandle h) { return reinterpret_cast<SDL_Haptic*>(h); }

// SDL2 opens by device index, the layer names devices by instance id.
std::optional<int> device_index(JoystickId id) {
  // Searched afresh on each call because indexes shift when devices come and go, while an instance
  // id stays with its device. A negative count from SDL skips the loop and gives nullopt.
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
  }
  return std::nullopt;
}

// The same, leaving SDL an error text when no device has that id.
std::optional<int> device_index_or_error(JoystickId id) {
  const auto index = device_index(id);
  // The open calls report failure as nullopt alone, so this gives get_error a matching text.
  // is_gamepad uses the plain lookup instead, and a miss there leaves the last error as it was.
  if (!index) SDL_SetError("no joystick with instance id %u", id);
  return index;
}

// A cast would not do, since the two numberings differ: PS5 is 7 in SDL2 and 6 here.
int gamepad_type_from_sdl2(SDL_GameControllerType type) {
  switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360: return kGamepadTypeXbox360;
    case SDL_CONTROLLER_TYPE_XBOXONE: return kGamepadTypeXboxOne;
    case SDL_CONTROLLER_TYPE_PS3: return kGamepadTypePs3;
    case SDL_CONTROLLER_TYPE_PS4: return kGamepadTypePs4;
    case SDL_CONTROLLER_TYPE_PS5: return kGamepadTypePs5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return kGamepadTypeSwitchPro;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return kGamepadTypeJoyconLeft;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return kGamepadTypeJoyconRight;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return kGamepadTypeJoyconPair;
    default: return kGamepadTypeUnknown;
  }
}

}  // namespace

std::uint32_t haptic_features_from_sdl2(std::uint32_t m) {
  // Bit 2 is masked out because it means left/right in SDL2 but square here. An SDL2 mask of
  // 0x1007 (constant, sine, left/right, gain) keeps 0x3, then gains 0x800 and 0x10000, giving
  // 0x10803.
  std::uint32_t out = m & 0x7FBu;  // constant, sine, triangle .. friction keep their bits
  if (m & SDL_HAPTIC_LEFTRIGHT) out |= kHapticLeftRight;
  if (m & SDL_HAPTIC_CUSTOM) out |= kHapticCustom;
  if (m & SDL_HAPTIC_GAIN) out |= kHapticGain;
  if (m & SDL_HAPTIC_AUTOCENTER) out |= kHapticAutocenter;
  if (m & SDL_HAPTIC_STATUS) out |= kHapticStatus;
  if (m & SDL_HAPTIC_PAUSE) out |= kHapticPause;
  return out;
}

// The flags go through unchanged because the kInit constants equal SDL2's own values. SDL counts
// the starts of each subsystem, so each successful init_sub_system needs its own quit_sub_system.
bool SdlPadBackend::init(std::uint32_t flags) { return SDL_Init(flags) == 0; }
bool SdlPadBackend::init_sub_system(std::uint32_t flags) { return SDL_InitSubSystem(flags) == 0; }
void SdlPadBackend::quit_sub_system(std::uint32_t flags) { SDL_QuitSubSystem(flags); }

int SdlPadBackend::get_version() {
  SDL_version v{};
  SDL_GetVersion(&v);
  // For example, 2.30.1 becomes 2030001, so versions compare as plain integers.
  return v.major * 1000000 + v.minor * 1000 + v.patch;
}

std::string SdlPadBackend::get_error() {
  const char* e = SDL_GetError();
  return e ? std::string(e) : std::string();
}

std::optional<std::vector<JoystickId>> SdlPadBackend::get_joysticks() {
  const int n = SDL_NumJoysticks();
  // A failed count gives nullopt, while zero attached devices give an empty list.
  if (n < 0) return std::nullopt;
  std::vector<JoystickId> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    // SDL answers -1 when it has no id for an index; cast to unsigned, that would look like a real
    // device.
    if (id >= 0) ids.push_back(static_cast<JoystickId>(id));
  }
  return ids;
}

std::optional<JoystickHandle> SdlPadBackend::open_joystick(JoystickId id) {
  const auto index = device_index_or_error(id);
  if (!index) return std::nullopt;
  // Opening a device that is already open returns the same pointer and raises SDL's reference
  // count, so each successful open needs one close.
  SDL_Joystick* j = SDL_JoystickOpen(*index);
  if (!j) return std::nullopt;
  return static_cast<JoystickHandle>(reinterpret_cast<std::uintptr_t>(j));
}

int SdlPadBackend::get_joystick_type(JoystickHandle joystick) {
  // The cast works because SDL2 gives unknown, gamepad and wheel the same numbers; its other types
  // pass through as 3 and up.
  return static_cast<int>(SDL_JoystickGetType(sdl(joystick)));
}

bool SdlPadBackend::is_gamepad(JoystickId id) {
  const auto index = device_index(id);
  return index && SDL_IsGameController(*index) == SDL_TRUE;
}

std::optional<GamepadHandle> SdlPadBackend::open_gamepad(JoystickId id) {
  const auto index = device_index_or_error(id);
  if (!index) return std::nullopt;
  SDL_GameController* g = SDL_GameControllerOpen(*index);
  if (!g) return std::nullopt;
  return static_cast<GamepadHandle>(reinterpret_cast<std::uintptr_t>(g));
}

// SDL2 has no labels: with SDL_GAMECONTROLLER_USE_BUTTON_LABELS set, button 0
// is the one labelled A, so only the PlayStation family differs.
int SdlPadBackend::get_gamepad_button_label(GamepadHandle gamepad, int button) {
  // Labels exist just for the four face buttons, and this check also keeps the array index in
  // range. Button 2 is Square on a PS5 pad and X on others, including pads of unknown type.
  if (button < 0 || button > 3) return kButtonLabelUnknown;
  const int type = get_gamepad_type(gamepad);
  const bool ps = type == kGamepadTypePs3 || type == kGamepadTypePs4 || type == kGamepadTypePs5;
  static constexpr int kPs[4] = {kButtonLabelCross, kButtonLabelCircle, kButtonLabelSquare,
                                 kButtonLabelTriangle};
  static constexpr int kOther[4] = {kButtonLabelA, kButtonLabelB, kButtonLabelX, kButtonLabelY};
  return ps ? kPs[button] : kOther[button];
}

int SdlPadBackend::get_gamepad_type(GamepadHandle gamepad) {
  return gamepad_type_from_sdl2(SDL_GameControllerGetType(sdl(gamepad)));
}

std::string SdlPadBackend::get_joystick_name(JoystickHandle joystick) {
  const char* n = SDL_JoystickName(sdl(joystick));
  return n ? std::string(n) : std::string();
}

std::string SdlPadBackend::get_joystick_path(JoystickHandle joystick) {
  const char* p = SDL_JoystickPath(sdl(joystick));
  return p ? std::string(p) : std::string();
}

int SdlPadBackend::get_num_joystick_axes(JoystickHandle joystick) {
  return SDL_JoystickNumAxes(sdl(joystick));
}
int SdlPadBackend::get_num_joystick_hats(JoystickHandle joystick) {
  return SDL_JoystickNumHats(sdl(joystick));
}
int SdlPadBackend::get_num_joystick_buttons(JoystickHandle joystick) {
  return SDL_JoystickNumButtons(sdl(joystick));
}

bool SdlPadBackend::is_joystick_haptic(JoystickHandle joystick) {
  // SDL returns -1 on error, which a plain conversion to bool would turn into true.
  return SDL_JoystickIsHaptic(sdl(joystick)) == SDL_TRUE;
}

std::optional<HapticHandle> SdlPadBackend::open_haptic_from_joystick(JoystickHandle joystick) {
  // The haptic device is closed separately, and before the joystick it came from.
  SDL_Haptic* h = SDL_HapticOpenFromJoystick(sdl(joystick));
  if (!h) return std::nullopt;
  return static_cast<HapticHandle>(reinterpret_cast<std::uintptr_t>(h));
}

std::uint32_t SdlPadBackend::get_haptic_features(HapticHandle haptic) {
  return haptic_features_from_sdl2(SDL_HapticQuery(sdl(haptic)));
}

bool SdlPadBackend::joystick_cap_rumble(JoystickHandle joystick) {
  return SDL_JoystickHasRumble(sdl(joystick)) == SDL_TRUE;
}

void SdlPadBackend::close_haptic(HapticHandle haptic) { SDL_HapticClose(sdl(haptic)); }
void SdlPadBackend::close_gamepad(GamepadHandle gamepad) { SDL_GameControllerClose(sdl(gamepad)); }
void SdlPadBackend::close_joystick(JoystickHandle joystick) { SDL_JoystickClose(sdl(joystick)); }

void SdlPadBackend::pump_events() { SDL_PumpEvents(); }

bool SdlPadBackend::poll_event(PadEvent& event) {
  SDL_Event e;
  // SDL_PeepEvents does not pump, so events pumped earlier are what it finds. An empty queue and
  // an error both return false and leave the caller's event untouched.
  if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, kEventPadFirst, kEventPadLast) != 1) return false;
  // Clears what an earlier event left in a reused PadEvent.
  event = PadEvent{};
  event.type = e.type;
  switch (e.type) {
    case SDL_JOYDEVICEADDED:
      // SDL2 names the new device by its index.
      event.which = static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(e.jdevice.which));
      break;
    case SDL_JOYDEVICEREMOVED:
      event.which = static_cast<JoystickId>(e.jdevice.which);
      break;
    case SDL_CONTROLLERAXISMOTION:
      event.which = static_cast<JoystickId>(e.caxis.which);
      event.axis = e.caxis.axis;
      event.value = e.caxis.value;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      event.which = static_cast<JoystickId>(e.cbutton.which);
      event.button = e.cbutton.button;
      break;
    default:
      // Other events of the range are still taken off the queue and returned with their type
      // alone. Their `which` stays 0, which can be a real id, so callers must check the type
      // first.
      break;
  }
  return true;
}

std::int16_t SdlPadBackend::get_gamepad_axis(GamepadHandle gamepad, int axis) {
  // SDL returns 0 on failure too, so an error reads like a centred axis.
  return SDL_GameControllerGetAxis(sdl(gamepad), static_cast<SDL_GameControllerAxis>(axis));
}
bool SdlPadBackend::get_gamepad_button(GamepadHandle gamepad, int button) {
  return SDL_GameControllerGetButton(sdl(gamepad), static_cast<SDL_GameControllerButton>(button)) !=
         0;
}
std::int16_t SdlPadBackend::get_joystick_axis(JoystickHandle joystick, int axis) {
  return SDL_JoystickGetAxis(sdl(joystick), axis);
}
std::uint8_t SdlPadBackend::get_joystick_hat(JoystickHandle joystick, int hat) {
  // Directions combine as bits: up and right together read as 3.
  return SDL_JoystickGetHat(sdl(joystick), hat);
}
bool SdlPadBackend::get_joystick_button(JoystickHandle joystick, int button) {
  return SDL_JoystickGetButton(sdl(joystick), button) != 0;
}

bool SdlPadBackend::rumble_gamepad(GamepadHandle gamepad, std::uint16_t low, std::uint16_t high,
                                   std::uint32_t ms) {
  // A new rumble call replaces the running one, and zero for both motors stops it.
  return SDL_GameControllerRumble(sdl(gamepad), low, high, ms) == 0;
}
bool SdlPadBackend::rumble_joystick(JoystickHandle joystick, std::uint16_t low,
                                    std::uint16_t high, std::uint32_t ms) {
  return SDL_JoystickRumble(sdl(joystick), low, high, ms) == 0;
}

int SdlPadBackend::create_haptic_effect(HapticHandle haptic, const HapticEffect& effect) {
  SDL_HapticEffect e;
  // An effect that cannot be converted never reaches SDL and gives the same negative answer as a
  // failed upload.
  if (!to_sdl_haptic(effect, e)) return -1;
  return SDL_HapticNewEffect(sdl(haptic), &e);
}
bool SdlPadBackend::update_haptic_effect(HapticHandle haptic, int effect_id,
                                         const HapticEffect& effect) {
  SDL_HapticEffect e;
  if (!to_sdl_haptic(effect, e)) return false;
  return SDL_HapticUpdateEffect(sdl(haptic), effect_id, &e) == 0;
}
bool SdlPadBackend::run_haptic_effect(HapticHandle haptic, int effect_id,
                                      std::uint32_t iterations) {
  // Passing kHapticInfinity as iterations repeats the effect until it is stopped.
  return SDL_HapticRunEffect(sdl(haptic), effect_id, iterations) == 0;
}
bool SdlPadBackend::stop_haptic_effect(HapticHandle haptic, int effect_id) {
  return SDL_HapticStopEffect(sdl(haptic), effect_id) == 0;
}
bool SdlPadBackend::stop_haptic_effects(HapticHandle haptic) {
  return SDL_HapticStopAll(sdl(haptic)) == 0;
}
bool SdlPadBackend::set_haptic_gain(HapticHandle haptic, int gain) {
  // SDL takes a gain from 0 to 100 and fails if the device lacks the gain feature.
  return SDL_HapticSetGain(sdl(haptic), gain) == 0;
}

}  // namespace kvq_platform::pads
