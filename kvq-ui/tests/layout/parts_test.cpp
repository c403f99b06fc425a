/*
 * Checks how a template's parts become rectangles, texts and pictures, from parsing a colour up to
 * the sprites drawn for an element state. Most tests share the template from button, whose parts
 * include ones that must draw nothing. Fonts, pictures and strings are added to the screen or
 * passed in separately, so the sprite count shows which of them a draw found. The last test takes
 * the same drawing path with a screen loaded from files.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/picture_draw.hpp"

namespace layout_parts_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using screenload_fixture::templates_of;
namespace lt = screenload_fixture::lt;

// The result has red and blue exchanged: 0xFF112233 becomes 0xFF332211. The 0x is required, spaces
// around the text and a plus sign after the prefix are accepted. The value may fill 64 bits, of
// which the low 32 are used, so 0x9ABCDEF0 turns into 0x9AF0DEBC; a 65th bit makes the text
// invalid.
TEST(PartColours, ParsePropInt) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {{" 0xFF112233 ", 0xFF332211u}, {"0X+ff", 0xFFu << 16}, {"255", std::nullopt},
                        {"0x", std::nullopt},          {"0x-", std::nullopt},   {"+", std::nullopt},
                        {"0x1g", std::nullopt},        {"0x0123456789abcdef0", 0x9AF0DEBCu},
                        {"0x1123456789abcdef0", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parts::parse_prop_int(c.text), c.want) << c.text;
}

// The template defines one state, hover, with the label alone. The other states have no entry and
// draw the full part list. The rectangle dec writes its colour in decimal, and 4294901760 is
// 0xFFFF0000, the same red as the part before it.
lt::TemplateText button() {
  lt::TemplateText t;
  t.id = "KVQ5.Btn";
  t.parts = {"box", "tiny", "clear", "red", "dec", "label", "title", "bare", "nov", "pct", "pic"};
  t.states = {{"hover", {"label"}}};
  t.part_defs = {
      {"box", "rect", {{"pos.value", "1,2"}, {"size.value", "10,20"}, {"color.value", "0x8000FF00"}}},
      {"tiny", "rect", {{"pos.value", "0,0"}, {"size.value", "0,0"}, {"color.value", "0xFFFFFFFF"}}},
      {"clear", "rect", {{"pos.value", "0,0"}, {"size.value", "5,5"}, {"color.value", "0x00FF0000"}}},
      {"red", "rect", {{"pos.value", "0,0"}, {"size.value", "5,5"}, {"color.value", "0xFFFF0000"}}},
      {"dec", "rect", {{"pos.value", "0,0"}, {"size.value", "5,5"}, {"color.value", "4294901760"}}},
      {"label", "text", {{"text.value", "A"}, {"pos.value", "4,5"}, {"foreColor.value", "0xFF0000FF"}}},
      {"title", "localizedtext", {{"stringID.value", "%data.textid%"}, {"foreColor.value", "0xFFFFFFFF"}}},
      {"bare", "text", {{"text.value", "%label.text%"}}},
      {"nov", "text", {{"text.value", "%novalue%"}, {"foreColor.value", "0xFFFFFFFF"}}},
      {"pct", "text", {{"text.value", "%"}, {"foreColor.value", "0xFFFFFFFF"}}},
      {"pic", "shape", {{"shapePathName.value", "icons.fsh"}, {"shapeIndex.value", "2"}, {"pos.value", "3,4"},
                        {"flip.value", "3"}}},
  };
  return t;
}

// A state's parts are worked out once, but each draw takes the fonts,
// pictures and strings the screen and the caller have then; an element the
// screen does not own draws as its own copy does.
TEST(TemplateParts, RedrawsTakeTheFontsPicturesAndStringsOfTheirDraw) {
  auto first = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  first->fe_texts = {{42, "AA"}};
  auto second = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  second->fe_texts = {{42, "AAA"}};
  auto s = screen_of({{"KVQ5.Btn", {{"textid", "42"}}}}, templates_of({button()}));
  // The copy has equal content but is not an element of the screen, so a lookup by position or
  // address in s.elements cannot find it.
  const kvq_formats::lc::LcElement stranger = s.elements[0];
  parts::PartBuffers buf;
  const auto sprites = [&](const kvq_formats::lc::LcElement& e, const kvq_formats::fe_strings::FeStringTables* t) {
    std::vector<Sprite> out;
    parts::draw_state_parts(s, out, 4.0f / 3.0f, {&e, "normal", 10, 20}, t, buf);
    return out.size();
  };
  // The first draw happens before any font or picture exists. If the missing ones were remembered
  // with the parts, the next draw would still give 4.
  EXPECT_EQ(sprites(s.elements[0], first.get()), 4u);  // four rects; no font, no picture yet
  add_fonts(s, {"univers8b.ffn"});
  add_picture(s, "icons.fsh", 2, 500, 8, 6);
  // Four rectangles, one picture, one glyph for A and two for AA. With the second tables the same
  // id gives AAA and one more glyph, and without tables the title draws nothing.
  EXPECT_EQ(sprites(s.elements[0], first.get()), 4u + 1 + 1 + 2);
  EXPECT_EQ(sprites(s.elements[0], second.get()), 4u + 1 + 1 + 3);
  EXPECT_EQ(sprites(s.elements[0], nullptr), 4u + 1 + 1);
  EXPECT_EQ(sprites(stranger, second.get()), 4u + 1 + 1 + 3);
  // Emptying the cache between draws must not change the result; the parts are then worked out
  // afresh.
  s.expr_cache.borrow_mut()->clear();
  EXPECT_EQ(sprites(s.elements[0], second.get()), 4u + 1 + 1 + 3);
}

// A value between percent signs is looked up elsewhere: data.textid in the element's own
// properties, with the spaces trimmed, and label.text in another part. The name novalue gives no
// value at all, while a single percent sign is ordinary text.
TEST(TemplateParts, ResolveIndirections) {
  auto s = screen_of({{"KVQ5.Btn", {{"textid", " 42 "}}}}, templates_of({button()}));
  const auto& e = s.elements[0];
  const auto* t = kvq_formats::lc::lc_find_template(*s.templates, "KVQ5.Btn");
  const auto part = [&](std::string_view n) { return kvq_formats::lc::lc_template_part(*t, n); };
  EXPECT_EQ(parts::resolve_part_attr(s, e, *part("title"), "stringID"), "42");
  EXPECT_EQ(parts::resolve_part_attr(s, e, *part("bare"), "text"), "A");
  EXPECT_EQ(parts::resolve_part_attr(s, e, *part("nov"), "text"), std::nullopt);
  EXPECT_EQ(parts::resolve_part_attr(s, e, *part("pct"), "text"), "%");
  EXPECT_EQ(parts::resolve_part_attr(s, e, *part("box"), "missing"), std::nullopt);
}

TEST(TemplateParts, RectanglesAndColours) {
  auto s = screen_of({{"KVQ5.Btn", {}}}, templates_of({button()}));
  // Five entries are there beforehand and four are expected, so the call has to replace the old
  // content. The part clear is dropped because its alpha is 0, while tiny stays although it has no
  // size.
  std::vector<parts::RectPart> rects(5);
  parts::template_rect_parts(s, s.elements[0], "normal", rects);
  const std::vector<parts::RectPart> want = {{1, 2, 10, 20, 0x8000FF00u},
                                             {0, 0, 0, 0, 0xFFFFFFFFu},
                                             {0, 0, 5, 5, 0xFF0000FFu},
                                             {0, 0, 5, 5, 0xFF0000FFu}};
  EXPECT_EQ(rects, want);
  std::vector<Sprite> out;
  parts::PartBuffers buf;
  parts::draw_state_parts(s, out, 4.0f / 3.0f, {&s.elements[0], "normal", 100, 200}, nullptr, buf);
  ASSERT_GE(out.size(), 4u);
  EXPECT_TRUE(near(out[1].size[0] * 480, 1) && near(out[1].size[1] * 480, 1));  // 0 x 0 draws 1 x 1
  EXPECT_EQ(out[2].colour, (Rgba{1, 0, 0, 1}));
  // The part's pos is added to the place of the element: 100 + 1 and 200 + 2. Sprite positions are
  // fractions of 640 x 480, whereas both sizes are scaled by the height.
  EXPECT_TRUE(near(out[0].pos[0] * 640, 101) && near(out[0].pos[1] * 480, 202));
}

TEST(TemplateParts, TextsPicturesAndTheFourStates) {
  auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
  strings->fe_texts = {{42, "AA"}};
  auto s = screen_of({{"KVQ5.Btn", {{"textid", " 42 "}}}, {"KVQ5.Btn", {{"textid", "-3"}}}},
                     templates_of({button()}), strings);
  add_fonts(s, {"univers8b.ffn"});
  add_picture(s, "icons.fsh", 2, 500, 8, 6);
  parts::PartBuffers buf;
  struct Case {
    std::size_t element;
    std::string_view state;
    std::size_t want;  // sprites
  };
  // normal: 4 rects, 1 picture, "A" (label), "AA" (title); "bare" has no
  // foreColor, "%" has no glyph in the test font, id -3 draws nothing.
  const Case cases[] = {{0, "normal", 4 + 1 + 1 + 2}, {1, "normal", 4 + 1 + 1}, {0, "hover", 1},
                        {0, "selected", 8},          {0, "disabled", 8}};
  for (const Case& c : cases) {
    std::vector<Sprite> out;
    parts::draw_state_parts(s, out, 4.0f / 3.0f, {&s.elements[c.element], c.state, 10, 20}, strings.get(), buf);
    EXPECT_EQ(out.size(), c.want) << c.element << " " << c.state;
    if (c.state == "normal" && c.element == 0) {
      // Rectangles come first, then pictures, then texts, so the picture is at 4 and the label at
      // 5 although pic is the last part in the template.
      const Sprite& pic = out[4];
      EXPECT_EQ(pic.texture, 500u);
      EXPECT_EQ(pic.uv, (std::array<float, 4>{1, 1, 0, 0}));  // both flips
      EXPECT_TRUE(near(pic.pos[0] * 640, 13) && near(pic.pos[1] * 480, 24));
      EXPECT_EQ(out[5].colour, (Rgba{0, 0, 1, 1}));  // 0xFF0000FF written: blue
      EXPECT_TRUE(near(out[5].pos[0] * 640, 14) && near(out[5].pos[1] * 480, 25));
    }
  }
}

// In a bottom bar button the part named picture ignores its own y of 9 and takes the element's
// picoffy, or 0 without one. Other parts keep their pos. The part with index -1 is left out, hence
// two results from three parts.
TEST(PictureParts, BottomBarPictureTakesPicoffy) {
  lt::TemplateText t;
  t.id = "KVQ5.BOTTOMBARBUTTON";
  t.parts = {"picture", "other", "neg"};
  t.part_defs = {{"picture", "shape", {{"shapePathName.value", "bar.fsh"}, {"pos.value", "5,9"}}},
                 {"other", "shape", {{"shapePathName.value", "bar.fsh"}, {"pos.value", "5,9"}, {"shapeIndex.value", "4"}}},
                 {"neg", "shape", {{"shapePathName.value", "bar.fsh"}, {"shapeIndex.value", "-1"}}}};
  auto s = screen_of({{"KVQ5.BOTTOMBARBUTTON", {{"flip", "1"}}}, {"KVQ5.BOTTOMBARBUTTON", {{"picoffy", "7"}}}},
                     templates_of({t}));
  std::vector<picture_draw::PicturePart> out;
  const auto& tpl = *kvq_formats::lc::lc_find_template(*s.templates, t.id);
  ASSERT_EQ(picture_draw::element_picture_parts(s, s.elements[0], tpl.parts, false, 0, out), 2u);
  EXPECT_EQ(out[0], (picture_draw::PicturePart{"bar.fsh", 0, 5, 0, 1}));
  EXPECT_EQ(out[1], (picture_draw::PicturePart{"bar.fsh", 4, 5, 9, 1}));
  // The vector still holds the first call's parts, and the new ones must start at out[0] again.
  // The picture has no shapeIndex: it came out as 0 before and takes the 11 passed in here.
  // Without a flip property the flip is 0.
  ASSERT_EQ(picture_draw::element_picture_parts(s, s.elements[1], tpl.parts, true, 11, out), 2u);
  EXPECT_EQ(out[0], (picture_draw::PicturePart{"bar.fsh", 11, 5, 7, 0}));
}

}  // namespace

namespace {

TEST(TemplateParts, LoadedScreenDrawsItsFourStates) {
  using namespace screenload_fixture;
  Tree t;
  t.tree.write_layout("Tiles.lay", lay({{"KVQ5.Tile", {{"pos", "10,10"}}}}));
  t.tree.write_art("univers8b.ffn", font_file());
  lt::TemplateText tile;
  tile.id = "KVQ5.Tile";
  tile.parts = {"box"};
  // A state that is listed but empty draws nothing, whereas a state that is not listed falls back
  // to the full part list. The states may also use parts that the main list does not name, as
  // label and edge show.
  tile.states = {{"normal", {"box"}}, {"hover", {"box", "label"}}, {"selected", {"label", "edge"}}, {"disabled", {}}};
  tile.part_defs = {
      {"box", "rect", {{"pos.value", "0,0"}, {"size.value", "20,10"}, {"color.value", "0xFF102030"}}},
      {"edge", "rect", {{"pos.value", "0,9"}, {"size.value", "20,1"}, {"color.value", "0xFFFFFFFF"}}},
      {"label", "text", {{"text.value", "AA"}, {"pos.value", "2,1"}, {"foreColor.value", "0xFF000000"},
                         {"fontPathName.value", "univers8b.ffn"}}},
  };
  auto s = loader::load_screen_layout(t.upload, t.root, "Tiles", templates_of({tile}), nullptr, title_env());
  ASSERT_TRUE(s.has_value());
  // Without the font the two glyphs of AA would be missing, and hover and selected would give 1
  // instead of 3.
  ASSERT_TRUE(s->fonts.contains("univers8b.ffn"));
  parts::PartBuffers buf;
  struct Case {
    std::string_view state;
    std::size_t want;
  };
  // All four states share one set of buffers, so parts left over from selected would show up as
  // sprites in disabled.
  for (const Case c : {Case{"normal", 1}, Case{"hover", 3}, Case{"selected", 3}, Case{"disabled", 0}}) {
    std::vector<Sprite> out;
    parts::draw_state_parts(*s, out, 4.0f / 3.0f, {&s->elements[0], c.state, 10, 10}, nullptr, buf);
    EXPECT_EQ(out.size(), c.want) << c.state;
  }
}

}  // namespace

}  // namespace layout_parts_test
