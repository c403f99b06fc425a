/*
 * Runs host and joiner sessions against each other over loopback UDP sockets and checks what
 * arrives, what waits and who is removed. sess_loop supplies a host with joiners already admitted,
 * and the tests move its manual clock by hand. Data flows in steps the test must call in order: a
 * send on one side, pump_outbox where the message had to wait, then pump_socket on the other side,
 * which reads the socket and returns the events. ping_tick turns elapsed clock time into pings and
 * PeerLeft events. HostileSender is a bare socket beside the sessions, used to send hand-built
 * datagrams and to read the raw answers.
 */
#include "kvq_net/session.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net.hpp"
#include "kvq_testkit/net_loopback.hpp"

namespace {

namespace ns = kvq_net::session;
namespace sk = kvq_net::socket;
namespace tn = kvq_testkit::net;
using kvq_platform::udp::Family;
using kvq_platform::udp::SocketAddress;
using ns::Bytes;

// Keeps the payloads of Data events in arrival order and passes over other kinds. An empty result
// therefore means no payload was delivered, not that nothing happened; tests that care about joins
// or leaves look at the events themselves.
std::vector<Bytes> sess_data(const std::vector<ns::SessionEvent>& events) {
  std::vector<Bytes> out;
  for (const auto& e : events) {
    if (const auto* d = std::get_if<ns::event::Data>(&e)) out.push_back(d->bytes);
  }
  return out;
}

// Throws instead of asserting, because gtest's ASSERT macros return without a value and so cannot
// be used in a function that returns one.
tn::Loopback sess_loop(std::size_t joiners) {
  auto l = tn::loopback_sessions(Family::V4, joiners);
  if (!l) throw std::runtime_error("no IPv4 loopback");
  return std::move(*l);
}

// High byte first, the order the hand-built datagrams need: 77 becomes {0, 0, 0, 77}.
Bytes sess_be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// A datagram of tag and body parts.
Bytes sess_datagram(std::uint8_t tag, std::initializer_list<Bytes> parts) {
  // The braces make one byte holding the tag; parentheses would make a body of that many zero
  // bytes.
  Bytes d{tag};
  for (const Bytes& p : parts) d.insert(d.end(), p.begin(), p.end());
  return d;
}

// A joiner without a slot may already hand over messages: the call succeeds, but the message stays
// in the joiner's outbox. The host's pump admits the joiner and answers, the joiner's pump reads
// that answer, and pump_outbox can then send what waited.
TEST(SessionOutbox, JoinerMessageWaitsForTheAnswer) {
  auto l = sess_loop(0);
  auto j = tn::loopback_joiner(l);
  const std::string player = "Player";
  // The count of 6 is the length of the name without its terminating zero, while the second
  // argument carries its own zero.
  ASSERT_TRUE(ns::send_join(j, l.host_address, std::span(reinterpret_cast<const std::uint8_t*>(player.data()), 6),
                            Bytes{'A', 0}));
  ASSERT_TRUE(ns::send_game_message(j, Bytes{0xB6, 1}));
  // Both counters rise for the one message: it was refused a direct send and then queued.
  EXPECT_EQ(j.outbox.stats.queued, 1u);
  EXPECT_EQ(j.outbox.stats.refused, 1u);  // no own slot yet
  ns::pump_socket(l.host);
  const auto events = ns::pump_socket(j);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Joined>(events[0]).slot, 0u);
  EXPECT_TRUE(ns::pump_outbox(j));
  EXPECT_EQ(j.outbox.stats.sent_by_pump, 1u);
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0xB6, 1}}));
}

// Two routes out of the host. 0xBE goes straight to the peers and leaves their outbox statistics
// untouched, while 0x10 is queued once in each peer's outbox. The same 0x10 sent by a joiner does
// not queue, so the route depends on the sender's role as well as on the message.
TEST(SessionOutbox, CarStatesPassTheOutboxesAndLowMessagesAreBatchedAtTheHost) {
  auto l = sess_loop(3);
  ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0xBE, 1, 2}));
  for (auto& j : l.joiners) EXPECT_EQ(sess_data(ns::pump_socket(j)), (std::vector<Bytes>{{0xBE, 1, 2}}));
  // A slot without a peer is an empty optional, so it must be tested before its outbox is read.
  for (const auto& slot : l.host.slots) {
    if (slot) {
      EXPECT_EQ(slot->outbox.stats, ns::OutboxStats{});
    }
  }
  // 0x10: through each peer's outbox at the host, straight out at a joiner.
  ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0x10}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(l.host.slots[i]->outbox.stats.queued, 1u);
  ASSERT_TRUE(ns::send_game_message(l.joiners[0], Bytes{0x10, 7}));
  EXPECT_EQ(l.joiners[0].outbox.stats.queued, 0u);
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0x10, 7}}));
}

