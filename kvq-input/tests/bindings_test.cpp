/*
 * Checks the action table, rebinding, capture of a new input from two pad snapshots, the default
 * layouts and the parsing of key names from text. Bindings are compared as whole values, so a
 * wrong device, index, direction or character fails a test. An empty Binding means an action with
 * nothing assigned, which is distinct from nullopt, where no binding is recorded at all.
 */
#include "kvq_input/bindings.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kvq_input::bindings;
using kvq_input::gamepad::state::PadSnapshot;

// Codes and table positions are separate numbers. Code 499 has a fixed binding although it is no
// action in the table.
TEST(Actions, TableShape) {
  EXPECT_EQ(kInputActions[action::I_PAUSE].code, 502);
  EXPECT_EQ(kInputActions[action::C1_SWITCHMUSIC].code, 375);
  EXPECT_EQ(action_by_code(517), action::I_CYCLECAMERA);
  EXPECT_EQ(action_by_code(499), std::nullopt);
  EXPECT_EQ(fixed_binding(507), key_binding(25, kModAlt));
  EXPECT_EQ(fixed_binding(499)->kind, BindingKind::MenuKey);
  // Code 494 has a fixed binding that is empty, while 338 has none.
  EXPECT_EQ(fixed_binding(494), Binding{});
  EXPECT_EQ(fixed_binding(338), std::nullopt);
}

// Giving an input to one action takes it from the action that had it, whose entry stays in the map
// as an empty binding.
TEST(Rebind, OneActionPerInput) {
  ActionInput in;
  const Binding b2 = button_binding(0, 2);
  rebind_action(in, 364, b2);  // C1_RESET
  rebind_action(in, 513, b2);  // I_LOOKBEHIND takes it
  EXPECT_EQ(in.binding_map.at(364), Binding{});
  EXPECT_EQ(in.binding_map.at(513), b2);
  in.binding_map[364] = b2;  // (forced back to check the same-input short cut)
  // The action already has this input, so the call ends before it looks for other owners and 364
  // keeps its copy.
  rebind_action(in, 513, b2);
  EXPECT_EQ(in.binding_map.at(364), b2);

  // Only the exclusive codes give their inputs up.
  ActionInput ex;
  // With this list set, 339 loses the button because it is listed, and 999 keeps it because it is
  // not.
  ex.exclusive_codes.assign({338, 339});
  ex.binding_map[999] = b2;
  ex.binding_map[339] = b2;
  rebind_action(ex, 338, b2);
  EXPECT_EQ(ex.binding_map.at(999), b2);
  EXPECT_EQ(ex.binding_map.at(339), Binding{});

  // Keys are the same input by character and index; hats also by direction.
  EXPECT_TRUE(same_input(key_binding(30), key_binding(30)));
  EXPECT_FALSE(same_input(key_binding(30), key_binding(30, kModShift)));
  // Directions 2 and 6 are right and left of one hat, which must be usable for two actions.
  EXPECT_FALSE(same_input(hat_binding(0, 0, 2), hat_binding(0, 0, 6)));
  EXPECT_FALSE(same_input(button_binding(0, 1), button_binding(1, 1)));
}

// A device at rest with six axes centred. The mapped flag matters to capture, which asks for a
// larger axis movement on a mapped pad.
PadSnapshot rest(bool mapped) {
  PadSnapshot s;
  s.mapped = mapped ? 1 : 0;
  s.axis_mask = 0x3F;
  for (int i = 0; i < 6; ++i) s.axes[static_cast<std::size_t>(i)] = 32768;
  return s;
}

// Capture compares a baseline with the current snapshots and returns the input that changed. The
// pairs around each limit fix it: 5000 counts and 4999 does not on an unmapped device, 20480 and
// 20479 on a mapped one.
TEST(CaptureBinding, Cases) {
  const PadSnapshot base = rest(false);
  std::vector<PadSnapshot> b{base};
  struct Case {
    const char* what;
    bool mapped;
    void (*change)(PadSnapshot&);
    std::optional<Binding> expected;
  };
  const Case cases[] = {
      {"nothing", false, [](PadSnapshot&) {}, std::nullopt},
      {"button", false, [](PadSnapshot& s) { s.buttons[4] = 1; }, button_binding(0, 4)},
      {"button then axis", false,
       [](PadSnapshot& s) {
         // Both inputs change here and the axis is expected, so an axis takes precedence over a
         // button.
         s.buttons[4] = 1;
         s.axes[1] = 32768 + 5000;
       },
       axis_binding(0, 1, +1)},
      {"wheel pedal 5000", false, [](PadSnapshot& s) { s.axes[1] = 32768 - 5000; },
       axis_binding(0, 1, -1)},
      {"wheel pedal 4999", false, [](PadSnapshot& s) { s.axes[1] = 32768 + 4999; }, std::nullopt},
      {"trigger 20479", true, [](PadSnapshot& s) { s.axes[5] = 32768 + 20479; }, std::nullopt},
      {"trigger 20480", true, [](PadSnapshot& s) { s.axes[5] = 32768 + 20480; },
       axis_binding(0, 5, +1)},
      {"axis outside the mask", false, [](PadSnapshot& s) { s.axes[7] = 0; }, std::nullopt},
      {"hat left", false, [](PadSnapshot& s) { s.hats[1] = 27000; }, hat_binding(0, 1, 6)},
  };
  for (const auto& c : cases) {
    // Baseline and current state start equal, so the change made by the case is the sole
    // difference.
    std::vector<PadSnapshot> base_list{rest(c.mapped)};
    std::vector<PadSnapshot> now{rest(c.mapped)};
    c.change(now[0]);
    EXPECT_EQ(capture_binding(base_list, now), c.expected) << c.what;
  }
  // A hat released to centre gives direction 0; the first changed device wins.
  std::vector<PadSnapshot> was{rest(false), rest(false)};
  // Device 0 is unchanged and gets skipped, so the binding must carry index 1.
  was[1].hats[0] = 9000;
  std::vector<PadSnapshot> now{rest(false), rest(false)};
  EXPECT_EQ(capture_binding(was, now), hat_binding(1, 0, 0));
  // Lists of different lengths compare the shorter.
  EXPECT_EQ(capture_binding(b, std::vector<PadSnapshot>{}), std::nullopt);
}

