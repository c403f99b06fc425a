// Real sessions on 127.0.0.1 and ::1 with the injected clock: exchange under
// simulated loss, pings, leaves and silence; and a hostile peer.
#include "kvq_net/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvq_testkit/net.hpp"
#include "kvq_testkit/net_loopback.hpp"

namespace {

namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;
namespace tn = kvq_testkit::net;
using kvq_platform::udp::Family;
using ns::Bytes;

Bytes loop_message(std::uint8_t id, std::uint32_t n) {
  return {id, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0x5A};
}

std::uint32_t loop_number(const Bytes& m) { return (std::uint32_t{m[1]} << 8) | m[2]; }

void loop_exchange(Family family) {
  auto made = tn::loopback_sessions(family, 2, sk::Switches{"20", "4242", {}, {}});
  if (!made) {
    ASSERT_EQ(family, Family::V6) << "127.0.0.1 cannot be bound";
    GTEST_SKIP() << "::1 cannot be bound on this machine: the IPv6 case is skipped";
  }
  tn::Loopback& l = *made;
  constexpr std::uint32_t kFromHost = 500;
  constexpr std::uint32_t kFromEach = 250;
  std::uint32_t host_sent = 0;
  std::array<std::uint32_t, 2> joiner_sent{};
  std::array<std::vector<std::uint32_t>, 2> at_host;     // by slot
  std::array<std::vector<std::uint32_t>, 2> at_joiner;

  const auto done = [&] {
    return at_host[0].size() == kFromEach && at_host[1].size() == kFromEach && at_joiner[0].size() == kFromHost &&
           at_joiner[1].size() == kFromHost;
  };
  // 1 ms of the session clock a round. Under 20 % loss a lost frame whose
  // followers are lost too waits for its retransmission timer, which backs
  // off from samples that include such waits: the bound is therefore 120 s
  // of the injected clock and 2 s of real time, whichever comes first.
  const auto real_start = std::chrono::steady_clock::now();
  for (int round = 0; round < 120'000 && !done(); ++round) {
    if (round % 1024 == 0 && std::chrono::steady_clock::now() - real_start > std::chrono::seconds(2)) break;
    l.clock.advance_ms(1);
    if (host_sent < kFromHost && l.host.slots[0]->outbox.queue.size() < 8 &&
        l.host.slots[1]->outbox.queue.size() < 8) {
      ASSERT_TRUE(ns::send_game_message(l.host, loop_message(0xB8, host_sent++)));
    }
    for (std::size_t j = 0; j < 2; ++j) {
      if (joiner_sent[j] < kFromEach && l.joiners[j].outbox.queue.size() < 8) {
        ASSERT_TRUE(ns::send_game_message(l.joiners[j], loop_message(0xB3, joiner_sent[j]++)));
      }
    }
    const auto events = l.round();
    for (std::size_t who = 0; who < events.size(); ++who) {
      for (const auto& e : events[who]) {
        const auto* d = std::get_if<ns::event::Data>(&e);
        if (d == nullptr) continue;
        if (who == 0) {
          ASSERT_TRUE(d->slot && *d->slot < 2);
          ASSERT_EQ(d->bytes[0], 0xB3);
          at_host[*d->slot].push_back(loop_number(d->bytes));
        } else {
          ASSERT_EQ(d->bytes[0], 0xB8);
          at_joiner[who - 1].push_back(loop_number(d->bytes));
        }
      }
    }
  }
  std::printf("1000 messages under 20%% loss took %.3f s of the session clock\n",
              static_cast<double>(l.clock.now() - 1'000'000'000) / 1e9);
  ASSERT_TRUE(done()) << at_host[0].size() << " " << at_host[1].size() << " " << at_joiner[0].size() << " "
                      << at_joiner[1].size();
  for (const auto* list : {&at_host[0], &at_host[1], &at_joiner[0], &at_joiner[1]}) {
    for (std::uint32_t i = 0; i < list->size(); ++i) ASSERT_EQ((*list)[i], i);
  }
  // The loss simulation really dropped frames on every side.
  EXPECT_GT(l.host.endpoint.dropped, 50u);
  EXPECT_GT(l.joiners[0].endpoint.dropped, 10u);
  EXPECT_GT(l.joiners[1].endpoint.dropped, 10u);

  // Pings: more than 100 steps have passed; the joiners answered them.
  for (int round = 0; round < 200; ++round) {
    l.clock.advance_ms(10);
    l.round();
  }
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GT(l.host.slots[i]->silence, ns::kSilence - 110) << "slot " << i;
    EXPECT_GT(l.joiners[i].host_silence, ns::kSilence - 110);
  }

  // A leave. On ::1 the leave record cannot hold the local address: the
  // call refuses and the test sends the record with an empty address.
  if (family == Family::V4) {
    ASSERT_TRUE(ns::send_leave(l.joiners[1]));
  } else {
    const auto refused = ns::send_leave(l.joiners[1]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kvq_platform::udp::ErrorKind::Unsupported);
    Bytes record;
    kvq_net::comm::write_leave_record(record, l.joiners[1].last_join_id, {}, 1);
    ASSERT_TRUE(sk::send_datagram(l.joiners[1].endpoint, l.host_address, 'K', record));
  }
  const auto left = ns::pump_socket(l.host);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::get<ns::event::PeerLeft>(left[0]).slot, 1u);

  // A joiner that stops answering goes on the 451st step after it was heard.
  ASSERT_TRUE(sk::send_datagram(l.joiners[0].endpoint, l.host_address, '*', {}));
  ns::pump_socket(l.host);
  ASSERT_EQ(l.host.slots[0]->silence, ns::kSilence);
  int removed_on = 0;
  for (int step = 1; step <= 460 && removed_on == 0; ++step) {
    l.clock.advance_step();
    ns::pump_socket(l.host);
    for (const auto& e : ns::ping_tick(l.host)) {
      if (std::holds_alternative<ns::event::PeerLeft>(e)) removed_on = step;
    }
  }
  EXPECT_EQ(removed_on, 451);
  EXPECT_EQ(l.host.active_mask, 0u);
  EXPECT_TRUE(l.host.channels.empty());
  EXPECT_TRUE(l.host.heard.empty());
}

TEST(LoopbackSessions, ExchangeUnderLossPingLeaveAndSilenceIpv4) { loop_exchange(Family::V4); }
TEST(LoopbackSessions, ExchangeUnderLossPingLeaveAndSilenceIpv6) { loop_exchange(Family::V6); }

Bytes loop_frame_datagram(std::uint16_t seq, std::uint8_t id) {
  return {'=', 0, 0, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 2, id, 1};
}

Bytes loop_be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes loop_answer(std::uint32_t id, std::int32_t status, std::uint32_t slot) {
  Bytes b = loop_be32(id);
  b.resize(24, 0);
  const Bytes s = loop_be32(static_cast<std::uint32_t>(status));
  const Bytes t = loop_be32(slot);
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

TEST(LoopbackSessions, HostilePeerIsDroppedAndCounted) {
  auto made = tn::loopback_sessions(Family::V4, 1);
  ASSERT_TRUE(made);
  tn::Loopback& l = *made;
  auto& j = l.joiners[0];
  const auto j_addr = tn::endpoint_address(j, Family::V4);
  tn::HostileSender bad(Family::V4);

  // Real traffic first, so the host has the peer's channel and heard entry.
  ASSERT_TRUE(ns::send_game_message(j, Bytes{0xB3, 0}));
  ASSERT_EQ(ns::pump_socket(l.host).size(), 1u);
  const std::size_t channels = l.host.channels.size();
  const std::size_t heard = l.host.heard.size();
  ASSERT_EQ(channels, 1u);

  // Truncated frames from the real peer.
  ASSERT_TRUE(sk::send_datagram(j.endpoint, l.host_address, '=', Bytes{0, 0, 0, 2, 0, 20, 1, 2, 3}));
  ASSERT_TRUE(sk::send_datagram(j.endpoint, l.host_address, '=', Bytes{0, 1}));
  EXPECT_TRUE(ns::pump_socket(l.host).empty());
  EXPECT_EQ(l.host.drops.short_body, 2u);

  // A datagram over 282 bytes.
  ASSERT_TRUE(bad.send(l.host_address, Bytes(300, '=')));
  EXPECT_TRUE(ns::pump_socket(l.host).empty());
  EXPECT_EQ(l.host.drops.oversized, 1u);

  // A frame, a user datagram, a ping and a leave from an unknown port.
  for (const Bytes& d : {loop_frame_datagram(1, 0xB8), Bytes{'<', 1}, Bytes{'*'}, Bytes{'K'}}) {
    ASSERT_TRUE(bad.send(l.host_address, d));
  }
  EXPECT_TRUE(ns::pump_socket(l.host).empty());
  EXPECT_EQ(l.host.drops.unknown_sender, 4u);
  EXPECT_FALSE(l.host.channels.contains(bad.address()));
  EXPECT_EQ(l.host.heard.size(), heard);
  EXPECT_EQ(l.host.active_mask, 1u);

  // An 'a' from an address the join did not go to.
  ASSERT_TRUE(bad.send(j_addr, [&] {
    Bytes d{'a'};
    const Bytes b = loop_answer(j.last_join_id, 1, 3);
    d.insert(d.end(), b.begin(), b.end());
    return d;
  }()));
  EXPECT_TRUE(ns::pump_socket(j).empty());
  EXPECT_EQ(j.drops.unknown_sender, 1u);
  EXPECT_EQ(j.own_slot, 0u);

  // A replayed frame.
  ASSERT_TRUE(ns::send_game_message(j, Bytes{0xB3, 1}));
  ns::pump_outbox(j);
  const Bytes replay = j.channels.at(l.host_address).send_queue.back().frame;
  ASSERT_EQ(ns::pump_socket(l.host).size(), 1u);
  ASSERT_TRUE(sk::send_datagram(j.endpoint, l.host_address, '=', replay));
  EXPECT_TRUE(ns::pump_socket(l.host).empty());
  EXPECT_GE(l.host.channels.at(j_addr).stats.dropped, 1u);

  // Slot 9 in an accepting answer from the host's own address.
  auto late = tn::loopback_joiner(l);
  ASSERT_TRUE(ns::send_join(late, l.host_address, Bytes{0}, Bytes{'L', 0}));
  ASSERT_TRUE(sk::send_datagram(l.host.endpoint, tn::endpoint_address(late, Family::V4), 'a',
                                loop_answer(late.last_join_id, 1, 9)));
  EXPECT_TRUE(ns::pump_socket(late).empty());
  EXPECT_EQ(late.drops.bad_slot, 1u) << late.drops.unknown_sender << " " << late.drops.stale_id << " " << late.drops.short_body << " " << late.drops.bad_tag;
  EXPECT_FALSE(late.own_slot);
  ns::pump_socket(l.host);
  const auto joined = ns::pump_socket(late);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Joined>(joined[0]).slot, 1u);

  // A flood of frames from fresh ports, in bursts the socket buffer holds.
  const auto unknown_before = l.host.drops.unknown_sender;
  const auto frame = loop_frame_datagram(1, 0xB8);
  for (int burst = 0; burst < 100; ++burst) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(bad.send_from_fresh_port(l.host_address, frame));
    EXPECT_TRUE(ns::pump_socket(l.host).empty());
  }
  // Loopback delivery is nearly always done inside the send call; allow a
  // moment for any the kernel deferred.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       l.host.drops.unknown_sender - unknown_before < 10'000u && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    ns::pump_socket(l.host);
  }
  EXPECT_EQ(l.host.drops.unknown_sender - unknown_before, 10'000u);
  EXPECT_EQ(l.host.channels.size(), channels);
  EXPECT_EQ(l.host.heard.size(), heard);
  EXPECT_EQ(l.host.active_mask, 3u);

  // The real peer still delivers both ways.
  ASSERT_TRUE(ns::send_game_message(j, Bytes{0xB3, 2}));
  ns::pump_outbox(j);
  EXPECT_EQ(ns::pump_socket(l.host).size(), 1u);
  ns::set_peer_ready(l.host, 0, true);
  ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0xB8, 3}));
  const auto got = ns::pump_socket(j);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Data>(got[0]).bytes, (Bytes{0xB8, 3}));
}

