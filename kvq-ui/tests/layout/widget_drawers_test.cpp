/*
 * Draws single widgets, and at the end whole screens, into lists of Sprite records and compares
 * these with the expected sprites in layout units of 640 x 480. A test builds a Screen, gives it
 * the test font, sets state such as focus, pointer, clock or rows, and calls a drawer with the box
 * worked out by context(). glyphs(), flat_at() and contains_run() then pick the text, rectangles
 * or runs of sprites out of the result. Some drawers also write to the Screen, for example the
 * hovered row, so tests that draw several times depend on the order of their steps.
 */
#include <gtest/gtest.h>

#include <map>

#include "draw_fixture.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/glint.hpp"
#include "kvq_ui/layout/kinds.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/movie_draw.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/widget_dispatch.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace layout_widget_drawers_test {

namespace {

using namespace draw_fixture;
using namespace kvq_game::layout;
using screenload_fixture::templates_of;
namespace lt = screenload_fixture::lt;
using records::TextRow;

// The aspect ratio given to the drawers. At 4:3 a layout unit has the same length across and down,
// which lets flat_at() multiply positions by 640 and 480 but both sizes by 480.
constexpr float k43 = 4.0f / 3.0f;
// glyphs() tells text from other sprites by this id, so pictures added by a test must use another
// one.
constexpr kvq_renderer::scene::TextureId kFontTexture = 500;

// A font with the characters the widgets print: 'A', 'B', '*', '_' and 'é',
// each of its own advance.
kvq_game::text::FeFont widget_font() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 8, 0, 0, 7, 0, 0},   {'B', 5, 8, 0, 0, 6, 0, 0},
                                          {'*', 4, 4, 0, 0, 5, 0, 0},   {'_', 3, 1, 0, 0, 4, 0, 0},
                                          {0xE9, 6, 8, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 7, 4, 0, 0}};
  kvq_renderer::images::HeadlessImageUpload upload;
  auto f = kvq_game::text::load_fe_font(
      upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
  // Replaces the id given by the upload with the fixed one, so that fonts built by separate calls
  // yield equal sprites.
  f.texture = kFontTexture;
  return f;
}

// Drawers look a font up by its file name. A name left out here means text in that font is missing
// from the output.
void fonts(screen::Screen& s, std::initializer_list<std::string> names) {
  for (const auto& n : names) s.fonts.insert_or_assign(n, widget_font());
}

using draw_fixture::TableTexts;

// The context points into s.elements, so the Screen must outlive it and its elements must not be
// moved. hovered keeps its default; tests that need it set it themselves, since it is not worked
// out from the pointer here.
widgets::ElementDrawContext context(const screen::Screen& s, std::uint64_t i,
                                    const kvq_formats::fe_strings::FeStringTables* strings = nullptr,
                                    const widgets::AccessorTexts* texts = nullptr) {
  widgets::ElementDrawContext c;
  c.element = &s.elements[i];
  c.index = i;
  const auto [x, y] = geometry::element_pos(s, s.elements[i]);
  const auto [w, h] = geometry::element_size(s, s.elements[i], 0);
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  c.strings = strings;
  c.accessors = texts;
  return c;
}

// Keeps the drawing order, so front() and back() are the first and the last character drawn.
std::vector<Sprite> glyphs(const std::vector<Sprite>& v) {
  std::vector<Sprite> out;
  for (const auto& s : v)
    if (s.texture == kFontTexture) out.push_back(s);
  return out;
}

// Makes the expected sprites with the same text routine the widgets use. A comparison therefore
// checks the string, place, alignment and colour, not the shape of the glyphs. align is 0 for
// left, 1 for centred and 2 for right.
std::vector<Sprite> text_sprites(std::string_view text, float x, float y, float box, std::int32_t align,
                                 const Rgba& colour) {
  std::vector<Sprite> out;
  const auto f = widget_font();
  text_draw::draw_fe_text(out, k43, f, text, x, y, box, align, colour);
  return out;
}

float text_width(std::string_view t) { return kvq_game::text::measure_text(widget_font(), t).width; }

// The flat rectangles of a list at (x, y) in layout units.
const Sprite* flat_at(const std::vector<Sprite>& v, float x, float y, float w, float h) {
  // Returns the first match as a pointer into v, valid while that vector lives unchanged, or null.
  // Colour is not compared; callers check it on the result.
  for (const auto& s : v)
    if (s.kind == 0 && s.texture == kWhite && near(s.pos[0] * 640, x, 1e-3f) && near(s.pos[1] * 480, y, 1e-3f) &&
        near(s.size[0] * 480, w, 1e-3f) && near(s.size[1] * 480, h, 1e-3f))
      return &s;
  return nullptr;
}

