#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The joystick, gamepad and haptic calls of the input layer, one operation per
// SDL3 call and named after it (SDL_OpenJoystick is open_joystick). The input
// layer talks only to PadBackend; SdlPadBackend answers on SDL2 in SDL3's
// terms: joystick instance ids everywhere, SDL3's numbers for gamepad types,
// button labels and haptic features. Main thread only.
namespace kvq_platform::pads {

using JoystickId = std::uint32_t;

// Opaque handles of opened devices; the backend that gave one interprets it.
enum class JoystickHandle : std::uintptr_t {};
enum class GamepadHandle : std::uintptr_t {};
enum class HapticHandle : std::uintptr_t {};

// Subsystem flags of init, init_sub_system and quit_sub_system.
inline constexpr std::uint32_t kInitJoystick = 0x0200;
inline constexpr std::uint32_t kInitHaptic = 0x1000;
inline constexpr std::uint32_t kInitGamepad = 0x2000;

// Joystick types.
inline constexpr int kJoystickTypeUnknown = 0;
inline constexpr int kJoystickTypeGamepad = 1;
inline constexpr int kJoystickTypeWheel = 2;

// Gamepad types, SDL3's numbers. SDL2's virtual, Luna, Stadia and Shield
// types answer as unknown; SDL2 knows no GameCube type.
inline constexpr int kGamepadTypeUnknown = 0;
inline constexpr int kGamepadTypeStandard = 1;
inline constexpr int kGamepadTypeXbox360 = 2;
inline constexpr int kGamepadTypeXboxOne = 3;
inline constexpr int kGamepadTypePs3 = 4;
inline constexpr int kGamepadTypePs4 = 5;
inline constexpr int kGamepadTypePs5 = 6;
inline constexpr int kGamepadTypeSwitchPro = 7;
inline constexpr int kGamepadTypeJoyconLeft = 8;
inline constexpr int kGamepadTypeJoyconRight = 9;
inline constexpr int kGamepadTypeJoyconPair = 10;
inline constexpr int kGamepadTypeGameCube = 11;

// Gamepad button labels, SDL3's numbers.
inline constexpr int kButtonLabelUnknown = 0;
inline constexpr int kButtonLabelA = 1;
inline constexpr int kButtonLabelB = 2;
inline constexpr int kButtonLabelX = 3;
inline constexpr int kButtonLabelY = 4;
inline constexpr int kButtonLabelCross = 5;
inline constexpr int kButtonLabelCircle = 6;
inline constexpr int kButtonLabelSquare = 7;
inline constexpr int kButtonLabelTriangle = 8;

// Gamepad axes and buttons (SDL2 and SDL3 number them alike).
inline constexpr int kGamepadAxisLeftX = 0;
inline constexpr int kGamepadAxisLeftY = 1;
inline constexpr int kGamepadAxisRightX = 2;
inline constexpr int kGamepadAxisRightY = 3;
inline constexpr int kGamepadAxisLeftTrigger = 4;
inline constexpr int kGamepadAxisRightTrigger = 5;
inline constexpr int kGamepadButtonSouth = 0;
inline constexpr int kGamepadButtonEast = 1;
inline constexpr int kGamepadButtonWest = 2;
inline constexpr int kGamepadButtonNorth = 3;
inline constexpr int kGamepadButtonBack = 4;
inline constexpr int kGamepadButtonGuide = 5;
inline constexpr int kGamepadButtonStart = 6;
inline constexpr int kGamepadButtonLeftStick = 7;
inline constexpr int kGamepadButtonRightStick = 8;
inline constexpr int kGamepadButtonLeftShoulder = 9;
inline constexpr int kGamepadButtonRightShoulder = 10;
inline constexpr int kGamepadButtonDpadUp = 11;
inline constexpr int kGamepadButtonDpadDown = 12;
inline constexpr int kGamepadButtonDpadLeft = 13;
inline constexpr int kGamepadButtonDpadRight = 14;

// Hat value bits.
inline constexpr std::uint8_t kHatUp = 1;
inline constexpr std::uint8_t kHatRight = 2;
inline constexpr std::uint8_t kHatDown = 4;
inline constexpr std::uint8_t kHatLeft = 8;

// Haptic feature bits, SDL3's numbering.
inline constexpr std::uint32_t kHapticConstant = 1u << 0;
inline constexpr std::uint32_t kHapticSine = 1u << 1;
inline constexpr std::uint32_t kHapticSquare = 1u << 2;
inline constexpr std::uint32_t kHapticTriangle = 1u << 3;
inline constexpr std::uint32_t kHapticSawtoothUp = 1u << 4;
inline constexpr std::uint32_t kHapticSawtoothDown = 1u << 5;
inline constexpr std::uint32_t kHapticRamp = 1u << 6;
inline constexpr std::uint32_t kHapticSpring = 1u << 7;
inline constexpr std::uint32_t kHapticDamper = 1u << 8;
inline constexpr std::uint32_t kHapticInertia = 1u << 9;
inline constexpr std::uint32_t kHapticFriction = 1u << 10;
inline constexpr std::uint32_t kHapticLeftRight = 1u << 11;
inline constexpr std::uint32_t kHapticCustom = 1u << 15;
inline constexpr std::uint32_t kHapticGain = 1u << 16;
inline constexpr std::uint32_t kHapticAutocenter = 1u << 17;
inline constexpr std::uint32_t kHapticStatus = 1u << 18;
inline constexpr std::uint32_t kHapticPause = 1u << 19;
// The effects the wheel code plays: constant, sine, square, spring (0x87).
inline constexpr std::uint32_t kHapticWheelEffects =
    kHapticConstant | kHapticSine | kHapticSquare | kHapticSpring;
inline constexpr std::uint32_t kHapticInfinity = 0xFFFFFFFFu;
inline constexpr std::uint8_t kHapticPolar = 0;

// Event types of the joystick and gamepad range that the pad poll handles.
inline constexpr std::uint32_t kEventPadFirst = 0x600;
inline constexpr std::uint32_t kEventPadLast = 0x6FF;
inline constexpr std::uint32_t kEventJoystickAdded = 0x605;
inline constexpr std::uint32_t kEventJoystickRemoved = 0x606;
inline constexpr std::uint32_t kEventGamepadAxisMotion = 0x650;
inline constexpr std::uint32_t kEventGamepadButtonDown = 0x651;
inline constexpr std::uint32_t kEventGamepadButtonUp = 0x652;

// One event of the pad range. `which` is always an instance id (SDL2's
// device-added event carries a device index: the backend converts it).
struct PadEvent {
  std::uint32_t type = 0;
  JoystickId which = 0;
  std::uint8_t axis = 0;     // axis motion
  std::int16_t value = 0;    // axis motion
  std::uint8_t button = 0;   // button down and up
};

struct HapticDirection {
  std::uint8_t type = kHapticPolar;
  std::int32_t dir[3] = {0, 0, 0};
  friend bool operator==(const HapticDirection&, const HapticDirection&) = default;
};

struct HapticConstant {
  HapticDirection direction;
  std::uint32_t length = 0;  // ms
  std::uint16_t delay = 0;
  std::uint16_t button = 0;
  std::uint16_t interval = 0;
  std::int16_t level = 0;
  std::uint16_t attack_length = 0;
  std::uint16_t attack_level = 0;
  std::uint16_t fade_length = 0;
  std::uint16_t fade_level = 0;
  friend bool operator==(const HapticConstant&, const HapticConstant&) = default;
};

struct HapticPeriodic {
  std::uint32_t type = kHapticSine;  // kHapticSine or kHapticSquare
  HapticDirection direction;
  std::uint32_t length = 0;  // ms
  std::uint16_t delay = 0;
  std::uint16_t button = 0;
  std::uint16_t interval = 0;
  std::uint16_t period = 0;  // ms
  std::int16_t magnitude = 0;
  std::int16_t offset = 0;
  std::uint16_t phase = 0;
  std::uint16_t attack_length = 0;
  std::uint16_t attack_level = 0;
  std::uint16_t fade_length = 0;
  std::uint16_t fade_level = 0;
  friend bool operator==(const HapticPeriodic&, const HapticPeriodic&) = default;
};

// A spring.
struct HapticCondition {
  HapticDirection direction;
  std::uint32_t length = 0;  // ms
  std::uint16_t delay = 0;
  std::uint16_t button = 0;
  std::uint16_t interval = 0;
  std::uint16_t right_sat[3] = {0, 0, 0};
  std::uint16_t left_sat[3] = {0, 0, 0};
  std::int16_t right_coeff[3] = {0, 0, 0};
  std::int16_t left_coeff[3] = {0, 0, 0};
  std::uint16_t deadband[3] = {0, 0, 0};
  std::int16_t center[3] = {0, 0, 0};
  friend bool operator==(const HapticCondition&, const HapticCondition&) = default;
};

using HapticEffect = std::variant<HapticConstant, HapticPeriodic, HapticCondition>;

class PadBackend {
 public:
  virtual ~PadBackend() = default;