// A host of version 3.5 on 127.0.0.1 and none of its joiners admitted.
tn::Loopback versioned_host() {
  auto made = tn::loopback_sessions(Family::V4, 0);
  if (!made) throw std::runtime_error("127.0.0.1 cannot be bound");
  made->host.join_rules.version = "3.5";
  return std::move(*made);
}

Bytes tagged(std::uint8_t tag, Bytes body) {
  body.insert(body.begin(), tag);
  return body;
}

std::int32_t answer_status(const Bytes& a) {
  return static_cast<std::int32_t>((std::uint32_t{a[25]} << 24) | (std::uint32_t{a[26]} << 16) |
                                   (std::uint32_t{a[27]} << 8) | a[28]);
}

TEST(LoopbackHostile, TableOfStrangersDatagrams) {
  tn::Loopback l = versioned_host();
  const auto identity = kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid);
  const Bytes probe = tagged('w', Bytes(identity.begin(), identity.end()));
  struct Row {
    const char* what;
    Bytes datagram;
    std::optional<std::uint8_t> answer_tag;  // none: no answer at all
    std::int32_t status = 0;                 // of an 'a'
  };
  const Row rows[] = {
      {"join with a wrong key", tn::join_datagram(1, 0xEE, "Player", "Pat~3.5~3.5"), 'a', -3},
      {"join with a label of 0xFF and no name", tn::join_datagram(1, 0, std::string(51, '\xFF'), ""), 'a', -3},
      {"join with a line feed in the name", tn::join_datagram(1, 0, "Player", "Pa\nt~3.5~3.5"), 'a', -3},
      {"join with an escape in the label", tn::join_datagram(1, 0, "Pl\x1B[2J", "Pat~3.5~3.5"), 'a', -3},
      {"join with DEL in the name", tn::join_datagram(1, 0, "Player", "Pa\x7Ft~3.5~3.5"), 'a', -3},
      {"join of another version", tn::join_datagram(1, 0, "Player", "Pat~3.4~3.4"), 'a', -3},
      {"join of a code-page letter in the name", tn::join_datagram(1, 0, "Player", "\x8Aimon~3.5~3.5"), 'a', 1},
      {"join of a player", tn::join_datagram(1, 0, "Player", "Lou~3.5~3.5"), 'a', 1},
      {"unsolicited description", tagged('d', tn::session_description("Fake", 0)), std::nullopt},
      {"probe of another game", tagged('w', Bytes(32, 'Q')), std::nullopt},
      {"probe", probe, 'd'},
      {"description request padded to the answer", tagged('r', Bytes(172, 0)), 'd'},
      {"leave from a stranger", tagged('K', Bytes(28, 0)), std::nullopt},
      {"frame from a stranger", loop_frame_datagram(1, 0xB8), std::nullopt},
      {"ping from a stranger", Bytes{'*'}, std::nullopt},
      {"unknown tag", Bytes{'Z', 1, 2}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    l.clock.advance_ms(1000);  // every bucket has refilled
    tn::HostileSender stranger(Family::V4);
    const std::uint32_t mask = l.host.active_mask;
    ASSERT_TRUE(stranger.send(l.host_address, row.datagram));
    ns::pump_socket(l.host);
    const auto answer = stranger.receive();
    if (!row.answer_tag) {
      EXPECT_FALSE(answer);
      EXPECT_EQ(l.host.active_mask, mask);
      continue;
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[0], *row.answer_tag);
    if (*row.answer_tag == 'a') {
      EXPECT_EQ(answer_status(*answer), row.status);
      EXPECT_EQ(l.host.active_mask != mask, row.status == 1);
    } else {
      EXPECT_LE(answer->size(), std::max<std::size_t>(row.datagram.size(), 173));
    }
  }
  EXPECT_EQ(l.host.drops.refused_joins, 6u);
  EXPECT_EQ(l.host.active_mask, 3u);
}