// Text for failure messages, one line per sprite, with the same scaling as flat_at() so the
// numbers can be compared with the expected ones.
std::string dump(const std::vector<Sprite>& v) {
  std::string o;
  for (const auto& s : v) {
    char b[200];
    std::snprintf(b, sizeof b, "k%u t%u (%.2f,%.2f %.2fx%.2f) c(%.3f,%.3f,%.3f,%.3f)\n", s.kind,
                  static_cast<unsigned>(s.texture), s.pos[0] * 640, s.pos[1] * 480, s.size[0] * 480, s.size[1] * 480,
                  s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
    o += b;
  }
  return o;
}

// The run must appear unbroken and exactly equal. Adding run.size() to i, instead of subtracting
// it from hay.size(), keeps the unsigned sum right when the run is longer than the list. An empty
// run counts as found.
bool contains_run(const std::vector<Sprite>& hay, const std::vector<Sprite>& run) {
  if (run.empty()) return true;
  for (std::size_t i = 0; i + run.size() <= hay.size(); ++i)
    if (std::equal(run.begin(), run.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  return false;
}

bool same_colour(const Rgba& a, const Rgba& b) {
  // The tolerance of 0.0001 is far below 1/255, about 0.0039, so neighbouring byte values still
  // count as different.
  for (int k = 0; k < 4; ++k)
    if (!near(a[k], b[k], 1e-4f)) return false;
  return true;
}

std::vector<TextRow> text_rows(std::size_t n) { return std::vector<TextRow>(n, TextRow{"A"}); }
// Each row holds the single character "A", so the number of glyphs drawn equals the number of rows
// drawn.
std::vector<records::ListRow> rows_of(std::size_t n) {
  std::vector<records::ListRow> v;
  for (const auto& r : text_rows(n)) v.emplace_back(r);
  return v;
}

kvq_formats::fe_strings::FeStringTables strings_with(std::initializer_list<std::pair<std::uint32_t, std::string>> t) {
  kvq_formats::fe_strings::FeStringTables s;
  for (const auto& [id, text] : t) {
    // Fills both tables, so the text is found whichever of them a drawer reads.
    s.fe_texts[id] = text;
    s.all_texts[id] = text;
  }
  return s;
}

// ---- text boxes ----

TEST(TextBox, StarsOnePerCharacterAndPasswordsAlwaysMasked) {
  struct Case {
    std::string accessor, showstars, edit, value;
    std::string want;
  };
  // The first string is split after \xA9 because A is a hex digit and would otherwise be read as
  // part of the escape. It has six bytes but five characters, so five stars are expected. The two
  // spellings of the password accessor show that case does not matter.
  const Case cases[] = {
      {"", "1", "A\xC3\xA9" "AAA", "", "*****"},  // five characters, one of two bytes
      {"COMMS.PASSWORD", "", "", "AB", "**"},      // a password without showstars
      {"Comms.Password", "0", "", "AB", "**"},
      {"Car.Name", "", "", "AB", "AB"},
      {"", "yes", "AB", "", "**"},  // not a number: set
  };
  for (const Case& k : cases) {
    lt::KeyValues props{{"pos", "10,20"}, {"size", "100,20"}};
    if (!k.accessor.empty()) props.emplace_back("accessor", k.accessor);
    if (!k.showstars.empty()) props.emplace_back("showstars", k.showstars);
    screen::Screen s = screen_of({{"KVQ5.INPUTBOX", props}});
    fonts(s, {"univers8b.ffn"});
    // Text being edited comes from input_texts; the cases without it take their text from the
    // accessor.
    if (!k.edit.empty()) s.input_texts[0] = k.edit;
    TableTexts texts;
    texts.values[k.accessor] = k.value;
    std::vector<Sprite> out;
    widgets::draw_text_box(s, context(s, 0, nullptr, &texts), out);
    EXPECT_EQ(glyphs(out), text_sprites(k.want, 10, 20, 0, 0, {1, 1, 1, 1})) << k.accessor << " " << k.edit;
  }
}

// Builds a focused input box holding "AB", with a template whose cursor part is a rectangle or a
// text. hitext's offset of (2, 1) puts the text at (12, 21) for a box at (10, 20), and its colour
// makes it green.
screen::Screen cursor_screen(std::string_view cursor_kind, lt::KeyValues cursor_props) {
  lt::TemplateText t;
  t.id = "KVQ5.INPUTBOX";
  t.parts = {"hitext", "untext", "cursor"};
  cursor_props.emplace_back("pos.flags", "HIDDEN");
  cursor_props.emplace_back("size.flags", "HIDDEN");
  t.part_defs = {{"hitext", "text", {{"pos.value", "2,1"}, {"pos.flags", "HIDDEN"}, {"foreColor.value", "0xFF00FF00"}}},
                 {"untext", "text", {{"pos.value", "0,0"}, {"pos.flags", "HIDDEN"}}},
                 {"cursor", std::string(cursor_kind), std::move(cursor_props)}};
  screen::Screen s = screen_of({{"KVQ5.INPUTBOX", {{"pos", "10,20"}, {"size", "100,20"}}}}, templates_of({t}));
  fonts(s, {"univers8b.ffn"});
  s.input_texts[0] = "AB";
  s.focus = 0;
  return s;
}

// The clock is turned into ticks of 1/128 second, and the cursor shows while tick / 32 is even.
// 249 ms is tick 31, still shown; 250 ms is tick 32, hidden; 500 ms is tick 64, shown again. For
// 2^25 ms, 4294967 / 32 gives 134217, which is odd.
TEST(TextBox, CursorBlinksEveryQuarterSecondOnA64BitTick) {
  screen::Screen s = cursor_screen("rect", {});
  // A copy of the bar: the drawn list is gone when the lambda returns.
  const auto bar = [&](std::uint32_t ms) -> std::optional<Sprite> {
    s.clock_ms = ms;
    std::vector<Sprite> out;
    widgets::draw_text_box(s, context(s, 0), out);
    // A 1 x 8 black bar one unit right of the text at (12, 21), at y + 3.
    const Sprite* hit = flat_at(out, 12 + text_width("AB") + 1, 23, 1, 8);
    if (hit == nullptr) return std::nullopt;
    return *hit;
  };
  for (const std::uint32_t ms : {0u, 100u, 249u, 500u}) {
    const auto c = bar(ms);
    ASSERT_TRUE(c.has_value()) << ms;
    EXPECT_TRUE(same_colour(c->colour, {0, 0, 0, 1}));
  }
  for (const std::uint32_t ms : {250u, 499u}) EXPECT_FALSE(bar(ms).has_value()) << ms;
  // At 2^25 ms the 32-bit product is 0 (shown); the tick is 4294967: hidden.
  EXPECT_FALSE(bar(33554432u).has_value());
  // The focused text in hitext's colour at its offset.
  s.clock_ms = 0;
  std::vector<Sprite> out;
  widgets::draw_text_box(s, context(s, 0), out);
  EXPECT_EQ(glyphs(out), text_sprites("AB", 12, 21, 0, 0, {0, 1, 0, 1}));
}

TEST(TextBox, TextCursorAndSizedBar) {
  {
    screen::Screen s = cursor_screen("text", {{"text.value", "_"}, {"pos.value", "0,5"}});
    std::vector<Sprite> out;
    widgets::draw_text_box(s, context(s, 0), out);
    const auto g = glyphs(out);
    ASSERT_EQ(g.size(), 3u);
    // The cursor text comes last, after the two characters of "AB". Its own y offset of 5 gives 20
    // + 5 = 25.
    EXPECT_EQ(g.back(), text_sprites("_", 12 + text_width("AB") + 1, 25, 0, 0, {0, 0, 0, 1}).front());
  }
  screen::Screen s = cursor_screen("rect", {{"size.value", "2,0"}, {"color.value", "0xFFFF0000"}});
  std::vector<Sprite> out;
  widgets::draw_text_box(s, context(s, 0), out);
  // A height of 0 in the template is drawn as 1 unit, while the width of 2 is taken as given.
  const Sprite* c = flat_at(out, 12 + text_width("AB") + 1, 23, 2, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(same_colour(c->colour, {1, 0, 0, 1}));
}

TEST(TextBox, ChatLinesAndTheirScrollBarOfTheDraggedStepCount) {
  // Without the property the rows are 14 units apart and 7 of them, 98 units, fit in 100. With
  // spacing 0 no text is drawn, but the scroll bar must stay the same.
  for (const std::string spacing : {"", "0"}) {
    lt::KeyValues props{{"pos", "10,20"}, {"size", "200,100"}, {"height", "100"}, {"selectionboxmaxheight", "100"}};
    if (!spacing.empty()) props.emplace_back("spacing", spacing);
    screen::Screen s = screen_of({{"KVQ5.CHATDISPLAYBOX", props}});
    fonts(s, {"univers8b.ffn"});
    s.lists[0].rows = rows_of(10);
    std::vector<Sprite> out;
    widgets::draw_text_box(s, context(s, 0), out);
    EXPECT_EQ(glyphs(out).size(), spacing.empty() ? 7u : 0u);
    if (spacing.empty()) {
      // The seventh row starts at 22 + 6 * 14 = 106, and the text is 4 units in from the left
      // edge.
      EXPECT_EQ(glyphs(out)[6], text_sprites("A", 14, 22 + 6 * 14, 0, 0, {0, 0, 0, 1})[0]);
    }
    const auto st = combo::list_scroll_state(s, 0);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->steps, 5u);  // the thumb the pointer drags, not 10 - 7 + 1
    std::vector<Sprite> bar;
    // The bar takes the last 16 units of the box: 10 + 200 - 16 = 194.
    widgets::draw_list_scrollbar(s, bar, k43, 194, 20, 100, 5, 0);
    EXPECT_TRUE(contains_run(out, bar)) << spacing;
  }
}

TEST(TextBox, ControllerRowIcons) {
  struct Case {
    std::string arc;
    bool icon;
  };
  // The whole value must be a decimal number, with a plus sign allowed and a minus sign not. "8"
  // is such a number but has no icon either.
  const Case cases[] = {{"3", true}, {"+3", true}, {"-3", false}, {"3a", false}, {"8", false}, {"", false}, {"+", false}};
  for (const Case& k : cases) {
    screen::Screen s = screen_of({{"KVQ5.CONTROLLERSETUP", {{"pos", "10,20"}, {"size", "100,20"}, {"accessor", "Ctl.Steer"}}}});
    fonts(s, {"univers8b.ffn"});
    s.controller_arcs[3] = 30;
    // Arc 0 gets its own icon, so a value that wrongly ended up as 0 would show texture 301 and be
    // noticed.
    s.controller_arcs[0] = 31;
    add_picture(s, "weeicons.fsh", 30, 300, 12, 10);
    add_picture(s, "weeicons.fsh", 31, 301, 12, 10);
    TableTexts texts;
    texts.values["Ctl.Steer"] = "A";
    texts.values["Ctl.Steer(ARC)"] = k.arc;
    std::vector<Sprite> out;
    widgets::draw_text_box(s, context(s, 0, nullptr, &texts), out);
    const auto icon = std::find_if(out.begin(), out.end(), [](const Sprite& sp) { return sp.texture == 300; });
    EXPECT_EQ(icon != out.end(), k.icon) << k.arc;
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Sprite& sp) { return sp.texture == 301; }), 0);
    // The text right-aligned at the right edge, left of the icon when shown.
    const float e = k.icon ? 106 - 16 : 106;
    EXPECT_EQ(glyphs(out), text_sprites("A", e, 22, 0, 2, {1, 1, 1, 1})) << k.arc;
    if (k.icon) {
      // The 12 wide icon starts at 94 and ends at 106, 4 units inside the right edge at 110. The
      // text then ends at 90, 4 units before the icon.
      EXPECT_TRUE(near(icon->pos[0] * 640, 94));
      EXPECT_TRUE(near(icon->colour[3], 208.0f / 255.0f));
    }
  }
}

