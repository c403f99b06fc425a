/*
 * Runs two complete race apps in one process, a host in seat 0 and a client in seat 1, joined over
 * loopback and stepped by a shared manual clock. Construction builds both races, connects the
 * sessions and starts the race, leaving a reason in failure_ when a stage fails. After that each
 * round advances the clock by one tick and gives the peers their turns in seat order. Hashes are
 * recorded along the way, of the whole state in lockstep or of the car states sent and received
 * otherwise, so the two sides can be compared.
 */
#include "net_race.hpp"

#include <utility>

#include <fmt/format.h>

#include "kvq_input/bindings.hpp"
#include "kvq_physics/random.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/race_session.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "race_fixture.hpp"

namespace kvq_testkit::net {
namespace {

namespace od = open_driftmoor;
namespace sim = od::app::simulate;
namespace np = od::netplay;
namespace act = kvq_input::bindings::action;
using od::app::state::AppState;

// 15.625 ms, which makes 64 ticks a second.
constexpr std::int64_t kTickNs = 15'625'000;
// More than one tick is allowed so that a peer held back by the network can catch up, yet a turn
// still ends.
constexpr int kMaxTicksPerTurn = 16;

std::uint64_t bit(std::uint8_t action) { return std::uint64_t{1} << action; }

// Each seat's script: full throttle, steering left and right in turns of
// its own length.
std::uint64_t held_for(std::uint32_t seat, std::uint64_t tick) {
  // Seat 0 changes phase every 96 ticks: straight from 0, left from 96, straight from 192, right
  // from 288, then over again at 384. Seat 1 does so every 128.
  const std::uint64_t phase = (tick / (96 + 32 * seat)) % 4;
  std::uint64_t held = bit(act::C1_GAS);
  if (phase == 1) held |= bit(act::C1_LEFT);
  if (phase == 3) held |= bit(act::C1_RIGHT);
  return held;
}

}  // namespace

// 64-bit FNV-1a: xor comes before multiply, and an empty span gives the starting value.
std::uint64_t bytes_hash(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

TwoPeerRace::TwoPeerRace(const NetRacePlan& plan) : plan_(plan) {
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto& p = peers_[i];
    p.seat = i;
    p.app = std::make_unique<AppState>();
    od::testing::build_race(*p.app, {.opponents = 1});
    // Kept per peer because the random state is shared by the process; turn() swaps it in and out.
    p.random = kvq_physics::random::random_state();
    auto& race = p.app->race;
    if (i == 1) {
      // Seat 0's car stands where the host's player stands.
      std::swap(race.player_car->vehicle, race.opponent_cars[0].vehicle);
      // The specs move with the vehicle, so each car keeps its own.
      std::swap(race.player_car->specs, race.opponent_cars[0].specs);
    }
  }
  set_up();
}

// Tests the condition before each 5 ms step, so 400 rounds allow up to 2 s of manual time and a
// condition already met costs none.
void TwoPeerRace::settle(const std::function<bool()>& done, int rounds) {
  for (int n = 0; n < rounds && !done(); ++n) {
    clock.advance_ms(5);
    for (auto& p : peers_) (void)np::pump::pump_session_events(*p.app->net_session);
  }
}

void TwoPeerRace::set_up() {
  np::session::OpenContext context;
  context.clock = clock.clock();
  auto host = np::session::open_session({"host:0", {'H', 'o', 's', 't'}, "race", 0, "3.5"}, context);
  if (!host) {
    failure_ = host.error().text;
    return;
  }
  // The host asked for port 0, so the port really bound is read back for the client to join.
  const auto port = host->net.endpoint.local_port;
  peers_[0].app->net_session.emplace(std::move(*host));
  auto client =
      np::session::open_session({fmt::format("join:127.0.0.1:{}", port), {'C', 'l'}, "race", 0, "3.5"}, context);
  if (!client) {
    failure_ = client.error().text;
    return;
  }
  peers_[1].app->net_session.emplace(std::move(*client));
  auto& h = session(0);
  auto& c = session(1);
  settle([&] { return np::session::in_running_room(c); }, 400);
  if (!np::session::in_running_room(c)) {
    failure_ = "the client never reached a running room";
    return;
  }
  for (auto* s : {&h, &c}) s->car_state_mode = !plan_.lockstep;
  // The host starts the race; the client asks to start so that the host's
  // exchange counts it in.
  np::records::send_room_request(h, np::records::encode_start_message(0));
  settle([&] { return c.race_started; }, 400);
  np::records::send_room_request(c, np::records::encode_start_message(0));
  // The condition is never true, so this pumps exactly ten rounds, 50 ms, giving the client's
  // request time to reach the host.
  settle([] { return false; }, 10);
  // Both sessions are bound before the go message is sent.
  for (auto& p : peers_) np::race_session::bind_race_session(*p.app);
  np::records::send_room_request(h, np::records::encode_go_message(0));
  settle([&] { return !c.halted && !h.halted; }, 400);
  if (c.halted || h.halted || !c.race_started) failure_ = "the race never started";
}

// Any seat but the peer's own maps to its single opponent car, which holds because the constructor
// swapped the cars of peer 1.
const kvq_physics::vehicle::Vehicle& TwoPeerRace::seat_car(std::size_t i, std::uint32_t seat) const {
  const auto& race = peers_.at(i).app->race;
  return seat == peers_.at(i).seat ? race.player_car->vehicle : race.opponent_cars[0].vehicle;
}

void TwoPeerRace::after_tick(std::size_t i, std::uint64_t tick) {
  auto& p = peers_[i];
  if (plan_.lockstep) {
    // Cars are listed by seat, not as player and opponent, so both machines hash the same order.
    const std::array<sim::CarStateRecord, 2> cars{sim::car_state_record(0, seat_car(i, 0)),
                                                 sim::car_state_record(1, seat_car(i, 1))};
    seats.record(i, tick, sim::state_hash(cars, kvq_physics::random::random_state()));
    return;
  }
  // The other machine's newest state, as this one placed its car from it.
  const auto other = static_cast<std::uint8_t>(1 - i);
  const auto* entry = np::remote::find_remote_car(session(i), other);
  // Skips a state already recorded, as this runs after every tick but new states come less often.
  if (entry == nullptr || !entry->has_state || static_cast<std::uint64_t>(entry->last_tick) <= p.last_received) return;
  p.last_received = static_cast<std::uint64_t>(entry->last_tick);
  const auto record = np::trace::repacked_state(*entry);
  // Filed under the sender's trace as side 1, with the sender's tick, to pair with the side 0
  // entry made in turn().
  states[other].record(1, p.last_received, bytes_hash(record));
}

void TwoPeerRace::turn(std::size_t i) {
  auto& p = peers_[i];
  auto& app = *p.app;
  kvq_physics::random::set_random_state(p.random);
  for (int n = 0; n < kMaxTicksPerTurn; ++n) {
    app.input.held_actions = held_for(p.seat, app.race.race_tick);
    // The pump comes before the tick limit, so a peer that has finished still serves the network
    // while the other catches up.
    if (!app.net_session || !od::app::net::race::race_net_pump(app) || app.race.race_tick >= plan_.ticks) break;
    const std::uint64_t tick = app.race.race_tick;
    if (before_tick) before_tick(i, tick, app);
    // Takes ticks 7, 15, 23 and so on, and hashes the car before step_race moves it.
    if (!plan_.lockstep && (tick & 7u) == 7u) {
      const auto sent = np::remote::car_state_record(tick, app.race.player_car->vehicle, app.race.car_state_flag);
      states[i].record(0, tick, bytes_hash(sent));
    }
    sim::step_race(app);
    after_tick(i, tick);
  }
  // Every way out of the loop reaches this line, so the peer's random sequence resumes here next
  // turn.
  p.random = kvq_physics::random::random_state();
}

void TwoPeerRace::round() {
  clock.advance_ns(kTickNs);
  for (std::size_t i = 0; i < peers_.size(); ++i) turn(i);
}

// The other peer neither pumps nor steps, though the shared clock moves on for it too.
void TwoPeerRace::solo_round(std::size_t i) {
  clock.advance_ns(kTickNs);
  turn(i);
}

bool TwoPeerRace::run(std::uint64_t max_rounds) {
  for (std::uint64_t n = 0; n < max_rounds; ++n) {
    if (peers_[0].app->race.race_tick >= plan_.ticks && peers_[1].app->race.race_tick >= plan_.ticks) return true;
    round();
  }
  // Checked once more because the last permitted round may have finished the race.
  return peers_[0].app->race.race_tick >= plan_.ticks && peers_[1].app->race.race_tick >= plan_.ticks;
}

}  // namespace kvq_testkit::net
