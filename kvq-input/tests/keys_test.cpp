#include "kvq_input/keys.hpp"

#include <gtest/gtest.h>

#include "kvq_input/actions.hpp"
#include "kvq_input/bindings.hpp"

namespace {

using namespace kvq_input::keys;
using namespace kvq_input::bindings;
using kvq_platform::keys::KeyCode;
using kvq_platform::keys::kKeyCodeCount;

TEST(KeyNames, TableAndCharacters) {
  const struct {
    std::uint8_t scancode;
    std::uint32_t ch;
  } cases[] = {{72, 0x4800}, {39, 59}, {12, 3072}, {87, 0x5700}, {30, 'a'}, {8, '7'},
               {57, 32},     {53, 47}, {41, 96},   {28, 28 * 256}, {43, 43 * 256}};
  for (const auto& c : cases) EXPECT_EQ(scancode_to_char(c.scancode), c.ch) << int(c.scancode);
  EXPECT_EQ(scancode_by_name("sc_pgdn"), 81);
  EXPECT_EQ(scancode_by_name("SC_LEFT"), 75);
  EXPECT_EQ(scancode_by_name("sc_pgdn "), std::nullopt);
  EXPECT_EQ(scancode_by_name("SC_F11"), std::nullopt);
}

TEST(KeyCodeToScancode, EveryKey) {
  using K = KeyCode;
  const std::pair<K, int> named[] = {
      {K::Escape, 1},        {K::Digit1, 2},       {K::Digit9, 10},     {K::Digit0, 11},
      {K::Minus, 12},        {K::Equal, 13},       {K::Backspace, 14},  {K::Tab, 15},
      {K::KeyQ, 16},         {K::KeyP, 25},        {K::BracketLeft, 26}, {K::BracketRight, 27},
      {K::Enter, 28},        {K::ControlLeft, 29}, {K::ControlRight, 29}, {K::KeyA, 30},
      {K::KeyL, 38},         {K::Semicolon, 39},   {K::Quote, 40},      {K::Backquote, 41},
      {K::ShiftLeft, 42},    {K::KeyZ, 44},        {K::KeyM, 50},       {K::Comma, 51},
      {K::Period, 52},       {K::Slash, 53},       {K::ShiftRight, 54}, {K::PrintScreen, 55},
      {K::AltLeft, 56},      {K::AltRight, 56},    {K::Space, 57},      {K::CapsLock, 58},
      {K::F1, 59},           {K::F10, 68},         {K::NumLock, 69},    {K::ScrollLock, 70},
      {K::Home, 71},         {K::ArrowUp, 72},     {K::PageUp, 73},     {K::NumpadSubtract, 74},
      {K::ArrowLeft, 75},    {K::Numpad5, 76},     {K::ArrowRight, 77}, {K::NumpadAdd, 78},
      {K::End, 79},          {K::ArrowDown, 80},   {K::PageDown, 81},   {K::Insert, 82},
      {K::Delete, 83},       {K::F11, 87},         {K::F12, 88},
  };
  for (const auto& [k, s] : named) EXPECT_EQ(key_code_to_scancode(k), s) << int(k);
  // Every key from Backslash on has none; every key before it has one, each
  // a scancode with a name except F11 and F12.
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto k = static_cast<KeyCode>(i);
    const auto s = key_code_to_scancode(k);
    EXPECT_EQ(s.has_value(), k < K::Backslash) << i;
  }
  const K letters[] = {K::KeyQ, K::KeyW, K::KeyE, K::KeyR, K::KeyT, K::KeyY, K::KeyU, K::KeyI,
                       K::KeyO, K::KeyP};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(key_code_to_scancode(letters[i]), 16 + i);
}