TEST(LoopbackHostile, SevenStrangersWithoutTheKeyLeaveTheRoomToThePlayer) {
  tn::Loopback l = versioned_host();
  std::vector<tn::HostileSender> strangers;
  for (int i = 0; i < 7; ++i) strangers.emplace_back(Family::V4);
  // They ask again every 2 s, as in a lock-out.
  for (int round = 0; round < 5; ++round) {
    for (auto& s : strangers) {
      ASSERT_TRUE(s.send(l.host_address, tn::join_datagram(1, 0xEE, "Player", "Strange~3.5~3.5")));
      ASSERT_TRUE(s.send(l.host_address, Bytes{'*'}));
    }
    ns::pump_socket(l.host);
    for (auto& s : strangers) {
      const auto a = s.receive();
      ASSERT_TRUE(a);
      EXPECT_EQ(answer_status(*a), -3);
    }
    l.clock.advance_ms(2000);
  }
  EXPECT_EQ(l.host.active_mask, 0u);
  auto player = tn::loopback_joiner(l);
  const Bytes label{'P', 'l', 'a', 'y', 'e', 'r', 0};
  ASSERT_TRUE(ns::send_join(player, l.host_address, label, kvq_net::comm::join_name_parts("Real", "3.5", "3.5")));
  ns::pump_socket(l.host);
  const auto joined = ns::pump_socket(player);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Joined>(joined[0]).slot, 0u);
}

