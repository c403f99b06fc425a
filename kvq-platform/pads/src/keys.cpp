/*
 * Turns an SDL scancode, which names a physical key and not the character a layout prints on it,
 * into the layer's own KeyCode. One stateless function does it: four range checks take the
 * letters, the digits 1 to 9 and two runs of function keys, and a switch takes the rest one by
 * one. The ranges and cases do not overlap, so their order does not matter.
 */
#include "kvq_platform/keys.hpp"

#include <SDL2/SDL_scancode.h>

namespace kvq_platform::keys {

std::optional<KeyCode> key_code_from_sdl_scancode(int sdl_scancode) {
  using K = KeyCode;
  if (sdl_scancode >= SDL_SCANCODE_A && sdl_scancode <= SDL_SCANCODE_Z) {
    // The table lets the KeyCode letters stand in any order in their enum, but must itself stay
    // alphabetical: SDL_SCANCODE_C is 6 and SDL_SCANCODE_A is 4, so C reads slot 2, KeyC.
    static constexpr K kLetters[26] = {K::KeyA, K::KeyB, K::KeyC, K::KeyD, K::KeyE, K::KeyF,
                                       K::KeyG, K::KeyH, K::KeyI, K::KeyJ, K::KeyK, K::KeyL,
                                       K::KeyM, K::KeyN, K::KeyO, K::KeyP, K::KeyQ, K::KeyR,
                                       K::KeyS, K::KeyT, K::KeyU, K::KeyV, K::KeyW, K::KeyX,
                                       K::KeyY, K::KeyZ};
    return kLetters[sdl_scancode - SDL_SCANCODE_A];
  }
  if (sdl_scancode >= SDL_SCANCODE_1 && sdl_scancode <= SDL_SCANCODE_9) {
    // Computed, not looked up, so Digit1 to Digit9 must be consecutive in KeyCode: SDL_SCANCODE_4
    // gives Digit1 + 3. SDL numbers 0 after 9, which is why it has a case of its own below.
    return static_cast<K>(static_cast<int>(K::Digit1) + (sdl_scancode - SDL_SCANCODE_1));
  }
  // Stops at F10 although SDL runs on to F12: the enum must hold F1 to F10 in a row, while F11 and
  // F12 may stand elsewhere.
  if (sdl_scancode >= SDL_SCANCODE_F1 && sdl_scancode <= SDL_SCANCODE_F10) {
    return static_cast<K>(static_cast<int>(K::F1) + (sdl_scancode - SDL_SCANCODE_F1));
  }
  // SDL numbers F13 to F24 as a separate run, away from F12, so they need their own base; they too
  // must be consecutive in the enum.
  if (sdl_scancode >= SDL_SCANCODE_F13 && sdl_scancode <= SDL_SCANCODE_F24) {
    return static_cast<K>(static_cast<int>(K::F13) + (sdl_scancode - SDL_SCANCODE_F13));
  }
  switch (sdl_scancode) {
    case SDL_SCANCODE_0: return K::Digit0;
    case SDL_SCANCODE_ESCAPE: return K::Escape;
    case SDL_SCANCODE_MINUS: return K::Minus;
    case SDL_SCANCODE_EQUALS: return K::Equal;
    case SDL_SCANCODE_BACKSPACE: return K::Backspace;
    case SDL_SCANCODE_TAB: return K::Tab;
    case SDL_SCANCODE_LEFTBRACKET: return K::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return K::BracketRight;
    case SDL_SCANCODE_RETURN: return K::Enter;
    case SDL_SCANCODE_LCTRL: return K::ControlLeft;
    case SDL_SCANCODE_RCTRL: return K::ControlRight;
    case SDL_SCANCODE_SEMICOLON: return K::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return K::Quote;
    case SDL_SCANCODE_GRAVE: return K::Backquote;
    case SDL_SCANCODE_LSHIFT: return K::ShiftLeft;
    case SDL_SCANCODE_COMMA: return K::Comma;
    case SDL_SCANCODE_PERIOD: return K::Period;
    case SDL_SCANCODE_SLASH: return K::Slash;
    case SDL_SCANCODE_RSHIFT: return K::ShiftRight;
    case SDL_SCANCODE_PRINTSCREEN: return K::PrintScreen;
    case SDL_SCANCODE_LALT: return K::AltLeft;
    case SDL_SCANCODE_RALT: return K::AltRight;
    case SDL_SCANCODE_SPACE: return K::Space;
    case SDL_SCANCODE_CAPSLOCK: return K::CapsLock;
    // SDL gives Num Lock and the Clear key of Mac keypads this one scancode.
    case SDL_SCANCODE_NUMLOCKCLEAR: return K::NumLock;
    case SDL_SCANCODE_SCROLLLOCK: return K::ScrollLock;
    case SDL_SCANCODE_HOME: return K::Home;
    case SDL_SCANCODE_UP: return K::ArrowUp;
    case SDL_SCANCODE_PAGEUP: return K::PageUp;
    case SDL_SCANCODE_KP_MINUS: return K::NumpadSubtract;
    case SDL_SCANCODE_LEFT: return K::ArrowLeft;
    case SDL_SCANCODE_KP_5: return K::Numpad5;
    case SDL_SCANCODE_RIGHT: return K::ArrowRight;
    case SDL_SCANCODE_KP_PLUS: return K::NumpadAdd;
    case SDL_SCANCODE_END: return K::End;
    case SDL_SCANCODE_DOWN: return K::ArrowDown;
    case SDL_SCANCODE_PAGEDOWN: return K::PageDown;
    case SDL_SCANCODE_INSERT: return K::Insert;
    case SDL_SCANCODE_DELETE: return K::Delete;
    case SDL_SCANCODE_F11: return K::F11;
    case SDL_SCANCODE_F12: return K::F12;
    // The ISO keyboard's key beside Enter reports as Backslash too.
    case SDL_SCANCODE_BACKSLASH: return K::Backslash;
    case SDL_SCANCODE_NONUSHASH: return K::Backslash;
    case SDL_SCANCODE_NONUSBACKSLASH: return K::IntlBackslash;
    case SDL_SCANCODE_INTERNATIONAL1: return K::IntlRo;
    case SDL_SCANCODE_INTERNATIONAL3: return K::IntlYen;
    case SDL_SCANCODE_LGUI: return K::MetaLeft;
    case SDL_SCANCODE_RGUI: return K::MetaRight;
    case SDL_SCANCODE_APPLICATION: return K::ContextMenu;
    case SDL_SCANCODE_KP_0: return K::Numpad0;
    case SDL_SCANCODE_KP_1: return K::Numpad1;
    case SDL_SCANCODE_KP_2: return K::Numpad2;
    case SDL_SCANCODE_KP_3: return K::Numpad3;
    case SDL_SCANCODE_KP_4: return K::Numpad4;
    case SDL_SCANCODE_KP_6: return K::Numpad6;
    case SDL_SCANCODE_KP_7: return K::Numpad7;
    case SDL_SCANCODE_KP_8: return K::Numpad8;
    case SDL_SCANCODE_KP_9: return K::Numpad9;
    case SDL_SCANCODE_KP_PERIOD: return K::NumpadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return K::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return K::NumpadMultiply;
    case SDL_SCANCODE_KP_ENTER: return K::NumpadEnter;
    case SDL_SCANCODE_KP_EQUALS: return K::NumpadEqual;
    case SDL_SCANCODE_PAUSE: return K::Pause;
    // SDL_SCANCODE_UNKNOWN and negative numbers end here too, so a caller must check the result
    // before using it.
    default: return std::nullopt;
  }
}

}  // namespace kvq_platform::keys
