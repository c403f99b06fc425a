/*
 * Checks the tick context that step_race leaves in the race state: car order, horn flags, force
 * feedback levels, effects and camera flags. Each test sets fakes and input on its own Race, calls
 * tick() and reads the context it returns. That context is one object refilled by each step, so a
 * reference kept from an earlier tick shows the newer values.
 */
#include <gtest/gtest.h>

#include "kvq_input/bindings.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace tick_context_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace so = kvq_game::race::seat_order;
using open_driftmoor::app::state::AppState;
using so::kNoSeat;
using so::SeatedCar;

// The fakes live in the app's service slots; the pointers here only reach them, so they are good
// as long as app keeps those fakes installed.
struct Race {
  AppState app;
  ts::RecordingFrontEnd* front_end = nullptr;
  ts::RecordingReplay* replay = nullptr;
  explicit Race(std::size_t opponents = 4) {
    ts::build_race(app, {.opponents = opponents});
    front_end = ts::install<ts::RecordingFrontEnd>(app.services.front_end);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
  }
  const sim::TickContext& tick() {
    sim::step_race(app);
    return app.race.tick_context;
  }
};

TEST(TickContextOrder, CarOrderSources) {
  {  // no session, no exchange record
    Race r;
    const auto& ctx = r.tick();
    EXPECT_TRUE(ctx.car_order.empty());
    EXPECT_TRUE(ctx.horn_flags.empty());
    // Matches the four opponents of the default Race; the player's car isn't counted.
    EXPECT_EQ(ctx.car_count, 4u);
  }
  {  // the exchange record's seat table, moved out of the race state
    Race r;
    // The own seat is 5, car 0 sits in seat 9 and car 2 in seat 1. Cars 1 and 3 aren't in the
    // table, so they get kNoSeat and sort to the end. The entry without a car index is the player.
    r.app.race.input_exchange = sim::InputExchangeRecord{5, {{0, 9}, {2, 1}}};
    const auto& ctx = r.tick();
    EXPECT_EQ(ctx.car_order, (std::vector<SeatedCar>{{1, 2}, {5, std::nullopt}, {9, 0}, {kNoSeat, 1}, {kNoSeat, 3}}));
    // The record serves a single tick; a later tick needs a new one.
    EXPECT_FALSE(r.app.race.input_exchange.has_value());
  }
  {  // positional: an unknown seat sorts last, an unknown own seat is 0
    Race r(3);
    r.front_end->positional = 1;
    auto* s = ts::install<ts::FakeNetSession>(r.app.services.net_session);
    // Indexed by opponent: car 0 has seat 5, car 1 has none and car 2 has seat 1.
    s->remote_seats = {5, std::nullopt, 1};
    EXPECT_EQ(r.tick().car_order,
              (std::vector<SeatedCar>{{0, std::nullopt}, {1, 2}, {5, 0}, {kNoSeat, 1}}));
    // Seat 2 moves the player from the front to between seats 1 and 5, so the order is worked out
    // again on each tick.
    s->own_seat = 2;
    EXPECT_EQ(r.tick().car_order, (std::vector<SeatedCar>{{1, 2}, {2, std::nullopt}, {5, 0}, {kNoSeat, 1}}));
    r.front_end->positional = 0;  // positional updates off: no order
    EXPECT_TRUE(r.tick().car_order.empty());
  }
}

