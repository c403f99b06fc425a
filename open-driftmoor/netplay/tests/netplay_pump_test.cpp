#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_pump_test {

using namespace open_driftmoor::netplay;
using pump::PumpSwitches;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;

bool has_line(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
}

Bytes car_state(std::uint8_t player, std::uint32_t tick) {
  Bytes b(40, 0);
  b[0] = 0xBE;
  b[1] = player;
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(tick >> (8 * i));
  return b;
}

struct Pair {
  tn::ManualClock clock;
  std::optional<NetSession> host;
  std::optional<NetSession> client;
  std::vector<std::string> host_lines, client_lines;

  session::OpenContext context() const {
    session::OpenContext c;
    c.clock = clock.clock();
    return c;
  }
  void open_host() {
    auto h = session::open_session({"host:0", Bytes{'H', 'o'}, "race", 0, "3.5"}, context());
    ASSERT_TRUE(h) << h.error().text;
    host.emplace(std::move(*h));
  }
  void open_client(std::uint16_t port) {
    auto c = session::open_session({fmt::format("join:127.0.0.1:{}", port), Bytes{'C', 'l'}, "race", 0, "3.5"},
                                   context());
    ASSERT_TRUE(c) << c.error().text;
    client.emplace(std::move(*c));
  }
  void round(const PumpSwitches& sw = {}, std::uint64_t host_tick = 0, std::uint64_t client_tick = 0) {
    for (auto& l : pump::pump_session(*host, host_tick, sw)) host_lines.push_back(l);
    for (auto& l : pump::pump_session(*client, client_tick, sw)) client_lines.push_back(l);
  }
  void settle(int rounds, const PumpSwitches& sw = {}) {
    for (int i = 0; i < rounds; ++i) {
      clock.advance_ms(5);
      round(sw);
    }
  }
  void joined() {
    open_host();
    open_client(host->net.endpoint.local_port);
    settle(40);
  }
};

TEST(SessionPump, JoinGreetingAndRunningRoom) {
  Pair p;
  p.joined();
  ASSERT_TRUE(p.client->link);
  EXPECT_TRUE(std::holds_alternative<session::LinkJoined>(*p.client->link));
  EXPECT_FALSE(p.client->pending_join);
  EXPECT_EQ(p.client->own_id, 1);
  EXPECT_EQ(p.client->room.own_id, 1);
  EXPECT_TRUE(has_line(p.client_lines, "joined at slot 0, player id 1"));
  EXPECT_TRUE(has_line(p.host_lines, "slot 0 taken by 127.0.0.1:"));
  EXPECT_TRUE(p.host->awaiting_greeting.empty());
  // The greeting: both players in both rooms, and the client is in a running room.
  EXPECT_EQ(p.host->room.players.size(), 2u);
  EXPECT_EQ(p.client->room.players.size(), 2u);
  EXPECT_TRUE(session::in_running_room(*p.client));
}

TEST(SessionPump, JoinResentOncePerSecond) {
  tn::HostileSender silent(tn::Family::V4);
  tn::ManualClock clock;
  session::OpenContext ctx;
  ctx.clock = clock.clock();
  auto c = session::open_session({fmt::format("join:{}", silent.address().to_string()), Bytes{'C'}, "r", 0, "3.5"}, ctx);
  ASSERT_TRUE(c);
  int joins = 0;
  const auto drain = [&] {
    while (auto d = silent.receive()) joins += (!d->empty() && (*d)[0] == 'j') ? 1 : 0;
  };
  drain();
  EXPECT_EQ(joins, 1);
  for (int ms = 0; ms < 3500; ms += 100) {
    clock.advance_ms(100);
    (void)pump::pump_session(*c, 0, {});
  }
  drain();
  EXPECT_EQ(joins, 4);  // at 0, 1, 2 and 3 s
  EXPECT_TRUE(c->pending_join);
}

TEST(SessionPump, StallDropsTheBacklog) {
  Pair p;
  p.open_host();
  p.clock.advance_ms(3000);
  (void)pump::pump_session(*p.host, 0, {});
  EXPECT_EQ(p.host->tick_clock, p.clock.now());
  p.clock.advance_ms(20);
  (void)pump::pump_session(*p.host, 0, {});
  EXPECT_EQ(p.host->tick_clock, p.clock.now() - 20'000'000 + pump::kStepNs);
}

