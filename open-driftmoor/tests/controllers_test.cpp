// Controller rows: factory bindings, the keyboard check, the binding
// accessors' actions, names and pads, and the list and image helpers.
#include "open_driftmoor/app/controllers.hpp"

#include <gtest/gtest.h>

#include "kvq_game/career/economy.hpp"
#include "kvq_testkit/career_model.hpp"
#include "open_driftmoor/app/state.hpp"

namespace controllers_test {
namespace {

namespace ctl = open_driftmoor::app::controllers;
namespace kb = kvq_input::bindings;
namespace sr = kvq_game::career::small_rules;
namespace fl = open_driftmoor::app::fe_lists;

// The last argument picks an entry of the pad list, and an index with no entry behind it falls
// back to the keyboard: index 0 of an empty list and index 1 of a one-entry list end the same way.
// Each case fills its own `ActionInput`, so no earlier binding can satisfy a later check.
TEST(ControllerDefaults, KeyboardPadsAndOneChangedRow) {
  sr::BindingRowsRecord rows;
  kb::ActionInput input;
  EXPECT_FALSE(ctl::bindings_are_keyboard_defaults(input));  // an empty map is not the default
  ctl::default_controller_bindings(rows, input, {}, 1, 0);   // no pad attached
  EXPECT_EQ(rows.names[5], "Controller.Horn");
  EXPECT_TRUE(ctl::bindings_are_keyboard_defaults(input));
  EXPECT_EQ(input.binding_map.at(kb::kInputActions[kb::action::C1_GAS].code).kind, kb::BindingKind::Key);

  // A pad that was unplugged (index past the list) gives the keyboard's rows.
  const std::vector<ctl::PadEntry> one_pad{{true, 0, 0}};
  kb::ActionInput unplugged;
  ctl::default_controller_bindings(rows, unplugged, one_pad, 1, 1);
  EXPECT_TRUE(ctl::bindings_are_keyboard_defaults(unplugged));

  kb::ActionInput pad;
  ctl::default_controller_bindings(rows, pad, one_pad, 1, 0);
  EXPECT_FALSE(ctl::bindings_are_keyboard_defaults(pad));
  // The first gamepad default has to be the gas binding, because the list is matched to the
  // actions by position.
  EXPECT_EQ(pad.binding_map.at(kb::kInputActions[kb::action::C1_GAS].code),
            kb::default_gamepad_bindings(0, kb::KeyboardLayout::Qwerty)[0]);
  // An entry whose first field is false takes the joystick path, where steering becomes an axis
  // instead of a key.
  const std::vector<ctl::PadEntry> raw{{false, 1u, 3u}};
  kb::ActionInput joystick;
  ctl::default_controller_bindings(rows, joystick, raw, 1, 0);
  EXPECT_EQ(joystick.binding_map.at(kb::kInputActions[kb::action::C1_LEFT].code).kind, kb::BindingKind::Axis);

  // Both variations start from copies, so `input` keeps the full keyboard set. One different key
  // or one absent row is enough to lose the default status.
  auto changed = input;
  changed.binding_map[kb::kInputActions[kb::action::C1_HORN].code] = kb::key_binding(30);
  EXPECT_FALSE(ctl::bindings_are_keyboard_defaults(changed));
  auto missing = input;
  missing.binding_map.erase(kb::kInputActions[kb::action::C1_LIGHTSON].code);
  EXPECT_FALSE(ctl::bindings_are_keyboard_defaults(missing));
}

TEST(ControllerActions, AccessorNamesAndNearMisses) {
  struct Case {
    const char* name;
    ctl::ControllerAction action;
  };
  // 255 means no action. The prefix is required and case counts, and the rest must match whole, so
  // one extra letter gives 255 too.
  const Case cases[] = {{"Controller.Horn", 11},   {"Controller.SteerLeft", 0}, {"Controller.LookForward", 20},
                        {"Controller.Hazards", 16}, {"controller.Horn", 255},   {"Controller.Horns", 255},
                        {"Controller.", 255},       {"Horn", 255},              {"", 255}};
  for (const auto& c : cases) EXPECT_EQ(ctl::controller_action_index(c.name), c.action) << c.name;
}

TEST(ControllerTexts, KeyboardNameJoinedTextAndRowPositions) {
  kvq_formats::fe_strings::FeStringTables texts;
  EXPECT_EQ(ctl::keyboard_name(texts), "Keyboard");
  // Each letter stands for one byte that is read again as Cyrillic: Ê is byte 0xCA, which is К in
  // Windows-1251.
  texts.fe_texts[208] = "Êëàâèàòóðà";  // a Cyrillic name as Windows-1252 shows it
  EXPECT_EQ(ctl::keyboard_name(texts), "Клавиатура");
  texts.fe_texts[208] = "Клавиатура";  // no Windows-1252 byte at all
  EXPECT_EQ(ctl::keyboard_name(texts), "Keyboard");
  texts.fe_texts[208] = "Keyboard 100%";
  EXPECT_EQ(ctl::keyboard_name(texts), "Keyboard");

  const std::vector<std::string> names{"A", "B"};
  EXPECT_EQ(ctl::join_names_text("H", names), "H   A, B");
  // Two spaces follow the heading even without names; the third comes with the first name.
  EXPECT_EQ(ctl::join_names_text("H", {}), "H  ");

  const std::vector<fl::ListItem> mixed{fl::HeadingItem{}, fl::RowItem{}, fl::HeadingItem{}, fl::RowItem{}};
  // The list holds two selectable rows, so answers stay at 0 or 1, and a position far past the end
  // gives the last row.
  EXPECT_EQ(ctl::selectable_row_index(mixed, 0), 0u);
  EXPECT_EQ(ctl::selectable_row_index(mixed, 2), 1u);
  EXPECT_EQ(ctl::selectable_row_index(mixed, 9), 1u);
  const std::vector<fl::ListItem> headings{fl::HeadingItem{}, fl::SecondHeadingItem{}};
  // Headings without a single row give 2^32 - 1, what 0 - 1 becomes in unsigned 32 bits, while an
  // empty list gives 0.
  EXPECT_EQ(ctl::selectable_row_index(headings, 0), 4294967295u);
  EXPECT_EQ(ctl::selectable_row_index({}, 0), 0u);
}

TEST(ControllerTexts, Tga16PixelsAndAShortBuffer) {
  // Three pixels of four bytes. The fourth byte is 9 in each, so it is not what decides the top
  // bit checked below.
  const std::vector<std::uint8_t> pixels{255, 255, 255, 9, 7, 7, 7, 9, 8, 0, 0, 9};
  const auto tga = ctl::encode_tga16(pixels, pixels.size(), 3, 1);
  ASSERT_EQ(tga.size(), 18u + 6u);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[12], 3);
  EXPECT_EQ(tga[14], 1);
  EXPECT_EQ(tga[16], 16);
  EXPECT_EQ(tga[17], 0x20);
  EXPECT_EQ(tga[18] | (tga[19] << 8), 0xFFFF);
  EXPECT_EQ(tga[20] | (tga[21] << 8), 0x0000);
  // Each colour keeps its upper five bits: 8 >> 3 = 1 lands at bit 10 (0x0400) and the top bit
  // adds 0x8000. The pixel of sevens shrinks to zero and leaves the top bit clear.
  EXPECT_EQ(tga[22] | (tga[23] << 8), 0x8400);
  // Fewer bytes than the size says: the data ends early, the header keeps the size.
  const auto short_one = ctl::encode_tga16(pixels, 8, 40, 30);
  // Eight bytes are two whole pixels, so four bytes follow the 18 of the header although 40 x 30
  // would need 2400.
  EXPECT_EQ(short_one.size(), 18u + 4u);
  EXPECT_EQ(short_one[12], 40);
  EXPECT_EQ(short_one[14], 30);
}

TEST(ControllerChoices, NamesAndPadIndexWithoutPads) {
  open_driftmoor::app::state::AppState app;
  EXPECT_EQ(ctl::controller_names(app, false), std::vector<std::string>{"Keyboard"});
  // The flag leaves the keyboard out, and with no pad attached nothing remains.
  EXPECT_TRUE(ctl::controller_names(app, true).empty());
  EXPECT_FALSE(ctl::controller_pad_index(app, 0));
  EXPECT_FALSE(ctl::controller_pad_index(app, 1));
}

TEST(DealerPrice, FirstYearAgesAndAPercentage) {
  kvq_testkit::career_model::CarSpec dealer_car;
  dealer_car.price = 50000;
  dealer_car.first_year = 1960;
  dealer_car.one_year_percent = 90.0f;
  dealer_car.percents[0] = 87.5f;  // two years on
  const auto c = kvq_testkit::career_model::catalogues({}, {dealer_car});
  const auto& car = c.cars.at(0);
  namespace ec = kvq_game::career::economy;
  EXPECT_EQ(ec::dealer_car_price(car, 1950), 50000u);
  EXPECT_EQ(ec::dealer_car_price(car, 1960), 50000u);
  // 90% of 50000 one year on; the next year reads `percents[0]`, and 87.5% gives 43750.
  EXPECT_EQ(ec::dealer_car_price(car, 1961), 45000u);
  EXPECT_EQ(ec::dealer_car_price(car, 1962), 43750u);
  // 53 years on, the car is back at its full price.
  EXPECT_EQ(ec::dealer_car_price(car, 1960 + 53), 50000u);
}

}  // namespace
}  // namespace controllers_test
