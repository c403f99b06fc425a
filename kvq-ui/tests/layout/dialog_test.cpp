/*
 * Checks the dialogs' life from building to fading out. A new dialog gets default button texts
 * where none are given, and an input dialog also gets a line to type into. step_dialog is called
 * with the clock: it turns a pressed button or Enter into an answer, hides the dialog and works
 * out the fade. The same start clock serves both fades, so answering restarts it.
 */
#include <gtest/gtest.h>

#include "kvq_ui/layout/dialog.hpp"

namespace layout_dialog_test {
namespace {

using namespace kvq_game::layout::overlays;

TEST(FeDialogs, BuiltWithTheirDefaultButtons) {
  const auto one = new_message_dialog("n", false, 0);
  ASSERT_EQ(one.buttons.size(), 1u);
  EXPECT_EQ(one.buttons[0].text_id, 702u);
  EXPECT_EQ(one.box_kind, 0);
  EXPECT_FALSE(one.input_line);
  // The two text numbers share one 64-bit value: the low half is for the first button and the high
  // half for the second. A half that is zero falls back to its own default, 702 or 703,
  // independently of the other half.
  const auto two = new_message_dialog("q", true, (std::uint64_t{701} << 32) | 700);
  ASSERT_EQ(two.buttons.size(), 2u);
  EXPECT_EQ(two.buttons[0].text_id, 700u);
  EXPECT_EQ(two.buttons[1].text_id, 701u);
  EXPECT_EQ(new_message_dialog("q", true, std::uint64_t{5} << 32).buttons[0].text_id, 702u);
  EXPECT_EQ(new_message_dialog("q", true, 5).buttons[1].text_id, 703u);
  const auto box = new_input_dialog("price", true, 8);
  EXPECT_EQ(box.box_kind, 2);
  // The line starts empty but present. A message dialog has no line at all, and that is how typing
  // tells the two apart.
  EXPECT_EQ(box.input_line, std::optional<std::string>(""));
  EXPECT_EQ(box.buttons.size(), 2u);
  EXPECT_TRUE(box.visible);
  EXPECT_EQ(box.fade, 0);
}

TEST(FeDialogs, FadesEightATickInAndOut) {
  auto d = new_message_dialog("q", true, 0);
  d.start_clock = 100;
  // The fade is 8 times the ticks since the start, capped at 255: 31 ticks give 248, and 32 would
  // give 256. A clock before the start gives 0, which a plain unsigned subtraction would turn into
  // a huge tick count and so full fade.
  const std::pair<std::uint32_t, int> in[] = {{100, 0}, {101, 8}, {131, 248}, {132, 255}, {500, 255}, {50, 0}};
  for (const auto& [clock, fade] : in) {
    step_dialog(d, clock);
    EXPECT_EQ(d.fade, fade) << clock;
  }
  // The step uses up the press, records the answer and sets the start clock to 600. The dialog
  // stops being visible at once, while its fade still runs down on later steps.
  d.buttons[0].pressed = true;
  step_dialog(d, 600);
  EXPECT_FALSE(d.visible);
  EXPECT_TRUE(d.answered);
  EXPECT_TRUE(d.answer);
  EXPECT_FALSE(d.buttons[0].pressed);
  EXPECT_EQ(d.start_clock, 600u);
  // Going out, the fade is 255 less 8 per tick: 31 ticks leave 7, and after 32 it stays at 0
  // instead of going negative.
  const std::pair<std::uint32_t, int> out[] = {{600, 255}, {601, 247}, {631, 7}, {632, 0}, {900, 0}};
  for (const auto& [clock, fade] : out) {
    step_dialog(d, clock);
    EXPECT_EQ(d.fade, fade) << clock;
  }
}

TEST(FeDialogs, AnswerFlags) {
  struct Case {
    const char* what;
    bool text_box;
    int pressed;  // -1 none
    bool enter;
    bool answered, answer;
  };
  const Case cases[] = {
      {"first button", false, 0, false, true, true},  {"second button", false, 1, false, true, false},
      {"nothing pressed", false, -1, false, false, false}, {"Enter in a text box", true, -1, true, true, true},
      {"Enter without a text box", false, -1, true, false, false},
  };
  for (const auto& c : cases) {
    auto d = c.text_box ? new_input_dialog("t", false, 4) : new_message_dialog("q", true, 0);
    if (c.pressed >= 0) d.buttons[static_cast<std::size_t>(c.pressed)].pressed = true;
    d.enter_pressed = c.enter;
    step_dialog(d, 10);
    EXPECT_EQ(d.answered, c.answered) << c.what;
    EXPECT_EQ(d.answer, c.answer) << c.what;
    EXPECT_EQ(d.visible, !c.answered) << c.what;
    // Enter is cleared even where it answered nothing, so it cannot count in a later step.
    EXPECT_FALSE(d.enter_pressed) << c.what;
  }
  // A hidden dialog is not answered twice.
  auto d = new_message_dialog("q", false, 0);
  d.visible = false;
  d.buttons[0].pressed = true;
  step_dialog(d, 3);
  EXPECT_FALSE(d.answered);
}

TEST(FeDialogs, TextBoxTyping) {
  auto numeric = new_input_dialog("price", true, 3);
  // Refused characters take no room: after these five, three digits still fit within the limit of
  // 3.
  for (const std::uint32_t c : {std::uint32_t{'A'}, std::uint32_t{'%'}, std::uint32_t{' '}, std::uint32_t{'-'}, 8364u}) EXPECT_FALSE(type_dialog_character(numeric, c)) << c;
  for (const char c : {'1', '2', '0'}) EXPECT_TRUE(type_dialog_character(numeric, c));
  EXPECT_FALSE(type_dialog_character(numeric, '4'));  // full
  EXPECT_EQ(numeric.input_line, std::optional<std::string>("120"));

  auto name = new_input_dialog("name", false, 3);
  // A free text box also refuses the percent sign, the control character 31 and the code 255.
  EXPECT_FALSE(type_dialog_character(name, '%'));
  EXPECT_FALSE(type_dialog_character(name, 31));
  EXPECT_FALSE(type_dialog_character(name, 255));
  EXPECT_TRUE(type_dialog_character(name, 198));   // stored UTF-8
  EXPECT_TRUE(type_dialog_character(name, 8364));  // the upper half's euro
  EXPECT_TRUE(type_dialog_character(name, 'a'));
  EXPECT_FALSE(type_dialog_character(name, 'b'));  // three characters, five bytes
  // The limit counts characters, not bytes: the first takes two bytes, the euro three and the
  // letter one. The literal is split before the a because it is a hex digit and would otherwise
  // become part of the escape.
  EXPECT_EQ(name.input_line, std::optional<std::string>("\xC3\x86\xE2\x82\xAC" "a"));

  auto notice = new_message_dialog("n", false, 0);
  EXPECT_FALSE(type_dialog_character(notice, 'a'));
}

TEST(FeDialogs, ButtonPoints) {
  // f = trunc(h + 20), m = trunc(block + f), y = 21 i + box + 240 - m / 2 + f + 9.
  auto one = new_message_dialog("n", false, 0);
  // One button makes a block of 21, so m is 51 and its half is cut to 25, which puts the button at
  // y 254. The fraction of 10.5 is lost in f.
  auto p = dialog_button_points(one, 10.5f);  // f 30, m 51, m / 2 25
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], (std::pair{320.0f, 240.0f - 25.0f + 30.0f + 9.0f}));
  auto two = new_message_dialog("q", true, 0);
  p = dialog_button_points(two, 10.0f);  // f 30, m 72, m / 2 36
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].second, 240.0f - 36.0f + 30.0f + 9.0f);
  EXPECT_EQ(p[1].second, 21.0f + 240.0f - 36.0f + 30.0f + 9.0f);
  auto box = new_input_dialog("t", false, 4);
  // The input line adds 18 to the block, so two buttons give 42 + 18 = 60 and m is 80. The same 18
  // pushes the buttons down, and the first lands at y 247.
  p = dialog_button_points(box, 0.0f);  // f 20, m 80, m / 2 40
  EXPECT_EQ(p[0].second, 18.0f + 240.0f - 40.0f + 20.0f + 9.0f);
}

}  // namespace
}  // namespace layout_dialog_test