// Marking the peer not ready keeps the outbox from draining. kOutboxCapacity + 1 sends are
// accepted, yet the queue ends at kOutboxCapacity, so one accepted message does not count against
// the queue. The send after those is the first to fail, and it raises overflowed to 1 without
// making the queue deeper.
TEST(SessionOutbox, FullOutboxRefusesAndReports) {
  auto l = sess_loop(1);
  ns::set_peer_ready(l.host, 0, false);
  for (std::size_t i = 0; i < ns::kOutboxCapacity + 1; ++i) ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0xB1}));
  const auto full = ns::send_game_message(l.host, Bytes{0xB1});
  EXPECT_FALSE(full);
  const auto& box = l.host.slots[0]->outbox;
  EXPECT_EQ(box.queue.size(), ns::kOutboxCapacity);
  EXPECT_EQ(box.stats.overflowed, 1u);
  EXPECT_EQ(box.stats.deepest, ns::kOutboxCapacity);
  // A message a frame cannot hold never enters a queue.
  EXPECT_FALSE(ns::send_game_message(l.joiners[0], Bytes(256, 0xB1)));
  EXPECT_EQ(l.joiners[0].outbox.queue.size(), 0u);
}

// Two timers that start with the first refusal: the warning, limited to one line a second, and the
// give-up, which removes the peer.
TEST(SessionOutbox, AFullOutboxWarnsOnceASecondAndItsPeerIsLostAfterTheGiveUp) {
  auto l = sess_loop(1);
  ns::set_peer_ready(l.host, 0, false);
  // Fills the outbox exactly, without a refusal, so that the first refusal falls inside the
  // captured log.
  for (std::size_t i = 0; i < ns::kOutboxCapacity + 1; ++i) ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0xB1}));
  kvq_testkit::LogCapture log;
  // Three seconds of a hundred refusals every 10 ms.
  for (int tick = 0; tick < 300; ++tick) {
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(ns::send_game_message(l.host, Bytes{0xB1}));
    l.clock.advance_ms(10);
  }
  // Refusal 1 of tick 0 logs count=1. One second later, at the first refusal of tick 100, the
  // refusals since then are 99 from tick 0, 9900 from ticks 1 to 99 and this one: 10000. Tick 200
  // repeats that sum, which makes three lines.
  const auto lines = log.count("outbox full");
  EXPECT_GE(lines, 3u);
  EXPECT_LE(lines, 4u);
  EXPECT_EQ(log.count({"outbox full", "count=1 "}), 1u);      // the first, at once
  EXPECT_EQ(log.count({"outbox full", "count=10000 "}), 2u);  // then a second's worth a line
  EXPECT_EQ(l.host.slots[0]->outbox.stats.overflowed, 30'000u);

  // Still full when the give-up time has passed since the first refusal;
  // the peer answers its pings all along.
  const std::int64_t lost_at = *l.host.slots[0]->outbox.full_since + ns::kOutboxGiveUpNs;
  // The '*' datagram shows the host that the peer is alive. Without it the peer could be removed
  // for its silence, and the test would not tell that apart from the outbox give-up.
  const auto keep_alive = [&] {
    ASSERT_TRUE(sk::send_datagram(l.joiners[0].endpoint, l.host_address, '*', {}));
    ns::pump_socket(l.host);
  };
  // Moves in whole seconds while more than one second is left. The loop therefore ends before
  // lost_at, and the remaining advance to one nanosecond short of it cannot be negative.
  while (l.clock.now() + 1'000'000'000 < lost_at) {
    l.clock.advance_ms(1000);
    keep_alive();
    ASSERT_TRUE(ns::ping_tick(l.host).empty());
  }
  l.clock.advance_ns(lost_at - 1 - l.clock.now());
  keep_alive();
  EXPECT_TRUE(ns::ping_tick(l.host).empty());
  // The limit is inclusive: at lost_at - 1 the peer stays, and at exactly lost_at it is removed.
  l.clock.advance_ns(1);
  EXPECT_EQ(ns::ping_tick(l.host), (std::vector<ns::SessionEvent>{ns::event::PeerLeft{0}}));
  EXPECT_FALSE(l.host.slots[0]);
  EXPECT_EQ(log.count("peer lost: its outbox stayed full"), 1u);
}

// The give-up measures an unbroken time of being full. Once a message leaves, full_since is
// cleared, so a later refusal has to start a new wait.
TEST(SessionOutbox, AMessageLeavingAFullOutboxEndsItsGiveUpWait) {
  auto l = sess_loop(1);
  ns::set_peer_ready(l.host, 0, false);
  // One send more than the outbox accepts, because full_since is set by a refusal and not by the
  // queue reaching its capacity. The results are discarded since the last one is expected to fail.
  for (std::size_t i = 0; i < ns::kOutboxCapacity + 2; ++i) (void)ns::send_game_message(l.host, Bytes{0xB1});
  ASSERT_TRUE(l.host.slots[0]->outbox.full_since);
  ns::set_peer_ready(l.host, 0, true);
  ns::pump_outbox(l.host);
  EXPECT_FALSE(l.host.slots[0]->outbox.full_since);
  EXPECT_TRUE(ns::send_game_message(l.host, Bytes{0xB1}));
}

