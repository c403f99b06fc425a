#include "kvq_net/exchange.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net.hpp"

namespace exchange_test {
namespace {

namespace ex = kvq_net::exchange;
using ex::PadWord;

constexpr std::uint32_t kT0 = 100000;

bool always(std::uint8_t) { return true; }

// A host with its slots admitted, started, gone at kT0 and with one entry each.
struct Host {
  std::unique_ptr<ex::ExchangeState> s = std::make_unique<ex::ExchangeState>();
  std::vector<std::int32_t> slots;
  std::vector<ex::ExchangeEvent> events;

  explicit Host(std::initializer_list<std::int32_t> list) : slots(list) {
    for (auto p : slots) ex::exchange_admit(*s, p);
    bool first = true;
    for (auto p : slots) {
      ex::exchange_start(*s, p, kT0, first);
      first = false;
    }
    ex::exchange_go(*s, kT0);
    for (auto p : slots) store(p, {static_cast<std::uint8_t>(1 + 8 * (p + 1)), 0x10, 0x20});
  }
  void store(std::int32_t slot, ex::ExchangeEntry e) { ex::store_exchange_entry(*s, slot, e); }
  void step(std::uint32_t now, ex::MayDeliver gate = always) { ex::step_exchange(*s, now, slots, gate, events); }

