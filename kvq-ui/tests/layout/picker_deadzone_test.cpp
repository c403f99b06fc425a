/*
 * Checks the colour picker of a focused ColorBox and the dead-zone bars of controller axes, both
 * through free functions that read and change a Screen. The picker calls turn a point into a
 * region, a slot or an HSL colour and store the result in custom_colors. The dead-zone calls find
 * a marker under the pointer, then drag or step its bound in the selected controller's table.
 * Steps within a test build on the state that earlier steps left, so their order matters.
 */
#include <gtest/gtest.h>

#include "draw_fixture.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace picker_deadzone_test {

using namespace screenload_fixture;
using namespace kvq_game::layout;
using deadzone::DeadzoneGrab;
using deadzone::DeadzoneTable;
using screen::Screen;

// A ColorBox of the given width at (100, 50), 20 high, focused and open.
Screen open_picker(std::string width = "200") {
  // The label takes index 0, so the ColorBox is element 1, the index that gets the focus below.
  Screen s = draw_fixture::screen_of(
      {{"KVQ5.LABEL", {}}, {"KVQ5.ColorBox", {{"pos", "100,50"}, {"size", width + ",20"}, {"allowcustom", "1"}}}});
  state::set_screen_focus(s, 1);
  // Without this flag the picker counts as closed: the layout call returns nothing and colour
  // picks are ignored.
  s.focus_engaged = true;
  return s;
}

TEST(HslColour, ConversionsBothWays) {
  struct Case {
    float h, s, l;
    std::uint32_t argb;
  };
  // Hue is a fraction of a full turn, so 1/3 is green and hue 1 meets hue 0 at red. With
  // saturation 0 the hue has no effect.
  const Case cases[] = {{0, 1, 0.5f, 0xFFFF0000}, {1.0f / 3, 1, 0.5f, 0xFF00FF00}, {2.0f / 3, 1, 0.5f, 0xFF0000FF},
                        {0.7f, 0, 1, 0xFFFFFFFF},  {0.2f, 0, 0, 0xFF000000},        {1, 1, 0.5f, 0xFFFF0000}};
  for (const Case& c : cases) EXPECT_EQ(picker::hsl_to_argb(c.h, c.s, c.l), c.argb) << c.h << " " << c.s << " " << c.l;
  EXPECT_EQ(picker::argb_to_hsl(0x12FF0000), (std::array<float, 3>{0, 1, 0.5f})) << "alpha ignored";
  EXPECT_EQ(picker::argb_to_hsl(0xFF808080)[1], 0.0f);
  const auto blue = picker::argb_to_hsl(0xFF0000FF);
  EXPECT_FLOAT_EQ(blue[0], 2.0f / 3);
  const auto magenta = picker::argb_to_hsl(0xFFFF00FF);
  EXPECT_FLOAT_EQ(magenta[0], 300.0f / 360) << "a negative hue is brought into range";
}