// Seven joiners fill the room, so active_mask has bits 0 to 6 set, 0x7F. An eject of a slot that
// does not exist returns false and changes nothing; the eject of slot 3 clears bit 3, and 0x7F
// becomes 0x77.
TEST(SessionPeers, EjectSummaryAndTheEighthJoiner) {
  auto l = sess_loop(7);
  EXPECT_EQ(l.host.active_mask, 0x7Fu);
  EXPECT_FALSE(ns::eject_peer(l.host, 8));
  auto eighth = tn::loopback_joiner(l);
  // The join itself is sent successfully; the refusal arrives as an event once the host has read
  // the join and the joiner has read the answer.
  ASSERT_TRUE(ns::send_join(eighth, l.host_address, Bytes{0}, Bytes{'E', 0}));
  ns::pump_socket(l.host);
  const auto events = ns::pump_socket(eighth);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Refused>(events[0]).status.kind, ns::RefuseStatus::Kind::Full);
  EXPECT_EQ(l.host.active_mask, 0x7Fu);
  EXPECT_TRUE(ns::eject_peer(l.host, 3));
  EXPECT_EQ(l.host.active_mask, 0x77u);
  EXPECT_EQ(l.host.slots[3], std::nullopt);

  // A host without peers has a summary with no changing parts, so its text can be compared whole.
  // The text with peers is checked by fragments.
  auto fresh = tn::loopback_sessions(Family::V4, 0);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(ns::data_layer_summary(fresh->host),
            "; outbox OutboxStats { queued: 0, sent_at_once: 0, sent_by_pump: 0, refused: 0, deepest: 0, "
            "overflowed: 0 }, 0 waiting; the test glue dropped 0 data frames");
  ASSERT_TRUE(ns::send_game_message(l.host, Bytes{0xBE}));
  const std::string with_peer = ns::data_layer_summary(l.host);
  EXPECT_NE(with_peer.find(": flight 0 ack 0 Stats {"), std::string::npos) << with_peer;
  // Peer 6 is listed although slot 3 is now empty, so the summary does not stop at the first gap.
  EXPECT_NE(with_peer.find("; peer 6 queue OutboxStats"), std::string::npos) << with_peer;
}

// Joins that never greet hold at most three slots; the room keeps the rest
// for joiners that do, and a greeting frees a place among the three.
TEST(SessionPeers, UngreetedJoinersHoldOnlyAFewSlots) {
  auto l = sess_loop(0);
  std::vector<ns::Session> joiners;
  // Sends one join through to its answer and tells whether it escaped a Full refusal. A different
  // refusal, or no answer at all, also gives true, which is why active_mask is checked after the
  // calls.
  const auto join = [&] {
    joiners.push_back(tn::loopback_joiner(l));
    EXPECT_TRUE(ns::send_join(joiners.back(), l.host_address, Bytes{0}, Bytes{'F', 0}));
    ns::pump_socket(l.host);
    for (const auto& e : ns::pump_socket(joiners.back())) {
      if (const auto* r = std::get_if<ns::event::Refused>(&e)) return r->status.kind != ns::RefuseStatus::Kind::Full;
    }
    return true;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(join()) << i;
  // The room still has free places here; the fourth join fails on the cap for joiners that have
  // not greeted, which has its own counter.
  EXPECT_FALSE(join());
  EXPECT_EQ(l.host.active_mask, 0x7u);
  EXPECT_EQ(l.host.drops.ungreeted_cap, 1u);
  // With slot 1 greeted, slots 0 and 2 are the ones that still count against the three. The next
  // join takes slot 3, and the mask grows from 0x7 to 0xF.
  ns::set_peer_ready(l.host, 1, true);  // greeted
  EXPECT_TRUE(join());
  EXPECT_EQ(l.host.active_mask, 0xFu);
}

// A join repeated by an admitted joiner must lead back to its old slot. The host reports
// PeerJoined for slot 1 again, and active_mask stays at 0x3 instead of gaining a third bit.
TEST(SessionPeers, JoinAgainKeepsTheSlot) {
  auto l = sess_loop(2);
  auto& j = l.joiners[1];
  // Puts the joiner back into waiting for an answer under the id it joined with, before the join
  // goes out once more.
  j.pending_join_id = j.last_join_id;
  ASSERT_TRUE(ns::send_join(j, l.host_address, Bytes{0}, Bytes{0}));
  const auto events = ns::pump_socket(l.host);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ns::event::PeerJoined>(events[0]).slot, 1u);
  EXPECT_EQ(l.host.active_mask, 0x3u);
}

