// The car colour lists and the choice in lists and combo boxes.
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "open_driftmoor/accessors.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "open_driftmoor/app/fe_choices/combo.hpp"
#include "open_driftmoor/app/fe_flow/race_start.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace fe_colour_lists_test {
namespace {

namespace od = open_driftmoor;
namespace fc = od::app::fe_choices;
namespace fl = od::app::fe_lists;
using od::app::state::AppState;

kvq_formats::career::CarDbEntry painted(std::uint16_t id, std::size_t paints) {
  kvq_formats::career::CarDbEntry e;
  e.car_id = id;
  e.paint_sets.resize(paints);
  for (std::size_t i = 0; i < paints; ++i)
    for (std::size_t k = 0; k < 3; ++k) e.paint_sets[i].colours[k] = 0xFF000000u | static_cast<std::uint32_t>(0x100 * i + k + 1);
  return e;
}

// A race set-up car of three swatches, no screen (custom colours allowed).
struct SetupCar {
  AppState app;
  SetupCar() {
    app.race_setup.emplace();
    app.race_setup->offered_cars = {painted(1, 3)};
  }
  std::optional<std::uint64_t> position() { return fc::colour_list_position(app, "GenericCar.Colour"); }
};

struct Garage {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Garage() {
    app.race_setup.emplace();
    session->catalogues.cars = {painted(7, 4)};
    session->career.garage.emplace_back();
    session->career.garage[0].car_id = 7;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  kvq_game::career::record::OwnedCar& car() { return session->career.garage[0]; }
};

// The colour texts count from 1 over the colour list's position: the garage
// car's list, not the race set-up's colour.
TEST(ColourList, ColourTextsFollowTheListPosition) {
  Garage g;
  g.app.race_setup->colour_index = 0;
  fc::set_colour_list_position(g.app, "OwnedCar.ExtColour", 2);
  EXPECT_EQ(od::accessors::accessor_text(g.app, "OwnedCar.ExtColour"), std::optional<std::string>("3"));
  SetupCar c;
  fc::set_colour_list_position(c.app, "GenericCar.Colour", 1);
  EXPECT_EQ(od::accessors::accessor_text(c.app, "GenericCar.Colour"), std::optional<std::string>("2"));
}

TEST(ColourList, SwatchesAndCustomEntry) {
  SetupCar c;
  EXPECT_EQ(c.position(), 0u);
  fc::set_colour_list_position(c.app, "GenericCar.Colour", 2);
  EXPECT_EQ(c.position(), 2u);
  fc::step_colour_list(c.app, "GenericCar.Colour", 1);  // past the custom entry to 0
  EXPECT_EQ(c.position(), 0u);
  fc::set_colour_list_position(c.app, "GenericCar.Colour", 2);
  fc::set_colour_list_position(c.app, "GenericCar.Colour", 3);  // the custom entry changes nothing
  EXPECT_EQ(c.position(), 2u);
  fc::set_colour_list_position(c.app, "GenericCar.Colour", 4);  // past the end
  EXPECT_EQ(c.position(), 0u);
  // Backward from 0 skips the custom entry to the last swatch.
  fc::step_colour_list(c.app, "GenericCar.Colour", -1);
  EXPECT_EQ(c.position(), 2u);
  fc::step_colour_list(c.app, "GenericCar.Colour", -1000000001);  // whole rounds of three, then two steps
  EXPECT_EQ(c.position(), 0u);
  fc::step_colour_list(c.app, "GenericCar.Colour", -1);
  fc::step_colour_list(c.app, "GenericCar.Colour", -1);
  EXPECT_EQ(c.position(), 1u);
  const auto list = fl::accessor_list(c.app, "GenericCar.Colour");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<fl::ColourTextItem>(list->items[3]));
  EXPECT_EQ(list->selected, 1u);
}

TEST(ColourList, CustomColoursAndCurrentColour) {
  Garage g;
  auto& customs = g.session->career.custom_colours;
  customs[1] = 0xFF111111u;
  customs[5] = 0xFF555555u;
  g.car().custom[3] = 0xFF555555u;
  // The stripe's remembered position is the truth for a garage slot.
  g.app.colour_positions[3] = 6;  // a + 2 with four swatches
  EXPECT_EQ(fc::colour_list_position(g.app, "OwnedCar.S2Colour"), 6u);
  EXPECT_EQ(fc::current_colour(g.app, "OwnedCar.S2Colour(x)"), (std::array<std::uint8_t, 4>{0x55, 0x55, 0x55, 0xFF}));
  // Forward from the last swatch lands on the first custom colour.
  fc::set_colour_list_position(g.app, "OwnedCar.ExtColour", 3);
  fc::step_colour_list(g.app, "OwnedCar.ExtColour", 1);
  EXPECT_EQ(g.app.colour_positions[0], 5u);
  EXPECT_EQ(g.car().custom[0], 0xFF111111u);
  fc::set_colour_list_position(g.app, "OwnedCar.ExtColour", 1);
  EXPECT_FALSE(g.car().custom[0]);
  EXPECT_EQ(g.car().paint_set, 1);
  // A remembered position past the end is reset when the list is built.
  g.app.colour_positions[1] = 40;
  (void)fl::accessor_list(g.app, "OwnedCar.IntColour");
  EXPECT_EQ(g.app.colour_positions[1], 0u);
}

TEST(ColourList, Fallbacks) {
  Garage g;
  g.car().car_id = 99;  // no catalogue record: the race set-up car's paints
  g.app.race_setup->offered_cars = {painted(1, 2)};
  EXPECT_EQ(fc::colour_list_model(g.app, "OwnedCar.ExtColour")->colours.size(), 2u);
  EXPECT_EQ(fc::colour_list_model(g.app, "DealerCar.Colour")->colours.size(), 2u);  // no dealer car
  g.app.race_setup->colour_index = 9;
  EXPECT_FALSE(fc::current_colour(g.app, "GenericCar.Colour"));
  AppState none;
  EXPECT_FALSE(fc::colour_list_model(none, "GenericCar.Colour"));
  EXPECT_FALSE(fc::colour_list_position(none, "GenericCar.Colour"));
}

TEST(ColourList, GenericCustomRemembered) {
  SetupCar c;
  c.app.generic_custom_chosen = true;
  c.app.generic_custom_colour = 0xFF123456u;
  c.app.generic_custom_position = 3;
  EXPECT_FALSE(fc::generic_custom_active(c.app, "GenericCar.Colour"));
  c.app.race_setup->custom_colour = 0xFF123456u;
  EXPECT_TRUE(fc::generic_custom_active(c.app, "GenericCar.Colour"));
  EXPECT_EQ(c.position(), 3u);
  c.app.generic_custom_position = 9;  // beyond the positions
  EXPECT_EQ(c.position(), 0u);
}

// A screen with (or without) a colour box, its rows refreshed as a load
// refreshes them.
struct ColourScreen : Garage {
  explicit ColourScreen(bool colour_box) {
    auto& screen = app.fe.fe_screen.emplace();
    screen.elements.push_back({"KVQ5.SCREEN", "root", {}});
    if (colour_box) screen.elements.push_back({"KVQ5.ColorBox", "paint", {}});
  }
  kvq_game::layout::screen::Screen& screen() { return *app.fe.fe_screen; }
  std::array<std::uint32_t, 8>& career() { return session->career.custom_colours; }
  void refresh() { od::app::fe_flow::ProgramFeServices{}.refresh_custom_colours(app); }
};

TEST(CustomColours, TheScreenAndThePickerTakeTheCareersColours) {
  const std::uint32_t grey = kvq_game::layout::picker::hsl_to_argb(0.5f, 0.5f, 0.5f);
  {  // The picked slot is empty: the picker's colour fills it, once, and the career keeps it.
    ColourScreen c(true);
    c.career() = {0, 0xFFFF0000u, 0, 0, 0, 0, 0, 0};
    c.refresh();
    const std::array<std::uint32_t, 8> seeded{grey, 0xFFFF0000u, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(c.screen().custom_colors, seeded);
    EXPECT_EQ(c.career(), seeded);
    EXPECT_EQ(c.app.picker_custom_slots, seeded);
    c.career()[0] = 0xFF0000FFu;
    c.refresh();
    EXPECT_EQ(c.screen().custom_colors[0], 0xFF0000FFu);
    EXPECT_EQ(c.app.picker_custom_slots[0], 0xFF0000FFu);
  }
  {  // A colour the player kept in the picked slot stays.
    ColourScreen c(true);
    c.screen().picker_slot = 9;  // acts as 7
    c.career()[7] = 0xFF00FF00u;
    c.refresh();
    EXPECT_EQ(c.screen().custom_colors[7], 0xFF00FF00u);
    EXPECT_EQ(c.career()[7], 0xFF00FF00u);
  }
  {  // Without a colour box the colours are only copied.
    ColourScreen c(false);
    c.career()[3] = 0xFF123456u;
    c.refresh();
    EXPECT_EQ(c.screen().custom_colors, c.career());
    EXPECT_EQ(c.career()[0], 0u);
    EXPECT_FALSE(c.screen().picker_colour_stored);
  }
  {  // Without a career the screen keeps its own.
    ColourScreen c(true);
    c.app.career.reset();
    c.screen().custom_colors[2] = 0xFF999999u;
    c.refresh();
    EXPECT_EQ(c.screen().custom_colors[2], 0xFF999999u);
    EXPECT_EQ(c.screen().custom_colors[0], 0u);
  }
}

TEST(SelectListValue, RanksSkipHeadings) {
  const std::vector<fl::ListItem> items{fl::HeadingItem{"H"}, fl::TextItem{"A"}, fl::TextItem{"B"},
                                        fl::SecondHeadingItem{"H2"}, fl::TextItem{"C"}};
  EXPECT_EQ(fc::selectable_rank(items, 0), 1u);  // moved forward to A
  EXPECT_EQ(fc::selectable_rank(items, 4), 3u);
  EXPECT_EQ(fc::selectable_rank(items, 3), 3u);
  EXPECT_EQ(fc::next_selectable(items, 3), 4u);
}

TEST(SelectListValue, StepsTheValue) {
  AppState app;
  app.race_setup.emplace();
  app.race_setup->race_laps = 2;
  fc::select_list_value(app, "Track1.Laps", 5);
  EXPECT_EQ(app.race_setup->race_laps, 6u);
  fc::select_list_value(app, "Track1.Laps", 50);  // past the end: the last
  EXPECT_EQ(app.race_setup->race_laps, 8u);
  // An option row's list.
  fc::select_list_value(app, "Graphics.Reflections", 2);
  EXPECT_EQ(app.fe_settings.at("reflections"), 2u);
  // A colour list's custom entry changes nothing; a swatch at once.
  app.race_setup->offered_cars = {painted(1, 3)};
  fc::select_list_value(app, "GenericCar.Colour", 3);
  EXPECT_EQ(app.race_setup->colour_index, 0u);
  fc::select_list_value(app, "GenericCar.Colour", 1);
  EXPECT_EQ(app.race_setup->colour_index, 1u);
}

TEST(SelectListValue, MergedListFlag) {
  Garage g;
  auto& s = *g.app.race_setup;
  s.offered_cars = {painted(1, 1), painted(2, 1)};
  s.merged_changed = true;
  fc::select_list_value(g.app, "zMergedList.Car", 2);  // the second catalogue car
  EXPECT_FALSE(s.owned_car_selected);
  EXPECT_EQ(s.selected_car, 1u);
  EXPECT_FALSE(s.merged_changed);
  fc::select_list_value(g.app, "zMergedList.Car", 0);  // the garage car
  EXPECT_TRUE(s.owned_car_selected);
  EXPECT_TRUE(g.app.join_car_changed);
}

TEST(ComboBox, NoScreenNoChoice) {
  AppState app;
  EXPECT_FALSE(fc::step_combo_box(app, 0, 0));
  fc::advance_combo_box(app, 0);  // nothing to do, and no crash
}

}  // namespace
}  // namespace fe_colour_lists_test
