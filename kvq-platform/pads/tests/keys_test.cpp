#include "kvq_platform/keys.hpp"

#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <array>

namespace {

using kvq_platform::keys::key_code_from_sdl_scancode;
using kvq_platform::keys::KeyCode;
using kvq_platform::keys::kKeyCodeCount;

TEST(KeyCodeFromSdlScancode, EveryKeyIsReachedFromSomeScancode) {
  std::array<int, kKeyCodeCount> hits{};
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    if (auto k = key_code_from_sdl_scancode(s)) ++hits[static_cast<std::size_t>(*k)];
  }
  for (std::size_t k = 0; k < kKeyCodeCount; ++k) {
    // Backslash has two physical positions (ANSI and ISO); every other key one.
    const int expected = static_cast<KeyCode>(k) == KeyCode::Backslash ? 2 : 1;
    EXPECT_EQ(hits[k], expected) << "key code " << k;
  }
}

TEST(KeyCodeFromSdlScancode, NamedPositions) {
  const struct {
    int sdl;
    KeyCode key;
  } cases[] = {
      {SDL_SCANCODE_A, KeyCode::KeyA},           {SDL_SCANCODE_Z, KeyCode::KeyZ},
      {SDL_SCANCODE_1, KeyCode::Digit1},         {SDL_SCANCODE_0, KeyCode::Digit0},
      {SDL_SCANCODE_F1, KeyCode::F1},            {SDL_SCANCODE_F10, KeyCode::F10},
      {SDL_SCANCODE_F11, KeyCode::F11},          {SDL_SCANCODE_F13, KeyCode::F13},
      {SDL_SCANCODE_F24, KeyCode::F24},          {SDL_SCANCODE_UP, KeyCode::ArrowUp},
      {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},   {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
      {SDL_SCANCODE_KP_5, KeyCode::Numpad5},     {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
      {SDL_SCANCODE_RALT, KeyCode::AltRight},    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
      {SDL_SCANCODE_GRAVE, KeyCode::Backquote},  {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
      {SDL_SCANCODE_RETURN, KeyCode::Enter},     {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_from_sdl_scancode(c.sdl), c.key) << c.sdl;
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_UNKNOWN), std::nullopt);
  EXPECT_EQ(key_code_from_sdl_scancode(SDL_SCANCODE_MUTE), std::nullopt);
  EXPECT_EQ(key_code_from_sdl_scancode(-1), std::nullopt);
  EXPECT_EQ(key_code_from_sdl_scancode(100000), std::nullopt);
}

}  // namespace