TEST(TextBox, TemplateRectColourReferenceAndNarrowBox) {
  lt::TemplateText t;
  t.id = "KVQ5.INPUTBOX";
  t.parts = {"bar", "data"};
  // The rectangle's colour refers to a property of the control. The first box has its own
  // maincolor, green; the second has none and takes the red of the template's data part.
  t.part_defs = {{"bar", "rect", {{"pos.value", "1,2"}, {"size.value", "10,0"}, {"pos.flags", "HIDDEN"}, {"size.flags", "HIDDEN"}, {"color.value", "control.maincolor"}}},
                 {"data", "data", {{"maincolor.value", "0xFFFF0000"}}}};
  screen::Screen s = screen_of({{"KVQ5.INPUTBOX", {{"pos", "10,20"}, {"size", "2,20"}, {"maincolor", "0xFF00FF00"}}},
                                {"KVQ5.INPUTBOX", {{"pos", "10,50"}, {"size", "100,20"}}}},
                               templates_of({t}));
  std::vector<Sprite> own, data;
  widgets::draw_text_box(s, context(s, 0), own);
  widgets::draw_text_box(s, context(s, 1), data);
  // The template offset (1, 2) is added to the box at (10, 20), and the height of 0 is drawn as 1.
  const Sprite* a = flat_at(own, 11, 22, 10, 1);
  const Sprite* b = flat_at(data, 11, 52, 10, 1);
  ASSERT_TRUE(a && b) << dump(own) << "--\n" << dump(data);
  EXPECT_TRUE(same_colour(a->colour, {0, 1, 0, 1}));
  EXPECT_TRUE(same_colour(b->colour, {1, 0, 0, 1}));
  // The rectangle, the 8-record bevel frame; shading (4 records) only on the wide box.
  EXPECT_EQ(own.size(), 1u + 8u);
  EXPECT_EQ(data.size(), 1u + 8u + 4u);
}

// ---- drop-down lists and colour boxes ----

struct ComboFixture {
  screen::Screen s;
  TableTexts texts;
  kvq_formats::fe_strings::FeStringTables strings = strings_with({{299, "B"}, {5, "AB"}});
  // A closed list at (100, 50), 100 x 20, whose accessor gives "A". Extra properties are added
  // after the defaults, and a repeated key such as size or pos takes the later value, which the
  // colour picker tests rely on.
  explicit ComboFixture(lt::KeyValues extra = {}, std::string cls = "KVQ5.ComboBoxSlider",
                        std::shared_ptr<const kvq_formats::lc::ControlTemplates> t = nullptr) {
    lt::KeyValues props{{"pos", "100,50"}, {"size", "100,20"}, {"width", "100"}, {"height", "20"},
                        {"accessor", "Car.Colour"}};
    for (auto& kv : extra) props.push_back(kv);
    s = screen_of({{cls, props}}, std::move(t));
    fonts(s, {"univers8b.ffn"});
    texts.values["Car.Colour"] = "A";
  }
  // Draws element 0 and returns copies: first the widget itself, then the overlay with the opened
  // list, which lies above the other elements.
  std::pair<std::vector<Sprite>, std::vector<Sprite>> draw() {
    std::vector<Sprite> out, overlay;
    widgets::draw_list_widget(s, context(s, 0, &strings, &texts), out, overlay);
    return {out, overlay};
  }
};


TEST(ListWidget, OpenBoxHeightFillAndScrollBar) {
  {
    ComboFixture f;
    f.s.focus = 0;
    // The twelfth row is drawn because the test comes before the row is added: 11 rows make 154,
    // still within 160, and 12 make 168, which ends the loop.
    f.s.lists[0].rows = rows_of(20);  // 280 units in a box of 160
    const auto [out, overlay] = f.draw();
    ASSERT_GE(overlay.size(), 2u);
    // The background quad's lower corners take the full-box colour.
    bool full = false;
    // The background is made of two sprites, and the colour may sit on a corner of either one.
    for (const Sprite* t : {&overlay[0], &overlay[1]})
      for (const auto& cc : t->corner_colours) full = full || same_colour(cc, primitives::byte_colour(130, 168, 176, 178));
    EXPECT_TRUE(full);
    std::vector<Sprite> bar;
    const auto st = combo::list_scroll_state(f.s, 0);
    ASSERT_TRUE(st);
    // The list opens directly under the widget at 50 + 20 = 70, and the bar fills the last 16
    // units of its width, from 184.
    widgets::draw_list_scrollbar(f.s, bar, k43, 184, 70, 160, static_cast<std::int32_t>(st->steps), 0);
    EXPECT_TRUE(contains_run(overlay, bar));
    // Rows while the placed rows sum to at most 160: 12 rows.
    EXPECT_EQ(glyphs(overlay).size(), 12u);
    ASSERT_TRUE(f.s.glint_range);
    EXPECT_EQ((*f.s.glint_range)[0], 0u);
    // The range starts after the two background sprites and runs to the end of the overlay.
    EXPECT_EQ((*f.s.glint_range)[1], 2u);
    EXPECT_EQ((*f.s.glint_range)[2], overlay.size());
  }
  ComboFixture f;
  f.s.focus = 0;
  // The colour at the lower corners depends on how tall the list is, so 42 units give another
  // colour than the full 160.
  f.s.lists[0].rows = rows_of(3);  // 42 units: t = 67
  const auto [out, overlay] = f.draw();
  bool found = false;
  for (const Sprite* t : {&overlay[0], &overlay[1]})
    for (const auto& cc : t->corner_colours) found = found || same_colour(cc, primitives::byte_colour(223, 183, 46, 235));
  EXPECT_TRUE(found);
  // Background, four frame edges, three rows: no scroll bar.
  EXPECT_EQ(overlay.size(), 2u + 4u + 3u);
  // The lower frame edge lies inside the list, on its last unit at 111.
  EXPECT_NE(flat_at(overlay, 100, 70 + 42 - 1, 100, 1), nullptr);
}

