// End to end: a menu screen from a synthetic FEData tree with an open combo
// box over a list box, a focused input box with its cursor and, in a panel,
// a colour box with its custom colour picker open, drawn through the GPU
// core on lavapipe and read back at 320 x 240 against a reference picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fe_image.hpp"
#include "gpu_front.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace fe_widgets_image_test {
namespace {

namespace lt = kvq_testkit::layout_text;
namespace rf = kvq_renderer::front;
namespace odt = open_driftmoor::testing;
using odt::FrontUpload;
using namespace kvq_game::layout;

// The frame is 4:3, like the ratio given to the draw pass below.
constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr std::uint8_t kTolerance = 3;

// Answers accessor paths from a map that the test fills. The returned view points into the map's
// string, so the entry must stay unchanged while the view is in use. A path without an entry gives
// nullopt, which is not the same as an empty text.
struct TableTexts final : widgets::AccessorTexts {
  // The transparent comparison lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string_view> accessor_text(std::string_view path) const override {
    const auto it = values.find(path);
    if (it == values.end()) return std::nullopt;
    return std::string_view(it->second);
  }
};

// Describes the input box as a control of two texts and a cursor rectangle, 2 by 10. The names in
// parts and part_defs have to agree. Every part carries the HIDDEN flag on its position, so what
// appears depends on the state set in draw.
std::string input_box_template() {
  lt::TemplateText t;
  t.id = "KVQ5.INPUTBOX";
  t.control = {{"description", "input box"}};
  t.parts = {"hitext", "untext", "cursor"};
  t.part_defs = {{"hitext", "text", {{"pos.value", "4,6"}, {"pos.flags", "HIDDEN"}, {"foreColor.value", "0xFFFFFFFF"}}},
                 {"untext", "text", {{"pos.value", "4,6"}, {"pos.flags", "HIDDEN"}}},
                 {"cursor", "rect",
                  {{"pos.value", "0,5"}, {"pos.flags", "HIDDEN"}, {"size.value", "2,10"}, {"size.flags", "HIDDEN"},
                   {"color.value", "0xFFFFBB00"}}}};
  return lt::control_template_text(t);
}

// The order fixes the element numbers that draw uses as keys: 1 is the combo box, 2 the list box,
// 3 the input box and 4 the panel. The combo box ends at y = 60 and may open 84 further down, to
// 144, which overlaps the list box starting at 90. That overlap puts the drawing order to the
// test.
std::vector<lt::LayElement> menu() {
  return {{"REAL.BLACK", {}},
          {"KVQ5.ComboBoxSlider",
           {{"pos", "40,40"}, {"size", "160,20"}, {"width", "160"}, {"height", "20"}, {"accessor", "Car.Colour"},
            {"selectionboxmaxheight", "84"}, {"dropshadow", "1"}}},
          {"KVQ5.ListBox",
           {{"pos", "40,90"}, {"size", "240,150"}, {"width", "240"}, {"selectionboxmaxheight", "150"},
            {"textcolor", "0xFFFFFFFF"}}},
          {"KVQ5.INPUTBOX", {{"pos", "40,300"}, {"size", "200,24"}, {"accessor", "Player.Name"}}},
          {"KVQ5.PANEL", {{"pos", "330,40"}, {"size", "200,200"}}}};
}

// Keeps the GPU front and the files on disk together for one drawing. When the front cannot be
// made, the constructor stops early and leaves the reason in failure; draw may only be called once
// front is known to hold a value.
struct WidgetsOnGpu {
  std::optional<rf::RendererFront> front;
  std::string failure;
  kvq_testkit::FeDataTree tree;

  WidgetsOnGpu() {
    auto f = open_driftmoor::testing::headless_gpu_front(kWidth, kHeight);
    if (!f) {
      failure = f.error().full_message();
      return;
    }
    front = std::move(*f);
    tree.write_layout("Widgets.lay", lt::lay_script(menu()));
    tree.write_layout("picker.lay", lt::lay_script(std::vector<lt::LayElement>{
                                        {"KVQ5.ColorBox",
                                         {{"pos", "0,0"}, {"size", "130,20"}, {"width", "130"}, {"height", "20"},
                                          {"allowcustom", "1"}}}}));
    // The control template must be written before the screen is loaded, as the layout names only
    // the class KVQ5.INPUTBOX and not its parts.
    tree.write_control("inputbox.ctr", input_box_template());
  }