// Three kinds of treatment at the host. 0xBD is passed to all players, its sender included; 0xBB
// and 0xC3 stop at the host; 0xBE goes to the other player but not back to its sender.
TEST(SessionRelay, ClassesOfRelayedPayloads) {
  auto l = sess_loop(2);
  auto& a = l.joiners[0];
  auto& b = l.joiners[1];
  ASSERT_TRUE(ns::send_game_message(a, Bytes{0xBD, 0, 0, 1}));
  ASSERT_TRUE(ns::send_game_message(a, Bytes{0xBB}));  // waits in a's outbox
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0xBD, 0, 0, 1}}));
  EXPECT_EQ(sess_data(ns::pump_socket(a)), (std::vector<Bytes>{{0xBD, 0, 0, 1}}));
  EXPECT_EQ(sess_data(ns::pump_socket(b)), (std::vector<Bytes>{{0xBD, 0, 0, 1}}));
  // Two pumps with the second message between them, so that 0xBB is on its way before 0xC3 is
  // handed over and the host reads them in that order.
  ns::pump_outbox(a);
  ASSERT_TRUE(ns::send_game_message(a, Bytes{0xC3}));
  ns::pump_outbox(a);
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0xBB}, {0xC3}}));
  // Empties the host's outboxes first; otherwise a message wrongly relayed to b could still be
  // waiting there, and the empty result would prove nothing.
  ns::pump_outbox(l.host);
  EXPECT_EQ(sess_data(ns::pump_socket(b)), std::vector<Bytes>{});
  // A copy, not a reference, so that the comparison at the end shows whether the relayed 0xBE
  // touched b's outbox.
  const auto before = l.host.slots[1]->outbox.stats;
  ASSERT_TRUE(ns::send_game_message(a, Bytes{0xBE, 1}));
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0xBE, 1}}));
  EXPECT_EQ(sess_data(ns::pump_socket(b)), (std::vector<Bytes>{{0xBE, 1}}));
  EXPECT_EQ(sess_data(ns::pump_socket(a)), std::vector<Bytes>{});
  EXPECT_EQ(l.host.slots[1]->outbox.stats, before);
}