// Key positions stay the same on all layouts and only the characters differ. Scancode 44 is 'z' on
// QWERTY, 'w' on AZERTY and 'y' on QWERTZ.
TEST(DefaultBindings, ThreeLayoutsAndPads) {
  const auto qwerty = default_pad_bindings(0, std::nullopt, KeyboardLayout::Qwerty);
  const auto azerty = default_pad_bindings(0, std::nullopt, KeyboardLayout::Azerty);
  const auto qwertz = default_pad_bindings(0, std::nullopt, KeyboardLayout::Qwertz);
  const struct {
    std::size_t row;
    std::uint32_t scancode;
    // Expected characters for QWERTY, AZERTY and QWERTZ, in that order.
    std::uint32_t q, a, z;
  } rows[] = {{0, 72, 0x4800, 0x4800, 0x4800}, {2, 57, 32, 32, 32},   {6, 30, 'a', 'q', 'a'},
              {7, 44, 'z', 'w', 'y'},          {13, 17, 'w', 'z', 'w'}, {16, 21, 'y', 'y', 'z'},
              {12, 25, 'p', 'p', 'p'},         {18, 22, 'u', 'u', 'u'}};
  for (const auto& r : rows) {
    EXPECT_EQ(qwerty[r.row].index, r.scancode) << r.row;
    EXPECT_EQ(qwerty[r.row].character, r.q) << r.row;
    EXPECT_EQ(azerty[r.row].character, r.a) << r.row;
    EXPECT_EQ(qwertz[r.row].character, r.z) << r.row;
  }
  EXPECT_EQ(kInputActions[kRowActions[12]].code, 502);

  // With these capabilities few rows fit on the device: both directions of axis 0 and button 0.
  // The remaining rows must fall back to keys, not to inputs that the device lacks.
  const auto raw = default_pad_bindings(2, PadCapabilities{1u, 1u}, KeyboardLayout::Qwerty);
  int on_pad = 0;
  for (std::size_t r = 0; r < kRowCount; ++r) {
    if (raw[r].kind != BindingKind::Key) ++on_pad;
  }
  EXPECT_EQ(on_pad, 3);
  EXPECT_EQ(raw[3], axis_binding(2, 0, -1));
  EXPECT_EQ(raw[4], axis_binding(2, 0, +1));
  EXPECT_EQ(raw[2], button_binding(2, 0));

  // The full gamepad set differs: row 0 uses axis 5, and rows 9 and 13 use up and left of the hat.
  // Row 18 stays on a key even here.
  const auto pad = default_gamepad_bindings(1, KeyboardLayout::Qwerty);
  EXPECT_EQ(pad[0], axis_binding(1, 5, +1));
  EXPECT_EQ(pad[9], hat_binding(1, 0, 0));
  EXPECT_EQ(pad[13], hat_binding(1, 0, 6));
  EXPECT_EQ(pad[12], button_binding(1, 11));
  EXPECT_EQ(pad[18], key_binding(22));
}

// Text is split at commas, fields are trimmed and letter case is ignored. A third field has no
// effect, while a missing comma, another first word or an unknown key gives nullopt.
TEST(ParseKeyBinding, Cases) {
  EXPECT_EQ(parse_key_binding("KEY, sc_left"), key_binding(75));
  EXPECT_EQ(parse_key_binding(" key ,SC_F1 , extra"), key_binding(59));
  EXPECT_EQ(parse_key_binding("key, SC_NOPE"), std::nullopt);
  EXPECT_EQ(parse_key_binding("pad, SC_LEFT"), std::nullopt);
  EXPECT_EQ(parse_key_binding("key SC_LEFT"), std::nullopt);
  EXPECT_EQ(parse_key_binding(""), std::nullopt);
}

}  // namespace