  // Subsystems; true on success.
  virtual bool init(std::uint32_t flags) = 0;
  virtual bool init_sub_system(std::uint32_t flags) = 0;
  virtual void quit_sub_system(std::uint32_t flags) = 0;
  // The library's version as major * 1000000 + minor * 1000 + patch.
  virtual int get_version() = 0;
  // The last error text (lossy UTF-8).
  virtual std::string get_error() = 0;

  // Attached joysticks in the library's order; none when it gives no list.
  virtual std::optional<std::vector<JoystickId>> get_joysticks() = 0;
  virtual std::optional<JoystickHandle> open_joystick(JoystickId id) = 0;
  virtual int get_joystick_type(JoystickHandle joystick) = 0;
  virtual bool is_gamepad(JoystickId id) = 0;
  virtual std::optional<GamepadHandle> open_gamepad(JoystickId id) = 0;
  virtual int get_gamepad_button_label(GamepadHandle gamepad, int button) = 0;
  virtual int get_gamepad_type(GamepadHandle gamepad) = 0;
  // Empty when the library gives none.
  virtual std::string get_joystick_name(JoystickHandle joystick) = 0;
  virtual std::string get_joystick_path(JoystickHandle joystick) = 0;
  // Negative on failure.
  virtual int get_num_joystick_axes(JoystickHandle joystick) = 0;
  virtual int get_num_joystick_hats(JoystickHandle joystick) = 0;
  virtual int get_num_joystick_buttons(JoystickHandle joystick) = 0;
  virtual bool is_joystick_haptic(JoystickHandle joystick) = 0;
  virtual std::optional<HapticHandle> open_haptic_from_joystick(JoystickHandle joystick) = 0;
  virtual std::uint32_t get_haptic_features(HapticHandle haptic) = 0;
  // The joystick property "SDL.joystick.cap.rumble".
  virtual bool joystick_cap_rumble(JoystickHandle joystick) = 0;
  virtual void close_haptic(HapticHandle haptic) = 0;
  virtual void close_gamepad(GamepadHandle gamepad) = 0;
  virtual void close_joystick(JoystickHandle joystick) = 0;