// Feeds a joiner and a host hand-built datagrams to pin the length limits and field positions of
// each tag. The parts share sockets, so each one reads all its answers before the next begins.
TEST(SessionDispatch, QueryAnswersJoinAnswersAndDescriptions) {
  auto l = sess_loop(1);
  tn::HostileSender peer(Family::V4);
  auto j = tn::loopback_joiner(l);
  const auto to_j = tn::endpoint_address(j, Family::V4);

  // 'p' of 119 bytes only resets the countdown; of 120 raises Data, slot + 1.
  j.ping_countdown = 5;
  // After the tag come 4 + 20 + 4 + 91 = 119 bytes. The third part is the slot, 4 here, and the
  // longer datagram below reports it as 4 + 1 = 5, with its last 92 bytes as the payload.
  Bytes p119 = sess_datagram('p', {sess_be32(0), Bytes(20, 0), sess_be32(4), Bytes(91, 3)});
  ASSERT_TRUE(peer.send(to_j, p119));
  EXPECT_TRUE(ns::pump_socket(j).empty());
  EXPECT_EQ(j.ping_countdown, 100u);
  Bytes p120 = sess_datagram('p', {sess_be32(0), Bytes(20, 0), sess_be32(4), Bytes(92, 3)});
  ASSERT_TRUE(peer.send(to_j, p120));
  const auto data = ns::pump_socket(j);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Data>(data[0]).slot, 5u);
  EXPECT_EQ(std::get<ns::event::Data>(data[0]).bytes, Bytes(92, 3));

  // 'd': id 0 needs 112 bytes.
  Bytes d111 = tn::session_description("Harbour", 1);
  // One byte under the least length, so the datagram must give no event; the uncut description
  // below must give Found with the sender's address.
  d111.resize(111);
  ASSERT_TRUE(peer.send(to_j, sess_datagram('d', {d111})));
  EXPECT_TRUE(ns::pump_socket(j).empty());
  ASSERT_TRUE(peer.send(to_j, sess_datagram('d', {tn::session_description("Harbour", 1)})));
  const auto found = ns::pump_socket(j);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(std::get<ns::event::Found>(found[0]).from, peer.address());

  // 'a' statuses, from the address the join went to.
  struct Case {
    std::int32_t status;
    ns::RefuseStatus::Kind kind;
  };
  // A status travels as an unsigned 32-bit value and must come back signed: -2 is sent as
  // 0xFFFFFFFE and read as -2 again. Zero also ends up as a refusal here, of kind Other.
  for (const Case c : {Case{0, ns::RefuseStatus::Kind::Other}, Case{-2, ns::RefuseStatus::Kind::Full},
                       Case{-1, ns::RefuseStatus::Kind::NameTaken}, Case{-3, ns::RefuseStatus::Kind::Refused},
                       Case{2, ns::RefuseStatus::Kind::Other}}) {
    // Needed in each round, because a refusal clears pending_join_id and the answer must carry the
    // id of the latest join.
    ASSERT_TRUE(ns::send_join(j, peer.address(), Bytes{0}, Bytes{0}));
    // Takes the join off the peer's socket. Left there, it would be read further down in place of
    // the host's answers.
    ASSERT_TRUE(peer.receive());
    ASSERT_TRUE(peer.send(to_j, sess_datagram('a', {sess_be32(j.last_join_id), Bytes(20, 0),
                                                    sess_be32(static_cast<std::uint32_t>(c.status)), sess_be32(0)})));
    const auto ev = ns::pump_socket(j);
    ASSERT_EQ(ev.size(), 1u);
    const auto st = std::get<ns::event::Refused>(ev[0]).status;
    EXPECT_EQ(st.kind, c.kind);
    EXPECT_EQ(st.status, c.status);
    EXPECT_FALSE(j.pending_join_id);
  }

  // 'g' from a stranger: no player's record, and no answer larger than the
  // query; the host's own record for a query as large as its answer.
  const auto host_port = l.host_address.port;
  // Each query is 1 + 24 + 4 = 29 bytes, and the '?' answer has the same 29. The slot asked for
  // makes no difference: none, an empty one and a taken one are answered alike.
  for (const std::uint32_t slot : {0xFFFFFFFFu, 5u, 0u}) {
    ASSERT_TRUE(peer.send(l.host_address, sess_datagram('g', {Bytes(24, 1), sess_be32(slot)})));
  }
  // With 92 bytes of padding the query is 121 bytes long, the size of a 'p' answer, so the host
  // may now send its own record.
  ASSERT_TRUE(peer.send(l.host_address, sess_datagram('g', {Bytes(24, 1), sess_be32(0xFFFFFFFF), Bytes(92, 0)})));
  ns::pump_socket(l.host);
  for (int i = 0; i < 3; ++i) {
    const auto none = peer.receive();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 29u);
    EXPECT_EQ((*none)[0], '?');
  }
  EXPECT_EQ(l.host.drops.stranger_queries, 3u);
  const auto own = peer.receive();
  ASSERT_TRUE(own);
  ASSERT_EQ(own->size(), 121u);
  EXPECT_EQ((*own)[0], 'p');
  const auto rec = sk::address_record(sk::SocketAddress::v4({127, 0, 0, 1}, host_port));
  // The record starts at byte 29, after the tag, 24 bytes and the 4-byte slot.
  EXPECT_TRUE(std::equal(rec->begin(), rec->end(), own->begin() + 29));
  // A player asks about the room's players and is told.
  auto& player = l.joiners[0];
  // A player's query differs from the stranger's in two ways: it starts with the join id the host
  // gave a slot to, and it leaves from the player's own socket. The remaining 20 bytes up to 24
  // are filler.
  Bytes query = sess_be32(player.last_join_id);
  query.resize(24, 1);
  const Bytes slot0 = sess_be32(0);
  query.insert(query.end(), slot0.begin(), slot0.end());
  ASSERT_TRUE(sk::send_datagram(player.endpoint, l.host_address, sk::kTagQuery, query));
  ns::pump_socket(l.host);
  const auto told = ns::pump_socket(player);
  ASSERT_EQ(told.size(), 1u);
  // Slot 0 on the wire is reported as 0 + 1, the same shift as above.
  EXPECT_EQ(std::get<ns::event::Data>(told[0]).slot, 1u);
  EXPECT_EQ(std::get<ns::event::Data>(told[0]).bytes, Bytes(l.host.slots[0]->peer_record.begin(),
                                                            l.host.slots[0]->peer_record.end()));
}

TEST(SessionDispatch, HostOnTheWildcardAddressDescribesItself) {
  auto ep = sk::open_udp_endpoint(sk::SocketAddress::v4({0, 0, 0, 0}, 0));
  ASSERT_TRUE(ep);
  tn::ManualClock clock;
  auto host = ns::new_host_session(std::move(*ep), {}, {}, 9, clock.clock());
  // Port 0 let the system choose, so the real port has to be read back from the socket.
  const auto port = host.endpoint.socket.local_address()->port;
  tn::HostileSender peer(Family::V4);
  ASSERT_TRUE(peer.send(tn::loopback(Family::V4, port),
                        sess_datagram('g', {Bytes(24, 0), sess_be32(0xFFFFFFFF), Bytes(92, 0)})));
  ns::pump_socket(host);
  const auto answer = peer.receive();
  ASSERT_TRUE(answer);
  const auto rec = sk::address_record(sk::SocketAddress::v4({0, 0, 0, 0}, port));
  EXPECT_TRUE(std::equal(rec->begin(), rec->end(), answer->begin() + 29));
}