TEST(SessionPump, LagHoldsCarStates) {
  for (std::uint32_t lag : {200u, 0u}) {
    Pair p;
    p.joined();
    p.host->seat_car_keys = {0};
    const auto held = [&] { return remote::find_remote_car(*p.host, 1) == nullptr; };
    const PumpSwitches sw{lag, std::nullopt};
    ASSERT_TRUE(kvq_net::session::send_game_message(p.client->net, car_state(1, 5)));
    p.clock.advance_ms(1);
    p.round(sw);
    if (lag == 0) {
      EXPECT_FALSE(held());
      continue;
    }
    EXPECT_TRUE(held());
    p.clock.advance_ms(199);  // 199 ms after it came
    p.round(sw);
    EXPECT_TRUE(held());
    p.clock.advance_ms(1);
    p.round(sw);
    ASSERT_FALSE(held());
    EXPECT_EQ(remote::find_remote_car(*p.host, 1)->last_tick, 5);
  }
}

TEST(SessionPump, LockstepAppliesAtTickPlusN) {
  Pair p;
  p.joined();
  p.host->seat_car_keys = {0};
  const PumpSwitches sw{std::nullopt, 3u};
  ASSERT_TRUE(kvq_net::session::send_game_message(p.client->net, car_state(1, 10)));
  p.clock.advance_ms(1);
  p.round(sw, 12);
  EXPECT_EQ(p.host->lockstep_newest_tick, 10u);
  EXPECT_EQ(remote::find_remote_car(*p.host, 1), nullptr);
  p.round(sw, 13);
  ASSERT_NE(remote::find_remote_car(*p.host, 1), nullptr);
  EXPECT_EQ(remote::find_remote_car(*p.host, 1)->last_tick, 10);

  // At tick 13 the last state the peer can have sent is that of tick 7:
  // tick 10's is enough, no wait.
  int naps = 0;
  pump::wait_pump_session(*p.host, 13, sw, [&] { ++naps; });
  EXPECT_EQ(naps, 0);
  // The blocking loop at tick 17 waits for a state of tick 15 (17 - 3 + 1
  // is past it).
  pump::wait_pump_session(*p.host, 17, sw, [&] {
    ++naps;
    p.clock.advance_ms(1);
    if (naps == 5) (void)kvq_net::session::send_game_message(p.client->net, car_state(1, 15));
  });
  EXPECT_EQ(p.host->lockstep_newest_tick, 15u);
  EXPECT_GE(naps, 5);
  EXPECT_LT(naps, 100);
  // Never answered: it gives up after 30 s of the session's clock.
  const auto before = p.clock.now();
  pump::wait_pump_session(*p.host, 40, sw, [&] { p.clock.advance_ms(250); });
  EXPECT_GE(p.clock.now() - before, pump::kWaitLimitNs);
}

// States go out every eighth tick (7, 15, ...): with N of 8 or less the
// wait asks for no state the peer cannot have sent before reaching the same
// tick, so two machines never wait for each other.
TEST(SessionPump, LockstepWaitNeverOutrunsTheSentStates) {
  struct Case {
    std::uint64_t tick, n;
    bool host;
    std::optional<std::uint64_t> wanted;
  };
  const Case cases[] = {
      {0, 3, true, 0},     {0, 3, false, std::nullopt}, {5, 3, false, std::nullopt}, {7, 1, true, std::nullopt},
      {8, 1, false, 7},    {15, 1, false, 7},           {16, 1, false, 15},          {15, 8, false, 7},
      {16, 8, false, 9},   {23, 8, false, 15},          {40, 3, false, 38},          {13, 3, false, 7},
      {20, 30, true, std::nullopt}, {100, 30, false, 71}, {9, 0, false, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pump::lockstep_wanted_tick(c.tick, c.n, c.host), c.wanted) << c.tick << " " << c.n;
  }
  // Two machines stepping together with N of 1 to 9 always find what they
  // wait for among the states sent before the tick.
  for (std::uint64_t n = 1; n <= 9; ++n) {
    for (std::uint64_t t = 1; t < 200; ++t) {
      const auto w = pump::lockstep_wanted_tick(t, n, false);
      if (!w) continue;
      // The first state at or after the wanted tick goes out before t.
      EXPECT_LT(*w | 7u, t) << "wanted " << *w << " at " << t << " n " << n;
    }
  }
}

