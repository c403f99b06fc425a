#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The window library's physical keys, named by their UI Events code names:
// the keys that have a scancode of the title's, then the ones that have none.
namespace kvq_platform::keys {

enum class KeyCode : std::uint8_t {
  Escape,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus, Equal, Backspace, Tab,
  KeyQ, KeyW, KeyE, KeyR, KeyT, KeyY, KeyU, KeyI, KeyO, KeyP,
  BracketLeft, BracketRight, Enter,
  ControlLeft, ControlRight,
  KeyA, KeyS, KeyD, KeyF, KeyG, KeyH, KeyJ, KeyK, KeyL,
  Semicolon, Quote, Backquote,
  ShiftLeft,
  KeyZ, KeyX, KeyC, KeyV, KeyB, KeyN, KeyM,
  Comma, Period, Slash,
  ShiftRight,
  PrintScreen,
  AltLeft, AltRight,
  Space, CapsLock,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  NumLock, ScrollLock,
  Home, ArrowUp, PageUp,
  NumpadSubtract, ArrowLeft, Numpad5, ArrowRight, NumpadAdd,
  End, ArrowDown, PageDown, Insert, Delete,
  F11, F12,
  // Keys without a scancode.
  Backslash, IntlBackslash, IntlRo, IntlYen,
  MetaLeft, MetaRight, ContextMenu,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadDecimal, NumpadDivide, NumpadMultiply, NumpadEnter, NumpadEqual,
  Pause,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
};

inline constexpr std::size_t kKeyCodeCount = static_cast<std::size_t>(KeyCode::F24) + 1;

// The physical key of an SDL2 scancode (SDL_Scancode's value); none for the
// keys not listed above.
std::optional<KeyCode> key_code_from_sdl_scancode(int sdl_scancode);

}  // namespace kvq_platform::keys