TEST(ListWidget, WiderBoxSlidesLeft) {
  // The list is 50 units wider than the widget, and direction -1 puts the extra width on the left:
  // 100 - 50 = 50. The text starts 3 units in, at 53.
  ComboFixture f(lt::KeyValues{{"selectionboxwidth", "150"}, {"selectionboxslidedirection", "-1"}});
  f.s.focus = 0;
  f.s.lists[0].rows = rows_of(3);
  const auto [out, overlay] = f.draw();
  EXPECT_NE(flat_at(overlay, 50, 70, 150, 1), nullptr);  // the top edge, 150 wide from x - 50
  EXPECT_EQ(glyphs(overlay).front(), text_sprites("A", 53, 72, 0, 0, {0, 0, 0, 1}).front());
}

TEST(ListWidget, HighlightPassesHeadingsAndIsRememberedDuringThePress) {
  ComboFixture f;
  f.s.focus = 0;
  // A heading, then two text rows. Each is 14 high, so y = 75 falls in the heading, which spans 70
  // to 84.
  f.s.lists[0].rows = {records::BarRow{"A"}, TextRow{"A"}, TextRow{"A"}};
  f.s.pointer = std::pair{105.0f, 75.0f};  // over the heading
  auto [out, overlay] = f.draw();
  EXPECT_NE(flat_at(overlay, 101, 70 + 13, 98, 14), nullptr);  // the next text row is highlighted
  ASSERT_TRUE(f.s.list_remembered);
  // The value kept is 0, the row under the pointer, and not 1, the row that is highlighted.
  EXPECT_EQ(f.s.list_remembered->second, 0u);
  // The pointer leaves while the press on the list lasts: still highlighted.
  f.s.pointer = std::pair{0.0f, 0.0f};
  // The press belongs to element 0, the list itself. It alone keeps the highlight, as the pointer
  // is now far outside.
  f.s.scrollbar_press = {0, 0, 0};
  std::tie(out, overlay) = f.draw();
  EXPECT_NE(flat_at(overlay, 101, 70 + 13, 98, 14), nullptr);
  // Without the press it is forgotten.
  f.s.scrollbar_press = {};
  std::tie(out, overlay) = f.draw();
  EXPECT_EQ(flat_at(overlay, 101, 70 + 13, 98, 14), nullptr);
  EXPECT_FALSE(f.s.list_remembered);
}

TEST(ListWidget, OpponentCarListKeepsItsTextColourOnTheHighlight) {
  for (const std::string accessor : {"OpponentCar.Car1", "Car.Colour"}) {
    ComboFixture f(lt::KeyValues{{"textcolor", "0xFF0000FF"}});
    f.s.elements[0].props.insert_or_assign("accessor", accessor);
    f.s.focus = 0;
    f.s.lists[0].rows = rows_of(3);
    f.s.pointer = std::pair{105.0f, 75.0f};
    const auto [out, overlay] = f.draw();
    // Only the first row is under the pointer. Its text turns white for an ordinary accessor but
    // stays blue for the opponent's car; the last row is blue in both cases.
    const Rgba want = accessor.starts_with("Opponent") ? Rgba{0, 0, 1, 1} : Rgba{1, 1, 1, 1};
    EXPECT_TRUE(same_colour(glyphs(overlay).front().colour, want)) << accessor;
    EXPECT_TRUE(same_colour(glyphs(overlay).back().colour, {0, 0, 1, 1}));
  }
}

TEST(ListWidget, DisabledBoxDrawsRedBarsAndText299) {
  // The template paints its bar opaque white, so the red with alpha 48 checked below must come
  // from the disabled state.
  lt::TemplateText t;
  t.id = "KVQ5.ComboBoxSlider";
  t.parts = {"bar"};
  t.states = {{"disabled", {"bar"}}, {"normal", {"bar"}}};
  t.part_defs = {{"bar", "rect", {{"pos.value", "0,0"}, {"size.value", "30,4"}, {"pos.flags", "HIDDEN"}, {"size.flags", "HIDDEN"}, {"color.value", "0xFFFFFFFF"}}}};
  ComboFixture f({}, "KVQ5.ComboBoxSlider", templates_of({t}));
  f.s.disabled.insert(0);
  const auto [out, overlay] = f.draw();
  const Sprite* bar = flat_at(out, 100, 50, 30, 4);
  ASSERT_NE(bar, nullptr) << dump(out);
  EXPECT_TRUE(same_colour(bar->colour, {1, 0, 0, 48.0f / 255.0f}));
  // The text is string 299, "B", and not the accessor's "A". It is right-aligned at 188, 12 units
  // before the edge at 200.
  EXPECT_EQ(glyphs(out), text_sprites("B", 188, 50, 0, 2, {0, 0, 0, 48.0f / 255.0f}));
}

TEST(ListWidget, ColourBoxSwatch) {
  ComboFixture f({}, "KVQ5.ColorBox");
  f.s.color_box_colors[0] = 0xFF0000FFu;
  const auto [out, overlay] = f.draw();
  // The colour is read as alpha, red, green, blue, so 0xFF0000FF is opaque blue. The swatch starts
  // 40 units before the right edge and 4 below the top.
  const Sprite* sw = flat_at(out, 160, 54, 20, 10);
  ASSERT_NE(sw, nullptr);
  EXPECT_TRUE(same_colour(sw->colour, {0, 0, 1, 1}));
  EXPECT_NE(flat_at(out, 160, 63, 20, 1), nullptr);  // its frame inside the edges
  EXPECT_TRUE(glyphs(out).empty());
}

TEST(ListWidget, InnerBevelAndWhiteOutlineWhenHovered) {
  for (const bool hovered : {false, true}) {
    ComboFixture f(lt::KeyValues{{"dropshadow", "2"}});
    auto c = context(f.s, 0, &f.strings, &f.texts);
    // Sets the hover by hand. The bevel must be there in both turns; the outline alone changes,
    // from black to white.
    c.hovered = {hovered, 0};
    std::vector<Sprite> out, overlay, bevel;
    widgets::draw_list_widget(f.s, c, out, overlay);
    widgets::push_inner_bevel(f.s, bevel, k43, 100, 50, 100, 20);
    EXPECT_TRUE(contains_run(out, bevel));
    std::vector<Sprite> outline;
    label::push_rect_outline(f.s, outline, k43, 100, 50, 100, 20, hovered ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1});
    EXPECT_TRUE(contains_run(out, outline)) << hovered;
  }
}