TEST(ColorPicker, LayoutRegionsAndPicking) {
  Screen s = open_picker();
  const auto l = picker::color_picker_layout(s);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->rects[picker::kSquare], (picker::PickerRect{106, 91, 294, 186}));
  EXPECT_EQ(l->rects[picker::kAccept], (picker::PickerRect{105, 207, 197, 225}));
  EXPECT_EQ(l->rects[picker::kCancel], (picker::PickerRect{203, 207, 295, 225}));
  struct Region {
    float x, y;
    std::uint32_t region;
  };
  // Edges belong to their region: two opposite corners of the square and the far corner of Cancel
  // still hit.
  for (const Region r : {Region{106, 91, picker::kRegionSquare}, {294, 186, picker::kRegionSquare},
                         {106, 76, picker::kRegionLightness}, {250, 80, picker::kRegionNone} /* the preview */,
                         {105, 207, picker::kRegionAccept}, {295, 225, picker::kRegionCancel},
                         {200, 195, picker::kRegionSlots}, {200, 300, picker::kRegionNone}}) {
    EXPECT_EQ(picker::color_picker_region_at(*l, r.x, r.y), r.region) << r.x << "," << r.y;
  }

  // Across the square the hue runs from 0 to 1, and downwards the saturation runs from 1 to 0, so
  // two opposite corners check both ends of both axes.
  picker::color_picker_color_at(s, {106, 91});
  EXPECT_EQ(s.picker_hsl[0], 0.0f);
  EXPECT_EQ(s.picker_hsl[1], 1.0f) << "saturation 1 at the top edge";
  picker::color_picker_color_at(s, {294, 186});
  EXPECT_EQ(s.picker_hsl[0], 1.0f);
  EXPECT_EQ(s.picker_hsl[1], 0.0f);
  // Saturation is still 0 from the last pick, so lightness 1 gives white whatever the hue.
  picker::color_picker_color_at(s, {221, 76});
  EXPECT_EQ(s.picker_hsl[2], 1.0f);
  EXPECT_EQ(s.custom_colors[0], 0xFFFFFFFFu) << "the selected slot follows";
  s.picker_slot = 12;
  picker::color_picker_color_at(s, {5, 5});
  EXPECT_EQ(s.custom_colors[7], 0xFFFFFFFFu) << "slots past 7 act as 7; any region stores";

  s.focus_engaged = false;
  EXPECT_FALSE(picker::color_picker_layout(s));
  s.custom_colors[1] = 0;
  picker::color_picker_color_at(s, {106, 91});
  EXPECT_EQ(s.custom_colors[1], 0u) << "closed: nothing happens";
}

TEST(ColorPicker, SlotRowAcceptCancelAndSteps) {
  Screen s = open_picker();  // slot row 105..295: 190 wide
  s.custom_colors = {0, 0, 0, 0, 0, 0, 0xFF00FF00, 0};
  // Cancel restores from this copy, so it has to match the starting colours before a pick changes
  // them.
  s.saved_custom_colors = s.custom_colors;
  s.picker_hsl = {0.1f, 0.2f, 0.3f};
  struct Case {
    float x;
    std::uint64_t slot;
  };
  // Eight slots share 190 units, 23.75 each: x 128 is 23 units in and falls in slot 0, x 129 is 24
  // in and falls in slot 1. The right edge would give 8 and is held at 7.
  for (const Case c : {Case{128, 0}, {129, 1}, {295, 7}}) {
    EXPECT_FALSE(picker::color_picker_click(s, {c.x, 195}));
    EXPECT_EQ(s.picker_slot, c.slot) << c.x;
  }
  EXPECT_EQ(s.picker_hsl, (std::array<float, 3>{0.1f, 0.2f, 0.3f})) << "an empty slot keeps the colour";
  picker::color_picker_click(s, {250, 195});
  EXPECT_EQ(s.picker_slot, 6u);
  EXPECT_FLOAT_EQ(s.picker_hsl[0], 1.0f / 3);
  EXPECT_EQ(s.picker_hsl[2], 0.5f);

  // The arguments are steps added to the current HSL, and the sums are held within 0 and 1: hue
  // 1/3 + 5 becomes 1, saturation 1 - 3 becomes 0, lightness 0.5 + 0.25 is 0.75.
  EXPECT_TRUE(picker::store_custom_color(s, 5.0f, -3.0f, 0.25f));
  EXPECT_EQ(s.picker_hsl, (std::array<float, 3>{1.0f, 0.0f, 0.75f})) << "the hue stops at 1";
  EXPECT_EQ(s.custom_colors[6], picker::hsl_to_argb(1, 0, 0.75f));
  picker::color_picker_color_at(s, {200, 120});
  EXPECT_TRUE(picker::color_picker_click(s, {203, 210})) << "cancel";
  EXPECT_EQ(s.custom_colors, s.saved_custom_colors);
  picker::color_picker_color_at(s, {200, 120});
  const auto changed = s.custom_colors;
  EXPECT_TRUE(picker::color_picker_click(s, {110, 210})) << "accept";
  EXPECT_EQ(s.custom_colors, changed);
  // A click returns true on Accept and Cancel; in the slot row or, as here, in the square it
  // returns false.
  EXPECT_FALSE(picker::color_picker_click(s, {200, 120}));

  // Under 11 wide the slot row is narrower than one unit: no slot changes.
  Screen narrow = open_picker("10.5");
  narrow.picker_slot = 3;
  EXPECT_FALSE(picker::color_picker_click(narrow, {105.2f, 195}));
  EXPECT_EQ(narrow.picker_slot, 3u);
  narrow.focus_engaged = false;
  EXPECT_FALSE(picker::store_custom_color(narrow, 0.1f, 0, 0));
}

