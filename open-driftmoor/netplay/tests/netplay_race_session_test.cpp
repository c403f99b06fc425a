/*
 * Binds a hand-filled host session to the app's services and checks what the resulting link
 * reports during a race and after the session is left. Room players and race mask are set before
 * the bind, which derives the seat keys from them. Leaving destroys the session but not the link,
 * so callers may keep their reference.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/race_session.hpp"
#include "race_fixture.hpp"

namespace netplay_race_session_test {
namespace {

using namespace open_driftmoor::netplay;
namespace sv = open_driftmoor::app::services;
using session::Bytes;

TEST(NetRaceLink, BindsOverTheSessionAndVanishesWhenLeft) {
  kvq_testkit::net::ManualClock clock;
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 3});
  session::OpenContext c;
  c.clock = clock.clock();
  auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
  ASSERT_TRUE(h);
  app.net_session.emplace(std::move(*h));
  for (std::int32_t id : {2, 5}) {
    kvq_net::room::RoomPlayer p;
    p.id = id;
    app.net_session->room.players.push_back(p);
  }
  // Bits 0, 2 and 5 put the host and players 2 and 5 in the race, hence three seats and two remote
  // car keys.
  app.net_session->race_mask = 0b100101;
  app.net_session->car_state_mode = false;
  race_session::bind_race_session(app);
  ASSERT_NE(app.services.net_session, nullptr);
  auto& link = *app.services.net_session;
  EXPECT_EQ(app.net_session->seat_car_keys, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(app.race.remote_seats, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(link.own_race_seat(), 0u);
  // Counted from 0 over the seats other than own seat 0, index 1 is seat 2.
  EXPECT_EQ(link.nth_remote_seat(1), 2u);
  EXPECT_TRUE(link.input_exchange_race());
  EXPECT_FALSE(link.positional_mode());
  const auto clock_now = link.race_clock();
  EXPECT_TRUE(clock_now.race_running);
  EXPECT_FALSE(clock_now.link_flag);  // a host has no link to a host
  EXPECT_TRUE(link.in_running_race());
  std::vector<std::uint64_t> keys;
  link.remote_car_keys(keys);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(link.race_seat_count(0), 3u);

  link.leave_network_session();
  EXPECT_FALSE(app.net_session);
  EXPECT_TRUE(link.vanished());
  // With no session behind it, the link answers with empty values instead of touching the
  // destroyed session.
  EXPECT_EQ(link.own_race_seat(), std::nullopt);
  EXPECT_EQ(link.room_ticks_due(false), 0u);
  EXPECT_EQ(link.seat_lag_class(1, 0), sv::SeatLag::no_seat);
  EXPECT_FALSE(link.race_clock().race_running);
}

}  // namespace
}  // namespace netplay_race_session_test