  // Events: pump once, then take the pad range's events one by one; events
  // outside the range stay queued for the window loop.
  virtual void pump_events() = 0;
  virtual bool poll_event(PadEvent& event) = 0;

  // Reads.
  virtual std::int16_t get_gamepad_axis(GamepadHandle gamepad, int axis) = 0;
  virtual bool get_gamepad_button(GamepadHandle gamepad, int button) = 0;
  virtual std::int16_t get_joystick_axis(JoystickHandle joystick, int axis) = 0;
  virtual std::uint8_t get_joystick_hat(JoystickHandle joystick, int hat) = 0;
  virtual bool get_joystick_button(JoystickHandle joystick, int button) = 0;

  // Rumble and haptic effects; true on success.
  virtual bool rumble_gamepad(GamepadHandle gamepad, std::uint16_t low, std::uint16_t high,
                              std::uint32_t ms) = 0;
  virtual bool rumble_joystick(JoystickHandle joystick, std::uint16_t low, std::uint16_t high,
                               std::uint32_t ms) = 0;
  // The effect id, negative on failure.
  virtual int create_haptic_effect(HapticHandle haptic, const HapticEffect& effect) = 0;
  virtual bool update_haptic_effect(HapticHandle haptic, int effect_id,
                                    const HapticEffect& effect) = 0;
  virtual bool run_haptic_effect(HapticHandle haptic, int effect_id, std::uint32_t iterations) = 0;
  virtual bool stop_haptic_effect(HapticHandle haptic, int effect_id) = 0;
  virtual bool stop_haptic_effects(HapticHandle haptic) = 0;
  virtual bool set_haptic_gain(HapticHandle haptic, int gain) = 0;
};

// SDL2's game controller, joystick and haptic API. Stateless: every handle it
// gives is the SDL object itself. Call sdl_hints::apply_sdl_hints() before the
// first init.
class SdlPadBackend final : public PadBackend {
 public:
  bool init(std::uint32_t flags) override;
  bool init_sub_system(std::uint32_t flags) override;
  void quit_sub_system(std::uint32_t flags) override;
  int get_version() override;
  std::string get_error() override;
  std::optional<std::vector<JoystickId>> get_joysticks() override;
  std::optional<JoystickHandle> open_joystick(JoystickId id) override;
  int get_joystick_type(JoystickHandle joystick) override;
  bool is_gamepad(JoystickId id) override;
  std::optional<GamepadHandle> open_gamepad(JoystickId id) override;
  int get_gamepad_button_label(GamepadHandle gamepad, int button) override;
  int get_gamepad_type(GamepadHandle gamepad) override;
  std::string get_joystick_name(JoystickHandle joystick) override;
  std::string get_joystick_path(JoystickHandle joystick) override;
  int get_num_joystick_axes(JoystickHandle joystick) override;
  int get_num_joystick_hats(JoystickHandle joystick) override;
  int get_num_joystick_buttons(JoystickHandle joystick) override;
  bool is_joystick_haptic(JoystickHandle joystick) override;
  std::optional<HapticHandle> open_haptic_from_joystick(JoystickHandle joystick) override;
  std::uint32_t get_haptic_features(HapticHandle haptic) override;
  bool joystick_cap_rumble(JoystickHandle joystick) override;
  void close_haptic(HapticHandle haptic) override;
  void close_gamepad(GamepadHandle gamepad) override;
  void close_joystick(JoystickHandle joystick) override;
  void pump_events() override;
  bool poll_event(PadEvent& event) override;
  std::int16_t get_gamepad_axis(GamepadHandle gamepad, int axis) override;
  bool get_gamepad_button(GamepadHandle gamepad, int button) override;
  std::int16_t get_joystick_axis(JoystickHandle joystick, int axis) override;
  std::uint8_t get_joystick_hat(JoystickHandle joystick, int hat) override;
  bool get_joystick_button(JoystickHandle joystick, int button) override;
  bool rumble_gamepad(GamepadHandle gamepad, std::uint16_t low, std::uint16_t high,
                      std::uint32_t ms) override;
  bool rumble_joystick(JoystickHandle joystick, std::uint16_t low, std::uint16_t high,
                       std::uint32_t ms) override;
  int create_haptic_effect(HapticHandle haptic, const HapticEffect& effect) override;
  bool update_haptic_effect(HapticHandle haptic, int effect_id,
                            const HapticEffect& effect) override;
  bool run_haptic_effect(HapticHandle haptic, int effect_id, std::uint32_t iterations) override;
  bool stop_haptic_effect(HapticHandle haptic, int effect_id) override;
  bool stop_haptic_effects(HapticHandle haptic) override;
  bool set_haptic_gain(HapticHandle haptic, int gain) override;
};

// SDL2's haptic feature bits in SDL3's numbering (SDL2 has no square wave).
std::uint32_t haptic_features_from_sdl2(std::uint32_t sdl2_mask);

}  // namespace kvq_platform::pads