// A 100-wide bar at x 200 on axis 2: half 50, centre 250.
Screen deadzones() {
  // An axis index out of range is held to the nearest end: -3 acts as axis 0, and 99 in the panel
  // below acts as axis 7.
  Screen s = draw_fixture::screen_of({{"KVQ5.LABEL", {}},
                                      {"KVQ5.DEADZONE", {{"pos", "200,10"}, {"size", "100,20"}, {"hackindex", "2"}}},
                                      {"KVQ5.DEADZONE", {{"pos", "200,40"}, {"size", "100,20"}, {"hackindex", "-3"}}},
                                      {"KVQ5.PANEL", {}}});
  s.panels.emplace(3, std::make_unique<Screen>(draw_fixture::screen_of(
                          {{"KVQ5.LABEL", {}}, {"KVQ5.DEADZONE", {{"size", "100,20"}, {"hackindex", "99"}}}})));
  // The list has to come before the table, because a table for a controller that is not listed is
  // ignored.
  deadzone::set_controller_list(s, {{1}, {0}}, 0);
  DeadzoneTable t;
  // Axis n keeps its lower bound at 2n and its upper bound at 2n + 1, so axis 2 uses 4 and 5.
  t.bounds[4] = 64;
  t.bounds[5] = 96;
  deadzone::set_controller_deadzones(s, 0, t.bounds);
  return s;
}

TEST(Deadzone, MarkersGrabsAndDrags) {
  Screen s = deadzones();
  struct Case {
    float x;
    std::optional<DeadzoneGrab> grab;
  };
  // Bound 96 puts the upper markers about 37 units from the centre, near 213 and 287; bound 64
  // puts the lower ones 25 away, at 225 and 275. Grabs 1 and 2 are the lower and upper markers on
  // the left, 3 and 4 those on the right.
  const Case cases[] = {{287, DeadzoneGrab{1, 4}}, {289, DeadzoneGrab{1, 4}}, {290, std::nullopt},
                        {276, DeadzoneGrab{1, 3}}, {213, DeadzoneGrab{1, 2}}, {225, DeadzoneGrab{1, 1}},
                        {250, std::nullopt}};
  for (const Case& c : cases) {
    const auto g = deadzone::deadzone_grab_at(s, {c.x, 20});
    EXPECT_EQ(g.has_value(), c.grab.has_value()) << c.x;
    if (g && c.grab) {
      EXPECT_EQ(g->grab, c.grab->grab) << c.x;
    }
  }
  // Element 2 shows axis 0 (0, 127): its upper markers at 250 +- 49.
  EXPECT_EQ(deadzone::deadzone_grab_at(s, {299, 50})->element, 2u);

  // A press on a marker records it in deadzone_drag; the updates below then move that marker
  // wherever the pointer is.
  EXPECT_TRUE(deadzone::deadzone_point_value(s, {287, 20}));
  ASSERT_TRUE(s.deadzone_drag);
  deadzone::deadzone_point_update(s, {260, 20});  // inside the lower bound
  EXPECT_EQ(s.deadzones[0].bounds[5], 69) << "upper stops at lower + 5";
  deadzone::deadzone_point_update(s, {1000, 20});
  EXPECT_EQ(s.deadzones[0].bounds[5], 127) << "capped at 127";
  deadzone::deadzone_drag_to(s, 1, 1, 250);
  EXPECT_EQ(s.deadzones[0].bounds[4], 0) << "the lower marker at the centre";
  // With no drag in progress, an update sets deadzone_hover instead of moving a bound.
  s.deadzone_drag.reset();
  deadzone::deadzone_point_update(s, {225, 20});
  EXPECT_FALSE(s.deadzone_hover);
  deadzone::deadzone_point_update(s, {250, 20});
  EXPECT_EQ(s.deadzone_hover, (DeadzoneGrab{1, 3})) << "lower 0: both lower markers at the centre";

  deadzone::set_controller_list(s, {{0}}, 0);
  EXPECT_FALSE(deadzone::deadzone_grab_at(s, {287, 20})) << "no active controller";
  EXPECT_FALSE(deadzone::deadzone_point_value(s, {287, 20}));
}

