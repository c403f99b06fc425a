#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace lockstep_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace nr = open_driftmoor::app::net::race;
using open_driftmoor::app::state::AppState;

constexpr std::uint64_t kTicks = 2048;

// One machine of the race: its own seat, the other machine's player as its
// racer 0.
struct Peer {
  AppState app;
  ts::FakeNetSession* s = nullptr;
  std::uint32_t seat = 0;
  std::uint64_t horn_every = 1;
  // By even tick: this machine's raw word and the other seat's, as read.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> words;
  std::map<std::uint64_t, std::uint64_t> seat_hashes;

  Peer(std::uint32_t own, std::uint64_t horn) : seat(own), horn_every(horn) {
    ts::build_race(app, {.opponents = 3});
    auto& race = app.race;
    if (own == 1) {
      // Seat 0's car stands where the other machine's player stands.
      std::swap(race.player_car->vehicle, race.opponent_cars[0].vehicle);
      std::swap(race.player_car->specs, race.opponent_cars[0].specs);
    }
    s = ts::install<ts::FakeNetSession>(app.services.net_session);
    s->own_seat = own;
    s->remote_seats = {1 - own};
    s->clock.input_exchange = true;
    s->clock.race_running = true;
    s->due_per_call = 1;
  }

  const kvq_physics::vehicle::Vehicle& seat_car(std::uint32_t which) const {
    return which == seat ? app.race.player_car->vehicle : app.race.opponent_cars[0].vehicle;
  }

  // One redraw: the pump (its packet carries the horn of this moment), and
  // the tick when the gate lets it run.
  void redraw(std::uint64_t round) {
    app.input.held_actions =
        round % horn_every == 0 ? std::uint64_t{1} << kvq_input::bindings::action::C1_HORN : 0;
    if (!nr::race_net_pump(app) || app.race.race_tick >= kTicks) return;
    const std::uint64_t tick = app.race.race_tick;
    sim::step_race(app);
    const auto& x = app.race.tick_context.input_exchange;
    if (tick % 2 == 0) {
      EXPECT_TRUE(x.has_value()) << tick;
      if (x && x->raw_words.size() == 1) words[tick] = {x->local_raw, x->raw_words[0]};
    } else {
      EXPECT_FALSE(x.has_value()) << tick;
    }
    const std::array<sim::CarStateRecord, 2> cars{sim::car_state_record(0, seat_car(0)),
                                                 sim::car_state_record(1, seat_car(1))};
    seat_hashes[tick] = sim::state_hash(cars, 0);
  }
};

TEST(NetworkLockstep, TwoFixturesBackToBackSeeTheSameExchangeAndCars) {
  Peer a(0, 3);
  Peer b(1, 5);
  ts::FakeNetSession::join(*a.s, *b.s);
  for (std::uint64_t round = 0; a.app.race.race_tick < kTicks || b.app.race.race_tick < kTicks; ++round) {
    ASSERT_LT(round, 4 * kTicks) << "the gate never opened";
    a.redraw(round);
    b.redraw(round);
  }
  ASSERT_EQ(a.words.size(), kTicks / 2);
  ASSERT_EQ(b.words.size(), kTicks / 2);
  std::size_t horns = 0;
  for (const auto& [tick, w] : a.words) {
    const auto& other = b.words.at(tick);
    EXPECT_EQ(w.second, other.first) << tick;  // seat 1's word as seen by seat 0
    EXPECT_EQ(w.first, other.second) << tick;
    horns += nr::second_flag(w.first) + nr::second_flag(w.second);
  }
  EXPECT_GT(horns, 0u);  // the words were not all alike
  EXPECT_EQ(a.seat_hashes, b.seat_hashes);
}

}  // namespace
}  // namespace lockstep_test