TEST(LoopbackHostile, DescriptionRequestFloodGetsTheBucketAndNoMoreBytesThanItSent) {
  tn::Loopback l = versioned_host();
  tn::HostileSender flood(Family::V4);
  const Bytes request{'r', 0, 0, 0, 9};
  std::uint64_t sent = 0;
  std::uint64_t back = 0;
  std::uint64_t answers = 0;
  // Ten seconds at 200 requests a second, in batches the socket holds.
  for (int batch = 0; batch < 200; ++batch) {
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(flood.send(l.host_address, request));
      sent += request.size();
    }
    ns::pump_socket(l.host);
    while (const auto a = flood.receive()) {
      ASSERT_EQ((*a)[0], 'd');
      back += a->size();
      ++answers;
    }
    l.clock.advance_ms(50);
  }
  // The burst of 8 and 4 a second for the 10 s.
  EXPECT_LE(answers, 8u + 4u * 10u);
  EXPECT_GE(answers, 4u * 10u);
  EXPECT_LE(back, sent);
  EXPECT_EQ(l.host.drops.rate_limited, 2000u - answers);
}

// Peer-record queries from a stranger in a room of two players: the same
// bucket as descriptions, answers no larger than the queries, and neither
// player's address or name in any of them.
TEST(LoopbackHostile, QueryFloodIsLimitedAndTellsNoPlayersAddress) {
  tn::Loopback l = versioned_host();
  for (std::size_t i = 0; i < 2; ++i) {
    l.joiners.push_back(tn::loopback_joiner(l));
    const auto name = kvq_net::comm::join_name_parts("Pat", "3.5", "3.5");
    ASSERT_TRUE(ns::send_join(l.joiners.back(), l.host_address, Bytes{'P', 0}, name));
    ns::pump_socket(l.host);
    ns::pump_socket(l.joiners.back());
  }
  ASSERT_EQ(l.host.active_mask, 0b11u);
  tn::HostileSender flood(Family::V4);
  std::uint64_t sent = 0;
  std::uint64_t back = 0;
  std::uint64_t answers = 0;
  for (int batch = 0; batch < 100; ++batch) {
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
      Bytes q(25, 0);
      q[0] = 'g';
      for (int k = 0; k < 4; ++k) q.push_back(static_cast<std::uint8_t>((slot == 3 ? 0xFFFFFFFFu : slot) >> (24 - 8 * k)));
      ASSERT_TRUE(flood.send(l.host_address, q));
      sent += q.size();
    }
    ns::pump_socket(l.host);
    while (const auto a = flood.receive()) {
      EXPECT_EQ((*a)[0], '?');
      back += a->size();
      ++answers;
    }
    l.clock.advance_ms(50);
  }
  EXPECT_LE(answers, 8u + 4u * 5u);
  EXPECT_LE(back, sent);
  EXPECT_EQ(l.host.drops.rate_limited, 400u - answers);
}

TEST(LoopbackHostile, ProbesAtABrowsersRateAreAllAnswered) {
  tn::Loopback l = versioned_host();
  const auto identity = kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid);
  const Bytes probe = tagged('w', Bytes(identity.begin(), identity.end()));
  // Broadcast, loopback and a typed address: three probes a second from one
  // browser, for a minute.
  tn::HostileSender browser(Family::V4);
  int answers = 0;
  for (int second = 0; second < 60; ++second) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(browser.send(l.host_address, probe));
    ns::pump_socket(l.host);
    while (browser.receive()) ++answers;
    l.clock.advance_ms(1000);
  }
  EXPECT_EQ(answers, 180);
  EXPECT_EQ(l.host.drops.rate_limited, 0u);
}

}  // namespace