TEST(SessionPump, LeaveAndTimeoutEachRemoveThePlayer) {
  {
    Pair p;
    p.joined();
    ASSERT_TRUE(records::send_leave_notice(*p.client));
    p.settle(20);
    EXPECT_TRUE(has_line(p.host_lines, "slot 0 left"));
    EXPECT_EQ(p.host->room.players.size(), 1u);
  }
  {
    Pair p;
    p.joined();
    kvq_testkit::LogCapture log;
    for (int i = 0; i < 100; ++i) {  // 10 s without the client being pumped
      p.clock.advance_ms(100);
      for (auto& l : pump::pump_session(*p.host, 0, {})) p.host_lines.push_back(l);
    }
    EXPECT_EQ(std::count_if(p.host_lines.begin(), p.host_lines.end(),
                            [](const auto& l) { return l == "slot 0 timed out"; }),
              1);
    EXPECT_EQ(p.host->room.players.size(), 1u);
    // The client, pumped alone now, finds its host gone quiet.
    for (int i = 0; i < 100; ++i) {
      p.clock.advance_ms(100);
      (void)pump::pump_session(*p.client, 0, {});
    }
    EXPECT_TRUE(p.client->host_link_lost);
  }
}

TEST(SessionPump, ClientFramesAndShortRecords) {
  Pair p;
  p.joined();
  Bytes frame(24, 0x10);
  ASSERT_TRUE(kvq_net::session::send_game_message(p.host->net, frame));
  Bytes short_one{0x10, 0, 0};
  ASSERT_TRUE(kvq_net::session::send_game_message(p.host->net, short_one));
  p.settle(10);
  // One packet reached the ring: two records of every seat.
  EXPECT_EQ(p.client->race_link.received, 2u);
  EXPECT_EQ(p.client->input_fold.input_ring.words[0][1] & 0xFFu, 0x10u);
}

TEST(SessionPump, ClientWaitsForItsRunningRoom) {
  Pair p;
  p.open_host();
  p.open_client(p.host->net.endpoint.local_port);
  int naps = 0;
  pump::wait_pump_session(*p.client, 0, {}, [&] {
    ++naps;
    p.clock.advance_ms(1);
    (void)pump::pump_session(*p.host, 0, {});
  });
  EXPECT_TRUE(session::in_running_room(*p.client));
  EXPECT_LT(naps, 1000);
}

// At exit the application pumps every 2 ms until the leave has gone through:
// within 0.5 s the other side has acted on it, whichever side leaves.
TEST(SessionPump, LeaveAtExitWithinHalfASecond) {
  const auto pump_every_2ms = [](Pair& p, const std::function<bool()>& done) {
    for (int ms = 0; ms <= 500; ms += 2) {
      if (done()) return ms;
      p.clock.advance_ms(2);
      p.round();
    }
    return -1;
  };
  {
    Pair p;
    p.joined();
    ASSERT_TRUE(records::send_leave_notice(*p.client));
    const int ms = pump_every_2ms(p, [&] { return p.host->room.players.size() == 1; });
    EXPECT_GE(ms, 0) << "the host still lists the client after 0.5 s";
    EXPECT_TRUE(has_line(p.host_lines, "slot 0 left"));
  }
  {
    Pair p;
    p.joined();
    ASSERT_TRUE(records::send_leave_notice(*p.host));
    const int ms = pump_every_2ms(p, [&] { return p.client->comm_state == records::kLeaveState; });
    EXPECT_GE(ms, 0) << "the client has not seen the host's leave notice after 0.5 s";
  }
}

// A client in a running room measures its own round trip from its ping's
// answer; outside one it keeps the real session clock there.
TEST(SessionPump, ClientMeasuresItsOwnRoundTripInARunningRoom) {
  Pair p;
  p.open_host();
  p.open_client(p.host->net.endpoint.local_port);
  (void)pump::pump_session(*p.client, 0, {});
  EXPECT_FALSE(session::in_running_room(*p.client));
  EXPECT_EQ(p.client->own_round_trip_ms, session::real_session_clock_ms(*p.client));

  p.settle(40);
  ASSERT_TRUE(session::in_running_room(*p.client));
  ASSERT_TRUE(p.client->pings.contains(0));
  auto& entry = p.client->pings[0];
  entry.requested_at = session::session_clock_ms(*p.client);
  entry.pending = true;
  records::send_room_request(*p.client, records::encode_ping_message(0, 7));
  p.clock.advance_ms(30);
  for (auto& l : pump::pump_session(*p.host, 0, {})) p.host_lines.push_back(l);
  p.clock.advance_ms(12);
  for (auto& l : pump::pump_session(*p.client, 0, {})) p.client_lines.push_back(l);
  EXPECT_FALSE(p.client->pings[0].pending);
  EXPECT_EQ(p.client->own_round_trip_ms, 42u);
}

