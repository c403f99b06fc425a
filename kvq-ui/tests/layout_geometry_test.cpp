/*
 * Checks how an element's position, size and extent follow from its own keys, its control template
 * and the template's parts. Each test builds a small screen from layout and template text with
 * screen_of, then queries the geometry functions directly. Fonts and pictures are put into the
 * screen by hand where a part has to be measured, which shows the results before and after a
 * resource is there. The last test covers the cache that sits in front of these results.
 */
#include "kvq_ui/layout/geometry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvq_testkit/layout_text.hpp"

namespace layout_geometry_test {

using namespace kvq_game::layout;
using namespace kvq_game::layout::geometry;
namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;

namespace {

// Builds the screen by way of the real parsers, so values such as " 1 " or "10, " reach the
// geometry code as text from a layout would.
screen::Screen screen_of(std::initializer_list<lt::LayElement> elements,
                         std::initializer_list<lt::TemplateText> templates) {
  auto t = std::make_shared<lc::ControlTemplates>();
  for (const auto& text : templates) {
    lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(text));
    // The templates are keyed by lower-case id, which is why a test looks up "kvq5.label". The key
    // has to be made before parsed is moved from, and a repeated id replaces the earlier template.
    std::string key = kvq_formats::text::ascii_lower(parsed.id);
    t->insert_or_assign(std::move(key), std::move(parsed));
  }
  const std::vector<lt::LayElement> list(elements);
  return screen::make_screen(lc::parse_lc_layout(lt::lay_script(list)), t, nullptr);
}

// Glyphs of every printable ASCII code, `w` wide and 10 high, advance w.
kvq_game::text::FeFont font_of_width(std::uint8_t w) {
  kvq_formats::fnt::FntfFont f;
  // Codes 33 to 126 get a glyph, so the space has none. The advance is a signed byte, so w should
  // stay at or below 127.
  for (std::uint16_t c = 33; c < 127; ++c) {
    kvq_formats::fnt::FntfGlyph g;
    g.char_code = c;
    g.width = w;
    g.height = 10;
    g.advance = static_cast<std::int8_t>(w);
    f.glyphs.push_back(g);
  }
  kvq_renderer::images::HeadlessImageUpload up;
  return kvq_game::text::load_fe_font(up, f);
}

// The fixed position 7,8 differs from the positions the tests set, so a result of (7, 8) shows
// that the template's value was used.
lt::TemplateText sized_template(std::string id, std::string size, lt::KeyValues more = {}) {
  lt::TemplateText t;
  t.id = std::move(id);
  t.control = {{"size.value", std::move(size)}, {"pos.value", "7,8"}};
  for (auto& kv : more) t.control.push_back(std::move(kv));
  return t;
}

TEST(ElementGeometry, Positions) {
  const auto s = screen_of({{"KVQ5.T", {{"pos", "10,20"}}}, {"KVQ5.T", {{"pos", "10, "}}}, {"KVQ5.None", {}}},
                           {sized_template("KVQ5.T", "50,30")});
  EXPECT_EQ(element_pos(s, s.elements[0]), (Vec2{10, 20}));
  // A position with one half missing is dropped whole: the result is the template's (7, 8), not
  // (10, 8). Without a template it is (0, 0).
  EXPECT_EQ(element_pos(s, s.elements[1]), (Vec2{7, 8}));
  EXPECT_EQ(element_pos(s, s.elements[2]), (Vec2{0, 0}));
}

TEST(ElementGeometry, BaseSizes) {
  const auto s = screen_of({{"KVQ5.T", {{"size", "100"}}},
                            {"KVQ5.None", {{"size", "100"}}},
                            {"KVQ5.T", {{"size", "   "}}},
                            {"KVQ5.None", {{"width", "40"}, {"height", "abc"}}},
                            {"KVQ5.T", {}},
                            {"KVQ5.T", {{"size", "3,4"}}}},
                           {sized_template("KVQ5.T", "50,30")});
  // Unlike a position, a size with one number keeps it and takes the missing height from the
  // template, or 0 if there is no template.
  EXPECT_EQ(element_base_size(s, s.elements[0], 0), (Vec2{100, 30}));
  EXPECT_EQ(element_base_size(s, s.elements[1], 0), (Vec2{100, 0}));
  // A blank size still counts as given: it yields (0, 0) and hides the template's 50,30.
  EXPECT_EQ(element_base_size(s, s.elements[2], 0), (Vec2{0, 0}));
  // Width and height are read separately, so the unreadable height becomes 0 and the width stays
  // 40.
  EXPECT_EQ(element_base_size(s, s.elements[3], 0), (Vec2{40, 0}));
  EXPECT_EQ(element_base_size(s, s.elements[4], 0), (Vec2{50, 30}));
  EXPECT_EQ(element_base_size(s, s.elements[4], 5), (Vec2{0, 0}));  // no template size at depth 5
  EXPECT_EQ(element_base_size(s, s.elements[0], 5), (Vec2{100, 0}));
  EXPECT_EQ(element_base_size(s, s.elements[5], 0), (Vec2{3, 4}));
}

lt::TemplateText two_rects(std::string id, std::optional<std::string> autosize) {
  lt::TemplateText t;
  t.id = std::move(id);
  // The list names "gone", which has no definition, and "dat", a data part placed far away at
  // 500,500. Neither may widen the box.
  t.parts = {"r1", "r2", "gone", "dat"};
  t.control = {{"size.value", "50,30"}};
  if (autosize) t.control.push_back({"autosize.value", *autosize});
  t.part_defs = {{"r1", "rect", {{"pos.value", "-5,0"}, {"size.value", "20,10"}}},
                 {"r2", "rect", {{"pos.value", "10,12"}, {"size.value", "6,4"}}},
                 {"dat", "data", {{"pos.value", "500,500"}}}};
  return t;
}

TEST(ElementGeometry, AutosizeBox) {
  const auto s = screen_of({{"KVQ5.Auto", {}}, {"KVQ5.NoAuto", {}}, {"KVQ5.Zero", {}}},
                           {two_rects("KVQ5.Auto", " 1 "), two_rects("KVQ5.NoAuto", std::nullopt),
                            two_rects("KVQ5.Zero", "0")});
  // The box is the union of both rects: x from -5 to 16 is 21 wide, y from 0 to 16 is 16 high. The
  // negative start counts towards the width.
  EXPECT_EQ(template_parts_extent(s, s.elements[0]), (Vec2{21, 16}));
  EXPECT_EQ(element_size(s, s.elements[0], 0), (Vec2{21, 16}));
  EXPECT_EQ(element_size(s, s.elements[0], 1), (Vec2{50, 30}));  // depth 1 never measures the parts
  EXPECT_EQ(element_extent(s, s.elements[0]), (Vec2{21, 16}));
  EXPECT_EQ(element_size(s, s.elements[1], 0), (Vec2{50, 30}));
  // Size and extent treat a missing autosize differently. The size keeps the template's 50,30 and
  // the extent measures the parts anyway; an explicit "0", as in the last case, stops both.
  EXPECT_EQ(element_extent(s, s.elements[1]), (Vec2{21, 16}));
  EXPECT_EQ(element_size(s, s.elements[2], 0), (Vec2{50, 30}));
  EXPECT_EQ(element_extent(s, s.elements[2]), (Vec2{50, 30}));
}

TEST(ElementGeometry, ThinPartsAndStateLists) {
  lt::TemplateText t;
  t.id = "KVQ5.Thin";
  t.parts = {"line"};
  t.states = {{"selected", {"wide"}}};
  t.control = {{"size.value", "50,30"}, {"autosize.value", "1"}};
  // A part with no height, such as 100 by 0, is left out altogether, so its width of 100 doesn't
  // count either.
  t.part_defs = {{"line", "rect", {{"size.value", "100,0"}}}, {"wide", "rect", {{"size.value", "8,9"}}}};
  const auto s = screen_of({{"KVQ5.Thin", {}}, {"KVQ5.Thin", {{"state", "selected"}}}}, {t});
  // With nothing to measure there is no box, and the size falls back to the template's 50,30
  // although autosize is on.
  EXPECT_EQ(template_parts_extent(s, s.elements[0]), std::nullopt);
  EXPECT_EQ(element_size(s, s.elements[0], 0), (Vec2{50, 30}));
  // The selected state brings its own part list, which is used in place of the default one, so
  // this element measures "wide".
  EXPECT_EQ(element_size(s, s.elements[1], 0), (Vec2{8, 9}));
}

TEST(ElementGeometry, MeasuredParts) {
  lt::TemplateText t;
  t.id = "KVQ5.Label";
  t.parts = {"txt"};
  t.part_defs = {{"txt", "text", {{"text.value", "abc"}, {"fontpathname.value", "Wide.ffn"}}},
                 {"pic", "shape", {{"shapepathname.value", "art.fsh"}, {"shapeindex.value", "1+1"}}},
                 {"neg", "shape", {{"shapepathname.value", "art.fsh"}, {"shapeindex.value", "0-1"}}},
                 {"box", "rect", {}}};
  auto s = screen_of({{"KVQ5.Label", {}}, {"KVQ5.Label", {{"fontpathname", "UNIVERS8B.FFN"}}}}, {t});
  // Adding fonts and pictures below leaves the templates and elements alone, so these references
  // stay valid.
  const auto& parts = s.templates->at("kvq5.label").part_defs;
  const auto& e = s.elements[0];
  // No font loaded at all: none, and the part adds nothing to the box.
  EXPECT_EQ(part_measured_size(s, e, parts.at("txt"), 0), std::nullopt);
  EXPECT_EQ(template_parts_extent(s, e), std::nullopt);
  // The named font is missing: measured in the default font.
  s.fonts.emplace("univers8b.ffn", font_of_width(3));
  // Three glyphs of advance 3 make 9, with the glyph height of 10. The new font counts at once,
  // with no clearing of the cache.
  EXPECT_EQ(part_measured_size(s, e, parts.at("txt"), 0), (std::pair{9.0, 10.0}));
  s.fonts.emplace("wide.ffn", font_of_width(5));
  EXPECT_EQ(part_measured_size(s, e, parts.at("txt"), 0), (std::pair{15.0, 10.0}));
  // The element's own font name overrides the template's Wide.ffn, and it is found in spite of its
  // upper case.
  EXPECT_EQ(part_measured_size(s, s.elements[1], parts.at("txt"), 0), (std::pair{9.0, 10.0}));
  // Shapes measure as their loaded picture.
  EXPECT_EQ(part_measured_size(s, e, parts.at("pic"), 0), std::nullopt);
  // The shape index is an expression: "1+1" asks for picture 2. "0-1" comes to -1 and gives no
  // size even with the file's picture loaded.
  s.pictures.emplace(records::PictureKey{"art.fsh", 2}, records::Picture{4, 33.0f, 44.0f});
  EXPECT_EQ(part_measured_size(s, e, parts.at("pic"), 0), (std::pair{33.0, 44.0}));
  EXPECT_EQ(part_measured_size(s, e, parts.at("neg"), 0), std::nullopt);
  EXPECT_EQ(part_measured_size(s, e, parts.at("box"), 0), std::nullopt);
}

// Outer results are served from the expression cache and go with it.
TEST(ElementGeometry, CachedWithTheExpressions) {
  lt::TemplateText t;
  t.id = "KVQ5.Pic";
  t.parts = {"pic"};
  t.control = {{"size.value", "5,6"}};
  t.part_defs = {{"pic", "shape", {{"shapepathname.value", "art.fsh"}}}};
  auto s = screen_of({{"KVQ5.Pic", {}}}, {t});
  const auto& e = s.elements[0];
  // The picture isn't there yet, so the extent falls back to the template's size, and that
  // fallback is what gets cached.
  EXPECT_EQ(element_extent(s, e), (Vec2{5, 6}));
  // Index 0 matches because the part names no shape index.
  s.pictures.emplace(records::PictureKey{"art.fsh", 0}, records::Picture{4, 33.0f, 44.0f});
  EXPECT_EQ(element_extent(s, e), (Vec2{5, 6}));  // still the cached box
  s.expr_cache.borrow_mut()->clear();            // as every picture upload does
  EXPECT_EQ(element_extent(s, e), (Vec2{33, 44}));
  // The template doesn't set autosize, so the size ignores the picture even with a fresh cache.
  EXPECT_EQ(element_size(s, e, 0), (Vec2{5, 6}));
}

}  // namespace

}  // namespace layout_geometry_test