// The address record has no IPv6 form: a host on ::1 still answers a probe,
// naming no address, so browsers find it where the answer comes from.
TEST(SessionDispatch, HostOnIpv6AnswersAProbeNamingNoAddress) {
  if (!kvq_platform::udp::ipv6_loopback_available()) GTEST_SKIP() << "no ::1 on this machine";
  auto ep = sk::open_udp_endpoint(tn::loopback(Family::V6));
  ASSERT_TRUE(ep);
  tn::ManualClock clock;
  const auto identity = kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid);
  auto host = ns::new_host_session(std::move(*ep), {}, identity, 9, clock.clock());
  tn::HostileSender browser(Family::V6);
  // The probe must carry the host's own identity block, since a probe with another identity gets
  // no answer.
  ASSERT_TRUE(browser.send(tn::endpoint_address(host, Family::V6),
                           sess_datagram('w', {Bytes(host.identity.begin(), host.identity.end())})));
  ns::pump_socket(host);
  const auto answer = browser.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], 'd');
  const auto describe = kvq_net::comm::read_session_description(std::span(*answer).subspan(1));
  ASSERT_TRUE(describe);
  // The description is complete but for its address, which stays in the default, empty form.
  EXPECT_EQ(describe->host_address, kvq_net::comm::AddressRecord{});
}

TEST(SessionDispatch, DescriptionsShowOnlyLivePeers) {
  auto l = sess_loop(2);
  tn::HostileSender asker(Family::V4);
  // Asks for a description the way an outsider does and returns the mask it shows. The id 77 must
  // come back in the answer, which ties the answer to this request.
  const auto live_mask = [&] {
    EXPECT_TRUE(asker.send(l.host_address, sess_datagram('r', {sess_be32(77)})));
    ns::pump_socket(l.host);
    const auto d = asker.receive();
    EXPECT_TRUE(d && d->size() == 173);
    const auto describe = kvq_net::comm::read_session_description(std::span(*d).subspan(1));
    EXPECT_TRUE(describe);
    EXPECT_EQ(describe->id, 77u);
    return describe->live_mask;
  };
  EXPECT_EQ(live_mask(), 3u);
  // Slot 0 keeps refreshing; slot 1's deadline passes, yet it stays admitted.
  for (int i = 0; i < 4; ++i) {
    l.clock.advance_ms(1000);
    ASSERT_TRUE(sk::send_datagram(l.joiners[0].endpoint, l.host_address, '*', {}));
    ns::pump_socket(l.host);
  }
  EXPECT_EQ(live_mask(), 1u);
  EXPECT_EQ(l.host.active_mask, 3u);
  // A probe with the session identity is answered with id 0; another is not.
  ASSERT_TRUE(asker.send(l.host_address, sess_datagram('w', {Bytes(l.host.identity.begin(), l.host.identity.end())})));
  ASSERT_TRUE(asker.send(l.host_address, sess_datagram('w', {Bytes(32, 1)})));
  ns::pump_socket(l.host);
  const auto answer = asker.receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], 'd');
  EXPECT_EQ(sess_be32(0), Bytes(answer->begin() + 1, answer->begin() + 5));
  // Two probes were sent and one answer was read, so an empty socket here shows that the foreign
  // identity was passed over in silence.
  EXPECT_FALSE(asker.receive());
  // A description answering another joiner's id is ignored.
  auto j = tn::loopback_joiner(l);
  // The joiner expects id 5 and the description carries 6, so it is counted as stale and raises no
  // event.
  j.last_join_id = 5;
  ASSERT_TRUE(asker.send(tn::endpoint_address(j, Family::V4),
                         sess_datagram('d', {tn::session_description("Harbour", 1, 8, 6)})));
  EXPECT_TRUE(ns::pump_socket(j).empty());
  EXPECT_EQ(j.drops.stale_id, 1u);
}

TEST(SessionDispatch, ConnectPrecedesFramesToAnUnheardAddress) {
  auto l = sess_loop(0);
  tn::HostileSender peer(Family::V4);
  const std::vector<sk::SocketAddress> to{peer.address()};
  ASSERT_TRUE(ns::session_send(l.host, to, Bytes{0xBE, 1}));
  const auto q = peer.receive();
  const auto f = peer.receive();
  ASSERT_TRUE(q && f);
  // The one-byte 'q' must arrive before the first frame to this address. In the frame, the two
  // bytes before the payload hold its length, 2 for {0xBE, 1}.
  EXPECT_EQ(*q, Bytes{'q'});
  EXPECT_EQ(*f, (Bytes{'=', 0, 0, 0xFF, 0xFE, 0, 2, 0xBE, 1}));
  // A batched message to an address that is no peer sends nothing.
  ASSERT_TRUE(ns::session_send(l.host, to, Bytes{0xB1}));
  EXPECT_FALSE(peer.receive());
}