// A client on a lobby link takes its host's records the same way: 24 bytes
// or more below 0xB0 are exchange frames, a shorter one is a record.
TEST(SessionPump, LobbyLinkClientFramesAndShortRecords) {
  Pair p;
  p.joined();
  p.client->lobby = std::make_unique<session::LobbyLink>();
  const Bytes frame(24, 0x10);
  Bytes short_one(23, 0x10);
  ASSERT_TRUE(kvq_net::session::send_game_message(p.host->net, frame));
  ASSERT_TRUE(kvq_net::session::send_game_message(p.host->net, short_one));
  p.settle(10);
  EXPECT_EQ(p.client->race_link.received, 2u);
  EXPECT_EQ(p.client->input_fold.input_ring.words[1][1] >> 24, 0x40u);  // the last entry's brake
}

// The pump's DEBUG lines while it lives.
struct NetplayDebugLog {
  NetplayDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("netplay=debug")); }
  ~NetplayDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

TEST(SessionPumpHostile, TenThousandUnsolicitedDescriptionsMakeAtMostTenLines) {
  Pair p;
  p.open_host();
  NetplayDebugLog debug;
  kvq_testkit::LogCapture log;
  tn::HostileSender stranger(tn::Family::V4);
  Bytes d = tn::session_description("Fake\nGame", 0);
  d.insert(d.begin(), 'd');
  const auto to = tn::loopback(tn::Family::V4, p.host->net.endpoint.local_port);
  // 10,000 in batches of 100 the socket holds, over 10 s.
  for (int batch = 0; batch < 100; ++batch) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(stranger.send(to, d));
    p.clock.advance_ms(100);
    pump::pump_session_events(*p.host);
  }
  const auto lines = log.lines();
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(log.count({"DEBUG", "session descriptions nobody asked for"}), 10u);
  EXPECT_EQ(log.count("count=1 "), 1u);     // the first at once
  EXPECT_EQ(log.count("count=1000 "), 9u);  // then a second's worth a line
  EXPECT_EQ(log.count("Fake?Game"), lines.size());
  EXPECT_EQ(log.count("found "), 0u);
}

TEST(SessionPumpHostile, AJoinerThatDoesNotGreetFreesItsSlot) {
  Pair p;
  p.open_host();
  const auto to = tn::loopback(tn::Family::V4, p.host->net.endpoint.local_port);
  tn::HostileSender quiet(tn::Family::V4);
  ASSERT_TRUE(quiet.send(to, tn::join_datagram(1, 0, "Player", "Quiet~3.5~3.5")));
  p.clock.advance_ms(5);
  for (auto& l : pump::pump_session(*p.host, 0, {})) p.host_lines.push_back(l);
  ASSERT_EQ(p.host->net.active_mask, 1u);
  EXPECT_EQ(p.host->awaiting_greeting, (std::set<std::uint32_t>{0}));
  // It pings every half second and never greets.
  const session::Instant admitted = p.host->net.slots[0]->admitted;
  while (p.clock.now() < admitted + pump::kGreetingDeadlineNs - 500'000'000) {
    p.clock.advance_ms(500);
    ASSERT_TRUE(quiet.send(to, Bytes{'*'}));
    for (auto& l : pump::pump_session(*p.host, 0, {})) p.host_lines.push_back(l);
    ASSERT_EQ(p.host->net.active_mask, 1u);
  }
  p.clock.advance_ns(admitted + pump::kGreetingDeadlineNs - p.clock.now());
  ASSERT_TRUE(quiet.send(to, Bytes{'*'}));
  for (auto& l : pump::pump_session(*p.host, 0, {})) p.host_lines.push_back(l);
  EXPECT_EQ(p.host->net.active_mask, 0u);
  EXPECT_TRUE(p.host->awaiting_greeting.empty());
  EXPECT_TRUE(has_line(p.host_lines, "slot 0 freed: no greeting came"));

  // A player that greets keeps the slot it is given well past the deadline.
  p.open_client(p.host->net.endpoint.local_port);
  p.settle(40);
  for (int i = 0; i < 20; ++i) p.settle(100);
  ASSERT_TRUE(p.client->link);
  EXPECT_TRUE(std::holds_alternative<session::LinkJoined>(*p.client->link));
  EXPECT_EQ(p.host->net.active_mask, 1u);
  EXPECT_EQ(p.host->room.players.size(), 2u);
  // Its join again, long after: it keeps the slot.
  const Bytes label{'P', 'l', 'a', 'y', 'e', 'r', 0};
  ASSERT_TRUE(kvq_net::session::send_join(p.client->net, to, label,
                                          kvq_net::comm::join_name_parts("Cl", "3.5", "3.5")));
  for (int i = 0; i < 20; ++i) p.settle(100);
  EXPECT_EQ(p.host->net.active_mask, 1u);
  EXPECT_EQ(std::count_if(p.host_lines.begin(), p.host_lines.end(),
                          [](const auto& l) { return l.find("freed") != std::string::npos; }),
            1);  // the quiet stranger's alone
}

