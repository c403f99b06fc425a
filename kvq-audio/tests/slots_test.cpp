/*
 * Tests how a few car sound slots are shared out among cars by distance, and how far the engine
 * sound is turned down for the cars that hold them. Every assignment takes the slot table left by
 * the one before, so most tests call assign several times and compare the releases and the
 * holders. A car that stays among the nearest keeps its slot number; one that drops out is
 * reported as released. The last test checks that repeated assignment does no allocation.
 */
#include "kvq_audio/slots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"

namespace slots_test {

namespace sl = kvq_audio::slots;
using sl::CarSoundKey;
using sl::HeldSlot;
using sl::SlotRelease;
using sl::SoundCandidate;

constexpr CarSoundKey race(std::uint64_t i) { return {sl::kRaceCar, i}; }
constexpr CarSoundKey cop(std::uint64_t i) { return {sl::kCopCar, i}; }
constexpr CarSoundKey traffic(std::uint64_t i) { return {sl::kTrafficCar, i}; }
constexpr SoundCandidate cand(CarSoundKey k, float d) { return {k.kind, k.index, d}; }

// Keeps the slots and both output lists between calls, as a caller in a running game would. assign
// and holders return copies, so an earlier result stays valid after the next call.
struct Table {
  std::vector<sl::CarSoundSlot> slots = std::vector<sl::CarSoundSlot>(4);
  std::vector<SlotRelease> releases;
  std::vector<HeldSlot> held;
  std::vector<SlotRelease> assign(std::size_t count, const std::vector<SoundCandidate>& c) {
    sl::assign_car_sound_slots(slots, count, c, releases);
    return releases;
  }
  std::vector<HeldSlot> holders() {
    sl::collect_held_slots(slots, held);
    return held;
  }
};

TEST(CarSoundSlots, SlotCountAndScore) {
  EXPECT_EQ(sl::slot_count_for_quality(0), 4u);
  EXPECT_EQ(sl::slot_count_for_quality(1), 2u);
  EXPECT_EQ(sl::slot_count_for_quality(2), 1u);
  EXPECT_EQ(sl::slot_count_for_quality(3), 0u);
  // Scores stay within a signed 32-bit range: negative distances and NaN become 0 and huge ones
  // the largest value. 300 gives exactly the score that means not chosen.
  EXPECT_EQ(sl::slot_score(-5.0f), 0);
  EXPECT_EQ(sl::slot_score(std::nanf("")), 0);
  EXPECT_EQ(sl::slot_score(1.0e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(sl::slot_score(300.0f), sl::kNoScore);
}

TEST(CarSoundSlots, OnlyCandidatesNearerThan300AreChosen) {
  Table t;
  // The limit is strict, so 299.99 gets a slot and 300 does not. No car held a slot before, hence
  // no releases.
  EXPECT_TRUE(t.assign(4, {cand(race(0), 300.0f), cand(race(1), 299.99f), cand(race(2), 1.0e6f)}).empty());
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(1)}}));
}

TEST(CarSoundSlots, EqualDistancesGoToTheCandidateMetFirst) {
  Table t;
  // Race cars, then cops, then traffic; a kind word of all bits ends the list.
  t.assign(2, {cand(race(3), 50.0f), cand(cop(0), 20.0f), cand(traffic(0), 20.0f), cand(race(4), 20.0f),
               SoundCandidate{sl::kNoKey, 0, 0.0f}, cand(race(9), 0.0f)});
  // Three cars tie at 20 for two slots, and the later one, race car 4, loses. Race car 9 at
  // distance 0 would win if the list were read past its end mark.
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, cop(0)}, {1, traffic(0)}}));
}

TEST(CarSoundSlots, AHolderKeepsItsSlotWhenANearerCarArrives) {
  Table t;
  t.assign(4, {cand(race(0), 40.0f), cand(race(1), 60.0f)});
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(0)}, {1, race(1)}}));
  // The cop is nearest but gets the free slot 2. Moving it to slot 0 would cut off a car that is
  // still wanted.
  EXPECT_TRUE(t.assign(4, {cand(race(0), 40.0f), cand(race(1), 60.0f), cand(cop(2), 1.0f)}).empty());
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(0)}, {1, race(1)}, {2, cop(2)}}));
}