TEST(ListWidget, NoLabelVariants) {
  {
    ComboFixture f(lt::KeyValues{{"nolabel", "1"}});
    const auto [out, overlay] = f.draw();
    // With nolabel 1 the value moves to the left, 5 units in from the edge. With nolabel 2, below,
    // no text is drawn at all.
    EXPECT_EQ(glyphs(out), text_sprites("A", 105, 52, 0, 0, {1, 1, 1, 1}));
  }
  {
    ComboFixture f(lt::KeyValues{{"nolabel", "2"}});
    const auto [out, overlay] = f.draw();
    EXPECT_TRUE(glyphs(out).empty());
  }
  // nolabel 4 puts the value in a box of its own behind the element: it starts at 100 + 100 = 200,
  // is 40 wide, and centres the text on 220.
  ComboFixture f(lt::KeyValues{{"nolabel", "4"}, {"GraphicsSpecialCaseWidth", "40"}});
  add_picture(f.s, "arrows.fsh", 0, 600, 10, 10);
  lt::TemplateText t;
  const auto [out, overlay] = f.draw();
  // The value box right of the element, its value centred in it; the bar
  // and the second (black) value lie first among the records after the stems.
  const auto g = glyphs(out);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1], text_sprites("A", 220, 52, 0, 1, {1, 1, 1, 2.0f / 3.0f})[0]);
  const Sprite* bar = flat_at(out, 101, 51, 98, 18);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->depth);
  EXPECT_EQ(bar->depth->depth_kind, 0);
  // flat_at() returns pointers into out, so subtracting out.data() gives the position in drawing
  // order.
  const auto bar_at = bar - out.data();
  const Sprite* box = flat_at(out, 200, 50, 40, 20);
  ASSERT_NE(box, nullptr);
  EXPECT_LT(bar_at, box - out.data());
  EXPECT_EQ(g[0].depth->depth_kind, 1);
  // The value is drawn twice: first in black with depth kind 1, after the bar's kind 0, and then
  // in white in the value box.
  EXPECT_TRUE(same_colour(g[0].colour, {0, 0, 0, 1}));
}

TEST(ListWidget, PadFocusBarAnchoredLeft) {
  ComboFixture f;
  // In this mode the hovered list shows a focus bar behind its label, and not across the full
  // width of 98.
  f.s.pad_focus_mode = true;
  auto c = context(f.s, 0, &f.strings, &f.texts);
  c.hovered = {true, 0};
  std::vector<Sprite> out, overlay;
  widgets::draw_list_widget(f.s, c, out, overlay);
  // The label's width (6 without a text) less 2.
  const Sprite* bar = flat_at(out, 101, 51, 4, 18);
  ASSERT_NE(bar, nullptr) << dump(out);
  // The anchor at the middle of the left edge sets the bar apart from the stems, which are
  // anchored at their centre.
  EXPECT_EQ(bar->anchor, (kvq_renderer::sprite::Point{0.0f, 0.5f}));
  EXPECT_EQ(out[1].anchor, (kvq_renderer::sprite::Point{0.5f, 0.5f}));  // a stem
}

// ---- the custom colour picker ----

TEST(ColourPicker, ButtonsMarkerSlotsAndField) {
  ComboFixture f(lt::KeyValues{{"allowcustom", "1"}, {"size", "130,20"}, {"width", "130"}}, "KVQ5.ColorBox");
  f.s.focus = 0;
  // The picker needs both the focus and focus_engaged; the focus alone is enough for the plain
  // lists above.
  f.s.focus_engaged = true;
  fonts(f.s, {"universc11b.ffn"});
  f.strings = strings_with({{702, "A"}, {703, "B"}});
  // The third number is the lightness. On the strip of d = 115, 0.5 gives 57.5, which becomes step
  // 58.
  f.s.picker_hsl = {0.0f, 1.0f, 0.5f};
  f.s.picker_slot = 9;
  auto [out, overlay] = f.draw();
  // half 65: buttons from x + 5 to x + 62 and x + 68 to x + 125.
  EXPECT_NE(flat_at(overlay, 105, 70 + 137, 57, 18), nullptr);
  EXPECT_NE(flat_at(overlay, 168, 70 + 137, 57, 18), nullptr);
  // 116 one-unit lightness columns.
  std::size_t columns = 0;
  // Counts the flat sprites 1 wide and 8 high. Steps 0 to 115 make 116 of them.
  for (const auto& sp : overlay) columns += sp.kind == 0 && near(sp.size[0] * 480, 1) && near(sp.size[1] * 480, 8);
  EXPECT_EQ(columns, 116u);
  // L = 0.5 on d = 115: the marker frame at x0 + 58.
  EXPECT_NE(flat_at(overlay, 106 + 58, 70 + 4, 3, 1), nullptr);
  // Slot 9 frames slot 7 in white; cw = trunc(120 / 8) = 15.
  const Sprite* slot = flat_at(overlay, 105 + 7 * 15, 70 + 122, 15, 1);
  ASSERT_NE(slot, nullptr);
  // Several frames can lie at the same place, and flat_at() returns the first. The loop therefore
  // goes on from there to find the white one: slot 7 starts at 105 + 7 * 15 = 210.
  bool white = false;
  for (const auto& sp : overlay)
    white = white || (&sp >= slot && sp.kind == 0 && same_colour(sp.colour, {1, 1, 1, 1}) &&
                      near(sp.pos[0] * 640, 105 + 7 * 15) && near(sp.size[0] * 480, 15) && near(sp.size[1] * 480, 1));
  EXPECT_TRUE(white);
  // The buttons' labels in "universc11b.ffn" only.
  EXPECT_TRUE(contains_run(overlay, text_sprites("A", 105, 209, 57, 1, {1, 1, 1, 1})));
  // "univers8b.ffn" is still loaded, so the empty result shows that the labels do not fall back to
  // it.
  f.s.fonts.erase("universc11b.ffn");
  std::tie(out, overlay) = f.draw();
  EXPECT_TRUE(glyphs(overlay).empty());
  fonts(f.s, {"universc11b.ffn"});
  // Without the field picture only the frame one unit outside the field.
  EXPECT_NE(flat_at(overlay, 105, 70 + 20, 120, 1), nullptr);
  EXPECT_EQ(std::count_if(overlay.begin(), overlay.end(), [](const Sprite& s) { return s.texture == 700; }), 0);
  f.s.color_box_icon = 7;
  add_picture(f.s, "weeicons.fsh", 7, 700, 50, 40);
  // With the icon number set and its picture present, the field is drawn once from texture 700.
  std::tie(out, overlay) = f.draw();
  EXPECT_EQ(std::count_if(overlay.begin(), overlay.end(), [](const Sprite& s) { return s.texture == 700; }), 1);
  // The pointer over the first button turns it orange.
  f.s.pointer = std::pair{110.0f, 210.0f};
  std::tie(out, overlay) = f.draw();
  // The pointer at (110, 210) is inside the first button, which spans 105 to 162 across and 207 to
  // 225 down.
  EXPECT_TRUE(same_colour(flat_at(overlay, 105, 207, 57, 18)->colour, {1, 187.0f / 255.0f, 0, 1}));
}