  // Sets up the widgets' state by hand instead of through input events, then draws and reads back
  // the frame. An empty result means that a failure has already been recorded.
  std::vector<std::uint8_t> draw() {
    FrontUpload upload(*front);
    const kvq_assets::GameDataRoot root{tree.root()};
    auto loaded = panels::load_fe_screen(upload, root, "Widgets", {});
    if (!loaded) {
      ADD_FAILURE() << loaded.error().full_message();
      return {};
    }
    screen::Screen& s = *loaded;
    const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 8, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 7, 4, 0, 0}};
    odt::load_solid_fonts(upload, s, glyphs, {"univers8b.ffn", "univers7b.ffn", "universc11b.ffn"});
    // Neighbouring entries differ in where the gap falls, so a list shifted by one row changes the
    // picture. The combo box has 8 entries, more than the six rows of 14 that fit into its height
    // of 84.
    for (int k = 0; k < 8; ++k) s.lists[1].rows.emplace_back(records::TextRow{k % 2 ? "AA A" : "A AA"});
    for (int k = 0; k < 14; ++k) s.lists[2].rows.emplace_back(records::TextRow{k % 3 ? "AAA" : "A A"});
    // Selection and scroll differ, so the selected row is not the first one in view.
    s.list_selection[2] = 2;
    s.list_scroll[2] = 1;
    // The screen has a single focus, given here to the combo box. The input box is made active
    // through active_inputs instead, which lets both show their state in one picture.
    s.focus = 1;
    s.active_inputs.insert(3);
    // The text is set directly; the input box's accessor, Player.Name, has no entry in the table
    // below.
    s.input_texts[3] = "AA A";
    auto picker_screen = panels::load_fe_screen(upload, root, "picker", {});
    if (picker_screen) {
      picker_screen->is_panel = true;
      picker_screen->fonts = s.fonts;
      // The colour box is the only element of its layout, hence index 0. The panel has a focus of
      // its own, apart from the outer screen's.
      picker_screen->focus = 0;
      picker_screen->focus_engaged = true;
      picker_screen->picker_hsl = {0.6f, 0.8f, 0.5f};
      picker_screen->custom_colors = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                      0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF808080u};
      picker_screen->picker_slot = 2;
      // Hands the finished panel to element 4. The fonts were assigned before this move, and
      // picker_screen is not used afterwards.
      s.panels[4] = std::make_unique<screen::Screen>(std::move(*picker_screen));
    } else {
      ADD_FAILURE() << picker_screen.error().full_message();
    }
    s.hidden_panels.clear();
    // This gives y = 93, which also lies within the list box below, so the highlight shows which
    // of the two the pointer counts for.
    s.pointer = std::pair{60.0f, 60.0f + 14 * 2 + 5};  // over the combo's third entry
    // Fixed time, seed and glint state keep the blinking or random parts equal to the reference on
    // every run.
    s.clock_ms = 1000;
    units::fe_random_seed(1);
    text_draw::reset_glint_state();
    TableTexts texts;
    // This is the accessor path of the combo box. Both texts and strings must outlive the draw
    // call, which gets only pointers to them.
    texts.values["Car.Colour"] = "AA";
    auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
    // The fonts loaded above have glyphs for 'A' and the space only, so the looked-up strings are
    // kept to 'A' as well.
    for (const std::uint32_t id : {610u, 702u, 703u}) strings->fe_texts[id] = strings->all_texts[id] = "A";
    auto sprites = draw::draw_screen_simple(s, 4.0f / 3.0f, strings.get(), std::nullopt, &texts);
    EXPECT_GT(sprites.size(), 300u);
    auto px = odt::read_sprite_frame(*front, std::move(sprites), kWidth, kHeight);
    if (!px) {
      ADD_FAILURE() << px.error().full_message();
      return {};
    }
    return *px;
  }
};

// Stops before drawing if there is no GPU front, with the stored failure as the message.
TEST(FeDrawEndToEnd, WidgetsMatchTheirReferenceOnLavapipe) {
  WidgetsOnGpu m;
  ASSERT_TRUE(m.front) << m.failure;
  const auto pixels = m.draw();
  odt::expect_matches_reference(pixels, kWidth, kHeight,
                                std::filesystem::path(__FILE__).parent_path() / "data" / "fe_widgets_320x240.png",
                                "fe_widgets", kTolerance);
}

}  // namespace
}  // namespace fe_widgets_image_test
