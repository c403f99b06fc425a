/*
 * Checks text entry into boxes, focus between them, and how finished or sent text leaves them.
 * Typed characters pass a filter and a length limit chosen by the box's accessor, then collect as
 * UTF-8 in the screen's input_texts under the element's index. Focus is kept apart from the text,
 * in active_inputs, so a box can lose one and keep the other. Elements inside panels are numbered
 * after those of the outer screen, in panel order.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/state.hpp"

namespace input_box_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using screen::Screen;

// An empty accessor leaves the key out altogether, which makes the box unbound instead of bound to
// an empty name.
lt::LayElement box(std::string accessor, std::string cls = "KVQ5.INPUTBOX") {
  if (accessor.empty()) return {std::move(cls), {}};
  return {std::move(cls), {{"accessor", std::move(accessor)}}};
}

// Focus is taken only where the template lists a "focused" state. KVQ5.CHATINPUTBOX has no
// template here, which the focus test relies on.
std::shared_ptr<const lc::ControlTemplates> focusable() {
  return templates_of({{"KVQ5.INPUTBOX", {}, {{"normal", {}}, {"focused", {}}}, {}, {}},
                       {"KVQ5.CONTROLLERSETUP", {}, {{"focused", {}}}, {}, {}}});
}

// How many characters of `text` the box bound to `accessor` takes.
std::size_t taken(const std::string& accessor, const std::string& text) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, box(accessor)});
  std::size_t n = 0;
  // Typing goes on after a refusal, so the result counts accepted characters and not the length of
  // the accepted prefix. The cast keeps a byte above 127 from turning into a huge code.
  for (const char c : text) n += input::input_box_type_char(s, 1, static_cast<unsigned char>(c)) ? 1 : 0;
  return n;
}

TEST(InputBox, RefusalsAndLimitsByBinding) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, box("")});
  struct Code {
    std::uint32_t code;
    bool ok;
  };
  // Codes 32 to 254 pass except '%'; the cases sit on both edges of that range.
  for (const Code c : {Code{'%', false}, {31, false}, {'\n', false}, {255, false}, {0x20AC, false}, {' ', true},
                       {254, true}, {'a', true}}) {
    EXPECT_EQ(input::input_box_type_char(s, 1, c.code), c.ok) << c.code;
  }
  // The literal is split before "a" because a hex escape would otherwise swallow the letter as
  // another digit.
  EXPECT_EQ(s.input_texts.at(1), " \xC3\xBE" "a") << "254 as two bytes";
  EXPECT_FALSE(input::input_box_type_char(s, 2, 'a')) << "past the elements";
  EXPECT_FALSE(s.input_texts.contains(2));

  struct Case {
    std::string accessor;
    std::string text;
    std::size_t taken;
  };
  // For the long UserList.NameInput text the eight marks such as * and : are refused and use up no
  // room, so the letters a to h fill the limit of 8 and i to n are turned away.
  const Case cases[] = {
      {"COMMS.PASSWORD", "abcdefgh", 7},
      {"comms.password", "abcdefgh", 8},  // the binding matches with its case
      {"ANOTHER", std::string(20, 'x'), 15},
      {"Comms.ChatInput", std::string(50, 'x'), 45},
      {"UserList.NameInput", "?", 0},
      {"UserList.NameInput", "a*b/c:d<e>f\\g\"h|ijklmn", 8},
      {"", std::string(1100, 'x'), input::kUnboundTextLimit},
      {"Other", std::string(1100, 'x'), input::kUnboundTextLimit},
  };
  for (const Case& c : cases) EXPECT_EQ(taken(c.accessor, c.text), c.taken) << c.accessor;
}

TEST(InputBox, TypingTextBackspaceFinishTakeDiscard) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, box("COMMS.PASSWORD"), box("Player.Name"),
                                      box("Player.Name"), box("Comms.ChatInput", "KVQ5.CHATINPUTBOX")});
  // Typed and peer text arrive as UTF-8; '%' and characters past 254 are dropped.
  input::input_box_type_text(s, "Player.Name", "Jos\xC3\xA9%\xE2\x82\xAC!");
  EXPECT_EQ(s.input_texts.at(2), "Jos\xC3\xA9!");
  EXPECT_FALSE(s.input_texts.contains(3)) << "only the first element bound to the name";
  input::input_box_type_text(s, "Nobody", "x");
  EXPECT_EQ(s.input_texts.size(), 1u);

  // The first call removes '!', the second both bytes of the accented letter. Removing a single
  // byte would leave broken UTF-8 behind.
  EXPECT_TRUE(input::input_box_backspace(s, 2));
  EXPECT_TRUE(input::input_box_backspace(s, 2));
  EXPECT_EQ(s.input_texts.at(2), "Jos") << "the two-byte character goes whole";
  EXPECT_FALSE(input::input_box_backspace(s, 1));

  // Finishing returns the accessor with the text and drops the focus, but leaves the text stored,
  // so it can still be read by accessor afterwards.
  s.active_inputs = {2};
  const auto done = input::finish_input_box(s, 2);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (std::pair<std::string, std::string>{"Player.Name", "Jos"}));
  EXPECT_FALSE(s.active_inputs.contains(2));
  EXPECT_EQ(input::input_text_for_accessor(s, "Player.Name"), "Jos");
  EXPECT_FALSE(input::finish_input_box(s, 1)) << "no text";
  EXPECT_FALSE(input::finish_input_box(s, 0)) << "no accessor";

  EXPECT_FALSE(input::take_input_text(s, 2)) << "an INPUTBOX keeps its text";
  EXPECT_EQ(input::input_text_for_accessor(s, "Player.Name"), "Jos");
  input::discard_input_text(s, "Player.Name");
  EXPECT_EQ(input::input_text_for_accessor(s, "Player.Name"), "");

  // A chat box gives its text away: taking it erases the entry, so a second take finds nothing.
  input::input_box_type_text(s, "Comms.ChatInput", "hi");
  EXPECT_EQ(input::take_input_text(s, 4), "hi");
  EXPECT_FALSE(s.input_texts.contains(4));
  EXPECT_FALSE(input::take_input_text(s, 4));
  EXPECT_FALSE(input::take_input_text(s, 99));
}

TEST(InputBox, WhichBoxIsActive) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, box("A"), box("B"), {"KVQ5.LABEL", {}},
                                      {"KVQ5.INPUTBOX", {{"alwaysfocused", "1"}}}, {"KVQ5.CHATINPUTBOX", {}}},
                                     focusable());
  EXPECT_EQ(input::active_input_box(s), 4u) << "alwaysfocused";
  state::set_element_inert(s, 4, true);
  EXPECT_FALSE(input::active_input_box(s)) << "unless inert";
  // Focused in descending order, so that the later check tells the lower index from the one
  // focused first.
  input::focus_input_box(s, 2);
  input::focus_input_box(s, 1);
  input::focus_input_box(s, 5);  // its template lists no focused state
  EXPECT_EQ(s.active_inputs, (screen::ElementSet{1, 2}));
  EXPECT_EQ(input::active_input_box(s), 1u) << "the lower index wins";
  // Put straight into the set, past the template check in focus_input_box, to show that
  // active_input_box also looks at the element's class.
  s.active_inputs.insert(3);
  input::unfocus_input_box(s, 1);
  input::unfocus_input_box(s, 2);
  EXPECT_FALSE(input::active_input_box(s)) << "a label is no text box";
}

TEST(InputBox, ControllerSetupInsideAPanel) {
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.PANEL", {}}, {"KVQ5.PANEL", {}}}, focusable());
  // The outer screen holds 0 to 2, this panel's labels take 3 and 4, and the next panel gets 5 to
  // 7, which makes its two controller setups 6 and 7.
  s.panels.emplace(1, std::make_unique<Screen>(draw_fixture::screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {}}})));
  s.panels.emplace(2, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.LABEL", {}}, {"KVQ5.CONTROLLERSETUP", {{"accessor", "Pad.Steer"}}}, {"KVQ5.CONTROLLERSETUP", {}}},
                          focusable())));
  EXPECT_FALSE(input::focused_controller_setup(s));
  input::focus_input_box(s, 7);
  input::focus_input_box(s, 6);
  EXPECT_EQ(input::focused_controller_setup(s), (input::ControllerSetupTarget{6, "Pad.Steer"}));
  input::unfocus_input_box(s, 6);
  EXPECT_EQ(input::focused_controller_setup(s), (input::ControllerSetupTarget{7, ""}));
}

}  // namespace input_box_test