// ---- list boxes ----

struct ListBoxFixture {
  screen::Screen s;
  // A 200 x 100 list at (100, 50). The label named id_pricepos is there for its x of 250, which
  // the parts list uses for its price column.
  explicit ListBoxFixture(std::size_t rows, lt::KeyValues extra = {}) {
    lt::KeyValues props{{"pos", "100,50"}, {"size", "200,100"}, {"width", "200"}, {"selectionboxmaxheight", "100"}};
    for (auto& kv : extra) props.push_back(kv);
    s = screen_of({{"KVQ5.ListBox", props}, {"KVQ5.LABEL", {{"name", "id_pricepos"}, {"pos", "250,0"}}}});
    fonts(s, {"univers8b.ffn"});
    s.lists[0].rows = rows_of(rows);
  }
  std::vector<Sprite> draw() {
    std::vector<Sprite> out;
    lists::draw_list_box(s, context(s, 0), out);
    return out;
  }
};

// Eight rows need 112 units, so the bar appears in the last 16 units, from 284. Still 7 rows are
// drawn: unlike the opened drop-down list, this box leaves out a row that does not fit whole.
TEST(ListBox, BarOnlyWhenTheRowsDoNotFit) {
  ListBoxFixture fits(7);  // 98 units in 100
  auto out = fits.draw();
  EXPECT_EQ(flat_at(out, 284, 50, 16, 100), nullptr);
  EXPECT_EQ(glyphs(out).size(), 7u);
  ListBoxFixture over(8);
  out = over.draw();
  EXPECT_NE(flat_at(out, 284, 50, 16, 100), nullptr);
  // The thumb must be drawn exactly where list_scrollbar_rects() reports it.
  const auto rects = lists::list_scrollbar_rects(over.s, 0);
  ASSERT_TRUE(rects);
  const Sprite* thumb = flat_at(out, rects->thumb.x, rects->thumb.y, rects->thumb.w, rects->thumb.h);
  ASSERT_NE(thumb, nullptr);
  EXPECT_TRUE(near(thumb->colour[3], 128.0f / 255.0f));
  EXPECT_EQ(glyphs(out).size(), 7u);
}

TEST(ListBox, SelectedRowDefaultsToDarkRed) {
  ListBoxFixture f(3, {{"textcolor", "0xFF00FF00"}});
  f.s.list_selection[0] = 1;
  const auto out = f.draw();
  // Row 1 starts at 50 + 14 = 64. Its text turns white, while the row before it keeps the green
  // textcolor.
  const Sprite* hl = flat_at(out, 100, 64, 200, 14);
  ASSERT_NE(hl, nullptr);
  EXPECT_TRUE(same_colour(hl->colour, {188.0f / 255.0f, 0, 0, 1}));
  const auto g = glyphs(out);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_TRUE(same_colour(g[0].colour, {0, 1, 0, 1}));
  EXPECT_TRUE(same_colour(g[1].colour, {1, 1, 1, 1}));
}

TEST(ListBox, HoverRecordFollowsThePointerAndItsPress) {
  ListBoxFixture f(5, {{"highlightcolorhover", "0xFF0000FF"}});
  // The pointer is 17 units below the top of the list, and 17 / 14 gives row 1. The record holds
  // the element, 0, and then the row.
  f.s.pointer = std::pair{120.0f, 50.0f + 14 + 3};
  auto out = f.draw();
  ASSERT_TRUE(f.s.list_hover);
  EXPECT_EQ(*f.s.list_hover, (screen::ListHover{0, 1}));
  EXPECT_TRUE(same_colour(flat_at(out, 100, 64, 200, 14)->colour, {0, 0, 1, 1}));
  for (const float y : {40.0f, 160.0f}) {  // above and below the list
    // Set again in each turn, so that the drawer has a record to clear each time.
    f.s.list_hover = screen::ListHover{0, 1};
    f.s.pointer = std::pair{120.0f, y};
    f.draw();
    EXPECT_FALSE(f.s.list_hover) << y;
  }
  // Kept while the pointer's own press on this list lasts.
  f.s.list_hover = screen::ListHover{0, 1};
  // The pointer is still at y = 160 from the loop, below the list, so the press alone keeps the
  // record.
  f.s.scrollbar_press = {0, 0, 0};
  f.draw();
  EXPECT_TRUE(f.s.list_hover);
}

TEST(ListBox, AllPartsPriceColumnFromIdPricepos) {
  ListBoxFixture f(0, {{"accessor", "Parts.AllParts"}});
  // The tab splits the row into name and price. The name starts 1 unit inside the list; the price
  // takes the x of the id_pricepos label.
  f.s.lists[0].rows = {TextRow{"A\tB"}};
  const auto g = glyphs(f.draw());
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0], text_sprites("A", 101, 52, 0, 0, {0, 0, 0, 0})[0]);
  EXPECT_EQ(g[1], text_sprites("B", 250, 52, 0, 0, {0, 0, 0, 0})[0]);
}

// ---- the dead-zone editor ----

struct DeadzoneFixture {
  screen::Screen s;
  // The width goes through int so that the size text reads "200,12" without decimals. hackindex 2
  // chooses axis 2, which is why the mask has bit 2 set and axes[2] is filled. 32768 is the middle
  // of the 16-bit range.
  explicit DeadzoneFixture(float width) {
    s = screen_of({{"KVQ5.DEADZONE", {{"pos", "10,20"}, {"size", std::to_string(static_cast<int>(width)) + ",12"},
                                      {"hackindex", "2"}}}});
    records::ControllerEntry c;
    c.active = 1;
    c.axis_mask = 1u << 2;
    c.axes[2] = 32768;
    s.controllers = {c};
    s.deadzones = {records::DeadzoneTable{}};
  }
  // silent, when given, receives the drawer's return value.
  std::vector<Sprite> draw(bool* silent = nullptr) {
    std::vector<Sprite> out;
    const bool q = deadzone::draw_deadzone(s, context(s, 0), out);
    if (silent) *silent = q;
    return out;
  }
};

// Counts the 1 x 12 rectangles whose left edge is at x0 or later and before x1, which are the
// single steps of the coloured spans.
std::size_t spans(const std::vector<Sprite>& out, float x0, float x1) {
  std::size_t n = 0;
  for (const auto& sp : out)
    if (sp.kind == 0 && near(sp.size[0] * 480, 1) && near(sp.size[1] * 480, 12) && sp.pos[0] * 640 >= x0 - 1e-3f &&
        sp.pos[0] * 640 < x1)
      ++n;
  return n;
}

