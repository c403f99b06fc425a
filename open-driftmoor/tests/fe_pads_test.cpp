// The pads as the front end's controller screens see them, the dead-zone
// override, and both given to every screen the front end loads.

#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_testkit/pads.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/glue/scripted/fe_pads.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_pads_test {
namespace {

namespace sc = open_driftmoor::app::glue::scripted;
using open_driftmoor::app::state::AppState;

sc::DeadZoneOverride pairs(std::int32_t lower, std::int32_t upper) {
  sc::DeadZoneOverride out{};
  for (std::size_t i = 0; i < 8; ++i) {
    out[i * 2] = lower;
    out[i * 2 + 1] = upper;
  }
  return out;
}

TEST(FePads, DeadZoneOverride) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::pair<std::int32_t, std::int32_t>> bounds;
  };
  const Case cases[] = {
      {"10,120", std::pair{10, 120}},
      {"-5, +7", std::pair{-5, 7}},
      {" 3 ,\t4 ", std::pair{3, 4}},
      {"2147483647,-2147483648", std::pair{2147483647, -2147483647 - 1}},
      {"10", std::nullopt},
      {"10,", std::nullopt},
      {",10", std::nullopt},
      {"10,x", std::nullopt},
      {"1,2,3", std::nullopt},
      {"+,5", std::nullopt},
      {"+-5,5", std::nullopt},
      {"2147483648,0", std::nullopt},
      {"0,-2147483649", std::nullopt},
      {"1 0,5", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = sc::parse_fe_deadzone(c.text);
    if (c.bounds) {
      EXPECT_EQ(got, pairs(c.bounds->first, c.bounds->second)) << c.text.value_or("unset");
    } else {
      EXPECT_FALSE(got) << c.text.value_or("unset");
    }
  }
}

// A pad layer over two fakes: a gamepad at rest and a two-axis joystick.
struct TwoPads {
  kvq_testkit::FakePadBackend backend;
  std::optional<kvq_input::gamepad::InputState> input;
  TwoPads() {
    kvq_testkit::FakePad pad;
    pad.id = 1;
    kvq_testkit::FakePad joy;
    joy.id = 2;
    joy.is_gamepad = false;
    joy.axes = 2;
    joy.joystick_axes = {-32768, 32767};
    backend.pads = {pad, joy};
    input.emplace(kvq_input::gamepad::open_gamepads(backend));
  }
};

TEST(FePads, PadStates) {
  TwoPads pads;
  const auto states = sc::fe_pad_states_from(std::nullopt, pads.input);
  ASSERT_EQ(states.size(), 2u);
  // A gamepad's triggers at rest read 0 + 32768; the spare axes 32767.
  EXPECT_EQ(states[0].axes, (std::array<std::int32_t, 8>{32768, 32768, 32768, 32768, 32768, 32768, 32767, 32767}));
  EXPECT_EQ(states[0].axis_mask, 63u);
  EXPECT_EQ(states[0].active, 1);
  EXPECT_EQ(states[1].axes[0], 0);
  EXPECT_EQ(states[1].axes[1], 65535);
  EXPECT_EQ(states[1].axis_mask, 3u);

  // KVQ_FE_PAD set, even empty: one neutral pad in place of the real ones.
  const auto neutral = sc::fe_pad_states_from("", pads.input);
  ASSERT_EQ(neutral.size(), 1u);
  EXPECT_EQ(neutral[0].axes, (std::array<std::int32_t, 8>{32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}));
  EXPECT_EQ(neutral[0].axis_mask, 255u);
  EXPECT_EQ(neutral[0].active, 1);

  EXPECT_TRUE(sc::fe_pad_states_from(std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(sc::fe_pad_states_from(std::nullopt, kvq_input::gamepad::InputState{}).empty());
}

TEST(FePads, EveryLoadedScreenTakesThePadsAndTheOverride) {
  open_driftmoor::testing::FeTree t;
  t.bottom_bar();
  t.screen("options", "ID_NONE");
  TwoPads pads;  // outlives the state, whose pad layer closes through it
  AppState app;
  open_driftmoor::testing::fe_app(app, t);
  app.pads = std::move(pads.input);
  app.fe.selected_controller = 5;  // past the list: the last pad
  app.fe.layout_env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_DZ", "10,120"}});
  open_driftmoor::app::fe_screens::load_fe_screen(app, "options");
  ASSERT_TRUE(app.fe.fe_screen);
  const auto& s = *app.fe.fe_screen;
  EXPECT_EQ(s.controllers.size(), 2u);
  EXPECT_EQ(s.controller_selection, 1u);
  ASSERT_EQ(s.deadzones.size(), 2u);
  EXPECT_EQ(s.deadzones[0].bounds, pairs(10, 120));
  EXPECT_EQ(s.deadzones[1].bounds, pairs(0, 127));

  // No pads and an unreadable override: one default slot, untouched.
  AppState bare;
  open_driftmoor::testing::fe_app(bare, t);
  bare.fe.layout_env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_FE_DZ", "10,x"}});
  open_driftmoor::app::fe_screens::load_fe_screen(bare, "options");
  ASSERT_TRUE(bare.fe.fe_screen);
  EXPECT_TRUE(bare.fe.fe_screen->controllers.empty());
  ASSERT_EQ(bare.fe.fe_screen->deadzones.size(), 1u);
  EXPECT_EQ(bare.fe.fe_screen->deadzones[0].bounds, pairs(0, 127));
}

}  // namespace
}  // namespace fe_pads_test
