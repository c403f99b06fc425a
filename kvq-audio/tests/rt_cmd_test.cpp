/*
 * Checks the bounded rings that carry commands to the mixer and used objects back. Each ring is
 * split into a producer half that pushes and a consumer half that pops, sharing one block with a
 * read and a write counter. The tests cover size, order, a full ring, who owns what a record
 * holds, and finally both halves at work on separate threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/rt_cmd.hpp"

namespace rt_cmd_tests {

namespace rc = kvq_audio::mixer::rt_cmd;
using kvq_audio::mixer::patch::Patch;

TEST(Rings, CapacityIsAPowerOfTwoOfAtLeastTwo) {
  struct Case {
    std::size_t asked, capacity;
  };
  for (const Case c : {Case{4096, 4096}, Case{3, 4}, Case{0, 2}, Case{1, 2}, Case{256, 256}, Case{257, 512}}) {
    auto [p, q] = rc::make_ring<int>(c.asked);
    EXPECT_EQ(p.block().capacity(), c.capacity) << c.asked;
    // With a power of two, counter & mask picks the slot without a division; asking for 0 or 1
    // still gives 2 slots and a mask of 1.
    EXPECT_EQ(p.block().mask(), c.capacity - 1) << c.asked;
  }
}

TEST(Rings, HoldExactlyCapacityAndKeepOrderAcrossTheWrap) {
  auto [p, q] = rc::new_command_ring(4096);
  EXPECT_FALSE(q.pop());
  // All 4096 slots fill up: none is kept free to tell a full ring from an empty one.
  for (std::uint32_t i = 0; i < 4096; ++i) {
    rc::MixerCommand c = rc::Stop{i};
    ASSERT_TRUE(p.push(std::move(c)));
  }
  rc::MixerCommand extra = rc::Stop{9999};
  EXPECT_FALSE(p.push(std::move(extra)));
  // A refused push leaves the command unmoved, which lets a producer retry with the same object,
  // as the stress test does.
  EXPECT_EQ(std::get<rc::Stop>(extra).ticket, 9999u);  // handed back

  auto [a, b] = rc::make_ring<std::uint64_t>(4);
  std::uint64_t next_in = 0;
  std::uint64_t next_out = 0;
  // One push and one pop move both counters to 1, so the fills below start in slot 1 and run over
  // the end of the ring.
  EXPECT_TRUE(a.push(std::uint64_t{next_in++}));
  auto first = b.pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(a.block().read_counter(), 1u);
  EXPECT_EQ(a.block().write_counter(), 1u);
  ++next_out;
  for (int round = 0; round < 10; ++round) {
    while (a.push(std::uint64_t{next_in})) ++next_in;
    // Taking 3 of 4 leaves one record behind, so the rounds begin reading at slots 1, 0, 3, 2 and
    // the wrap falls in a different place each time.
    for (int k = 0; k < 3; ++k) {
      auto v = b.pop();
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, next_out++);
    }
  }
}

TEST(Rings, DroppingTheRingReleasesWhatItsRecordsHold) {
  auto patch = std::make_shared<const Patch>();
  auto reverb = kvq_audio::mixer::reverb::new_reverb(22050);
  std::weak_ptr<const Patch> watch = patch;
  {
    auto [p, q] = rc::new_command_ring(8);
    rc::MixerCommand start = rc::StartPatch{5, rc::PatchStart{.patch = patch, .low_pass = {}}};
    ASSERT_TRUE(p.push(std::move(start)));
    rc::MixerCommand quality = rc::SetQuality{.reverb = std::move(reverb)};
    ASSERT_TRUE(p.push(std::move(quality)));
    // From here the copy inside the queued record is what keeps the patch alive.
    patch.reset();
    EXPECT_FALSE(watch.expired());
  }
  // Neither record was popped, so destroying the ring must destroy its remaining records as well.
  EXPECT_TRUE(watch.expired());
}

TEST(Rings, AReturnedReverbIsFreedByTheGameSide) {
  auto [p, q] = rc::new_return_ring(256);
  ASSERT_TRUE(p.push(rc::RetiredItem(kvq_audio::mixer::reverb::new_reverb(16000))));
  auto back = q.pop();
  ASSERT_TRUE(back);
  auto* rv = std::get_if<std::unique_ptr<kvq_audio::mixer::reverb::Reverb>>(&*back);
  ASSERT_NE(rv, nullptr);
  ASSERT_NE(*rv, nullptr);
  // 1601 is the first line's length at 16000 Hz, so the reverb came through intact.
  EXPECT_EQ((*rv)->stages[0].line.size(), 1601u);
  back.reset();  // the four lines and the reverb go here, on this thread
  EXPECT_FALSE(q.pop());
}

TEST(Rings, CommandsAreFixedSizeRecordsThatMoveWithoutAllocating) {
  // Records are moved into and out of ring slots, where a throwing move could leave one half
  // transferred.
  static_assert(std::is_nothrow_move_constructible_v<rc::MixerCommand>);
  static_assert(std::is_nothrow_move_constructible_v<rc::RetiredItem>);
  EXPECT_EQ(std::variant_size_v<rc::MixerCommand>, 13u);
  // Inserting an alternative earlier in the variant shifts these indices. The texts in
  // race_capture.hpp start with such numbers, "4" for StartPatch among them.
  EXPECT_EQ(rc::MixerCommand(rc::StartStream{}).index(), 12u);
  EXPECT_EQ(rc::MixerCommand(rc::StartPatch{}).index(), 4u);
}

// One producer and one consumer on their own threads, the ring full and empty
// over and over; every record arrives once, in order, with its payload.
TEST(Rings, TwoThreadStress) {
  constexpr std::uint64_t kCount = 200000;
  auto patch = std::make_shared<const Patch>();
  auto [p, q] = rc::new_command_ring(64);
  // The producer half moves into the thread's function, so this thread is left with just the
  // consumer half.
  std::thread producer([&, prod = std::move(p)]() mutable {
    for (std::uint64_t i = 0; i < kCount; ++i) {
      rc::MixerCommand c;
      if (i % 3 == 0) {
        c = rc::StartPatch{static_cast<std::uint32_t>(i), rc::PatchStart{.patch = patch, .low_pass = {}}};
      } else {
        c = rc::FadeVoice{static_cast<std::uint32_t>(i), static_cast<std::int32_t>(i), -1};
      }
      while (!prod.push(std::move(c))) std::this_thread::yield();
    }
  });
  std::uint64_t expected = 0;
  // Mismatches are counted, not asserted on the spot: a fatal assertion would return while the
  // thread is still joinable, and its destructor would end the program.
  std::uint64_t bad = 0;
  while (expected < kCount) {
    auto c = q.pop();
    if (!c) {
      std::this_thread::yield();
      continue;
    }
    if (expected % 3 == 0) {
      const auto* s = std::get_if<rc::StartPatch>(&*c);
      bad += s == nullptr || s->ticket != expected || s->start.patch != patch;
    } else {
      const auto* f = std::get_if<rc::FadeVoice>(&*c);
      bad += f == nullptr || f->ticket != static_cast<std::uint32_t>(expected) ||
             f->steps != static_cast<std::int32_t>(expected);
    }
    // Moves on after a bad record too, so the loop always ends after kCount pops.
    ++expected;
  }
  producer.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_FALSE(q.pop());
  // Read after the join, when no other thread holds a copy. A count of 1 shows that the 66667
  // references sent through the ring were all released, none lingering in a used slot.
  EXPECT_EQ(patch.use_count(), 1);
}

}  // namespace rt_cmd_tests
