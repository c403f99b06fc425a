/*
 * Checks the seat, finish and ping functions against a real host session that runs on a manual
 * clock. Seats opens the session through open_session, adds player 2 by hand and sets the seat
 * list and race mask; the tests then write lag, times and flags straight into the session's fields
 * and ask the function under test. Car-state mode judges a remote seat by the age of its last tick
 * and lockstep by its input interval, so the fixture takes the mode as a parameter. Finish
 * messages are checked by counting log lines.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/cars.hpp"
#include "open_driftmoor/netplay/ping.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_cars_test {
namespace {

using namespace open_driftmoor::netplay;
using cars::LagClass;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;

// A host (id 0, seat 0) with player 2 in seat 1.
struct Seats {
  tn::ManualClock clock;
  // Declared after clock, so the session is destroyed first and its time source outlives it.
  std::optional<NetSession> s;

  explicit Seats(bool car_state_mode = true) {
    session::OpenContext c;
    c.clock = clock.clock();
    auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
    EXPECT_TRUE(h);
    s.emplace(std::move(*h));
    add(2);
    s->race_link.seat_list = {{0, 0}, {2, 1}};
    // Mask bits stand for player ids, not seats: 0b101 is players 0 and 2.
    s->race_mask = 0b101;
    s->car_state_mode = car_state_mode;
  }
  kvq_net::room::RoomPlayer& add(std::int32_t id) {
    kvq_net::room::RoomPlayer p;
    p.id = id;
    s->room.players.push_back(p);
    return s->room.players.back();
  }
  void remote_tick(std::uint8_t player, std::int32_t tick) {
    auto& l = s->race_link;
    l.remote_cars[0].player = player;
    l.remote_cars[0].last_tick = tick;
    l.remote_count = 1;
  }
};

TEST(RaceSeats, OwnAndNthRemoteSeat) {
  Seats t;
  EXPECT_EQ(cars::own_race_seat(*t.s), 0u);
  EXPECT_EQ(cars::nth_remote_seat(*t.s, 0), 1u);
  EXPECT_EQ(cars::nth_remote_seat(*t.s, 1), std::nullopt);
}

TEST(RaceSeats, LagClassesInCarStateMode) {
  Seats t;
  t.remote_tick(2, 1000);
  struct Case {
    std::uint64_t tick;
    LagClass lag;
  };
  // The gaps to the last tick of 1000 are 80, 20 and 19, so late begins at exactly 20.
  for (const Case c : {Case{1080, LagClass::very_late}, Case{1020, LagClass::late}, Case{1019, LagClass::fine}}) {
    EXPECT_EQ(cars::seat_lag_class(*t.s, 1, c.tick), c.lag) << c.tick;
  }
  auto& own = t.s->pings[0];
  // The own seat is judged by its ping entry and not by a tick: 301 makes it late.
  own.value = 301;
  own.pending = true;  // one in flight: nothing is sent
  EXPECT_EQ(cars::seat_lag_class(*t.s, 0, 0), LagClass::late);
  EXPECT_EQ(cars::seat_lag_class(*t.s, 5, 0), LagClass::out);  // no such seat
  // A gap of 80 is very late but does not count as a lost link.
  EXPECT_FALSE(cars::seat_link_lost(*t.s, 1, 1080));
  // Outside a non-zero race mask: not racing, and the link counts as lost.
  t.s->race_mask = 0b001;
  // The tick equals the car's last tick, so the gap is 0 and the mask alone decides.
  EXPECT_EQ(cars::seat_lag_class(*t.s, 1, 1000), LagClass::not_racing);
  EXPECT_TRUE(cars::seat_link_lost(*t.s, 1, 1000));
}

TEST(RaceSeats, LagClassesAndLostLinksInLockstep) {
  Seats t(false);
  struct Case {
    std::uint32_t lag_ms;
    LagClass lag;
  };
  // 200 is still fine while 201 is late. The 200 case runs last and leaves seat 1 fine for the
  // link checks below.
  for (const Case c : {Case{201, LagClass::late}, Case{501, LagClass::very_late}, Case{200, LagClass::fine}}) {
    t.s->input_fold.intervals[1] = c.lag_ms;
    EXPECT_EQ(cars::seat_lag_class(*t.s, 1, 0), c.lag) << c.lag_ms;
  }
  EXPECT_FALSE(cars::seat_link_lost(*t.s, 1, 0));
  t.s->race_link.current_codes[1] = 1;  // the filler entry: the player is gone
  EXPECT_TRUE(cars::seat_link_lost(*t.s, 1, 0));
  // A seat that does not exist is not reported as a lost link.
  EXPECT_FALSE(cars::seat_link_lost(*t.s, 9, 0));
  t.s->is_client = true;  // a client without a running race
  EXPECT_TRUE(cars::seat_link_lost(*t.s, 1, 0));
  EXPECT_EQ(cars::seat_lag_class(*t.s, 1, 0), LagClass::out);
}

TEST(RaceSeats, EqualTimesSharePlaces) {
  Seats t(false);
  t.s->race_link.seat_list = {{0, 0}, {2, 1}, {3, 2}};
  // Bits 0, 2 and 3, the ids of the three seated players.
  t.s->race_mask = 0b1101;
  t.add(3);
  t.s->room.players[0].race_time = 500;
  t.s->room.players[1].race_time = 500;
  t.s->room.players[2].race_time = 600;
  // The places agree with one plus the number of faster times: 500, 500 and 600 give 1, 1 and 3,
  // and nobody is second.
  EXPECT_EQ(cars::seat_place(*t.s, 0), 1);
  EXPECT_EQ(cars::seat_place(*t.s, 1), 1);
  EXPECT_EQ(cars::seat_place(*t.s, 2), 3);
  t.s->room.players[2].race_time = -1;
  // -1 stands for no time, so it must not be ranked as the smallest number; the seat gets no
  // place.
  EXPECT_EQ(cars::seat_place(*t.s, 2), -1);
  EXPECT_EQ(cars::seat_final_time(*t.s, 7), -1);
}

TEST(RaceSeats, AFinishWaitsForUnfinishedRankingTimesInCarStateMode) {
  Seats t;
  t.s->room.players[0].race_time = 300;
  auto& other = t.s->room.players[1];
  struct Case {
    std::int32_t ranking;
    std::int32_t answer;
  };
  // -1 is the ranking time before any arrives: the rule waits for one.
  for (const Case c : {Case{250, -1}, Case{300, -1}, Case{400, 300}, Case{-1, 300}}) {
    // The own time of 300 is held back as -1 while the other player's ranking time is 250 or 300;
    // 400 lets it out, and so does -1.
    other.second_race_time = c.ranking;
    EXPECT_EQ(cars::seat_final_time(*t.s, 0), c.answer) << c.ranking;
  }
}

TEST(RaceSeats, FinishMessagesToTheRoom) {
  Seats t;
  // One capture covers all the sessions below, so the counts are running totals and not per
  // session.
  kvq_testkit::LogCapture log;
  cars::send_own_finish(*t.s, 3000, 900);
  EXPECT_TRUE(t.s->finish_sent);
  cars::leave_race_room(*t.s);
  EXPECT_EQ(log.count("room: Finish"), 1u);
  // The finish has gone out already, so leaving the room sends no (-1, -1) in its place.
  EXPECT_EQ(log.count("room: Leaving game (0xB7)"), 0u);
  EXPECT_EQ(log.count("room: Returning to frontend (0xB7)"), 1u);
  EXPECT_EQ(log.count("data layer at the race's end"), 1u);

  Seats u;
  cars::leave_race_room(*u.s);  // without a finish: (-1, -1) first
  EXPECT_EQ(log.count("room: Leaving game (0xB7)"), 1u);
  cars::send_back_to_front_end(*u.s);
  // One from t, one from u's leaving and one from the call just above.
  EXPECT_EQ(log.count("room: Returning to frontend (0xB7)"), 3u);  // once more, then never
  cars::send_back_to_front_end(*u.s);
  EXPECT_EQ(log.count("room: Returning to frontend (0xB7)"), 3u);

  Seats c;
  c.s->is_client = true;  // out of the race: nothing
  cars::send_own_finish(*c.s, 1, 1);
  cars::leave_race_room(*c.s);
  EXPECT_FALSE(c.s->finish_sent);
}

TEST(Pings, OneRequestInFlightAndOneASecond) {
  Seats t;
  // A client in a running race: its requests wait for the host's answer.
  t.s->is_client = true;
  t.s->link = session::LinkJoined{};
  t.s->comm_state = session::kRunningState;
  auto& e = t.s->pings[2];
  EXPECT_EQ(ping::send_ping_request(*t.s, 9), -1);  // no entry
  // The first request has no earlier answer to return, hence -1, yet it marks the entry pending.
  EXPECT_EQ(ping::send_ping_request(*t.s, 2), -1);
  EXPECT_TRUE(e.pending);
  const auto first = e.requested_at;
  // Two seconds are past the one-second limit, so the pending flag alone holds the next request
  // back.
  t.clock.advance_ms(2000);
  (void)ping::send_ping_request(*t.s, 2);
  EXPECT_EQ(e.requested_at, first);  // still in flight
  e.pending = false;
  e.value = 42;
  t.clock.advance_ms(500);
  // The call returns the stored 42, the last answer, and sends a new request in the same step.
  EXPECT_EQ(ping::send_ping_request(*t.s, 2), 42);
  EXPECT_NE(e.requested_at, first);
  e.pending = false;
  const auto second = e.requested_at;
  t.clock.advance_ms(900);  // under a second since
  (void)ping::send_ping_request(*t.s, 2);
  EXPECT_EQ(e.requested_at, second);
  // A call refused for being too early leaves pending false, so it does not block a later one.
  EXPECT_FALSE(e.pending);
  ping::ping_all_players(*t.s);
}

}  // namespace
}  // namespace netplay_cars_test