  template <class T>
  std::vector<T> only() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const auto* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }
  ex::ExchangeEntry entry(std::uint32_t frame, std::size_t slot) const {
    const auto& f = s->frames[frame % ex::kRingFrames];
    return {f[3 * slot], f[3 * slot + 1], f[3 * slot + 2]};
  }
};

TEST(InputFold, FoldsPairsOfPadWords) {
  struct Case {
    const char* name;
    PadWord a, b;
    ex::ExchangeEntry want;
  };
  const Case cases[] = {
      // (-3 + -4) / 2 = -3 toward zero; bits 2-7 of byte 1 hold 0x3E.
      {"steer truncates", PadWord::pack(0, 0, -3, 0, 0), PadWord::pack(0, 0, -4, 0, 0), {4, 0x3E << 2, 0}},
      {"flags or", PadWord::pack(1, 0, 0, 0, 0), PadWord::pack(2, 0, 0, 0, 0), {7, 0, 0}},
      // Y = 126: (126 >> 5) & 3 = 3 in byte 1, (126 >> 2) & 7 = 7 in bits 5-7; Z = 100: 25.
      {"throttle and brake", PadWord::pack(0, 0, 63, 126, 100), PadWord::pack(0, 0, 63, 126, 100),
       {4, static_cast<std::uint8_t>((126 & 0xFC) | 3), static_cast<std::uint8_t>((7 << 5) | 25)}},
  };
  for (const auto& c : cases) {
    ex::InputFold f;
    f.phase = 3;  // the next word starts a pair
    EXPECT_FALSE(ex::exchange_put_input(f, c.a, 0, 0)) << c.name;
    EXPECT_EQ(ex::exchange_put_input(f, c.b, 0, 0), c.want) << c.name;
    EXPECT_EQ(f.folded_words, 2u);
  }

  // A new fold completes with its first word, averaged with the zero half.
  ex::InputFold fresh;
  EXPECT_EQ(ex::exchange_put_input(fresh, PadWord::pack(0, 0, 10, 0, 0), 0, 0), (ex::ExchangeEntry{4, 8, 0}));  // X = 5
}

TEST(InputFold, EventCodesQueueAndMarkersFlip) {
  ex::InputFold f;
  f.phase = 3;
  ex::exchange_put_input(f, PadWord::pack(0, 5, 0, 0, 0), 2, 0);
  const auto first = ex::exchange_put_input(f, PadWord::pack(0, 5, 0, 0, 0), 2, 0);
  ex::exchange_put_input(f, PadWord{}, 2, 0);
  f.marker_request = true;
  const auto second = ex::exchange_put_input(f, PadWord{}, 2, 777);
  ex::exchange_put_input(f, PadWord{}, 2, 0);
  const auto third = ex::exchange_put_input(f, PadWord{}, 2, 0);
  EXPECT_EQ((*first)[0] >> 3, 5);
  EXPECT_EQ((*second)[0] >> 3, 5);
  EXPECT_EQ((*third)[0] >> 3, 0);
  EXPECT_EQ(f.marker_bits[2], 1);
  EXPECT_EQ(f.marker_times[2], 777u);
  EXPECT_FALSE(f.marker_request);

  // Mended: the own slot comes from the session; 8 is refused and counted.
  f.marker_request = true;
  ex::exchange_put_input(f, PadWord{}, 8, 0);
  ex::exchange_put_input(f, PadWord{}, 8, 0);
  EXPECT_EQ(f.bad_slot, 1u);

  // Mended: the code queue is a ring of 64; a code beyond it is dropped and
  // counted. Every word queues a code and every pair takes one, so the ring
  // fills at word 129; from there both words of that pair and the second of
  // each later pair find it full: 2 + 35 drops in 200 words.
  ex::InputFold g;
  g.phase = 3;
  std::vector<int> codes;
  for (int i = 0; i < 200; ++i) {
    if (auto e = ex::exchange_put_input(g, PadWord::pack(0, static_cast<std::uint8_t>(1 + i % 30), 0, 0, 0), 0, 0)) {
      codes.push_back((*e)[0] >> 3);
    }
  }
  EXPECT_EQ(g.pending.dropped, 37u);
  EXPECT_EQ(g.pending.count, 63u);
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(codes[k], 1 + static_cast<int>(k % 30)) << k;
}

TEST(InputRing, ResetsForANewRace) {
  auto ring = ex::new_input_ring();
  ring.words[3][5] = 9;
  ring.filled[3][5] = 1;
  ring.next_step[3] = 40;
  ring.current[1] = 7;
  ex::reset_input_ring(ring);
  for (std::size_t s = 0; s < ex::kSlots; ++s) {
    EXPECT_EQ(ring.filled[s][0], 1);
    EXPECT_EQ(std::count(ring.filled[s].begin(), ring.filled[s].end(), 1), 1);
    EXPECT_EQ(ring.next_step[s], 1u);
    EXPECT_EQ(ring.words[s][5], 0u);
  }
  EXPECT_EQ(ring.current[1], 0u);
}

TEST(Exchange, TimeMarksPerSecondOfClock) {
  Host h({0});
  h.s->running = false;  // only marks while not running
  h.s->next_time_mark = kT0 - 3200;
  h.step(kT0);
  EXPECT_EQ(h.only<ex::TimeMark>(), (std::vector<ex::TimeMark>(4, ex::TimeMark{kT0})));
  EXPECT_EQ(h.s->next_time_mark, kT0 + 800);
  h.s->next_time_mark = kT0;
  h.step(kT0);
  EXPECT_TRUE(h.events.empty());
}

TEST(Exchange, FramesCarryEntriesAndFillExcludedSlots) {
  Host h({0, 1, 2});
  ex::exchange_return(*h.s, 2);  // back in the front end
  h.s->next_frame_time = kT0 * 16 - 5000;
  h.s->next_delivery_time = kT0 * 32;  // no delivery pass yet
  h.step(kT0);
  EXPECT_EQ(h.s->frame_counter, 5u);
  EXPECT_TRUE(h.only<ex::Frame>().empty());
  // Slot 1 sent once: its axes and flags stay, its code only in frame 0.
  EXPECT_EQ(h.entry(0, 1), (ex::ExchangeEntry{1 + 16, 0x10, 0x20}));
  for (std::uint32_t f = 1; f <= 5; ++f) {
    EXPECT_EQ(h.entry(f, 1), (ex::ExchangeEntry{1, 0x10, 0x20})) << f;
    EXPECT_EQ(h.entry(f, 2), ex::kFillerEntry) << f;
  }
  // Slots outside the list keep what the ring copies.
  EXPECT_EQ(h.entry(5, 6), (ex::ExchangeEntry{0, 0, 0}));

  // Three passes: each slot one frame a pass, oldest first; excluded slot 2 none.
  h.s->next_delivery_time = kT0 * 32 - 3000;
  h.step(kT0);
  const auto frames = h.only<ex::Frame>();
  ASSERT_EQ(frames.size(), 6u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].slot, i % 2);
    EXPECT_EQ(frames[i].frame, h.s->frames[i / 2]);
  }
  EXPECT_EQ(h.s->next_frame[0], 3u);
}