TEST(FixedKeyAction, Table) {
  EXPECT_EQ(fixed_key_action(KeyCode::ArrowUp), action::C1_GAS);
  EXPECT_EQ(fixed_key_action(KeyCode::F9), action::I_MUSIC);
  EXPECT_EQ(fixed_key_action(KeyCode::NumpadAdd), action::I_ZOOMOUTMAP);
  EXPECT_EQ(fixed_key_action(KeyCode::NumpadEnter), kNoAction);
}

struct Keys {
  ActionInput in;
  void press(KeyCode k) { handle_key_event(in, k, KeyState::Pressed); }
  void release(KeyCode k) { handle_key_event(in, k, KeyState::Released); }
  bool held(std::size_t a) const { return (in.held_actions >> a) & 1; }
  bool pressed(std::size_t a) const { return (in.pressed_actions >> a) & 1; }
};

TEST(HandleKeyEvent, Sequences) {
  {  // Alt+P: P alone does nothing, Alt then P holds it, releasing Alt ends it.
    Keys k;
    k.press(KeyCode::KeyP);
    EXPECT_FALSE(k.held(action::I_SCREENSHOT));
    k.release(KeyCode::KeyP);
    k.press(KeyCode::AltLeft);
    k.press(KeyCode::KeyP);
    EXPECT_TRUE(k.held(action::I_SCREENSHOT));
    EXPECT_TRUE(k.pressed(action::I_SCREENSHOT));
    k.release(KeyCode::AltLeft);
    EXPECT_FALSE(k.held(action::I_SCREENSHOT));
    EXPECT_TRUE(k.in.held_scancodes.test(25));
  }
  {  // ArrowUp drives C1_GAS through its fixed key while gas is on a pad axis.
    Keys k;
    k.in.binding_map[338] = axis_binding(0, 5, +1);
    k.press(KeyCode::ArrowUp);
    EXPECT_TRUE(k.held(action::C1_GAS));
    EXPECT_TRUE(k.pressed(action::C1_GAS));
    k.in.pressed_actions = 0;
    k.press(KeyCode::ArrowUp);  // the window system's auto-repeat
    EXPECT_FALSE(k.pressed(action::C1_GAS));
    k.release(KeyCode::ArrowUp);
    EXPECT_FALSE(k.held(action::C1_GAS));
  }
  {  // KeyC as the horn's key leaves the camera (fixed KeyC, on a pad button) alone.
    Keys k;
    k.in.binding_map[341] = key_binding(46);
    k.in.binding_map[517] = button_binding(0, 2);
    k.press(KeyCode::KeyC);
    EXPECT_TRUE(k.held(action::C1_HORN));
    EXPECT_FALSE(k.held(action::I_CYCLECAMERA));
  }
  {  // A key bound elsewhere does not trigger the fixed-key action of its own key.
    Keys k;
    k.in.binding_map[341] = key_binding(30);  // horn on A, ShiftUp's fixed key
    k.press(KeyCode::KeyA);
    EXPECT_TRUE(k.held(action::C1_HORN));
    EXPECT_TRUE(k.held(action::C1_SHIFTUP));  // ShiftUp has no binding at all: fixed key
    Keys j;
    j.in.binding_map[341] = key_binding(30);
    j.in.binding_map[361] = button_binding(0, 7);
    j.press(KeyCode::KeyA);
    EXPECT_FALSE(j.held(action::C1_SHIFTUP));
  }
  {  // Pause = P (the keyboard factory row) never pauses: Esc is fixed.
    Keys k;
    k.in.binding_map[502] = key_binding(25);
    k.press(KeyCode::KeyP);
    EXPECT_FALSE(k.held(action::I_PAUSE));
    k.press(KeyCode::Escape);
    EXPECT_TRUE(k.held(action::I_PAUSE));
  }
  {  // A key without a scancode does nothing.
    Keys k;
    k.press(KeyCode::NumpadEnter);
    EXPECT_EQ(k.in.held_actions, 0u);
    EXPECT_TRUE(k.in.held_scancodes.none());
  }
}

}  // namespace
