/*
 * Follows car states from the sending machine to the placed vehicle, covering when they are sent,
 * which are accepted, how their lag is judged and how they move a car. Received states are stored
 * per player in the session's race link, and placement later looks the car up by its key. A stale
 * car is no longer blended by placement but reported as a snapshot. Most tests inject messages
 * directly with chosen ticks, while the sending test runs a real host and client over loopback on
 * a manual clock.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_remote_test {
namespace {

using namespace open_driftmoor::netplay;
using kvq_physics::placement::RemoteApply;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;
namespace cs = kvq_net::car_state;

constexpr cs::RotationMatrix kNoTurn{1, 0, 0, 0, 1, 0, 0, 0, 1};

// A 0xBE of player `from` at tick `tick`, in the air (its wheels are not settled).
Bytes state_message(std::uint8_t from, std::uint32_t tick, std::array<float, 3> position = {10, 0, 5},
                    std::array<float, 3> velocity = {0, 0, 0}) {
  cs::CarStateInput in;
  in.orientation = cs::pack_orientation(kNoTurn);
  in.tick = tick;
  in.position = position;
  in.velocity = velocity;
  // The steer, brake and flag values reappear in the inputs that are read back from a fresh state.
  in.steer = -20;
  in.brake = 100;
  in.extra = 3;
  in.flag = 1;
  const auto m = cs::encode_car_state_message(from, cs::pack_car_state(in));
  return Bytes(m.begin(), m.end());
}

// A host with player 1 in its room, whose car is racer 0.
struct Room {
  tn::ManualClock clock;
  std::optional<NetSession> s;
  std::vector<std::string> lines;
  kvq_physics::collision::CollisionGrid grid;
  kvq_physics::specs::CarSpecs specs;
  trace::TraceWriter off;  // never opened: no trace

  Room() {
    session::OpenContext c;
    c.clock = clock.clock();
    // Port 0 lets the system choose a free port, so tests do not collide over a fixed one.
    auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
    EXPECT_TRUE(h);
    s.emplace(std::move(*h));
    kvq_net::room::RoomPlayer p;
    p.id = 1;
    s->room.players.push_back(p);
    // The first sender whose state is accepted takes the first key in this list, here 0.
    s->seat_car_keys = {0};
  }
  // The gap between the sender's tick and the local one is the lag, so tests pick both freely: 101
  // received at 102 is one tick late.
  void receive(std::uint32_t tick, std::uint64_t local, std::array<float, 3> pos = {10, 0, 5}) {
    remote::receive_car_state(*s, state_message(1, tick, pos), local, lines, 1, off);
  }
  // Dereferences the lookup unchecked, so call it only after a state from player 1 has been
  // accepted.
  const race_link::RemoteCar& car() const { return *remote::find_remote_car(*s, 1); }
  std::optional<RemoteApply> apply(kvq_physics::vehicle::Vehicle& v, std::uint64_t tick) {
    return remote::apply_remote_car_state(*s, 0, v, {grid, specs, std::nullopt, tick, 0}, off);
  }
};

TEST(CarState, SentOnEveryEighthTickAsTheCarIs) {
  tn::ManualClock clock;
  session::OpenContext c;
  c.clock = clock.clock();
  auto host = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
  ASSERT_TRUE(host);
  auto client = session::open_session(
      {fmt::format("join:127.0.0.1:{}", host->net.endpoint.local_port), Bytes{'C'}, "race", 0, "3.5"}, c);
  ASSERT_TRUE(client);
  // 40 rounds of 5 ms give the join 200 ms of simulated time. Both sides are pumped in each round,
  // because the handshake needs answers from each.
  for (int i = 0; i < 40; ++i) {
    clock.advance_ms(5);
    (void)pump::pump_session(*host, 0);
    (void)pump::pump_session(*client, 0);
  }
  ASSERT_EQ(client->own_id, 1);
  client->seat_car_keys = {0};
  kvq_physics::vehicle::Vehicle car;
  car.position = {1, 2, 3};
  car.brake = 1.5f;
  car.steer = -200;
  const auto exchange = [&] {
    for (int i = 0; i < 4; ++i) {
      clock.advance_ms(5);
      (void)pump::pump_session(*host, 0);
      (void)pump::pump_session(*client, 0);
    }
  };
  // Ticks 0 to 6 send nothing and tick 7 does: the send falls on the last tick of each group of
  // eight.
  for (std::uint64_t tick = 0; tick < 7; ++tick) remote::send_car_state(*host, tick, car, 0);
  exchange();
  EXPECT_EQ(remote::find_remote_car(*client, 0), nullptr);
  remote::send_car_state(*host, 7, car, 2);
  exchange();
  const auto* got = remote::find_remote_car(*client, 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->last_tick, 7);
  // The stored controls are converted values, not the vehicle's own: brake 1.5 arrives as 252 and
  // steer -200 as -126.
  EXPECT_EQ(got->brake, 252);
  EXPECT_EQ(got->steer, -126);
  EXPECT_EQ(got->car_flags, 2);
  EXPECT_EQ(got->position[2], 3.0f);
  // A machine without a player id sends nothing.
  host->own_id = session::kNoPlayer;
  // Tick 15 is the next one due after 7, so the missing player id is the only reason that nothing
  // goes out.
  remote::send_car_state(*host, 15, car, 0);
  exchange();
  EXPECT_EQ(remote::find_remote_car(*client, 0)->last_tick, 7);
}

TEST(CarState, TakenOnlyWhenNewerAndFromItsSender) {
  Room r;
  r.receive(50, 50);
  ASSERT_NE(remote::find_remote_car(*r.s, 1), nullptr);
  EXPECT_TRUE(r.car().has_state);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"player 1 is driving seat 0"}));
  // An equal tick is refused just like an older one. The position 99 would show up if either state
  // were taken.
  r.receive(50, 60, {99, 0, 0});  // not newer
  r.receive(40, 60, {99, 0, 0});
  EXPECT_EQ(r.car().position[0], 10.0f);
  EXPECT_EQ(r.car().last_tick, 50);
  // Byte 1 must be the sender the session knows; short, own and foreign ids are dropped.
  remote::receive_car_state(*r.s, state_message(2, 90), 90, r.lines, 1, r.off);
  remote::receive_car_state(*r.s, state_message(7, 90), 90, r.lines, std::nullopt, r.off);
  Bytes cut = state_message(1, 95);
  cut.resize(39);
  remote::receive_car_state(*r.s, cut, 95, r.lines, 1, r.off);
  remote::receive_car_state(*r.s, state_message(0, 95), 95, r.lines, 0, r.off);
  EXPECT_EQ(r.car().last_tick, 50);
  EXPECT_EQ(r.s->race_link.states_forged, 2u);
  EXPECT_EQ(r.s->race_link.states_short, 1u);
}

TEST(CarState, LagsAndStaleness) {
  Room r;
  r.receive(100, 100);
  EXPECT_EQ(r.car().last_lag, 1);  // 0 counts as 1
  r.receive(101, 102);
  EXPECT_EQ(r.car().last_lag, 1);
  EXPECT_EQ(r.car().smoothed_lag, 0);  // (1 + 0 x 7) / 8 truncates

  // Five in a row 65 ticks late.
  for (int i = 1; i <= 5; ++i) {
    // A lag of 65 counts as late, but only the fifth in a row makes the car stale, so a short
    // burst of delay does not disturb it.
    r.receive(101 + i, 101 + i + 65);
    EXPECT_EQ(r.car().stale, i == 5) << i;
  }
  EXPECT_TRUE(r.car().stale_episode);
  // Nine on time clear it.
  for (int i = 1; i <= 9; ++i) {
    // Recovery is slower than the decline: the car stays stale through eight states with a lag of
    // 31 and is cleared by the ninth. The ticks start at 201 to be newer than the last one, 106.
    r.receive(200 + i, 200 + i + 31);
    EXPECT_EQ(r.car().stale, i < 9) << i;
  }
  // 129 late: at once.
  r.receive(300, 429);
  EXPECT_TRUE(r.car().stale);
}

TEST(CarState, StaleSnapsAndTheStateAnswersThePose) {
  Room r;
  // The lag is 329 - 100 = 229, far enough behind for the very first state to make the car stale.
  r.receive(100, 229 + 100);
  ASSERT_TRUE(r.car().stale);
  kvq_physics::vehicle::Vehicle v;
  const auto before = v.position;
  EXPECT_EQ(r.apply(v, 330), RemoteApply::Stale);
  // Placement leaves the vehicle where it was. The received pose is handed out through the
  // snapshot instead.
  EXPECT_EQ(v.position, before);
  const auto state = remote::remote_car_state(*r.s, 0);
  const auto* snap = std::get_if<remote::SnapState>(&state);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->last_tick, 100);
  EXPECT_EQ(snap->position.x, 10.0f);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(remote::remote_car_state(*r.s, 5)));
}

TEST(CarState, FreshStatesAreInputsAndOldOnesGoStale) {
  Room r;
  r.receive(100, 100, {3, 0, 4});
  const auto state = remote::remote_car_state(*r.s, 0);
  const auto* in = std::get_if<remote::InputsState>(&state);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->steer, -20);
  EXPECT_EQ(in->brake, 100);
  EXPECT_TRUE(in->flag0 && in->flag1);
  kvq_physics::vehicle::Vehicle v;
  EXPECT_EQ(r.apply(v, 104), RemoteApply::Applied);
  // The target (3, 0, 4) is 5 m from the origin and has no velocity, so the four ticks since the
  // state do not shift it. One step covers 3 x 0.08 = 0.24 in x.
  EXPECT_NEAR(v.position.x, 3.0f * 0.08f, 1e-4f);  // within 6 m: 8 % of the way
  EXPECT_FALSE(r.car().stale);
  // Staleness is judged at placement too, so a car whose sender falls silent goes stale without
  // another message arriving.
  EXPECT_EQ(r.apply(v, 400), RemoteApply::Stale);  // 300 ticks behind
  EXPECT_TRUE(r.car().stale);
}

TEST(CarState, RefusedValuesLeaveTheCarAsItWas) {
  Room r;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN passes reception and is stored. It is placement that refuses and counts it.
  r.receive(100, 100, {nan, 0, 0});
  kvq_physics::vehicle::Vehicle v;
  v.position = {1, 2, 3};
  using Bits = std::array<std::uint32_t, 3>;
  // Comparing bit patterns is stricter than comparing floats, which treat 0 and -0 as equal.
  const auto before = std::bit_cast<Bits>(v.position);
  EXPECT_EQ(r.apply(v, 104), RemoteApply::Refused);
  EXPECT_EQ(std::bit_cast<Bits>(v.position), before);
  EXPECT_EQ(r.s->race_link.states_refused, 1u);
  kvq_physics::vehicle::Vehicle other;
  // No car holds key 3, so the result is an empty optional rather than a refusal.
  EXPECT_FALSE(remote::apply_remote_car_state(*r.s, 3, other, {r.grid, r.specs, std::nullopt, 104, 0}, r.off));
}

TEST(CarKeys, CarStateOrderAndLockstepSeats) {
  Room r;
  r.s->seat_car_keys = {4, 2};
  r.receive(100, 100);
  std::vector<std::uint64_t> keys;
  remote::remote_car_keys(*r.s, keys);
  // Keys come back in list order, unsorted, and include key 2 although no state has claimed it.
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{4, 2}));
  // No key left: a second sender is dropped and counted.
  kvq_net::room::RoomPlayer p;
  p.id = 2;
  r.s->room.players.push_back(p);
  // The next key index now lies past the end of the one-entry list, so player 2's first state
  // finds no key to take.
  r.s->race_link.next_key = 2;
  r.s->seat_car_keys = {4};
  remote::receive_car_state(*r.s, state_message(2, 10), 10, r.lines, 2, r.off);
  EXPECT_EQ(r.s->race_link.states_unseated, 1u);
  // Lockstep: the racer indexes of the other seats.
  r.s->car_state_mode = false;
  r.s->exchange_active = true;
  r.s->seat_car_keys = {7, 7, 7};
  remote::remote_car_keys(*r.s, keys);
  // None of the stored 7s comes back: in lockstep the keys are 0 and 1, whatever the list holds.
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 1}));
}

}  // namespace
}  // namespace netplay_remote_test