TEST(DeadzoneEditor, SpansMarkerAndHandles) {
  DeadzoneFixture f(200);  // half 100, inner 0, outer 99
  auto out = f.draw();
  EXPECT_EQ(spans(out, 0, 640), 99u + 99u);  // left steps 1..99, right steps 0..98
  // The left span draws step n at 10 + 1 + n, starting with step 1. The right span starts with
  // step 0 at 109 and ends with step 98 at 207.
  EXPECT_NE(flat_at(out, 10 + 1 + 1, 20, 1, 12), nullptr);
  EXPECT_EQ(flat_at(out, 10 + 1 + 0, 20, 1, 12), nullptr);
  EXPECT_NE(flat_at(out, 10 + 99, 20, 1, 12), nullptr);   // right span step 0 at x + half - 1
  EXPECT_NE(flat_at(out, 10 + 99 + 98, 20, 1, 12), nullptr);
  EXPECT_EQ(flat_at(out, 10 + 99 + 99, 20, 1, 12), nullptr);
  // Handles 1, 3, 2, 4 at half - 0, half + 0, half - 99, half + 99.
  std::vector<float> xs;
  for (const auto& sp : out)
    if (sp.kind == 0 && near(sp.size[0] * 480, 5)) xs.push_back(sp.pos[0] * 640);
  ASSERT_EQ(xs.size(), 4u);
  // A handle is 5 wide and starts 2 units before its point: 10 + 100 - 2 = 108 for the two inner
  // ones, 10 + 1 - 2 = 9 and 10 + 199 - 2 = 207 for the outer ones.
  EXPECT_TRUE(near(xs[0], 108, 1e-3f) && near(xs[1], 108, 1e-3f) && near(xs[2], 9, 1e-3f) && near(xs[3], 207, 1e-3f));
  // Equal bounds: no spans, the marker and the four handles remain.
  f.s.deadzones[0].bounds[4] = 64;
  // The bounds of axis 2 are entries 4 and 5, the lower and then the upper.
  f.s.deadzones[0].bounds[5] = 64;
  out = f.draw();
  EXPECT_EQ(spans(out, 0, 640), 0u);
  EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const Sprite& sp) { return sp.kind == 0 && near(sp.size[0] * 480, 5); }), 4);
  // The marker is 10 wide and centred on the axis value: the middle of 200 is 100, less 5 gives
  // 95.
  EXPECT_NE(flat_at(out, 10 + 95, 20, 10, 12), nullptr);
}

TEST(DeadzoneEditor, MarkerAtTheAxisValueAndTheDraggedHandle) {
  DeadzoneFixture f(210);
  auto out = f.draw();
  // With a width of 210 the middle is 105, and the marker starts at 100.
  EXPECT_NE(flat_at(out, 10 + 100, 20, 10, 12), nullptr);
  f.s.deadzone_drag = screen::DeadzoneGrab{0, deadzone::kLowerRight};
  out = f.draw();
  std::vector<Rgba> colours;
  for (const auto& sp : out)
    if (sp.kind == 0 && near(sp.size[0] * 480, 5)) colours.push_back(sp.colour);
  ASSERT_EQ(colours.size(), 4u);
  const Rgba orange = primitives::byte_colour(255, 187, 0, 255), red = primitives::byte_colour(188, 0, 0, 255);
  EXPECT_TRUE(same_colour(colours[0], red));
  EXPECT_TRUE(same_colour(colours[1], orange));  // handle 3, drawn second
  EXPECT_TRUE(same_colour(colours[2], red) && same_colour(colours[3], red));
}

TEST(DeadzoneEditor, StrayBoundsAndFarPickersStayBounded) {
  DeadzoneFixture f(200);
  // The limits of 0 and 128 keep the number of steps at half the width, 100 on each side, whatever
  // the table holds.
  f.s.deadzones[0].bounds[5] = 1'000'000'000;  // read as 128
  f.s.deadzones[0].bounds[4] = -5;             // read as 0
  EXPECT_EQ(spans(f.draw(), 0, 640), 100u + 100u);
  // A colour box far from the origin: its lightness columns are counted.
  ComboFixture p(lt::KeyValues{{"allowcustom", "1"}, {"pos", "2000000000,0"}}, "KVQ5.ColorBox");
  // Near 2000000000 neighbouring float values are 128 apart, so adding 1 to such an x changes
  // nothing. A loop that waited for x to reach its end would not stop, hence the check on the
  // number of sprites.
  p.s.focus = 0;
  p.s.focus_engaged = true;
  const auto [out, overlay] = p.draw();
  EXPECT_GT(overlay.size(), 50u);
  EXPECT_LT(overlay.size(), 2000u);
  EXPECT_GT(overlay.front().pos[0] * 640, 1e9f);
}

TEST(DeadzoneEditor, NothingWithoutTheControllerOrAxis) {
  bool silent = false;
  DeadzoneFixture f(200);
  f.s.controllers[0].active = 0;
  EXPECT_TRUE(f.draw(&silent).empty());
  // An inactive controller returns true, for nothing drawn and nothing to report. An active one
  // without the wanted axis also draws nothing but returns false.
  EXPECT_TRUE(silent);
  f.s.controllers[0].active = 1;
  f.s.controllers[0].axis_mask = 1u;
  EXPECT_TRUE(f.draw(&silent).empty());
  EXPECT_FALSE(silent);
  f.s.controllers[0].axis_mask = 0xFFFFFFFFu;
  // There is one controller, so selection 1 points past the end of the list.
  f.s.controller_selection = 1;
  EXPECT_TRUE(f.draw().empty());
  f.s.controller_selection = 0;
  // All 32 mask bits are set at this point, so index 8 is refused for another reason than a
  // missing bit.
  f.s.elements[0].props.insert_or_assign("hackindex", "8");
  EXPECT_TRUE(f.draw().empty());
}

// ---- movie boxes and the showcase ----

TEST(MovieBoxes, ShowcaseCycle) {
  // The eight pictures form four pairs, k and k + 4. A pair stands for 1 second and then fades
  // into the next for half a second, so the cycle takes 4 * 1.5 = 6 seconds.
  screen::Screen s = screen_of({{"KVQ5.ANIMSHOWCASEPICTURE", {{"pos", "10,20"}}}});
  for (std::uint64_t k = 0; k < 8; ++k) add_picture(s, "show.fsh", k, static_cast<std::uint32_t>(800 + k), 10, 10);
  const auto frame = [&](std::uint32_t ms) {
    s.clock_ms = ms;
    std::vector<Sprite> out;
    movie::draw_anim_showcase(s, context(s, 0), out);
    std::vector<std::pair<std::uint32_t, float>> v;
    for (const auto& sp : out) {
      v.emplace_back(static_cast<std::uint32_t>(sp.texture), sp.colour[3]);
      EXPECT_TRUE(sp.depth && sp.depth->depth_kind == 0);
    }
    return v;
  };
  using V = std::vector<std::pair<std::uint32_t, float>>;
  EXPECT_EQ(frame(0), (V{{800, 1}, {804, 1}}));
  EXPECT_EQ(frame(999), (V{{800, 1}, {804, 1}}));
  const auto mid = frame(1250);  // tick 160: a = 0.5
  // During the fade both pairs are drawn, the old one first. 1250 ms is tick 160, halfway between
  // 128 and 192.
  ASSERT_EQ(mid.size(), 4u);
  EXPECT_EQ(mid[0].first, 800u);
  EXPECT_EQ(mid[2].first, 801u);
  EXPECT_TRUE(near(mid[0].second, 0.5f) && near(mid[2].second, 0.5f));
  EXPECT_EQ(frame(1500), (V{{801, 1}, {805, 1}}));
  EXPECT_EQ(frame(6000), (V{{800, 1}, {804, 1}}));
}

