/*
 * Checks how the flags and sample count a frame needs turn into four slot keys, a byte per slot
 * and the pipeline lists to bind. The pure helpers run on literal flags and keys. The later tests
 * call choose_pipeline_sets on a Table, whose map holds the sets already built and whose builder
 * thread supplies the rest. A slot whose set is not built yet borrows a built one, and a later
 * call moves it to its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/set_choice.hpp"

namespace kvq_set_choice_test {

namespace pl = kvq_renderer::gpu::pipelines;
namespace sc = kvq_renderer::gpu::set_choice;
namespace lv = kvq_renderer::gpu::levels;

// Both bools stay false, so keys made here differ in flags and sample count alone.
pl::PipelineSetKey key(std::uint32_t flags, std::uint32_t samples = 1) { return pl::set_key({flags, samples, false, false}); }

// A table whose builder thread "builds" a set of one empty pipeline handle.
struct Table {
  pl::ScenePipelines p;
  Table() {
    p.builder = std::make_unique<pl::PipelineSetBuilder>(
        [](pl::SetRequest r, std::size_t) { return pl::BuiltSet{pl::PipelineList(1), {}, r.fields, 0.0f}; }, 2);
  }
  // Enters a set as already built, without going through the builder thread.
  void add(std::uint32_t flags, std::uint32_t samples = 1) { p.sets[key(flags, samples)] = pl::PipelineList(1); }
};

TEST(SetChoice, SlotFlagsAndBytes) {
  const auto f = sc::slot_flags(0x1FFFF, 0);
  // Slot 0 loses both flag groups, slot 1 only 1024, 2048 and 4096, slot 2 only 64, 128, 256 and
  // 32768, and slot 3 loses nothing.
  EXPECT_EQ(f[0] & (64 | 128 | 256 | 32768 | 1024 | 2048 | 4096), 0u);
  EXPECT_EQ(f[1] & (1024 | 2048 | 4096), 0u);
  EXPECT_EQ(f[1] & (64 | 128 | 256 | 32768), 64u | 128 | 256 | 32768);
  EXPECT_EQ(f[2] & (64 | 128 | 256 | 32768), 0u);
  EXPECT_EQ(f[3], 0x1FFFFu);
  EXPECT_EQ(sc::slot_flags(0x1FFFF, 0x1FFFF), (std::array<std::uint32_t, 4>{}));
  EXPECT_EQ(sc::slot_bytes({5, 5, 5, 5}), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  // Slots with equal keys share a byte: slot 2 repeats key 5 and gets 0, slot 3 repeats key 6 and
  // gets 1.
  EXPECT_EQ(sc::slot_bytes({5, 6, 5, 6}), (std::array<std::uint8_t, 4>{0, 1, 0, 1}));
  kvq_renderer::front::LevelBytes l{};
  l[lv::kE9] = 1;
  l[lv::kE8] = 1;
  l[lv::kE17] = 1;
  EXPECT_EQ(sc::configured_flags(l, false), 1u | 64 | 128 | 65536);
  EXPECT_EQ(sc::configured_flags(l, true), 128u);  // the mirror keeps water only of these
}

TEST(SetChoice, FallbackTakesSmallestSupersetWithinConfigured) {
  const pl::PipelineSetKey frame = key(0xFF);
  // key(0x03, 4) has exactly the wanted flags but not the frame's sample count, so it must not be
  // picked for 0x03.
  const std::vector<pl::PipelineSetKey> built{key(0xFF), key(0x0F), key(0x07), key(0x0B), key(0x03, 4), key(0x103)};
  EXPECT_EQ(sc::fallback_key(built, 0x03, 0xFF, frame), key(0x07));  // 0x07 and 0x0B tie: the smaller key
  EXPECT_EQ(sc::fallback_key(built, 0x10, 0xFF, frame), key(0xFF));
  EXPECT_EQ(sc::fallback_key(built, 0x100, 0xFF, frame), frame);  // 0x103 lies outside the configured flags
}

TEST(SetChoice, AllOffGivesOneSharedSet) {
  Table t;
  t.add(0);
  sc::SlotChoice c;
  sc::choose_pipeline_sets(t.p, c, {0, 0, 1, false, false, false});
  EXPECT_EQ(c.keys, (std::array<pl::PipelineSetKey, 4>{key(0), key(0), key(0), key(0)}));
  EXPECT_EQ(c.bytes, (std::array<std::uint8_t, 4>{}));
  // All four bytes are 0, so only the first list is filled and the other three stay empty.
  EXPECT_EQ(c.lists[0].size(), 1u);
  EXPECT_TRUE(c.lists[1].empty());
  EXPECT_FALSE(c.msaa);
}

TEST(SetChoice, MissingSetFallsBackThenAdopts) {
  // The frame key's set is built, the slot sets are not.
  Table u;
  u.add(0x1FFFF & (1 | 64 | 128 | 1024));
  u.add(1);
  sc::SlotChoice d;
  const sc::FrameNeeds water{1 | 64 | 128 | 1024, 0, 1, false, false, false};
  sc::choose_pipeline_sets(u.p, d, water);
  EXPECT_EQ(d.keys[1], key(1 | 64 | 128 | 1024));  // the only superset: the frame key's set
  EXPECT_EQ(d.keys[3], key(1 | 64 | 128 | 1024));
  EXPECT_EQ(d.bytes[1], 1);
  EXPECT_EQ(d.bytes[3], 1);
  // The builder thread hands the slot sets over; a later frame uses them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Each call can adopt what the builder thread has finished, so the choice is repeated until slot
  // 1 changes. The deadline turns a set that never arrives into a failed check instead of a hang.
  while (d.keys[1] != key(1 | 64 | 128) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sc::choose_pipeline_sets(u.p, d, water);
  }
  EXPECT_EQ(d.keys[1], key(1 | 64 | 128));
  EXPECT_EQ(d.keys[2], key(1 | 1024));
}

TEST(SetChoice, SampleCountChangesEveryKey) {
  Table t;
  t.add(1, 4);
  t.add(1, 8);
  sc::SlotChoice c;
  sc::choose_pipeline_sets(t.p, c, {1, 0, 4, false, false, false});
  EXPECT_TRUE(c.msaa);
  const auto four = c.keys;
  sc::choose_pipeline_sets(t.p, c, {1, 0, 8, false, false, false});
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(c.keys[i], four[i]);
    // The low byte of a key holds the sample count, so 4 and 8 samples can never share a set.
    EXPECT_EQ(c.keys[i] & 0xFF, 8u);
  }
}

}  // namespace kvq_set_choice_test
