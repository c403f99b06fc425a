/*
 * Draws whole screens and checks the returned sprite lists, mostly by texture id, alpha and count.
 * Each asset under test gets its own texture id, so the list shows what was drawn and in which
 * order. Time comes from fields on the screen such as clock_ms and hover_ms, so a test moves time
 * by assigning them and drawing again. The random seed and the glint state live outside the screen
 * and must be reset where two frames are compared.
 */
#include <gtest/gtest.h>

#include <map>

#include "draw_fixture.hpp"
#include "kvq_ui/end_of_era.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace layout_draw_pass_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using screenload_fixture::templates_of;
namespace lt = screenload_fixture::lt;
using draw::UndrawnElement;

using draw_fixture::TableTexts;

// Map pictures, each element showing its own texture 100 + i.
screen::Screen maps(std::size_t n) {
  std::vector<lt::LayElement> v(n, {"KVQ5.PRIZERACEMAP", {}});
  screen::Screen s = screen_of(v);
  for (std::size_t i = 0; i < n; ++i) {
    // The element index doubles as the picture entry, which ties element i to texture 100 + i and
    // makes a list of textures readable as a list of elements.
    s.element_pictures.emplace(i, records::PictureKey{"m.fsh", i});
    add_picture(s, "m.fsh", i, static_cast<kvq_renderer::scene::TextureId>(100 + i), 10, 10);
  }
  return s;
}

// Reduces sprites to their texture ids, keeping the draw order, so that a failed comparison prints
// plain numbers.
std::vector<std::uint32_t> textures(const std::vector<Sprite>& v) {
  std::vector<std::uint32_t> out;
  for (const auto& s : v) out.push_back(static_cast<std::uint32_t>(s.texture));
  return out;
}

// Element 0 comes first as the background of the rest, then the highest index down to 1: four
// elements give 0, 3, 2, 1. The one-element and empty screens guard the ends of that countdown,
// where a wrong bound would draw element 0 twice or run past the list.
TEST(DrawPass, ElementZeroThenTheLastDownToOne) {
  screen::Screen four = maps(4);
  EXPECT_EQ(textures(draw::draw_screen_simple(four, 4.0f / 3.0f, nullptr, std::nullopt, nullptr)),
            (std::vector<std::uint32_t>{100, 103, 102, 101}));
  screen::Screen one = maps(1);
  EXPECT_EQ(textures(draw::draw_screen_simple(one, 4.0f / 3.0f, nullptr, std::nullopt, nullptr)),
            (std::vector<std::uint32_t>{100}));
  screen::Screen none = maps(0);
  EXPECT_TRUE(draw::draw_screen_simple(none, 4.0f / 3.0f, nullptr, std::nullopt, nullptr).empty());
}

TEST(DrawPass, ReportsUndrawnElementsWithTheirBindings) {
  // This template's state shows a data part only. The element draws nothing, yet it must stay out
  // of the report.
  lt::TemplateText data_only;
  data_only.id = "KVQ5.Quiet";
  data_only.parts = {"d"};
  data_only.states = {{"gone", {"d"}}};
  data_only.part_defs = {{"d", "data", {{"x.value", "1"}}}};
  kvq_formats::fe_strings::FeStringTables strings;
  // Element 1 has both an accessor and an othersource and is reported by its accessor, which shows
  // that the accessor takes precedence. The string table is empty, so stringID 5 resolves to
  // nothing and is reported by its number.
  screen::Screen s = screen_of({{"KVQ5.Thing", {{"accessor", "Car.Name"}}},  // element 0: never reported
                                {"KVQ5.Thing", {{"accessor", "Car.Name"}, {"othersource", "x"}}},
                                {"KVQ5.Thing", {{"othersource", "Other.Name"}}},
                                {"KVQ5.Thing", {{"listaccessor", "List.Name"}}},
                                {"KVQ5.Thing", {{"stringID", "5"}}},
                                {"KVQ5.Thing", {}},
                                {"KVQ5.Thing", {{"accessor", "Hidden"}}},
                                {"KVQ5.Quiet", {{"state", "gone"}, {"accessor", "DataOnly"}}},
                                {"KVQ5.3DCAR", {}},
                                {"KVQ5.MOVIEBOX", {{"accessor", "Movie"}}}},
                               templates_of({data_only}));
  // Index 6 is the element with the accessor "Hidden"; a hidden element is neither drawn nor
  // reported.
  s.hidden.insert(6);
  std::vector<UndrawnElement> report;
  draw::draw_screen(s, 4.0f / 3.0f, &strings, std::nullopt, nullptr, report, true);
  // Visited 9, 8, ..., 1; the movie box draws its overlay.
  EXPECT_EQ(report, (std::vector<UndrawnElement>{{"KVQ5.Thing", "(none)"},
                                                 {"KVQ5.Thing", "stringID=5"},
                                                 {"KVQ5.Thing", "listaccessor=List.Name"},
                                                 {"KVQ5.Thing", "othersource=Other.Name"},
                                                 {"KVQ5.Thing", "accessor=Car.Name"}}));
}