TEST(Deadzone, StepsTablesAndControllerList) {
  Screen s = deadzones();
  s.deadzones[0].bounds[5] = 127;
  // 1 selects the upper bound for later steps and 0 the lower one; panels receive the choice too.
  deadzone::set_deadzone_bound(s, 1);
  EXPECT_EQ(s.panels.at(3)->deadzone_flag, 1u);
  EXPECT_TRUE(deadzone::deadzone_step(s, 1, 10));
  EXPECT_EQ(s.deadzones[0].bounds[5], 127);
  deadzone::set_deadzone_bound(s, 0);
  EXPECT_TRUE(deadzone::deadzone_step(s, 1, -200));
  EXPECT_EQ(s.deadzones[0].bounds[4], 0);
  EXPECT_TRUE(deadzone::deadzone_step(s, 1, INT32_MAX));
  EXPECT_EQ(s.deadzones[0].bounds[4], 122) << "upper - 5, no overflow";
  EXPECT_FALSE(deadzone::deadzone_step(s, 0, 1));
  // The panel's bar shows axis 7; its screen has its own copy of the list.
  EXPECT_TRUE(deadzone::deadzone_step(s, 5, 30));
  // Numbering runs on into the panel: the screen holds elements 0 to 3, so 5 is the panel's
  // element 1. Axis 7 has its lower bound at 14.
  EXPECT_EQ(s.panels.at(3)->deadzones[0].bounds[14], 30);

  // An empty list still leaves one table, with selection 0.
  deadzone::set_controller_list(s, {}, 5);
  EXPECT_EQ(s.deadzones.size(), 1u);
  EXPECT_EQ(s.controller_selection, 0u);
  deadzone::set_controller_list(s, {{1}, {1}, {1}}, 9);
  EXPECT_EQ(s.deadzones.size(), 3u);
  EXPECT_EQ(s.controller_selection, 2u);
  EXPECT_EQ(s.panels.at(3)->controllers.size(), 3u);

  DeadzoneTable t;
  t.bounds[0] = 11;
  deadzone::set_controller_deadzones(s, 2, t.bounds);
  EXPECT_EQ(s.deadzones[2], t);
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn,kvq_game::layout=debug"));
  kvq_testkit::LogCapture log;
  deadzone::set_controller_deadzones(s, 3, t.bounds);
  deadzone::set_controller_deadzones(s, UINT64_MAX, t.bounds);
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
  EXPECT_EQ(s.deadzones.size(), 3u) << "no table past the listed controllers";
  EXPECT_EQ(log.count({"dead-zone table past the listed controllers ignored"}), 2u);
  // Set directly, since set_controller_list would bring the value into range. Reads then give a
  // default table, and a step still returns true.
  s.controller_selection = UINT64_MAX;
  EXPECT_EQ(deadzone::current_table(s), DeadzoneTable{});
  EXPECT_TRUE(deadzone::deadzone_step(s, 1, 1));
  EXPECT_EQ(s.deadzones.size(), 3u) << "edits never grow the tables without bound";
}

}  // namespace picker_deadzone_test