TEST(SessionPumpHostile, AHostOfAnotherVersionRefusesTheJoin) {
  Pair p;
  auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.6"}, p.context());
  ASSERT_TRUE(h);
  p.host.emplace(std::move(*h));
  p.open_client(p.host->net.endpoint.local_port);
  p.settle(40);
  ASSERT_TRUE(p.client->link);
  ASSERT_TRUE(std::holds_alternative<session::LinkRefused>(*p.client->link));
  EXPECT_TRUE(has_line(p.client_lines, "the host refused: Refused"));
  EXPECT_EQ(p.host->net.active_mask, 0u);
}

// A race between the host and one player, and a third peer that joined
// after the start: its start and go requests and its forged host messages
// (comm state, the honest player's leave, a time mark) change nothing for
// the two that race.
TEST(SessionPumpHostile, APeerThatJoinedMidRaceCannotStartEndOrSteerIt) {
  Pair p;
  p.joined();
  records::send_room_request(*p.host, Bytes{0xB3});
  p.settle(20);
  ASSERT_TRUE(p.client->race_started);
  const std::uint8_t mask = p.host->race_mask;
  ASSERT_EQ(mask, 0b11);
  const std::uint8_t excluded = p.host->exchange.excluded;
  const auto client_comm = p.client->comm_state;
  const auto client_players = p.client->room.players.size();

  auto h = session::open_session({fmt::format("join:127.0.0.1:{}", p.host->net.endpoint.local_port), Bytes{'X'},
                                  "race", 0, "3.5"},
                                 p.context());
  ASSERT_TRUE(h);
  NetSession hostile = std::move(*h);
  const auto all_round = [&] {
    p.clock.advance_ms(5);
    p.round();
    (void)pump::pump_session(hostile, 0, {});
  };
  for (int i = 0; i < 40; ++i) all_round();
  ASSERT_EQ(hostile.own_id, 2);
  kvq_testkit::LogCapture log;
  for (const Bytes& forged : std::vector<Bytes>{{0xB3}, {0xC5}, {0xC6, 0, 0, 4}, {0xB1, 0, 0, 1},
                                                {0xC4, 0, 0, 0, 0, 0, 0, 1}, {0xB3}}) {
    ASSERT_TRUE(kvq_net::session::send_game_message(hostile.net, forged));
  }
  for (int i = 0; i < 60; ++i) all_round();
  EXPECT_EQ(p.host->race_mask, mask);
  EXPECT_EQ(p.host->exchange.excluded, excluded);  // no seat brought in for it
  EXPECT_EQ(p.host->race_link.requests_unseated, 3u);
  EXPECT_EQ(log.count("a request from a player outside the running race dropped"), 1u);
  EXPECT_EQ(p.host->net.drops.wrong_role, 3u);
  EXPECT_EQ(p.client->comm_state, client_comm);
  EXPECT_EQ(p.client->room.players.size(), client_players + 1);  // the newcomer's joined line alone
  EXPECT_EQ(p.client->race_mask, mask);
  EXPECT_TRUE(p.client->race_started);
  EXPECT_FALSE(p.client->host_link_lost);
}

}  // namespace netplay_pump_test