TEST(DrawPass, TransitionFadeHalvesEveryRecord) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                {"KVQ5.GOURAUDBOX", {{"pos", "10,10"}, {"size", "20,20"}, {"transon", "fade"},
                                                     {"cUL", "0xFFFFFFFF"}, {"cUR", "0x80FFFFFF"}}},
                                {"KVQ5.GlintyRectangle", {{"pos", "10,10"}, {"transon", "fade"}, {"col", "0xFF00FF00"},
                                                          {"width", "5"}, {"height", "5"}}}});
  s.panel_level = 256;
  // The integer division comes first: 256 * 255 / 512 is 127, so the fade is 1 - 127/255 =
  // 128/255, about 0.502 and not an exact half.
  const float fade = 1.0f - static_cast<float>(256 * 255 / 512) / 255.0f;
  const auto out = draw::draw_screen_simple(s, 4.0f / 3.0f, nullptr, std::nullopt, nullptr);
  // Elements after the first are visited from the last down, so the rectangle, element 2, puts out
  // its edges before the box, element 1, puts out its quad.
  ASSERT_EQ(out.size(), 6u);  // 4 edges, then the quad pair
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i].colour[3], fade) << i;
  bool saw_corner = false;
  for (std::size_t i = 4; i < 6; ++i) {
    ASSERT_EQ(out[i].kind, 1u);
    for (const auto& c : out[i].corner_colours) {
      // The fade multiplies a corner's own alpha: 0xFF gives about 0.502 and 0x80 about 0.252.
      // Zero is accepted for the corners whose colour the layout leaves out.
      EXPECT_TRUE(near(c[3], fade) || near(c[3], fade * 128.0f / 255.0f) || near(c[3], 0.0f)) << c[3];
      saw_corner = saw_corner || near(c[3], fade);
    }
  }
  // Without this the loop would also pass if all corners came out with zero alpha.
  EXPECT_TRUE(saw_corner);
}

// A screen whose element 1 spans x 0 to 640 and y 100 to 150 and has help text. The pointer rests
// at y 120, so a px within that width lies over the element, and px alone decides where the help
// box goes.
struct HelpScreen {
  kvq_formats::fe_strings::FeStringTables strings;
  screen::Screen s;
  HelpScreen(float px) : s(screen_of({{"KVQ5.LABEL", {}}, {"KVQ5.Thing", {{"pos", "0,100"}, {"size", "640,50"},
                                                                            {"helptext", "7"}}}})) {
    strings.fe_texts[7] = "AA A";
    add_fonts(s, {"univers8b.ffn"});
    s.picture_clock = screen::kPictureClockStopped;  // no pointer picture
    pointer::set_screen_pointer(s, pointer::Point{px, 120});
  }
  // Sets the rest time directly and draws once, so one fixture can be sampled at several moments
  // in turn.
  std::vector<Sprite> at(std::uint32_t hover_ms) {
    s.hover_ms = hover_ms;
    return draw::draw_screen_simple(s, 4.0f / 3.0f, &strings, std::nullopt, nullptr);
  }
};

