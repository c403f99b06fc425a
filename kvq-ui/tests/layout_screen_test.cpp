/*
 * Checks the Screen model and the small helpers around it. make_screen joins a parsed script with
 * shared templates and strings and derives, per element, a widget kind and a hover flag that are
 * read by the element's index. State that changes later sits in guarded cells, which may be read
 * by several holders at once or written by one. Elements are recognised by their place in the
 * screen and not by content. Row heights, screen mapping, the random sequence and colour
 * conversions are tested apart from any screen.
 */
#include "kvq_ui/layout/screen.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "kvq_base/panic.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace layout_screen_test {

using namespace kvq_game::layout;
namespace lt = kvq_testkit::layout_text;
namespace lc = kvq_formats::lc;

namespace {

// Silences panics for as long as the object lives. The member's initializer installs an empty hook
// and keeps the one that was there before, and the destructor puts it back, even when a test
// returns early. The guarded cell test needs this because it provokes panics on purpose.
struct QuietPanics {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~QuietPanics() { kvq_base::set_panic_hook(previous); }
};

// Parses the texts and stores them under their lower-case ids. The result is shared and read-only,
// so a test can hold on to it and see whether a screen took the same object.
std::shared_ptr<const lc::ControlTemplates> templates_of(std::initializer_list<lt::TemplateText> texts) {
  auto t = std::make_shared<lc::ControlTemplates>();
  for (const auto& text : texts) {
    lc::LcTemplate parsed = lc::parse_lc_templates(lt::control_template_text(text));
    std::string key = kvq_formats::text::ascii_lower(parsed.id);
    t->insert_or_assign(std::move(key), std::move(parsed));
  }
  return t;
}

TEST(ScreenModel, EmptyScriptStartState) {
  const screen::Screen s = screen::make_screen(lc::parse_lc_layout(""), templates_of({}),
                                               std::make_shared<kvq_formats::fe_strings::FeStringTables>());
  EXPECT_TRUE(s.elements.empty());
  EXPECT_TRUE(s.kinds.empty());
  EXPECT_TRUE(s.has_hover.empty());
  EXPECT_EQ(s.hud_preview_scale, (std::pair{1.0f, 1.0f}));
  EXPECT_EQ(s.picker_hsl, (std::array{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(s.camera_picture_numbers, (std::array{0, 1, 2, 3}));
  EXPECT_EQ(s.scrollbar_press.button, 2);
  EXPECT_FALSE(s.next);
  EXPECT_FALSE(s.career_tabs);
  EXPECT_FALSE(s.focus);
}

TEST(ScreenModel, KindsAndHoverPerElement) {
  const lt::LayElement elements[] = {{"KVQ5.GOTOBUTTON", {}}, {"REAL.LABEL", {}}, {"KVQ5.Unknown", {}}};
  // The first template has a hover state with a part, the second has only a normal state, and the
  // third element has no template. Hover is therefore expected for the first alone.
  const auto templates = templates_of({{"KVQ5.GOTOBUTTON", {"box"}, {{"hover", {"box"}}}, {}, {}},
                                       {"REAL.LABEL", {"text"}, {{"normal", {"text"}}}, {}, {}}});
  const screen::Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), templates, nullptr);
  ASSERT_EQ(s.kinds.size(), 3u);
  EXPECT_EQ(s.kinds[0], widget_kind::WidgetKind::GOTOBUTTON);
  EXPECT_EQ(s.kinds[1], widget_kind::WidgetKind::LABEL);
  EXPECT_EQ(s.kinds[2], widget_kind::WidgetKind::Other);
  EXPECT_EQ(s.has_hover, (std::vector<bool>{true, false, false}));
  // One owner is this test and the other the screen, so make_screen shares the templates instead
  // of copying them.
  EXPECT_EQ(templates.use_count(), 2);
}

TEST(ScreenModel, PanelSelection) {
  const lt::LayElement elements[] = {
      {"KVQ5.TABBUTTON", {{"panel", "Garage"}}},
      {"KVQ5.TABBUTTON", {{"panel", "GARAGE"}, {"state", "selected"}}},
      {"KVQ5.TABBUTTON", {{"panel", "shop"}, {"state", "Selected"}}},
      {"KVQ5.TABBUTTON", {{"panel", ""}, {"state", "selected"}}},
      {"KVQ5.TABBUTTON", {{"state", "selected"}}},
  };
  std::unordered_map<std::string, bool> selection{{"OLD", true}};
  // Panel names are gathered in upper case, so Garage and GARAGE fall together and the selected
  // one makes the entry true. The state must read "selected" in lower case, which leaves SHOP
  // false. Buttons with an empty or absent panel add nothing, and OLD, already in the map, stays.
  screen::collect_panel_selection(selection, lc::parse_lc_layout(lt::lay_script(elements)));
  EXPECT_EQ(selection, (std::unordered_map<std::string, bool>{{"OLD", true}, {"GARAGE", true}, {"SHOP", false}}));
}

TEST(ScreenModel, GuardedCellStopsASecondMutableBorrow) {
  QuietPanics quiet;
  screen::GuardedCell<int> cell(3);
  {
    // Two readers may overlap, but a writer is refused while they live. Leaving the block releases
    // both, which is what allows the mutable borrow in the next block.
    const auto r1 = cell.borrow();
    const auto r2 = cell.borrow();
    EXPECT_EQ(*r1 + *r2, 6);
    EXPECT_THROW((void)cell.borrow_mut(), kvq_base::Panic);
  }
  {
    const auto w = cell.borrow_mut();
    *w = 4;
    // While a writer is active, a second writer and a reader are both refused. The final read
    // outside the block shows that the cell is usable again after the refusals.
    EXPECT_THROW((void)cell.borrow_mut(), kvq_base::Panic);
    EXPECT_THROW((void)cell.borrow(), kvq_base::Panic);
  }
  EXPECT_EQ(*cell.borrow(), 4);
}

TEST(ScreenModel, OwnIndexByIdentity) {
  const lt::LayElement elements[] = {{"A", {}}, {"B", {}}};
  const screen::Screen s = screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), nullptr, nullptr);
  EXPECT_EQ(screen::own_index(s, s.elements[1]), 1u);
  // Same content, different object: the lookup goes by identity, so the copy has no index.
  const lc::LcElement copy = s.elements[1];
  EXPECT_FALSE(screen::own_index(s, copy));
}