// Steps the host's clock with no answer ever read, so the peer's silence runs out undisturbed
// while the joiner shows at which steps pings went out.
TEST(SessionPing, PingsEvery100StepsAndRemovesOnThe451st) {
  // The host never pumps here, so the joiner's answers are never heard.
  auto l = sess_loop(1);
  std::vector<ns::SessionEvent> left;
  std::size_t removed_at = 0;
  std::vector<std::size_t> pinged_at;
  for (std::size_t step = 1; step <= 460 && left.empty(); ++step) {
    l.clock.advance_step();
    left = ns::ping_tick(l.host);
    // Zeroed as a marker before the joiner reads its socket: it is back at kSilence afterwards
    // only if something from the host arrived in this step.
    l.joiners[0].host_silence = 0;
    ns::pump_socket(l.joiners[0]);
    if (l.joiners[0].host_silence == ns::kSilence) pinged_at.push_back(step);
    removed_at = step;
  }
  EXPECT_EQ(pinged_at, (std::vector<std::size_t>{100, 200, 300, 400}));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::get<ns::event::PeerLeft>(left[0]).slot, 0u);
  EXPECT_EQ(removed_at, 451u);
  EXPECT_EQ(l.host.active_mask, 0u);
  // Removal must also clear what is kept by address, not just the slot and its mask bit.
  EXPECT_TRUE(l.host.channels.empty());
  EXPECT_TRUE(l.host.heard.empty());
  // Steps count the clock, not calls: more calls in one step change nothing.
  auto m = sess_loop(1);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(ns::ping_tick(m.host).empty());
  EXPECT_EQ(m.host.slots[0]->silence, ns::kSilence);
  // The joiner's host countdown stops at 0.
  auto& j = m.joiners[0];
  // More steps than the countdown has, to show that it stays at 0 and does not wrap below it.
  for (int i = 0; i < 500; ++i) {
    m.clock.advance_step();
    ns::ping_tick(j);
  }
  EXPECT_EQ(j.host_silence, 0u);
}

// After 100 steps the silence is down by 100 and a ping is under way. The joiner has to read
// first, since that sends the answer; the host's own read then restores the full count.
TEST(SessionPing, PingAnswerRefreshesThePeer) {
  auto l = sess_loop(1);
  for (int i = 0; i < 100; ++i) {
    l.clock.advance_step();
    ns::ping_tick(l.host);
  }
  EXPECT_EQ(l.host.slots[0]->silence, ns::kSilence - 100);
  ns::pump_socket(l.joiners[0]);  // answers the ping
  ns::pump_socket(l.host);
  EXPECT_EQ(l.host.slots[0]->silence, ns::kSilence);
}

TEST(SessionLeave, LeaveRemovesThePeerAndForgetsTheHost) {
  auto l = sess_loop(2);
  ASSERT_TRUE(ns::send_leave(l.joiners[1]));
  const auto events = ns::pump_socket(l.host);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ns::event::PeerLeft>(events[0]).slot, 1u);
  ASSERT_TRUE(ns::send_game_message(l.joiners[0], Bytes{0xB1}));
  // Slot 0 is marked not ready before the host leaves, and the leave must reach the joiner all the
  // same. The joiner then drops both the host and its own slot.
  ns::set_peer_ready(l.host, 0, false);
  ASSERT_TRUE(ns::send_leave(l.host));
  ns::pump_socket(l.joiners[0]);
  EXPECT_FALSE(l.joiners[0].host);
  EXPECT_FALSE(l.joiners[0].own_slot);
}

// Which player may send what: player 1 is peer slot 0.
TEST(SessionRoles, PeerMaySendOnlyItsOwnMessages) {
  struct Case {
    Bytes payload;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{}, true},                              // keep-alive
      {{0xBB, 0xFF, 0xFF, 0xFF}, true},        // chat request
      {{0xB3}, true},                          // start request
      {{0xBD, 0, 0, 1}, true},                 // barrier, even round
      {{0xBD, 0, 0, 9}, true},                 // barrier, odd round
      {{0xBD, 0, 0, 2}, false},                // another player's bit
      {{0xBD, 0, 1, 1}, false},                // a value no round has
      {{0xBD, 0, 0}, false},                   // too short to name a player
      {{0xBE, 1, 0, 0}, true},                 // own car state
      {{0xBE, 2, 0, 0}, false},                // another player's car
      {{0xBF, 1, 0, 0}, true},                 // own picture chunk
      {{0xC0, 3, 0, 0}, false},                // another player's chunk
      {{0xB0, 0, 0, 5, 'x', 0}, false},        // joined
      {{0xB1, 0, 0, 2}, false},                // left
      {{0xB2, 0, 0, 2}, false},                // your id
      {{0xB4}, false},                         // game record
      {{0xC4, 0, 0, 0, 0, 0, 0, 1}, false},    // time mark
      {{0xC6, 0, 0, 14}, false},               // comm state
      {{0xFE, 0x01}, false},                   // hello answer
  };
  for (const Case& c : cases) {
    // An empty payload has no first byte to print, so -1 stands in for it. The int makes the byte
    // appear as a number, not a character.
    EXPECT_EQ(ns::peer_may_send(0, c.payload), c.allowed) << (c.payload.empty() ? -1 : int{c.payload[0]});
  }
}