// The box is absent at 990 ms, present with zero alpha at 1000 ms and at full strength at 1500 ms.
// Its fill stops at 192/255 while the edges reach 1.
TEST(DrawPass, HelpBoxAfterOneSecondFadingInOverHalfASecond) {
  HelpScreen h(100);
  EXPECT_TRUE(h.at(990).empty());
  const auto at1 = h.at(1000);
  // The fill comes first and the four edges follow, so at least five sprites must exist before
  // they are indexed. At this moment they are in the list although the fill is still fully
  // transparent.
  ASSERT_GE(at1.size(), 5u);
  EXPECT_FLOAT_EQ(at1[0].colour[3], 0.0f);
  const auto full = h.at(1500);
  ASSERT_EQ(full.size(), at1.size());
  EXPECT_FLOAT_EQ(full[0].colour[3], 192.0f / 255.0f);
  EXPECT_FLOAT_EQ(full[1].colour[3], 1.0f);
  EXPECT_FLOAT_EQ(full[0].pos[0], 100.0f / 640.0f);
  // Text lines at (left + 4, top + 2) in black.
  EXPECT_EQ(full.back().colour, (Rgba{0, 0, 0, 1}));
  // Past an hour of rest the 64-bit product keeps the box steady.
  EXPECT_FLOAT_EQ(h.at(40'000'000)[0].colour[3], 192.0f / 255.0f);
}

TEST(DrawPass, HelpBoxEndsAt636NearTheRightEdge) {
  HelpScreen h(630);
  const auto out = h.at(2000);
  ASSERT_FALSE(out.empty());
  // The text width m ends at 636: left = 636 - m, the box m + 8 wide.
  const float left = out[0].pos[0] * 640.0f, width = out[0].size[0] * 480.0f;
  // Positions are fractions of the 640 width but sizes are fractions of the 480 height, hence the
  // two factors. For a text width of 20 the box starts at 616 and is 28 wide, and 616 + 28 - 8 is
  // 636.
  EXPECT_NEAR(left + (width - 8.0f), 636.0f, 1e-3f);
  EXPECT_NEAR(out[4].pos[0] * 640.0f, left + width - 1.0f, 1e-3f) << "the right edge at left + m + 7";
}

// Three entry points treat the chained screen differently: draw_screen_sub draws it before the
// screen's own elements, draw_screen_simple leaves it out, and draw_screen_hooked draws nothing
// else, so it returns an empty list when there is no chain.
TEST(DrawPass, ChainedScreenFirstAndHookedWithoutChain) {
  screen::Screen s = maps(2);
  s.next = std::make_unique<screen::Screen>(maps(1));
  // Both screens come from maps() and would share texture 100, so the chained one gets texture 55
  // to tell them apart.
  s.next->pictures.clear();
  add_picture(*s.next, "m.fsh", 0, 55, 10, 10);
  EXPECT_EQ(textures(draw::draw_screen_sub(s, 4.0f / 3.0f, nullptr, std::nullopt, nullptr)),
            (std::vector<std::uint32_t>{55, 100, 101}));
  EXPECT_EQ(textures(draw::draw_screen_simple(s, 4.0f / 3.0f, nullptr, std::nullopt, nullptr)),
            (std::vector<std::uint32_t>{100, 101}));
  EXPECT_EQ(textures(draw::draw_screen_hooked(s, 4.0f / 3.0f, nullptr, nullptr)), (std::vector<std::uint32_t>{55}));
  screen::Screen alone = maps(1);
  EXPECT_TRUE(draw::draw_screen_hooked(alone, 4.0f / 3.0f, nullptr, nullptr).empty());
}

TEST(DrawPass, SameStateSameSprites) {
  const auto frame = [] {
    // The seed and the glint state outlast a screen. Without both resets the second frame would
    // start from what the first one left behind, and the comparison could fail though the drawing
    // is repeatable.
    units::fe_random_seed(5);
    text_draw::reset_glint_state();
    TableTexts texts;
    texts.values["Tournament.Data(CASH)"] = "1,234";
    screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                  {"KVQ5.GlintyRectangle", {{"pos", "10,10"}, {"col", "0xFF00FF00"}, {"width", "50"},
                                                            {"height", "20"}, {"animate", "5"}}},
                                  {"KVQ5.ACCOUNTTHING", {{"pos", "100,100"}, {"size", "80,20"}}}});
    add_fonts(s, {"univers7b.ffn"});
    s.clock_ms = 123456;
    s.clock_ticks = 15000;
    return draw::draw_screen_simple(s, 16.0f / 9.0f, nullptr, std::nullopt, &texts);
  };
  // Compares complete sprites, not just textures, so a difference in position, colour or depth
  // also counts.
  EXPECT_EQ(frame(), frame());
}

// ---- the end-of-era display ----