TEST(TickContextHorn, LocalRecordedAndRemoteStates) {
  using open_driftmoor::app::services::RemoteStateKind;
  Race r(4);
  r.front_end->positional = 1;
  auto* s = ts::install<ts::FakeNetSession>(r.app.services.net_session);
  // All three remote states carry the value 1, but only the one of kind flags raises a horn flag;
  // the full and removed ones leave theirs at 0.
  s->states[1] = {RemoteStateKind::flags, 1};
  s->states[2] = {RemoteStateKind::full, 1};
  s->states[3] = {RemoteStateKind::removed, 1};
  r.app.input.held_actions = std::uint64_t{1} << kvq_input::bindings::action::C1_HORN;
  EXPECT_EQ(r.tick().horn_flags, (std::vector<std::uint8_t>{1, 1, 0, 0}));
  // Only the first flag drops when the key is let go, so that one is the player's and the second
  // comes from the remote state.
  r.app.input.held_actions = 0;
  EXPECT_EQ(r.tick().horn_flags, (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // During a playback the recorded horn byte stands for the key.
  r.replay->mode = 2;
  r.replay->horn = 1;
  // The key is still up here, so the 1 in front can only come from the recording.
  EXPECT_EQ(r.tick().horn_flags, (std::vector<std::uint8_t>{1, 1, 0, 0}));
}

TEST(TickContextLevels, FfLevelsFxAndCameraFlags) {
  Race r;
  auto* scene = ts::install<ts::RecordingScene>(r.app.services.scene);
  scene->view = 6;
  // FF.CollisionVolume is left out to show its default of 50, and the last value is too large for
  // a signed 32-bit level, so it is cut to 2147483647.
  r.front_end->levels = {{"FF.TotalVolume", 80}, {"FF.RoadVolume", 70}, {"FF.EngineVolume", 60},
                         {"FF.RoadGripVolume", 4000000000u}};
  const auto& ctx = r.tick();
  EXPECT_EQ(r.app.ff_levels, (open_driftmoor::app::state::FfLevels{80, 70, 60, 50, 2147483647}));
  // The list is compared in full, so adding, dropping or reordering an option read during the tick
  // fails here.
  EXPECT_EQ(r.front_end->asked, (std::vector<std::string>{"Graphics.SpecialFX", "FF.TotalVolume", "FF.RoadVolume",
                                                           "FF.EngineVolume", "FF.CollisionVolume",
                                                           "FF.RoadGripVolume"}));
  EXPECT_EQ(ctx.camera_view, 6);
  EXPECT_TRUE(ctx.special_fx_unset);
  EXPECT_FALSE(ctx.special_fx_high);
  EXPECT_FALSE(ctx.playback);
  EXPECT_EQ(ctx.scratch_kind, 2);

  struct Fx {
    std::uint32_t choice;
    bool high;
  };
  // A stored choice of 0 still counts as set; the high flag begins at choice 2.
  for (const Fx f : {Fx{0, false}, Fx{1, false}, Fx{2, true}, Fx{3, true}}) {
    r.front_end->options["Graphics.SpecialFX"] = f.choice;
    const auto& c = r.tick();
    EXPECT_FALSE(c.special_fx_unset);
    EXPECT_EQ(c.special_fx_high, f.high) << f.choice;
  }
  r.replay->mode = 2;
  r.replay->camera_mode = 8;
  EXPECT_TRUE(r.tick().playback_camera);
  // The replay is still in mode 2, so the camera mode alone turns the flag off: 8 counts and 9
  // doesn't.
  r.replay->camera_mode = 9;
  EXPECT_FALSE(r.tick().playback_camera);
  r.replay->mode = 1;
  r.replay->camera_mode = 0;
  // An installed replay isn't enough for a playback: mode 1 doesn't count as one.
  EXPECT_FALSE(r.tick().playback);
}

TEST(TickContextStorage, ListsKeepTheirStorage) {
  Race r(15);
  r.front_end->positional = 1;
  ts::install<ts::FakeNetSession>(r.app.services.net_session);
  r.tick();
  // Taken after the first tick, which gives the lists their storage. Equal addresses after ten
  // more ticks show that the lists are refilled in place instead of being allocated anew on each
  // tick.
  const auto* order = r.app.race.tick_context.car_order.data();
  const auto* horns = r.app.race.tick_context.horn_flags.data();
  for (int i = 0; i < 10; ++i) r.tick();
  EXPECT_EQ(r.app.race.tick_context.car_order.data(), order);
  EXPECT_EQ(r.app.race.tick_context.horn_flags.data(), horns);
  // 15 opponents and the player make 16 entries.
  EXPECT_EQ(r.app.race.tick_context.car_order.size(), 16u);
}

}  // namespace
}  // namespace tick_context_test