TEST(Exchange, DeliveryGateEndsThePass) {
  Host h({0, 1});
  h.s->next_frame_time = kT0 * 16 - 3000;
  h.s->next_delivery_time = kT0 * 32 - 2000;
  int asked = 0;
  auto gate = [&](std::uint8_t slot) { return ++asked > 1 || slot != 0; };  // refuses the first ask only
  h.step(kT0, gate);
  const auto frames = h.only<ex::Frame>();
  // Pass 1 ends at slot 0; pass 2 starts again at the head of the list.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].slot, 0);
  EXPECT_EQ(frames[1].slot, 1);
  EXPECT_EQ(h.s->next_frame[0], 1u);
  EXPECT_EQ(h.s->next_frame[1], 1u);
}

TEST(Exchange, SlotBehindByAWholeRingIsReportedOnce) {
  Host h({0, 1});
  h.s->frame_counter = 126;
  h.s->next_frame = {126, 0};
  h.s->next_frame_time = kT0 * 16 - 3000;  // frames 127, 128, 129
  h.s->next_delivery_time = kT0 * 32 - 1000;
  h.step(kT0);
  EXPECT_EQ(h.only<ex::Behind>(), (std::vector<ex::Behind>{{1}}));
  for (const auto& f : h.only<ex::Frame>()) EXPECT_EQ(f.slot, 0);
  EXPECT_EQ(h.s->next_frame[1], 0u);
}

TEST(Exchange, WaitsForFirstEntriesAndLaterStartsOnlyBringSlotsIn) {
  auto s = std::make_unique<ex::ExchangeState>();
  std::vector<ex::ExchangeEvent> events;
  const std::vector<std::int32_t> slots{0, 1};
  ex::exchange_admit(*s, 0);
  ex::exchange_admit(*s, 1);
  ex::exchange_start(*s, 0, kT0, true);
  ex::exchange_go(*s, kT0);
  ex::store_exchange_entry(*s, 0, ex::ExchangeEntry{4, 1, 2});
  ex::step_exchange(*s, kT0 + 500, slots, always, events);
  EXPECT_GT(s->frame_counter, 0u);  // slot 1 is excluded: nobody to wait for
  const auto counter = s->frame_counter;
  const auto frame = s->frames[counter % ex::kRingFrames];

  ex::exchange_start(*s, 1, kT0 + 500, false);  // a second player's start
  EXPECT_EQ(s->frame_counter, counter);
  EXPECT_EQ(s->frames[counter % ex::kRingFrames], frame);
  EXPECT_EQ(s->excluded & 2, 0);
  ex::step_exchange(*s, kT0 + 1000, slots, always, events);
  EXPECT_EQ(s->frame_counter, counter);  // waits for slot 1's first entry
  ex::exchange_go(*s, kT0 + 5000);       // a second go changes nothing
  EXPECT_EQ(s->next_frame_time, kT0 * 16 + 1000 * (counter));

  // Event code 22 makes a first byte of 0xB0: the host ignores the entry, as short ones.
  ex::store_exchange_entry(*s, 1, ex::ExchangeEntry{22 << 3, 0, 0});
  ex::store_exchange_entry(*s, 1, std::vector<std::uint8_t>{4, 0});
  ex::store_exchange_entry(*s, -1, ex::ExchangeEntry{4, 0, 0});
  EXPECT_EQ(s->has_sent & 2, 0);
  EXPECT_EQ(s->bad_slot, 0u);

  ex::exchange_return(*s, 0);
  ex::exchange_return(*s, 1);
  EXPECT_FALSE(s->started);
  EXPECT_FALSE(s->running);
}

