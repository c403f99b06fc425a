/*
 * Checks how voices are chosen for stealing when the mixer's voice budget is full. The StealPlan
 * tests call the planner directly on lists of entries; the AllocateVoice tests start patches on a
 * mixer with no device and then read its voices, its staging list and its event ring. A start asks
 * the planner for room, drops the voices it names and appends the new one, so the order of the
 * voices shows who was taken.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "mixer_fixture.hpp"

namespace budget_tests {

namespace km = kvq_audio::mixer;
namespace kb = kvq_audio::mixer::budget;
namespace kv = kvq_audio::mixer::voice;
using mixer_fixture::constant_patch;
using mixer_fixture::new_test_mixer;
using mixer_fixture::start_of;

// An entry is given as channels, priority and age. In the fifth row four mono entries fill the
// budget of 4, so a need of 3 takes the two of age 3 in entry order, then the one of age 9, and
// leaves priority 50 alone.
TEST(StealPlan, Cases) {
  struct Case {
    std::vector<kb::BudgetEntry> entries;
    std::uint64_t budget, need;
    bool granted;
    // Indexes into entries, in the order they are to be stolen.
    std::vector<std::uint32_t> steal;
  };
  const Case cases[] = {
      // Room left: nothing stolen.
      {{{1, 0, 0}, {2, 0, 0}}, 4, 1, true, {}},
      // A stereo entry costs 2, a channel count of 0 costs 1.
      {{{2, 0, 0}, {0, 0, 0}}, 4, 1, true, {}},
      {{{2, 0, 0}, {0, 0, 0}}, 4, 2, true, {0}},
      // Lowest priority first, then the smallest age, then the entry order.
      {{{1, 50, 9}, {1, 20, 9}, {1, 20, 3}, {1, 20, 3}}, 4, 1, true, {2}},
      {{{1, 50, 9}, {1, 20, 9}, {1, 20, 3}, {1, 20, 3}}, 4, 3, true, {2, 3, 1}},
      // 101 and above are never candidates; refused with every candidate listed.
      {{{1, 101, 0}, {1, 100, 5}, {1, 255, 0}}, 3, 2, false, {1}},
      // More in use than the budget (lowered): free counts as 0.
      {{{1, 0, 0}, {1, 0, 1}, {1, 101, 0}}, 1, 1, true, {0}},
      // A stream (101) counts but is never stolen.
      {{{1, 10, 0}, {2, 101, 7}}, 3, 1, true, {0}},
      {{{1, 10, 0}, {2, 101, 7}}, 3, 2, false, {0}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The 99 left in the output must be gone afterwards, even when nothing is stolen, so a caller
    // can reuse its vectors.
    std::vector<std::uint32_t> cand, steal{99};
    EXPECT_EQ(kb::plan_voice_steal(c.entries, c.budget, c.need, cand, steal), c.granted) << i;
    EXPECT_EQ(steal, c.steal) << i;
  }
}

// With n mono entries, a budget of n and a need of n, every entry has to be stolen, which makes
// the steal list the complete sorted order.
TEST(StealPlan, InsertionAndGeneralSortAgree) {
  // 21 and more candidates take the general sort.
  for (std::size_t n : {20u, 21u, 60u}) {
    std::vector<kb::BudgetEntry> e;
    for (std::size_t i = 0; i < n; ++i) {
      // Priority repeats every 5 entries and age every 4, so a pair of both comes back after 20.
      // Entry 20 ties with entry 0, and only the index can decide between them.
      e.push_back({1, static_cast<std::uint8_t>((i * 7) % 5), static_cast<std::uint32_t>((i * 13) % 4)});
    }
    std::vector<std::uint32_t> cand, steal;
    ASSERT_TRUE(kb::plan_voice_steal(e, n, n, cand, steal));
    ASSERT_EQ(steal.size(), n);
    for (std::size_t i = 1; i < n; ++i) {
      EXPECT_TRUE(kb::voice_budget_order(e[steal[i - 1]], steal[i - 1], e[steal[i]], steal[i])) << n << " " << i;
    }
  }
}

// start_patch_voice returns true when the start is refused. The new patch has priority 0, below
// the held 50, and still gets in: only the held voices' priorities count.
TEST(AllocateVoice, AFullBudgetStealsTheFirstRegardlessOfTheNewPriority) {
  for (std::uint8_t held_priority : {50, 101}) {
    auto m = new_test_mixer(22050);
    for (std::uint32_t t = 0; t < 24; ++t) {
      ASSERT_FALSE(kv::start_patch_voice(*m, t, start_of(constant_patch(1, 100, 22050, 1, held_priority))));
    }
    const bool refused = kv::start_patch_voice(*m, 100, start_of(constant_patch(1, 100, 22050, 1, 0)));
    EXPECT_EQ(refused, held_priority >= 101);
    ASSERT_EQ(m->voices.size(), 24u);
    if (held_priority < 101) {
      // Ticket 0 is gone and the others keep their order. The stolen voice accounts for the one
      // staging entry.
      EXPECT_EQ(m->voices.front().ticket, 1u);
      EXPECT_EQ(m->voices.back().ticket, 100u);
      EXPECT_EQ(m->staging.size(), 1u);
    } else {
      EXPECT_EQ(m->voices.back().ticket, 23u);
      EXPECT_TRUE(m->staging.empty());
    }
  }
}

TEST(AllocateVoice, OlderStartTicksGoFirst) {
  auto m = new_test_mixer(22050);
  m->voice_budget = 3;
  for (std::uint32_t t = 0; t < 3; ++t) kv::start_patch_voice(*m, t, start_of(constant_patch(1, 100)));
  // Ticks are set by hand after the starts. Tickets 1 and 2 tie at tick 2, so the earlier position
  // goes and ticket 2 stays.
  m->voices[0].start_tick = 5;
  m->voices[1].start_tick = 2;
  m->voices[2].start_tick = 2;
  kv::start_patch_voice(*m, 7, start_of(constant_patch(1, 100)));
  ASSERT_EQ(m->voices.size(), 3u);
  EXPECT_EQ(m->voices[0].ticket, 0u);
  EXPECT_EQ(m->voices[1].ticket, 2u);
  EXPECT_EQ(m->voices[2].ticket, 7u);
}

// Each region gets a voice of its own under the one ticket, so starting this mono patch takes two
// places.
km::patch::SharedPatch two_regions() {
  km::patch::Patch p;
  p.samples.assign(100, 1);
  p.regions.resize(2);
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

TEST(AllocateVoice, StealingALayeredStartStopsItsWholeGroupUnlessItIsTheSameStart) {
  auto m = new_test_mixer(22050);
  m->voice_budget = 3;
  ASSERT_FALSE(kv::start_patch_voice(*m, 1, start_of(two_regions())));
  ASSERT_FALSE(kv::start_patch_voice(*m, 2, start_of(constant_patch(1, 100))));
  // The oldest (ticket 1's first region) is stolen with its partner.
  ASSERT_FALSE(kv::start_patch_voice(*m, 3, start_of(constant_patch(1, 100))));
  // Only one place was needed but two came free, so the budget of 3 now holds two voices.
  ASSERT_EQ(m->voices.size(), 2u);
  EXPECT_EQ(m->voices[0].ticket, 2u);
  EXPECT_EQ(m->voices[1].ticket, 3u);
  EXPECT_EQ(m->staging.size(), 2u);

  // A layered start of three regions in a budget of two steals its own first
  // region for its third: only that voice goes.
  auto n = new_test_mixer(22050);
  n->voice_budget = 2;
  km::patch::Patch p;
  p.samples.assign(100, 1);
  p.regions.resize(3);
  ASSERT_FALSE(kv::start_patch_voice(*n, 5, start_of(std::make_shared<const km::patch::Patch>(p))));
  ASSERT_EQ(n->voices.size(), 2u);
  EXPECT_EQ(n->staging.size(), 1u);
}

TEST(AllocateVoice, StreamsCountButAreNeverStolen) {
  auto m = new_test_mixer(22050);
  m->voice_budget = 4;
  km::stream::Stream s;
  s.ticket = 50;
  s.queue = km::stream::new_stream_queue(22050, 2);
  m->streams.push_back(std::move(s));
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1, 100)));
  // The stereo stream costs 2 and the voice 1, leaving 1 of 4 free; a need of 2 therefore takes
  // the voice. Here true means granted, the reverse of start_patch_voice. The next call needs 3
  // with 2 free and no candidate left.
  EXPECT_TRUE(kb::allocate_voice(*m, 2, 101, false, 51));  // steals the voice
  EXPECT_TRUE(m->voices.empty());
  EXPECT_FALSE(kb::allocate_voice(*m, 3, 101, false, 52));
  EXPECT_EQ(m->streams.size(), 1u);
}

TEST(AllocateVoice, LogLinesGoThroughTheEventRing) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug"));
  auto m = new_test_mixer(22050);
  m->voice_budget = 2;
  kv::start_patch_voice(*m, 1, start_of(constant_patch(1, 100, 22050, 2)));
  kv::start_patch_voice(*m, 2, start_of(constant_patch(1, 100, 22050, 1, 9)));
  // Capturing can begin after the starts because their events wait in the ring until emit_pending
  // writes them.
  kvq_testkit::LogCapture log;
  EXPECT_EQ(m->events->emit_pending(), 2u);
  // The filter is shared by the whole process, so it is put back before any assertion can leave
  // the test early.
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The peak counts cost, not voices: one stereo voice gives 2. The priority=9 in the second line
  // is the new start's, as the held voice has 0.
  EXPECT_NE(lines[0].find("DEBUG kvq_audio::mixer::budget: voices in use: a new peak voices=2 budget=2"),
            std::string::npos);
  EXPECT_NE(lines[1].find("voice budget full: the lowest priority, oldest voice stolen need=1 priority=9 stolen=1"),
            std::string::npos);
  EXPECT_EQ(m->peak, 2u);
}

}  // namespace budget_tests
