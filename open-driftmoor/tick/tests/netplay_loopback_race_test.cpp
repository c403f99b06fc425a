/*
 * Races two machines against each other in one process, each with its own network session, and
 * compares what they computed. A test builds a TwoPeerRace, checks failure() before going on, may
 * set before_tick to meddle with one machine at a chosen tick, then calls run() with a limit on
 * rounds. In lockstep mode the machines swap inputs and must agree on the cars at every compared
 * tick; otherwise they send car states. The other tests trace remote cars, plant a tiny
 * difference, send junk or silence one peer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_net/socket.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "net_race.hpp"
#include "open_driftmoor/app/simulate/remote_car_trace.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_loopback_race_test {
namespace {

namespace tn = kvq_testkit::net;
using open_driftmoor::app::state::AppState;

// 60 seconds of 64 ticks.
constexpr std::uint64_t kMinute = 3840;
// A ceiling, not a target: a tick may wait for the other side's frames, so four rounds are allowed
// for each tick before run() counts as failed.
constexpr std::uint64_t kRounds = 4 * kMinute;

// Straight-line distance between start and present place, not the length of the path: a car that
// circled back to its start would count as hardly moved.
float travelled(const kvq_physics::vehicle::Vehicle& car, kvq_physics::Vec3 from) {
  const auto d = car.position - from;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST(NetRace, LockstepMinuteStepsTheSameCars_end_to_end) {
  tn::TwoPeerRace race({.lockstep = true, .ticks = kMinute});
  ASSERT_FALSE(race.failure()) << *race.failure();
  // Copied before the run, because the cars are moved in place.
  const auto start0 = race.seat_car(0, 0).position;
  const auto start1 = race.seat_car(1, 1).position;
  ASSERT_TRUE(race.run(kRounds));
  EXPECT_EQ(race.seats.compared(), kMinute);
  EXPECT_EQ(race.seats.first_divergence(), std::nullopt);
  // The cars raced: each moved under its own script.
  EXPECT_GT(travelled(race.seat_car(0, 0), start0), 50.0f);
  EXPECT_GT(travelled(race.seat_car(1, 1), start1), 50.0f);
  // The first index is the machine and the second the seat, so these are two different cars on one
  // machine. Without this check, two cars driven alike could hide swapped seats.
  EXPECT_NE(race.seat_car(0, 0).position, race.seat_car(0, 1).position);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(race.session(i).race_link.ring_stopped) << i;
    // Inputs are exchanged on every second tick, so a minute brings about 1920 frames; 64 are
    // allowed to be missing at the ends, which leaves 1856.
    EXPECT_GT(race.session(i).race_link.received, kMinute / 2 - 64) << i;
  }
}

TEST(NetRace, CarStateMinuteCarriesEachOwnCarToTheOther_end_to_end) {
  tn::TwoPeerRace race({.lockstep = false, .ticks = kMinute});
  ASSERT_FALSE(race.failure()) << *race.failure();
  ASSERT_TRUE(race.run(kRounds));
  for (std::size_t k = 0; k < 2; ++k) {
    // 3840 / 8 - 16 = 464: the test asks for roughly one compared state in every eight ticks, with
    // some slack.
    EXPECT_GT(race.states[k].compared(), kMinute / 8 - 16) << k;
    EXPECT_EQ(race.states[k].first_divergence(), std::nullopt) << k;
    EXPECT_EQ(race.session(k).race_link.states_refused, 0u);
  }
}

// The remote-car trace over the race's own sessions: a car-state race gives
// each machine's remote car a row per traced tick, with the blocks it has
// received; a car the session holds no entry for gives none.
TEST(NetRace, RemoteCarTraceRowsFollowTheReceivedBlocks_end_to_end) {
  namespace tf = open_driftmoor::app::glue::pa_trace::trace_files;
  kvq_testkit::TempDir dir;
  std::array<tf::TraceFile, 2> files;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto path = (dir.path() / ("remote" + std::to_string(k) + ".csv")).string();
    // The output path goes in through a made-up environment, so the real one stays untouched and
    // the two machines can write to separate files.
    tf::ensure_open(files[k], tf::kRemoteDump, kvq_platform::env::Environment::from_map({{"KVQ_REMOTE_DUMP", path}}));
  }
  tn::TwoPeerRace race({.lockstep = false, .ticks = 1024});
  ASSERT_FALSE(race.failure()) << *race.failure();
  race.before_tick = [&](std::size_t machine, std::uint64_t tick, AppState& app) {
    // A race of 1024 ticks gives eight traced ticks, 0 to 896. At least six rows are asked for
    // below, since the first ticks may come before a block has arrived.
    if (tick % 128 != 0) return;
    const auto& session = *app.services.net_session;
    for (std::uint64_t i = 0; i < app.race.opponent_cars.size(); ++i)
      open_driftmoor::app::simulate::trace_remote_car_into(files[machine], tick, i, app.race.opponent_cars[i].vehicle,
                                                           session);
    // Racer 99 has no entry in the session. A real vehicle is passed along with it, so a row could
    // only be held back because of the index.
    open_driftmoor::app::simulate::trace_remote_car_into(files[machine], tick, 99, app.race.opponent_cars[0].vehicle,
                                                         session);
  };
  ASSERT_TRUE(race.run(4 * 1024));
  for (std::size_t k = 0; k < 2; ++k) {
    std::ifstream in(dir.path() / ("remote" + std::to_string(k) + ".csv"));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "tick,seat,x,y,z,speed_est,block_tick,lag,lag_avg,stale");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
      std::vector<std::string> row;
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) row.push_back(cell);
      ASSERT_EQ(row.size(), 10u) << line;
      rows.push_back(std::move(row));
    }
    ASSERT_GE(rows.size(), 6u) << k;
    std::uint64_t last_block = 0;
    for (const auto& row : rows) {
      EXPECT_NE(row[1], "99");
      EXPECT_EQ(std::stoull(row[0]) % 128, 0u);
      const std::uint64_t block = std::stoull(row[6]);
      // The block tick may repeat between rows but never go back: an older block must not replace
      // a newer one.
      EXPECT_GE(block, last_block) << k;
      last_block = block;
      EXPECT_TRUE(row[9] == "0" || row[9] == "1");
    }
    // The last traced tick is 896, so the newest block seen then may trail it by at most 383
    // ticks.
    EXPECT_GT(last_block, 512u) << k;  // the blocks kept coming
  }
}

TEST(NetRace, OneUlpAtTick1000IsFoundThere_end_to_end) {
  tn::TwoPeerRace race({.lockstep = true, .ticks = 1200});
  ASSERT_FALSE(race.failure()) << *race.failure();
  race.before_tick = [](std::size_t machine, std::uint64_t tick, AppState& app) {
    if (machine != 0 || tick != 1000) return;
    auto& x = app.race.player_car->vehicle.position.x;
    // The next float up is the smallest change possible, so this shows that the comparison works
    // on exact bits and not within a tolerance. It touches machine 0's copy only.
    x = std::nextafter(x, std::numeric_limits<float>::infinity());
  };
  ASSERT_TRUE(race.run(kRounds));
  const auto at = race.seats.first_divergence();
  ASSERT_TRUE(at);
  // A report before tick 1000 would mean the machines already differed without the planted change;
  // at most 64 ticks may pass until it is noticed.
  EXPECT_GE(*at, 1000u);
  EXPECT_LE(*at, 1000u + 64u);
}

// A car state as a joined peer could forge it: any player byte, any length.
std::vector<std::uint8_t> forged_state(std::uint8_t seat, std::size_t size) {
  const kvq_net::car_state::CarStateInput in{};
  const auto m = kvq_net::car_state::encode_car_state_message(seat, kvq_net::car_state::pack_car_state(in));
  std::vector<std::uint8_t> out(m.begin(), m.end());
  // A size below the encoded length cuts the message short, a larger one pads it with zeros. The
  // seat byte is kept in both cases.
  out.resize(size);
  return out;
}

TEST(NetRace, HostileTrafficIsDroppedAndTheRaceGoesOn_end_to_end) {
  tn::TwoPeerRace race({.lockstep = true, .ticks = 2000});
  ASSERT_FALSE(race.failure()) << *race.failure();
  auto& host = race.session(0);
  auto& client = race.session(1);
  const auto host_at = tn::endpoint_address(host.net, tn::Family::V4);
  const auto client_at = tn::endpoint_address(client.net, tn::Family::V4);
  // A copy, so that only drops made during the race are counted.
  const auto before_host = host.net.drops;
  tn::HostileSender stranger(tn::Family::V4);
  // Puts the tag in front of the payload. The body is taken by value, so the caller's bytes are
  // not changed.
  const auto datagram = [](std::uint8_t tag, std::vector<std::uint8_t> body) {
    body.insert(body.begin(), tag);
    return body;
  };
  std::vector<std::uint8_t> replayed_frame(6, 0);
  // Only the added bytes get 0x10; the first six stay zero, which makes 30 bytes in all.
  replayed_frame.resize(6 + 24, 0x10);
  race.before_tick = [&](std::size_t machine, std::uint64_t tick, AppState&) {
    // Acting on one machine alone gives one burst per chosen tick: 50, 150 and so on up to 1450,
    // which makes 15 bursts.
    if (machine != 1 || tick % 100 != 50 || tick > 1500) return;
    for (const auto& to : {host_at, client_at}) {
      stranger.send(to, datagram(kvq_net::socket::kTagUser, forged_state(1, 20)));   // truncated
      stranger.send_from_fresh_port(to, datagram(kvq_net::socket::kTagUser, forged_state(7, 40)));
      stranger.send(to, datagram(kvq_net::socket::kTagFrame, replayed_frame));
      stranger.send(to, std::vector<std::uint8_t>(600, '<'));  // oversized
      for (int n = 0; n < 50; ++n) stranger.send(to, datagram(kvq_net::socket::kTagUser, forged_state(0, 40)));
    }
    // The joined client forges too: a short state and one for another player.
    (void)kvq_net::session::send_game_message(client.net, forged_state(1, 20));
    (void)kvq_net::session::send_game_message(client.net, forged_state(7, 40));
  };
  ASSERT_TRUE(race.run(kRounds));
  EXPECT_EQ(race.seats.first_divergence(), std::nullopt);
  EXPECT_EQ(race.seats.compared(), 2000u);
  // 15 bursts of 50 well-formed states make 750. The stranger's other messages come on top, which
  // is why the count must be above that.
  EXPECT_GT(host.net.drops.unknown_sender, before_host.unknown_sender + 15u * 50u);
  EXPECT_GT(host.net.drops.oversized, before_host.oversized);
  EXPECT_GT(client.net.drops.unknown_sender, 15u * 50u);
  // The state for another player never passes the transport.
  EXPECT_GE(host.net.drops.wrong_role, 15u);
  // The short state does get as far as the race link and is counted there, once per burst.
  EXPECT_EQ(host.race_link.states_forged, 0u);
  EXPECT_GE(host.race_link.states_short, 15u);
  EXPECT_FALSE(host.race_link.ring_stopped);
  EXPECT_FALSE(client.race_link.ring_stopped);
}

// The client stops sending (its machine hangs): the host times it out after
// about seven seconds and races on alone; a car-state host reports the
// seat's link as lost.
TEST(NetRace, APeerThatGoesQuietLeavesTheRaceGoingOn_end_to_end) {
  for (const bool lockstep : {true, false}) {
    tn::TwoPeerRace race({.lockstep = lockstep, .ticks = kMinute});
    ASSERT_FALSE(race.failure()) << *race.failure();
    // Both machines race first, so the room is full and frames are flowing when the client falls
    // silent. At a tick a round, the 2500 rounds in all stay below the race's 3840 ticks.
    for (int i = 0; i < 1000; ++i) race.round();
    auto& host = *race.peer(0).app;
    const auto quiet_at = host.race.race_tick;
    for (int i = 0; i < 1500; ++i) race.solo_round(0);
    // Of 1500 rounds alone fewer than 100 may pass without a tick, so the host cannot sit out the
    // whole timeout waiting.
    EXPECT_GT(host.race.race_tick, quiet_at + 1400) << lockstep;  // not stalled on the missing frames
    // The one left is the host itself.
    EXPECT_EQ(race.session(0).room.players.size(), 1u) << lockstep;
    if (!lockstep) {
      EXPECT_TRUE(host.services.net_session->seat_link_lost(1, host.race.race_tick));
    }
  }
}

}  // namespace
}  // namespace netplay_loopback_race_test