struct EraFixture {
  // Fills the display with one texture id per picture: 1 to 9 for the art, 20 to 29 for the digits
  // 0 to 9, 40 for the font and 41 for the movie. None equals kWhite, so a count by texture shows
  // which asset was drawn.
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}}});
  EraFixture() {
    end_of_era::EndOfEra eoe;
    const auto pic = [](kvq_renderer::scene::TextureId t) { return records::ArtPicture{t, 10, 12, 5, 6}; };
    eoe.assets.pictures.emplace("C1.fsh", std::vector{pic(1)});
    eoe.assets.pictures.emplace("C2.fsh", std::vector{pic(2)});
    eoe.assets.pictures.emplace("curves.fsh", std::vector{pic(3)});
    eoe.assets.pictures.emplace("curves2.fsh", std::vector{pic(4), pic(5)});
    eoe.assets.pictures.emplace("MovieOval.fsh", std::vector{pic(6), pic(7), pic(8)});
    eoe.assets.pictures.emplace("movieline.fsh", std::vector{pic(9)});
    std::vector<records::ArtPicture> digits;
    for (int d = 0; d < 10; ++d) digits.push_back(pic(static_cast<kvq_renderer::scene::TextureId>(20 + d)));
    eoe.assets.pictures.emplace("numbers.fsh", digits);
    eoe.assets.font = test_font();
    eoe.assets.font->texture = 40;
    eoe.assets.movie.emplace();
    eoe.assets.movie->texture = 41;
    kvq_game::end_of_era::EraScreen script;
    kvq_game::end_of_era::EraStep year;
    year.text = "1999";
    year.year = 1999;
    year.is_year = 1;
    year.x = 300;
    year.y = 200;
    kvq_game::end_of_era::EraStep title;
    title.text = "AA";
    title.is_title = 1;
    title.x = 320;
    title.y = 240;
    // The order matters: the year is the step shown at clock 0 and the title follows it.
    script.steps = {year, title};
    eoe.record.script = script;
    s.end_of_era.borrow_mut()->emplace(std::move(eoe));
    s.picture_clock = screen::kPictureClockStopped;
  }
  // Draws one frame at the given time and counts its sprites by texture. The check on the lights
  // sits here, so it runs for each frame a test asks for.
  std::map<std::uint32_t, int> counts(std::uint32_t clock_ms) {
    s.clock_ms = clock_ms;
    std::map<std::uint32_t, int> m;
    for (const auto& sp : draw::draw_screen_simple(s, 4.0f / 3.0f, nullptr, std::nullopt, nullptr)) {
      ++m[static_cast<std::uint32_t>(sp.texture)];
      if (sp.texture >= 6 && sp.texture <= 8) {
        EXPECT_TRUE(sp.depth.has_value()) << "lights carry the glint";
      }
    }
    return m;
  }
};

TEST(DrawPass, EndOfEraDisplayDrawsEveryCommandKind) {
  EraFixture f;
  const auto first = f.counts(0);
  EXPECT_EQ(first.at(1), 1);                                         // 0: the era picture
  EXPECT_EQ(first.at(2), 1);                                         //    and its second one
  EXPECT_EQ(first.at(3), 4);                                         // 1: curves, pieces 0
  // at() throws for a texture that was not drawn, so a sum such as this one also requires each of
  // its textures to appear at least once.
  EXPECT_EQ(first.at(4) + first.at(5), 8);                           //    curves2, pieces 1 and 4
  EXPECT_EQ(first.at(kWhite), 4);                                    // 2: the lines
  EXPECT_EQ(first.at(6) + first.at(7) + first.at(8), 6);             // 3: six lights blink on
  EXPECT_EQ(first.at(41), 1);                                        // 4: the movie panel
  EXPECT_EQ(first.at(9), 4);                                         // 5: the corners
  // "1999" needs digit 1 once, texture 21, and digit 9 three times, texture 29.
  EXPECT_EQ(first.at(21) + first.at(29), 4);                         // 6: 1, 9, 9, 9
  // 100 ms at 128 ticks a second is 12.8, cut to 12 ticks.
  const auto second = f.counts(100);                                 // 12 ticks on: the title
  EXPECT_EQ(second.at(40), 4) << "7: a shadow and the text, two glyphs each";
  // The year's digits must be gone once the title shows, so the steps replace each other and do
  // not pile up.
  EXPECT_FALSE(second.contains(29));
}

}  // namespace

}  // namespace layout_draw_pass_test