TEST(Exchange, PeerSlotsOfEightOrMoreAreRefusedAndCounted) {
  Host h({0});
  h.slots = {0, 8, -1};
  h.store(9, {4, 0, 0});
  ex::exchange_admit(*h.s, 12);
  ex::exchange_start(*h.s, 8, kT0, false);
  h.s->next_frame_time = kT0 * 16 - 2000;
  h.s->next_delivery_time = kT0 * 32 - 2000;
  h.step(kT0);
  EXPECT_EQ(h.s->bad_slot, 5u);
  for (const auto& f : h.only<ex::Frame>()) EXPECT_EQ(f.slot, 0);
  EXPECT_EQ(h.s->active, 1);
}

TEST(Exchange, AClockJumpRunsEachLoopAtMost256Times) {
  Host h({0, 1});
  kvq_testkit::LogCapture log;
  const std::uint32_t now = kT0 + 0x7FFFFFFFu / 32;  // far ahead on every clock
  h.s->next_frame_time = now * 16 - 0x7FFF0000u;
  h.step(now);
  EXPECT_EQ(h.only<ex::TimeMark>().size(), 256u);
  EXPECT_EQ(h.s->frame_counter, 256u);
  EXPECT_EQ(h.s->next_time_mark, now);
  EXPECT_EQ(h.s->next_frame_time, now * 16);
  EXPECT_EQ(h.s->next_delivery_time, now * 32);
  // Two rings of frames: the slots that never took one are still reported behind.
  EXPECT_EQ(h.only<ex::Behind>().size(), 2u);
  EXPECT_LE(h.events.size(), ex::max_step_events(h.slots.size()));
  EXPECT_EQ(log.count({"WARN", "steps dropped"}), 3u);
  EXPECT_EQ(log.count({"loop=\"time marks\"", "dropped=66853"}), 1u);
  h.step(now);
  EXPECT_TRUE(h.events.empty());
}

TEST(Exchange, SameEntriesAndClockGiveTheSameFrames) {
  const auto scripted = [](std::uint32_t seed) {
    std::array<std::vector<PadWord>, ex::kSlots> w;
    for (std::uint32_t s = 0; s < 3; ++s) {
      for (std::uint32_t i = 0; i < 40; ++i) {
        const auto v = (seed + s * 31 + i * 7) % 63;
        w[s].push_back(PadWord::pack(static_cast<std::uint8_t>(i & 3), i % 9 == 0 ? 3 : 0,
                                     static_cast<std::int8_t>(v - 31), static_cast<std::uint8_t>(2 * v),
                                     static_cast<std::uint8_t>(126 - v)));
      }
    }
    return w;
  };
  const auto script = kvq_testkit::net::exchange_frames(scripted(5));
  ASSERT_EQ(script.size(), 20u);
  const auto run = [&] {
    Host h({0, 1, 2});
    std::vector<ex::Frame> out;
    for (std::uint32_t k = 0; k < script.size(); ++k) {
      for (std::size_t s = 0; s < 3; ++s) h.store(static_cast<std::int32_t>(s), {script[k][3 * s], script[k][3 * s + 1], script[k][3 * s + 2]});
      h.step(kT0 + 63 * (k + 1));
      for (const auto& f : h.only<ex::Frame>()) out.push_back(f);
    }
    return out;
  };
  const auto a = run();
  const auto b = run();
  ASSERT_GT(a.size(), 30u);
  EXPECT_EQ(a, b);
}

TEST(Exchange, HotPathsAllocateNothing) {
  Host h({0, 1, 2, 3, 4, 5, 6, 7});
  h.events.reserve(ex::max_step_events(h.slots.size()));
  ex::InputFold fold;
  const auto before = kvq_testkit::allocation_count();
  for (std::uint32_t t = 1; t <= 64; ++t) {
    for (std::int32_t s = 0; s < 8; ++s) {
      if (auto e = ex::exchange_put_input(fold, PadWord::pack(1, t % 4, 5, 6, 7), 0, t)) h.store(s, *e);
    }
    h.step(kT0 + t * 16);
  }
  EXPECT_EQ(kvq_testkit::allocation_count(), before);
}

}  // namespace
}  // namespace exchange_test