TEST(CarSoundSlots, ReusedSlotsReleaseOnceAndBeforeTheUntouchedOnes) {
  Table t;
  t.assign(4, {cand(race(0), 10.0f), cand(race(1), 20.0f), cand(race(2), 30.0f), cand(race(3), 40.0f)});
  // Cars 0 and 2 leave; one newcomer takes slot 0, slot 2 stays free.
  const auto r = t.assign(4, {cand(race(1), 20.0f), cand(race(3), 40.0f), cand(traffic(5), 5.0f)});
  // Slot 0 is listed first because it was reused, then slot 2, which was only emptied. Each old
  // holder appears once, with the key it had before the slot changed hands.
  EXPECT_EQ(r, (std::vector<SlotRelease>{{0, race(0)}, {2, race(2)}}));
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, traffic(5)}, {1, race(1)}, {3, race(3)}}));
  EXPECT_EQ(t.slots[2].state, sl::SlotState::Free);
  // An empty list releases every holder, by slot number.
  EXPECT_EQ(t.assign(4, {}), (std::vector<SlotRelease>{{0, traffic(5)}, {1, race(1)}, {3, race(3)}}));
  EXPECT_TRUE(t.holders().empty());
}

TEST(CarSoundSlots, HoldersPastALoweredCountStayHeld) {
  Table t;
  t.assign(4, {cand(race(0), 10.0f), cand(race(1), 20.0f), cand(race(2), 30.0f)});
  // Quality raised: one slot; slots 1 and 2 are neither assigned nor released.
  const auto r = t.assign(1, {cand(race(3), 1.0f)});
  EXPECT_EQ(r, (std::vector<SlotRelease>{{0, race(0)}}));
  // With one slot in play only slot 0 changes hands, although race cars 1 and 2 are not in the new
  // list.
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(3)}, {1, race(1)}, {2, race(2)}}));
  // No slots at all touches nothing.
  EXPECT_TRUE(t.assign(0, {}).empty());
  EXPECT_EQ(t.holders().size(), 3u);
}

TEST(CarSoundSlots, QualityTwoHandsTheOneSlotToTheNearerCar) {
  Table t;
  t.assign(1, {cand(race(0), 10.0f), cand(race(1), 20.0f)});
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(0)}}));
  // Holding a slot protects a car only while it is among the nearest ones. With one slot, a car at
  // 5 replaces the holder at 10, which is released.
  EXPECT_EQ(t.assign(1, {cand(race(0), 10.0f), cand(race(1), 5.0f)}), (std::vector<SlotRelease>{{0, race(0)}}));
  EXPECT_EQ(t.holders(), (std::vector<HeldSlot>{{0, race(1)}}));
}

TEST(CarSoundSlots, EngineDuckLevelFollowsTheNearHolders) {
  // Each near holder takes 128 minus its distance off 192, and the result is kept between 0 and
  // 128. Race car 0 is listed twice; using its second entry, at 500, would give 128 and not 64.
  const std::vector<SoundCandidate> c{cand(race(0), 0.0f), cand(race(1), 0.0f), cand(cop(0), 100.0f),
                                      cand(race(0), 500.0f)};
  struct Case {
    std::vector<HeldSlot> held;
    std::uint8_t level;
  };
  const Case cases[] = {
      {{}, 128},
      {{{0, race(0)}}, 64},               // 192 - 128; the first candidate of the key counts
      {{{0, race(0)}, {1, race(1)}}, 0},  // 192 - 256, held at 0
      {{{0, cop(0)}}, 128},               // 192 - 28 = 164, held at 128
      {{{0, traffic(0)}}, 128},           // no candidate
  };
  for (const Case& k : cases) EXPECT_EQ(sl::engine_duck_level(k.held, c), k.level);
  const std::vector<SoundCandidate> far{cand(race(0), 100.5f), cand(race(1), 80.0f)};
  // The sum is 116.5, and the fraction is dropped.
  EXPECT_EQ(sl::engine_duck_level(std::vector<HeldSlot>{{0, race(0)}, {1, race(1)}}, far), 116);  // 192 - 27.5 - 48
}

TEST(CarSoundSlots, AssignmentAllocatesNothingOnceTheListsHaveGrown) {
  Table t;
  std::vector<SoundCandidate> c;
  for (std::uint64_t i = 0; i < 16; ++i) c.push_back(cand(race(i), static_cast<float>(i * 10)));
  // Warm-up calls: a full assignment, a collection and a release of all four holders let the lists
  // reach the size they need before counting starts.
  t.assign(4, c);
  t.holders();
  t.assign(4, {});
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (int n = 0; n < 50; ++n) {
    // Changes the order of the cars from round to round. The remainder keeps all distances below
    // 200, so all sixteen stay candidates.
    for (auto& x : c) x.distance = static_cast<float>((x.index * 37 + n * 11) % 200);
    // Calls the functions directly, because the helpers of Table return copies and those would
    // allocate.
    sl::assign_car_sound_slots(t.slots, 4, c, t.releases);
    sl::collect_held_slots(t.slots, t.held);
  }
  EXPECT_EQ(kvq_testkit::allocation_count() - before, 0u);
}

}  // namespace slots_test
