/*
 * Checks text drawing from placed glyphs up to the timed reveal. The drawing calls append sprites
 * in screen fractions, so the tests multiply by 640 and 480 to get back to layout units. A reveal
 * is a pair of numbers: how many characters are out, and a step within the newest one, which
 * drives its glint. The glint depth is shared between draws and must be reset for repeatable
 * results, while text holds and reveal starts are remembered between calls.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/text_draw.hpp"

namespace layout_text_draw_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using text_draw::RevealProgress;
using text_draw::TextStyle;

// The test font: 'A' 6 x 8 pixels with advance 7, ' ' advance 4.
constexpr std::string_view kAdvance50 = "AAA  AAA";

TEST(TextDraw, AlignmentAndRounding) {
  const auto f = test_font();
  struct Case {
    float x;
    std::int32_t align;
    float want_x;
  };
  // The text is 6 * 7 + 2 * 4 = 50 wide in a box of 100. Centred it starts at 10.3 + 25 = 35.3,
  // right aligned at 60.3, both rounded to whole units. An unknown alignment such as 7 counts as
  // left, and 10.5 rounds up to 11.
  const Case cases[] = {{10.3f, 1, 35}, {10.3f, 2, 60}, {10.3f, 0, 10}, {10.3f, 7, 10}, {10.5f, 0, 11}};
  for (const Case& c : cases) {
    // Starts with one sprite to show that drawing appends. The six letters make 7 in total, as
    // spaces add no sprite.
    std::vector<Sprite> out(1);
    text_draw::draw_fe_text(out, 4.0f / 3.0f, f, kAdvance50, c.x, 20.5f, 100, c.align, {1, 0, 0, 1});
    ASSERT_EQ(out.size(), 7u) << c.align;
    EXPECT_TRUE(near(out[1].pos[0] * 640, c.want_x, 1e-3f)) << c.align;
    EXPECT_TRUE(near(out[1].pos[1] * 480, 21, 1e-3f));
    EXPECT_EQ(out[1].texture, f.texture);
    EXPECT_EQ(out[1].anchor, (kvq_renderer::sprite::Point{0, 0}));
    EXPECT_EQ(out[1].colour, (Rgba{1, 0, 0, 1}));
  }
  std::vector<Sprite> none;
  text_draw::draw_fe_text(none, 1.0f, f, "", 0, 0, 0, 0, {1, 1, 1, 1});
  EXPECT_TRUE(none.empty());
}

struct RevealCase {
  const char* name;
  std::int64_t chars, step;
  bool glint_icon;
  std::size_t want_sprites;
  std::size_t glinted;  // sprites of the newest character (depth kind 0) then one icon
};

TEST(TextDraw, WrappedReveal) {
  const RevealCase cases[] = {
      {"line end", 3, 0, true, 3, 0},      {"budget 1", 1, 1, true, 2, 1}, {"no icon", 5, 1, false, 4, 0},
      {"inside line 2", 5, 2, true, 6, 1}, {"all", 100, 0, true, 9, 0},
  };
  const auto f = test_font();
  for (const RevealCase& c : cases) {
    auto s = screen_of();
    if (c.glint_icon) {
      s.glint_icon = 3;
      add_picture(s, "weeicons.fsh", 3, 900, 16, 12);
    }
    // The glint depth carries over from one draw to the next; without the reset, the depth
    // expected below would hold for the first glint alone.
    text_draw::reset_glint_state();
    std::vector<Sprite> out;
    const TextStyle style{{1, 1, 1, 1}, 0, 100, 50, 30};
    text_draw::draw_wrapped_text(s, out, 4.0f / 3.0f, f, "AAA AAA AAA", style, RevealProgress{c.chars, c.step});
    ASSERT_EQ(out.size(), c.want_sprites) << c.name;
    if (c.glinted == 0) {
      for (const Sprite& sp : out) EXPECT_EQ(sp.depth->depth_kind, 2) << c.name;
      continue;
    }
    // The glinting character and its icon are added last, in that order.
    const Sprite& ch = out[out.size() - 2];
    const Sprite& icon = out.back();
    // Two steps of 0.05 below the start, for the one glint drawn since the reset.
    const float z = 0.99998474f - 0.05f - 0.05f;
    EXPECT_EQ(ch.depth->depth_kind, 0) << c.name;
    EXPECT_TRUE(near(ch.depth->depth_value, z)) << c.name;
    EXPECT_EQ(ch.depth->alpha_ref, 10);
    // Alpha rises by a third per step: 85 / 255 at step 1, 170 / 255 at step 2.
    EXPECT_TRUE(near(ch.colour[3], static_cast<float>(85 * c.step) / 255.0f)) << c.name;
    EXPECT_EQ(icon.texture, 900u);
    EXPECT_EQ(icon.depth->depth_kind, 1);
    EXPECT_TRUE(near(icon.depth->depth_value, z + 0.001f));
    // Left aligned: Q = trunc(L + head width - 1); the icon sits 18 units left of it.
    const float head_w = c.chars == 1 ? 0.0f : 7.0f;  // "A" measures its advance
    const float line_y = c.chars == 1 ? 50.0f : 60.0f;
    // The head is the part of the line before the newest character: none for one character, giving
    // 99, and one "A" for five, giving 106.
    EXPECT_TRUE(near(ch.pos[0] * 640, std::trunc(100 + head_w - 1), 1e-3f)) << c.name;
    EXPECT_TRUE(near(icon.pos[0] * 640, std::trunc(100 + head_w - 1) - 18, 1e-3f)) << c.name;
    EXPECT_TRUE(near(icon.pos[1] * 480, line_y, 1e-3f)) << c.name;
    // Sizes are fractions of the frame height on both axes, unlike positions, so the width is
    // scaled by 480.
    EXPECT_TRUE(near(icon.size[0] * 480, 16));
  }
  // Each glint lowers the depth by two steps, from where the last left it.
  EXPECT_TRUE(near(text_draw::step_glint_depth(), 0.99998474f - 0.1f));
  EXPECT_TRUE(near(text_draw::step_glint_depth(), 0.99998474f - 0.2f));
  text_draw::reset_glint_state();
  EXPECT_EQ(text_draw::glint_depth(), text_draw::kGlintDepthStart);
}

TEST(TextDraw, HoldOfAChangedText) {
  records::TextChange c;
  c.last_text = "old";
  struct Step {
    std::string_view text;
    std::int64_t now;
    std::string_view want_text;
    std::optional<std::int64_t> want_pending;
  };
  // Changed at 100, held until the first call with tick >= 165; the change
  // back to the old text does not clear the pending mark.
  const Step steps[] = {{"new", 100, "old", 100}, {"new", 164, "old", 100}, {"old", 150, "old", 100},
                        {"old", 165, "old", std::nullopt}, {"x", 200, "old", 200}};
  for (const Step& st : steps) {
    // The hold lasts 65 ticks, 100 to 165. It is settled by the text current at that moment, here
    // "old" again, and "x" at 200 then opens a new hold.
    text_draw::track_text_change(c, st.text, st.now, true);
    EXPECT_EQ(c.last_text, st.want_text) << st.now;
    EXPECT_EQ(c.pending_since, st.want_pending) << st.now;
  }
  EXPECT_EQ(c.last_change, 165);
  // Without holding, the new text is taken at once, even though the change from 200 is still
  // pending.
  text_draw::track_text_change(c, "y", 210, false);
  EXPECT_EQ(c.last_text, "y");
}

TEST(TextDraw, RevealClock) {
  auto s = screen_of({{"KVQ5.LABEL", {{"animating", "1"}}}, {"KVQ5.LABEL", {}}, {"KVQ5.LABEL", {{"animating", "x"}}}});
  const auto& e = s.elements;
  s.clock_ms = 2000;  // tick 256
  // Ticks run at 128 a second and a character takes three. The reveal counts from tick 152, so 104
  // ticks make 34 characters and step 2.
  EXPECT_EQ(text_draw::text_animation_progress(s, 1, e[0], false, 0), (RevealProgress{34, 2}));
  EXPECT_EQ(text_draw::text_animation_progress(s, 2, e[1], false, 0), std::nullopt);
  EXPECT_EQ(text_draw::text_animation_progress(s, 3, e[2], false, 0), (RevealProgress{34, 2}));
  // An explicit start replaces the remembered one: 256 - 250 = 6 ticks, two whole characters.
  EXPECT_EQ(text_draw::text_animation_progress(s, 1, e[0], true, 250), (RevealProgress{2, 0}));
  // Before 1188 ms the reveal waits 151 ticks from 0, then starts.
  s.clock_ms = 500;  // tick 64
  EXPECT_EQ(text_draw::text_animation_progress(s, 4, e[0], false, 0), (RevealProgress{0, 1}));
  s.clock_ms = 1200;  // tick 153
  EXPECT_EQ(text_draw::text_animation_progress(s, 4, e[0], false, 0), (RevealProgress{0, 0}));
  s.clock_ms = 1300;  // tick 166
  // The start was fixed at tick 153 by the call before, and 13 ticks give four characters and step
  // 1.
  EXPECT_EQ(text_draw::text_animation_progress(s, 4, e[0], false, 0), (RevealProgress{4, 1}));
  // During a transition the reveal stays where it is.
  s.transition_phase = 1;
  s.transition_delay = 1;
  s.clock_ms = 3000;
  EXPECT_EQ(text_draw::text_animation_progress(s, 4, e[0], false, 0), (RevealProgress{4, 1}));
  // A key first seen during a transition has no progress to keep and starts at zero.
  EXPECT_EQ(text_draw::text_animation_progress(s, 5, e[0], false, 0), (RevealProgress{0, 0}));
}


}  // namespace

}  // namespace layout_text_draw_test