TEST(ScreenRecords, RowHeights) {
  using namespace records;
  EXPECT_EQ(row_height(TextRow{"a"}), 14.0f);
  EXPECT_EQ(row_height(EmptyRow{}), 14.0f);
  EXPECT_EQ(row_height(BarRow{"a"}), 13.0f);
  EXPECT_EQ(row_height(SecondBarRow{"a"}), 14.0f);
  EXPECT_EQ(row_height(SwatchRow{}), 14.0f);
  EXPECT_EQ(row_height(EntryRow{}), 14.0f);
  EXPECT_EQ(row_height(PayloadRow{}), 14.0f);
  // With 3 in its first field the row is 56 high, four times the usual 14. The flag together with
  // a text adds 10.
  EXPECT_EQ(row_height(MultiLineRow{3, false, std::nullopt}), 56.0f);
  EXPECT_EQ(row_height(MultiLineRow{3, true, std::string("x")}), 66.0f);
  // The index is the type's position in the variant, so reordering the alternatives would break
  // this.
  EXPECT_EQ(ListRow(MultiLineRow{}).index(), 7u);
  EXPECT_EQ(DeadzoneTable{}.bounds[15], 127);
  EXPECT_EQ(CarViewState{}.roof, 2);
}

TEST(LayoutUnits, SharedHelpers) {
  const auto wide = units::layout_mapping(16.0f / 9.0f);
  // The picture is 4:3, so on 16:9 it takes (4/3) / (16/9) = 0.75 of the width, and half of the
  // remaining quarter, 0.125, lies to its left. Its right edge at 640 thus lands at 0.75 + 0.125 =
  // 0.875.
  EXPECT_FLOAT_EQ(wide.scale, 0.75f);
  EXPECT_FLOAT_EQ(wide.offset, 0.125f);
  EXPECT_FLOAT_EQ(units::sprite_x(wide, 640.0f), 0.875f);
  const auto square = units::layout_mapping(4.0f / 3.0f);
  EXPECT_EQ(square.scale, 1.0f);
  EXPECT_EQ(square.offset, 0.0f);
  EXPECT_FLOAT_EQ(units::sprite_y(240.0f), 0.5f);
  EXPECT_FLOAT_EQ(units::sprite_extent(48.0f), 0.1f);

  units::fe_random_seed(1);
  const std::uint32_t first = units::fe_random_next();
  // A step multiplies the previous value by 214013 and adds 2531011, modulo 2^32. From seed 1 that
  // is 2745024, whose upper bits give 41. Seeding again restarts the same sequence.
  EXPECT_EQ(first, 1u * 214013u + 2531011u);
  EXPECT_EQ((first >> 16) & 0x7FFF, 41u);
  EXPECT_EQ(units::fe_random_next(), first * 214013u + 2531011u);
  units::fe_random_seed(1);
  EXPECT_EQ(units::fe_random_next(), first);

  // The argument is multiplied by 128 and divided by 1000, rounding down, so 7 gives 0.896 and
  // hence 0. The product for the largest argument needs more than 32 bits.
  EXPECT_EQ(units::fe_ticks(1000), 128u);
  EXPECT_EQ(units::fe_ticks(7), 0u);
  EXPECT_EQ(units::fe_ticks(0xFFFFFFFFu), 549755813u);  // no 32-bit wrap
  EXPECT_EQ(units::swap_red_blue(0x11223344u), 0x11443322u);
  EXPECT_EQ(units::argb_tint(0x80FF0000u), (kvq_renderer::sprite::Rgba{1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
}

}  // namespace

}  // namespace layout_screen_test