TEST(MovieBoxes, MovieBoxWithoutMovieAndTheFrameWithIt) {
  screen::Screen s = screen_of({{"KVQ5.MOVIEBOX", {{"pos", "10,20"}, {"size", "100,80"}, {"tint", "0x80FF0000"}}}});
  std::vector<Sprite> out;
  movie::draw_movie_box(s, context(s, 0), false, out);
  // Only the overlay: its six lines at least, and the overlay is kept.
  EXPECT_GE(out.size(), 6u);
  // The overlay is stored with the screen, and the second draw below yields the same number of
  // overlay sprites again.
  EXPECT_EQ(s.movie_overlays.size(), 1u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](const Sprite& sp) { return sp.depth && sp.depth->depth_kind == 2; }));
  s.movies[0].texture = 900;
  std::vector<Sprite> with;
  movie::draw_movie_box(s, context(s, 0), false, with);
  ASSERT_EQ(with.size(), out.size() + 1);
  // The movie's frame comes first, under the overlay, and is coloured by the tint: red with alpha
  // 0x80, which is 128 / 255.
  EXPECT_EQ(with[0].texture, 900u);
  EXPECT_TRUE(same_colour(with[0].colour, {1, 0, 0, 128.0f / 255.0f}));
}

TEST(MovieBoxes, CircleStencilsOneToNineWithAGap) {
  lt::TemplateText t;
  t.id = "KVQ5.MOVIECIRCLE";
  t.parts = {"stencilshape1", "stencilshape3", "stencilshape9"};
  const auto rect = [](std::string name, std::string pos) {
    return lt::TemplatePart{std::move(name), "rect", {{"pos.value", pos}, {"size.value", "4,4"}, {"pos.flags", "HIDDEN"}, {"size.flags", "HIDDEN"},
                                            {"color.value", "0xFFFFFFFF"}}};
  };
  // Shape 2 is present as a data part and cannot be drawn, yet shapes 3 and 9 must still appear.
  // Shape 10 is past the last one used and must not.
  t.part_defs = {rect("stencilshape1", "1,1"), rect("stencilshape3", "3,3"), rect("stencilshape9", "9,9"),
                 rect("stencilshape10", "10,10"), {"stencilshape2", "data", {{"x.value", "1"}}}};
  screen::Screen s = screen_of({{"KVQ5.MOVIECIRCLE", {{"pos", "10,20"}, {"size", "100,80"}}}}, templates_of({t}));
  std::vector<Sprite> out;
  movie::draw_movie_box(s, context(s, 0), true, out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_NE(flat_at(out, 11, 21, 4, 4), nullptr) << dump(out);
  EXPECT_NE(flat_at(out, 13, 23, 4, 4), nullptr);
  EXPECT_NE(flat_at(out, 19, 29, 4, 4), nullptr);
  EXPECT_EQ(flat_at(out, 20, 30, 4, 4), nullptr);
  // The shapes come first with depth kind 0, and what follows ends with kind 1.
  EXPECT_EQ(out[0].depth->depth_kind, 0);
  EXPECT_EQ(out.back().depth->depth_kind, 1);
}

// ---- the draw pass ----

TEST(WidgetDispatch, PassHandsTheWidgetKindsToTheirDrawers) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                {"KVQ5.INPUTBOX", {{"pos", "10,10"}, {"size", "50,20"}, {"accessor", "A.B"}}},
                                {"KVQ5.ComboBoxSlider", {{"pos", "100,50"}, {"size", "100,20"}, {"width", "100"},
                                                         {"height", "20"}}},
                                {"KVQ5.DEADZONE", {{"accessor", "Pad.Zone"}}},
                                {"KVQ5.MOVIEBOX", {{"pos", "0,200"}, {"size", "50,50"}}}});
  fonts(s, {"univers8b.ffn"});
  s.focus = 2;
  // These three rows are the only text expected: the input box has an accessor but is given no
  // texts.
  s.lists[2].rows = rows_of(3);
  std::vector<draw::UndrawnElement> report;
  const auto out = draw::draw_screen(s, k43, nullptr, std::nullopt, nullptr, report, false);
  EXPECT_TRUE(report.empty());  // the dead-zone editor without a controller is silent
  // The open box lies over every element: its glyphs come last.
  EXPECT_EQ(glyphs(out).size(), 3u);
  EXPECT_EQ(out.back().texture, kFontTexture);
  // Drawing an open list sets this range, as the ListWidget test shows; after a whole pass it must
  // be empty again.
  EXPECT_FALSE(s.glint_range);
}

TEST(WidgetDispatch, GotoButtonWithDropShadowTwoGetsTheInnerBevel) {
  screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                {"KVQ5.GOTOBUTTON", {{"pos", "10,10"}, {"size", "50,20"}, {"dropshadow", "2"},
                                                     {"glintybox", "-1"}}}});
  std::vector<Sprite> out, bevel;
  // Calls the drawer for the kind directly, without the pass, so out holds the sprites of this one
  // button.
  kinds::draw_kind(s, context(s, 1), widget_kind::WidgetKind::GOTOBUTTON, out);
  widgets::push_inner_bevel(s, bevel, k43, 10, 10, 50, 20);
  EXPECT_TRUE(contains_run(out, bevel));
}

TEST(WidgetDispatch, SameStateSameSprites) {
  const auto frame = [] {
    // The random numbers and the glint state live outside the Screen. Both must be reset first, or
    // the second call would carry on from where the first one stopped.
    units::fe_random_seed(3);
    text_draw::reset_glint_state();
    screen::Screen s = screen_of({{"KVQ5.LABEL", {}},
                                  {"KVQ5.ColorBox", {{"pos", "100,50"}, {"size", "130,20"}, {"width", "130"},
                                                     {"height", "20"}, {"allowcustom", "1"}}},
                                  {"KVQ5.ListBox", {{"pos", "10,200"}, {"size", "200,100"}, {"width", "200"}}},
                                  {"KVQ5.MOVIECIRCLE", {{"pos", "300,300"}, {"size", "80,80"}}}});
    fonts(s, {"univers8b.ffn"});
    s.lists[2].rows = rows_of(20);
    s.focus = 1;
    s.focus_engaged = true;
    s.pointer = std::pair{20.0f, 220.0f};
    s.clock_ms = 77777;
    auto a = draw::draw_screen_simple(s, 16.0f / 9.0f, nullptr, std::nullopt, nullptr);
    // The second pass sees whatever the first left in the Screen, such as the hovered row. Joining
    // the two results compares that later state as well.
    auto b = draw::draw_screen_simple(s, 16.0f / 9.0f, nullptr, std::nullopt, nullptr);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(frame(), frame());
}

}  // namespace

}  // namespace layout_widget_drawers_test
