/*
 * Checks the lockstep input path and the room clock on a host session whose time the tests move by
 * hand. Two pad samples fold into one three-byte entry, a packet carries eight entries, and
 * storing a packet adds two records to a ring of 128, from which race_seat_count reads. Other
 * tests cover how many samples the clock asks for, which seats a race has and how many frames a
 * seat may use. Host sets up the room and then calls reset_race_link, which takes record 0, so the
 * records filled by packets start at 1.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace netplay_exchange_test {
namespace {

using namespace open_driftmoor::netplay;
using exchange::PadWord;
using exchange::StoreResult;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;
namespace kx = kvq_net::exchange;

kvq_net::room::RoomPlayer player(std::int32_t id) {
  kvq_net::room::RoomPlayer p;
  p.id = id;
  return p;
}

// A host on loopback with players 0 and 1 in its room, on a clock the test moves.
struct Host {
  tn::ManualClock clock;
  std::optional<NetSession> s;

  explicit Host(bool lockstep = true) {
    session::OpenContext c;
    c.clock = clock.clock();
    auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
    EXPECT_TRUE(h) << h.error().text;
    s.emplace(std::move(*h));
    s->room.players.push_back(player(1));
    s->race_mask = 3;
    // open_session leaves car-state mode on, and send_input_packet sends nothing in that mode, so
    // the default fixture has to turn it off.
    s->car_state_mode = !lockstep;
    s->halted = false;
    exchange::reset_race_link(*s);
  }
};

// A packet with entry `e` at every slot.
Bytes packet_of(const kx::ExchangeEntry& e, std::size_t size = 24) {
  Bytes p(size, 0);
  // An entry is written where all three of its bytes fit. That makes eight entries in 24 bytes;
  // with 23 the eighth does not fit and two zero bytes are left, and with 30 the last six stay
  // zero.
  for (std::size_t k = 0; k < 8 && 3 * k + 2 < size; ++k) std::copy(e.begin(), e.end(), p.begin() + 3 * k);
  return p;
}

kx::ExchangeEntry fold_pair(PadWord a, PadWord b) {
  kx::InputFold fold;
  // From phase 3 the first sample is just held and the second completes the entry, which the two
  // expectations confirm.
  fold.phase = 3;
  EXPECT_FALSE(kx::exchange_put_input(fold, a, 1, 0));
  const auto e = kx::exchange_put_input(fold, b, 1, 0);
  EXPECT_TRUE(e);
  return e.value_or(kx::ExchangeEntry{});
}

TEST(InputExchange, EveryOtherSampleMakesAnEntry) {
  Host h;
  auto& s = *h.s;
  for (int i = 0; i < 6; ++i) {
    // Cleared before the call, so the value read afterwards belongs to this sample: 0 for the
    // first of a pair, 1 for the second.
    s.exchange.has_sent = 0;
    exchange::send_input_packet(s, exchange::input_sample(0, 0, 10, 20, 0, false));
    EXPECT_EQ(s.exchange.has_sent, i % 2 == 1 ? 1u : 0u) << i;
  }
  // Car-state mode and a stopped ring send nothing.
  s.car_state_mode = true;
  s.exchange.has_sent = 0;
  // Two samples, because a single one would send nothing in lockstep either.
  for (int i = 0; i < 2; ++i) exchange::send_input_packet(s, PadWord{});
  EXPECT_EQ(s.exchange.has_sent, 0u);
}

TEST(InputExchange, SampleHalvesClampsAndMirrors) {
  struct Case {
    std::int64_t steer;
    std::uint32_t throttle, brake;
    bool mirrored;
    std::int8_t x;
    std::uint8_t y, z;
  };
  // Halving drops the fraction towards zero: -127 gives -63 and -7 gives -3, or 3 when mirrored.
  // Large inputs are limited, so steer 200 gives 63, and throttle 255 gives the same 126 as 252.
  for (const Case c : {Case{-127, 255, 0, false, -63, 126, 0}, Case{200, 252, 251, false, 63, 126, 125},
                       Case{-7, 3, 1, false, -3, 1, 0}, Case{-7, 0, 0, true, 3, 0, 0}}) {
    const PadWord w = exchange::input_sample(1, 0, c.steer, c.throttle, c.brake, c.mirrored);
    EXPECT_EQ(w.x(), c.x) << c.steer;
    EXPECT_EQ(w.y(), c.y) << c.throttle;
    EXPECT_EQ(w.z(), c.z) << c.brake;
    EXPECT_EQ(w.flags(), 1u);
  }
}

TEST(InputExchange, EntriesArriveAtTheRingsSteps) {
  struct Case {
    std::int8_t a, b;
    std::uint8_t throttle;
    std::int8_t steer_out;
    std::uint8_t throttle_out;
  };
  // The steer results agree with averaging the pair and rounding down to an even number: -3 and 0
  // average -1.5 and give -2, a pair of 3 gives 2 and a pair of -3 gives -4. Throttle loses its
  // two low bits, 127 becoming 124.
  for (const Case c : {Case{-3, 0, 0, -2, 0}, Case{3, 3, 0, 2, 0}, Case{-3, -3, 0, -4, 0}, Case{0, 0, 127, 0, 124}}) {
    Host h;
    auto& s = *h.s;
    const auto e = fold_pair(PadWord::pack(0, 0, c.a, c.throttle, 0), PadWord::pack(0, 0, c.b, c.throttle, 0));
    EXPECT_EQ(e[0] & 4u, 4u);  // the echo bit of a built entry
    exchange::push_input_ring(s, packet_of(e));
    // The player comes first and the record second: this is player 1 in record 1, the first record
    // a packet fills after the reset.
    const PadWord stored{s.input_fold.input_ring.words[1][1]};
    EXPECT_EQ(stored.x(), c.steer_out) << int{c.a} << " " << int{c.b};
    EXPECT_EQ(stored.y(), c.throttle_out);
  }
}

TEST(InputExchange, ShortPacketsAndTheEventCodeOnce) {
  Host h;
  auto& s = *h.s;
  // One byte short of eight entries, so the packet is dropped whole and received stays 0.
  exchange::push_input_ring(s, packet_of({0x0D, 0, 0}, 23));
  EXPECT_EQ(s.race_link.received, 0u);
  exchange::push_input_ring(s, packet_of({0x0D, 0, 0}, 30));  // longer: still the 8 entries
  // received counts records, and one packet brings two.
  EXPECT_EQ(s.race_link.received, 2u);
  const auto& ring = s.input_fold.input_ring;
  // 0x0D is binary 1101: without bit 2 it is 1001, or 0x09, and its three low bits alone are 101,
  // or 0x05.
  EXPECT_EQ(ring.words[0][1] & 0xFFu, 0x09u);  // code 1 with flag 1, echo bit cleared
  EXPECT_EQ(ring.words[0][2] & 0xFFu, 0x05u);  // the second record keeps bits 0-2 only
  // Records 1 and 2 are written, so the next is 3; the counter without a player does not move.
  EXPECT_EQ(ring.next_step[0], 3u);
  EXPECT_EQ(ring.next_step[2], 1u);  // no player 2
}

TEST(InputExchange, OverflowStopsTheRingAndLeavesOnce) {
  Host h;
  auto& s = *h.s;
  kvq_testkit::LogCapture log;
  const Bytes p = packet_of(kx::kFillerEntry);
  // The race's reset read record 0: 64 packets fill all 128, the 65th meets record 1 unread.
  for (int i = 0; i < 64; ++i) {
    // The packets go straight to store_frame_packet here, so the leaving done by push_input_ring
    // is not involved while the ring fills.
    EXPECT_EQ(exchange::store_frame_packet(s.input_fold, s.race_link, s.halted, p, s.own_id, exchange::seat_list(s),
                                           s.room.players, 5),
              StoreResult::stored);
  }
  // Set so that the check below can show the overflow clearing it.
  s.halted = true;
  exchange::push_input_ring(s, p);
  EXPECT_TRUE(s.race_link.ring_stopped);
  EXPECT_FALSE(s.halted);
  EXPECT_TRUE(s.back_in_front_end);
  EXPECT_TRUE(s.finish_sent);
  EXPECT_TRUE(s.host_link_lost);
  // Packets that arrive after the stop must not log or leave a second time, which the two counts
  // below check.
  for (int i = 0; i < 3; ++i) exchange::push_input_ring(s, p);
  EXPECT_EQ(log.count("the input ring is full: this machine is 128 entries behind the frames (0x48F29B)"), 1u);
  EXPECT_EQ(log.count("room: Returning to frontend (0xB7)"), 1u);
  // 65 packets of two records: the one that overflowed is counted, the three after the stop are
  // not.
  EXPECT_EQ(s.race_link.received, 130u);
  // No more input goes out from a stopped ring.
  s.exchange.has_sent = 0;
  for (int i = 0; i < 2; ++i) exchange::send_input_packet(s, PadWord{});
  EXPECT_EQ(s.exchange.has_sent, 0u);
}

TEST(InputExchange, AClientOutsideARunningRaceNeitherSendsNorStores) {
  // Each variant breaks one condition of in_running_room: the joined link, the running comm_state
  // or the host link that is not lost.
  for (int variant = 0; variant < 3; ++variant) {
    Host h;
    auto& s = *h.s;
    s.is_client = true;
    s.own_id = 1;
    s.link = session::LinkJoined{};
    s.comm_state = session::kRunningState;
    if (variant == 0) s.link = session::LinkJoining{};
    if (variant == 1) s.comm_state = 13;
    if (variant == 2) s.host_link_lost = true;
    // An unchanged folded_words shows that samples are refused before folding, not just before
    // sending.
    const auto folded = s.input_fold.folded_words;
    for (int i = 0; i < 2; ++i) exchange::send_input_packet(s, PadWord{});
    EXPECT_EQ(s.input_fold.folded_words, folded) << variant;
    exchange::push_input_ring(s, packet_of({0, 0, 0}));
    EXPECT_EQ(s.race_link.received, 0u) << variant;
  }
}

// Advances the manual clock by whole 1/128 s periods and asks the room clock.
std::uint32_t periods(Host& h, int n, bool catch_up = false) {
  h.clock.advance_ns(n * exchange::kStepNs);
  return exchange::room_ticks_due(*h.s, catch_up);
}

TEST(RoomClock, NominalRateMakesThirtyTwoSamplesASecond) {
  Host h;
  auto& s = *h.s;
  s.race_clock.start = session::session_clock_ms(s);
  (void)exchange::room_ticks_due(s, false);  // the clock starts counting here
  std::uint32_t due = 0;
  // 64 calls of two periods are 128 periods, or one second: 128 steps, 64 ticks and 32 samples,
  // halved at each stage.
  for (int i = 0; i < 64; ++i) due += periods(h, 2);
  EXPECT_EQ(due, 32u);
  EXPECT_EQ(s.race_link.clock.ticks, 64u);
  EXPECT_EQ(s.race_link.clock.steps, 128u);
}

TEST(RoomClock, BehindMakesTwoStepsThenFourSingleOnes) {
  Host h;
  auto& s = *h.s;
  // 40 ms is a little over five periods of 7.8125 ms, so one extra step cannot close the gap.
  s.race_clock.start = session::session_clock_ms(s) - 40;  // the room started 40 ms earlier
  (void)exchange::room_ticks_due(s, false);
  const auto& c = s.race_link.clock;
  (void)periods(h, 1);
  // A step adds 1000, so 2000 after a single period shows the doubled step. catch_up then holds
  // the clock to single steps for four periods before it corrects again.
  EXPECT_EQ(c.accumulator, 2000);
  EXPECT_EQ(c.catch_up, 4u);
  for (int i = 1; i <= 4; ++i) {
    (void)periods(h, 1);
    EXPECT_EQ(c.accumulator, 2000 + 1000 * i);
  }
  (void)periods(h, 1);
  EXPECT_EQ(c.accumulator, 8000);  // still behind: two again
}

TEST(RoomClock, AheadSkipsAPeriodAndCatchUpOnlyReportsNothing) {
  Host h;
  auto& s = *h.s;
  // A start in the future puts this machine 100 ms ahead of the room, so the next period adds
  // nothing to the accumulator.
  s.race_clock.start = session::session_clock_ms(s) + 100;
  (void)exchange::room_ticks_due(s, false);
  (void)periods(h, 1);
  EXPECT_EQ(s.race_link.clock.accumulator, 0);
  // Skipping a period sets the same wait of four as doubling a step does.
  EXPECT_EQ(s.race_link.clock.catch_up, 4u);

  Host k;
  k.s->race_clock.start = session::session_clock_ms(*k.s);
  (void)exchange::room_ticks_due(*k.s, true);
  // In catch-up mode the ten periods are counted as steps, but no sample is reported as due and
  // the accumulator stays at 0.
  EXPECT_EQ(periods(k, 10, true), 0u);
  EXPECT_EQ(k.s->race_link.clock.steps, 10u);
  EXPECT_EQ(k.s->race_link.clock.accumulator, 0);
  // Halted: no steps.
  k.s->halted = true;
  EXPECT_EQ(periods(k, 10), 0u);
  EXPECT_EQ(k.s->race_link.clock.steps, 10u);
}

TEST(SeatList, TableOrderUnderTheRaceMask) {
  Host h;
  auto& s = *h.s;
  s.room.players = {player(0), player(5), player(3), player(9)};
  // A mask of 0 means no filter: all four players get a seat, numbered by position in the table
  // and not by id.
  s.race_mask = 0;
  const auto all = exchange::seat_list(s);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1], (exchange::SeatPair{5, 1}));
  EXPECT_EQ(all[3], (exchange::SeatPair{9, 3}));
  // Bits 3 and 5 are set. The table has player 5 before player 3, so 5 takes seat 0, and seats are
  // numbered anew among the chosen players.
  s.race_mask = 0b101000;
  const auto some = exchange::seat_list(s);
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0], (exchange::SeatPair{5, 0}));
  EXPECT_EQ(some[1], (exchange::SeatPair{3, 1}));
  // A launch's own list wins.
  s.race_link.seat_list = {{3, 6}};
  EXPECT_EQ(exchange::seat_list(s).front(), (exchange::SeatPair{3, 6}));
}

TEST(SeatList, SeatCountReadsTheRecordAndItsCodes) {
  Host h;
  auto& s = *h.s;
  exchange::push_input_ring(s, packet_of(kx::kFillerEntry));
  // 129 modulo 128 is 1, so a step number past the ring's length wraps to a record that the packet
  // filled.
  EXPECT_EQ(exchange::race_seat_count(s, 129), 2u);  // record 1
  EXPECT_EQ(s.race_link.current_codes[0], exchange::kGoneCode);
  // Reading clears the filled mark; a record still unread is what makes a later packet overflow.
  EXPECT_EQ(s.input_fold.input_ring.filled[0][1], 0u);
  EXPECT_EQ(exchange::race_seat_count(s, 2), 2u);
  EXPECT_EQ(s.race_link.current_codes[1], 0u);  // the code reaches the ring once
}

TEST(SeatFrames, SevenFramesAPumpForASeatWithASource) {
  Host h;
  auto& s = *h.s;
  s.net.slots.resize(2);
  // Slot 0 serves seat 1, as the counts below show. Slot 1 stays empty, so seat 2 has no source
  // and is not limited.
  s.net.slots[0].emplace();
  // One object spans all 20 rounds, so seven is the total it grants seat 1 and not a limit per
  // round.
  exchange::SeatFrameAllowance allow(s);
  int one = 0, zero = 0, two = 0;
  for (int i = 0; i < 20; ++i) {
    one += allow(1) ? 1 : 0;
    zero += allow(0) ? 1 : 0;
    two += allow(2) ? 1 : 0;
  }
  EXPECT_EQ(one, 7);
  EXPECT_EQ(zero, 20);
  EXPECT_EQ(two, 20);
}

}  // namespace
}  // namespace netplay_exchange_test