// An admitted peer that forges the host's messages, another player's barrier
// mark or car state, by frame or by user datagram: the host neither acts on
// them nor passes them on, and the honest player hears only its own traffic.
TEST(SessionRoles, ForgedHostMessagesAreNeitherDeliveredNorRelayed) {
  auto l = sess_loop(2);
  auto& honest = l.joiners[0];
  auto& hostile = l.joiners[1];  // player 2
  kvq_testkit::LogCapture log;
  // The first four are messages of the host; the last two name player 1, which is the honest
  // joiner, not the sender.
  const std::vector<Bytes> forged = {{0xC6, 0, 0, 4},          {0xB1, 0, 0, 1}, {0xB0, 0, 0, 7, 'x', 0},
                                     {0xC4, 0, 0, 0, 0, 0, 9, 9}, {0xBD, 0, 0, 1}, {0xBE, 1, 0, 0}};
  for (const Bytes& f : forged) ASSERT_TRUE(ns::send_game_message(hostile, f));
  // Eight rounds for six messages, so the queue empties even if a pump sends just one of them.
  for (int i = 0; i < 8; ++i) ns::pump_outbox(hostile);
  // The seventh forgery takes the other way in, as a user datagram outside the frames, and must
  // meet the same check.
  ASSERT_TRUE(sk::send_datagram(hostile.endpoint, l.host_address, sk::kTagUser, Bytes{0xC6, 0, 0, 12}));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sess_data(ns::pump_socket(l.host)), std::vector<Bytes>{});
    // Pumped in every round so that a message wrongly queued for relaying would reach the honest
    // player and be seen below.
    ns::pump_outbox(l.host);
    ns::pump_outbox(hostile);
  }
  EXPECT_EQ(l.host.drops.wrong_role, forged.size() + 1);
  EXPECT_EQ(sess_data(ns::pump_socket(honest)), std::vector<Bytes>{});
  // One line for the burst, with its count.
  EXPECT_EQ(log.count("only the host sends it"), 1u);
  // Its own barrier mark still goes round.
  ASSERT_TRUE(ns::send_game_message(hostile, Bytes{0xBD, 0, 0, 2}));
  ns::pump_outbox(hostile);
  EXPECT_EQ(sess_data(ns::pump_socket(l.host)), (std::vector<Bytes>{{0xBD, 0, 0, 2}}));
  ns::pump_outbox(l.host);
  EXPECT_EQ(sess_data(ns::pump_socket(honest)), (std::vector<Bytes>{{0xBD, 0, 0, 2}}));
}

// A leave names its sender by join id and slot: a datagram from the peer's
// address without them, or from anyone else, removes nobody.
TEST(SessionLeave, OnlyThePeersOwnLeaveRemovesIt) {
  auto l = sess_loop(2);
  // Refers into the host's slot, and leave() reads the address record through it, so leave() must
  // not be called after slot 0 has been emptied.
  const ns::PeerSlot& victim = *l.host.slots[0];
  const SocketAddress victim_address = victim.address;
  const std::uint32_t victim_id = victim.join_id;
  ASSERT_EQ(victim_id, l.joiners[0].last_join_id);
  const auto leave = [&](std::uint32_t id, std::int32_t slot) {
    Bytes body;
    kvq_net::comm::write_leave_record(body, id, victim.address_record, slot);
    return body;
  };
  struct Case {
    SocketAddress from;
    Bytes body;
  };
  tn::HostileSender stranger(Family::V4);
  const std::vector<Case> forged = {
      {victim_address, leave(victim_id + 1, 0)},  // a guessed join id
      {victim_address, leave(victim_id, 1)},      // another slot
      {victim_address, {}},                       // no record
      {l.host.slots[1]->address, leave(victim_id, 0)},  // the other player naming it
      {stranger.address(), leave(victim_id, 0)},  // a stranger naming it
  };
  for (const Case& c : forged) {
    std::vector<ns::SessionEvent> events;
    // Handed straight to the dispatcher so that the sender address can be chosen freely; the test
    // has no second socket that could send from the victim's address.
    ns::dispatch_datagram(l.host, sk::Datagram{c.from, sk::kTagLeave, c.body}, events);
    EXPECT_TRUE(events.empty());
  }
  EXPECT_TRUE(l.host.slots[0] && l.host.slots[1]);
  EXPECT_EQ(l.host.drops.foreign_leave, 4u);
  // The stranger's leave once more, this time over a real socket, so the path through pump_socket
  // is covered too.
  ASSERT_TRUE(stranger.send(l.host_address, sess_datagram(sk::kTagLeave, {leave(victim_id, 0)})));
  EXPECT_TRUE(ns::pump_socket(l.host).empty());
  // The true leave still works after all the forgeries, so they have not spoiled the slot's state.
  ASSERT_TRUE(ns::send_leave(l.joiners[0]));
  const auto events = ns::pump_socket(l.host);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ns::event::PeerLeft>(events[0]).slot, 0u);
}

}  // namespace
