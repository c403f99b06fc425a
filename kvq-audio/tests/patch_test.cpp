/*
 * Builds sound banks in memory and checks what becomes of their slots: patches with regions and
 * tables, cached patches, ambience patches and engine loops. A bank is parsed first, then a slot
 * is decoded from the same bytes and turned into a Patch, which the caches share as a pointer to
 * const. A slot that cannot be decoded comes back from the loaders as a null pointer, and the
 * tests also count how often that is logged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/sound.hpp"

namespace patch_tests {

namespace bnk = kvq_formats::bnk;
namespace tk = kvq_testkit;
using kvq_audio::mixer::patch::AmbiencePatchCache;
using kvq_audio::mixer::patch::BankIndex;
using kvq_audio::mixer::patch::EngineSampleRequest;
using kvq_audio::mixer::patch::Patch;
using kvq_audio::mixer::patch::PatchCache;
using kvq_audio::mixer::patch::PatchRegion;
using kvq_audio::mixer::patch::SharedPatch;
namespace kp = kvq_audio::mixer::patch;

// Falling from 255 to 0, so a table that was reversed, shifted or cut on the way would not compare
// equal.
std::vector<std::uint8_t> window_bytes() {
  std::vector<std::uint8_t> w(256);
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint8_t>(255 - i);
  return w;
}

// Slot 0: two layers; slot 1: a simple looping patch; slot 2: a header whose
// codec does not decode; slot 3: a simple patch without loop.
std::vector<std::uint8_t> layered_bank() {
  const std::vector<std::int16_t> mono{100, -200, 300, -400, 500, -600, 700, -800};
  const std::vector<std::int16_t> stereo{1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> data = tk::pcm16_bytes(mono);
  const auto stereo_bytes = tk::pcm16_bytes(stereo);
  std::vector<tk::BnkSlot> slots(4);
  // Slot 0 holds the 16 bytes of the mono layer followed directly by the stereo layer, which is
  // what the offsets at + 16 and at + 24 below rely on.
  slots[0].data = data;
  slots[0].data.insert(slots[0].data.end(), stereo_bytes.begin(), stereo_bytes.end());
  // Headers are made by a callback because they contain the position of the slot's data, which is
  // known only when the bank is laid out.
  slots[0].header = [](std::uint32_t at) {
    tk::PtLayer a;
    a.tags = {{0x01, 10},  {0x02, 70},  {0x07, 48},     {0x09, 2},  {0x1C, 100}, {0x0E, 90},
              {0x0C, 40},  {0x10, 0xFFF6}, {0x11, 50}, {0x22, 300}, {0x24, 400}, {0x0D, 5},
              {0x0F, 3},   {0x1F, 4},   {0x23, 2},      {0x06, 30}, {0x13, 80},  {0x25, 2}};
    a.pairs = {{10, 127}, {20, 0}};
    a.bytes_a = std::vector<std::uint8_t>{127, 64, 0};
    a.bytes_b = std::vector<std::uint8_t>{64, 70, 58, 64};
    a.window = window_bytes();
    a.flag = true;
    a.sample_count = 8;
    a.data_offsets = {at};
    tk::PtLayer b;
    b.tags = {{0x01, 60}, {0x02, 127}, {0x03, 70}};
    b.channels = 2;
    b.sample_count = 4;
    b.sample_rate = 32000;
    // Stereo data is stored one channel after the other: four samples of 2 bytes for the left,
    // then the right 8 bytes later.
    b.data_offsets = {at + 16, at + 24};
    const tk::PtLayer layers[] = {a, b};
    return tk::pt_layered_patch(layers);
  };
  slots[1].data = tk::pcm16_bytes(mono);
  slots[1].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 8, .sample_count = 8, .data_offsets = {at}, .loop = std::pair{2u, 6u}});
  };
  slots[2].data = tk::pcm16_bytes(mono);
  slots[2].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_a0 = 4, .sample_count = 8, .data_offsets = {at}});
  };
  slots[3].data = tk::pcm16_bytes(mono);
  slots[3].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 8, .sample_count = 8, .data_offsets = {at}});
  };
  return tk::bnk_bank(slots);
}

TEST(PatchFromBank, LayeredSlotGivesRegionsEnvelopeTablesAndSubPatches) {
  const auto bytes = layered_bank();
  auto bank = bnk::parse_bnk(bytes);
  ASSERT_TRUE(bank) << bank.error().message();
  auto decoded = bnk::bnk_slot_patch(*bank, bytes, 0);
  ASSERT_TRUE(decoded) << decoded.error().message();
  const Patch p = kp::patch_from_bank(std::move(*decoded));

  ASSERT_EQ(p.regions.size(), 2u);
  // Layer a sets a distinct value for nearly every code, so two swapped fields would show up
  // below.
  const PatchRegion& a = p.regions[0];
  EXPECT_EQ(a.key_low, 10);
  EXPECT_EQ(a.key_high, 70);
  EXPECT_EQ(a.velocity_low, 0);
  EXPECT_EQ(a.velocity_high, 127);
  EXPECT_EQ(a.root_key, 48);
  EXPECT_EQ(a.segment_count, 2);
  EXPECT_EQ(a.initial_level, 100);
  EXPECT_EQ(a.velocity_base, 90);
  EXPECT_EQ(a.velocity_range, 5);
  EXPECT_EQ(a.level_base, 127);
  EXPECT_EQ(a.level_range, 3);
  EXPECT_EQ(a.pan, 40);
  // The tag value 0xFFF6 is read as a signed 16-bit number.
  EXPECT_EQ(a.fine_tune, -10);
  EXPECT_EQ(a.detune_range, 50);
  EXPECT_EQ(a.table_depth, 300);
  EXPECT_EQ(a.pitch_range, 400);
  EXPECT_EQ(a.cycle_a, 3);
  EXPECT_EQ(a.cycle_b, 4);
  EXPECT_EQ(a.pick1_count, 4);
  EXPECT_EQ(a.pick2_count, 2);
  EXPECT_TRUE(a.pick2);
  const PatchRegion& b = p.regions[1];
  EXPECT_EQ(b.key_low, 60);
  EXPECT_EQ(b.velocity_low, 70);
  // Layer b carries only three tags, so the root key, initial level and pick flag checked here are
  // what a layer gets without them.
  EXPECT_EQ(b.root_key, 60);
  EXPECT_EQ(b.initial_level, 127);
  EXPECT_FALSE(b.pick2);

  ASSERT_EQ(p.modulations.size(), 2u);
  const auto& m = p.modulations[0];
  EXPECT_EQ(m.points, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 127}, {20, 0}}));
  ASSERT_TRUE(m.table_a);
  // table_a comes out as signed bytes, while table_b and table_c stay unsigned.
  EXPECT_EQ(*m.table_a, (std::vector<std::int8_t>{127, 64, 0}));
  ASSERT_TRUE(m.table_b);
  EXPECT_EQ(*m.table_b, (std::vector<std::uint8_t>{64, 70, 58, 64}));
  ASSERT_TRUE(m.table_c);
  EXPECT_EQ(*m.table_c, window_bytes());
  EXPECT_FALSE(p.modulations[1].table_a);

  // Patch-wide values: the last code of its kind over the layers.
  EXPECT_EQ(p.priority, 30);
  EXPECT_EQ(p.reverb_send, 80);
  EXPECT_EQ(p.pan, 40);
  EXPECT_EQ(p.pan_spread, 2);
  EXPECT_FLOAT_EQ(p.volume, 90.0f / 127.0f);

  // Each layer has its own channel count, rate and samples, so a layered patch keeps one sub-patch
  // per region, in the same order.
  ASSERT_EQ(p.sub_patches.size(), 2u);
  EXPECT_EQ(p.sub_patches[0]->samples, (std::vector<std::int16_t>{100, -200, 300, -400, 500, -600, 700, -800}));
  EXPECT_EQ(p.sub_patches[0]->regions.size(), 1u);
  EXPECT_EQ(p.sub_patches[0]->regions[0].root_key, 48);
  EXPECT_EQ(p.sub_patches[1]->channels, 2);
  EXPECT_EQ(p.sub_patches[1]->sample_rate, 32000u);
  EXPECT_EQ(p.sub_patches[1]->frames(), 4u);
  // The channels 1 2 3 4 and 5 6 7 8 are interleaved while decoding: 1, 5, 2, 6 and so on. The
  // eight samples therefore make four frames.
  EXPECT_EQ(p.sub_patches[1]->samples, (std::vector<std::int16_t>{1, 5, 2, 6, 3, 7, 4, 8}));
}

TEST(PatchFromBank, SimpleSlotKeepsItsLoop) {
  const auto bytes = layered_bank();
  auto bank = bnk::parse_bnk(bytes);
  ASSERT_TRUE(bank);
  const Patch p = kp::patch_from_bank(std::move(*bnk::bnk_slot_patch(*bank, bytes, 1)));
  EXPECT_TRUE(p.loops());
  EXPECT_EQ(p.loop_start, 2u);
  EXPECT_EQ(p.loop_end, 6u);
  EXPECT_EQ(p.regions.size(), 1u);  // one segment
  // With a single layer the samples stay in the patch itself.
  EXPECT_TRUE(p.sub_patches.empty());
  EXPECT_EQ(p.pan_spread, 1);
}

TEST(PatchCacheTest, DecodesOnceAndRemembersFailuresOnlyWhenAsked) {
  const auto bytes = layered_bank();
  auto bank = bnk::parse_bnk(bytes);
  ASSERT_TRUE(bank);
  for (bool remember : {false, true}) {
    PatchCache cache;
    cache.remember_failures = remember;
    const SharedPatch first = kp::get_or_load_patch(cache, 1, *bank, bytes);
    ASSERT_NE(first, nullptr);
    // The same pointer, not just equal samples, shows that the slot was not decoded a second time.
    EXPECT_EQ(kp::get_or_load_patch(cache, 1, *bank, bytes), first);
    EXPECT_EQ(kp::get_or_load_patch(cache, 2, *bank, bytes), nullptr);
    // The bank has four slots, so 9 fails for lack of a slot, while 2 exists and fails in its
    // codec.
    EXPECT_EQ(kp::get_or_load_patch(cache, 9, *bank, bytes), nullptr);
    // A remembered failure is an entry of its own under the slot number. Without the flag nothing
    // is stored, so a later call would try the slot again.
    EXPECT_EQ(cache.entries.count(2), remember ? 1u : 0u);
    EXPECT_EQ(cache.entries.count(9), remember ? 1u : 0u);
  }
}

TEST(PatchCacheTest, UnwrapMovesTheLastHolderAndCopiesAShared) {
  Patch made;
  made.samples = {1, 2, 3};
  auto p = std::make_shared<const Patch>(std::move(made));
  // Tells a move from a copy: moving a vector hands over its buffer, while copying it makes a new
  // one at another address.
  const std::int16_t* data = p->samples.data();
  SharedPatch other = p;
  // other still holds the patch, so taking its samples away here would empty them for that holder.
  Patch copy = kp::unwrap_or_clone_patch(p);
  EXPECT_NE(copy.samples.data(), data);
  EXPECT_EQ(copy.samples, other->samples);
  // Leaves other as the last holder, which lets the next call take the buffer over.
  p.reset();
  Patch moved = kp::unwrap_or_clone_patch(std::move(other));
  EXPECT_EQ(moved.samples.data(), data);
}

// Lets debug messages through while it is in scope and sets the level back to info at the end,
// also when an ASSERT leaves the test early.
struct DebugLog {
  DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~DebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("info")); }
};

TEST(AmbiencePatch, FirstDecodableSlotAndMissingBanks) {
  DebugLog debug;
  // Bank 7: slot 0 does not decode, slot 1 does. Archive: 5 bytes of padding
  // before it.
  std::vector<tk::BnkSlot> slots(2);
  const std::vector<std::int16_t> s{10, 20, 30};
  slots[0].data = tk::pcm16_bytes(s);
  slots[0].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_a0 = 4, .sample_count = 3, .data_offsets = {at}});
  };
  slots[1].data = tk::pcm16_bytes(s);
  slots[1].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 8, .sample_count = 3, .data_offsets = {at}});
  };
  const auto bank = tk::bnk_bank(slots);
  std::vector<std::uint8_t> archive(5, 0xAA);
  archive.insert(archive.end(), bank.begin(), bank.end());
  // Bank 8 ends one byte past the archive. For bank 9 the sum of offset and size overflows:
  // UINT64_MAX + 2 wraps to 1, which a plain check of the sum against the length would accept.
  // Bank 10 is not in the index at all.
  const BankIndex index{{7, {5, bank.size()}}, {8, {5, bank.size() + 1}}, {9, {UINT64_MAX, 2}}};

  AmbiencePatchCache cache;
  cache.remember_failures = true;
  const SharedPatch p = kp::load_ambience_patch(cache, 7, index, archive);
  ASSERT_NE(p, nullptr);
  // Slot 0 is tried first and skipped for its codec, so the samples come from slot 1.
  EXPECT_EQ(p->samples, s);
  EXPECT_EQ(kp::load_ambience_patch(cache, 7, index, archive), p);

  // Installed after the successful loads, so it holds only what the failing banks report.
  tk::LogCapture log;
  for (std::uint16_t n : {8, 9, 10}) EXPECT_EQ(kp::load_ambience_patch(cache, n, index, archive), nullptr);
  EXPECT_EQ(log.count({"DEBUG", "ambience bank missing or unreadable", "patch=8"}), 1u);
  EXPECT_EQ(log.count({"ambience bank missing or unreadable", "patch=9"}), 1u);
  EXPECT_EQ(log.count({"ambience bank missing or unreadable", "patch=10"}), 1u);
  EXPECT_EQ(kp::load_ambience_patch(cache, 8, index, archive), nullptr);
  EXPECT_EQ(log.count("patch=8"), 1u);  // remembered: not tried again
}

TEST(EngineLayers, LoopOverAllFramesUnlessThePatchHasALoop) {
  const auto bytes = layered_bank();
  auto bank = bnk::parse_bnk(bytes);
  ASSERT_TRUE(bank);
  // The requests cover a slot without a loop, one with its own loop, one whose leading flag is
  // set, and one that cannot be decoded.
  const EngineSampleRequest requests[] = {{false, 4, 3}, {false, 4, 1}, {true, 4, 0}, {false, 5, 2}};
  std::vector<SharedPatch> out;
  tk::LogCapture log;
  kp::load_engine_layer_samples(requests, *bank, bytes, out);
  // A failed or skipped request still takes its place as a null pointer, so out[i] belongs to
  // requests[i].
  ASSERT_EQ(out.size(), 4u);
  ASSERT_NE(out[0], nullptr);
  EXPECT_TRUE(out[0]->loops());
  EXPECT_EQ(out[0]->loop_start, 0u);
  // The patch brought no loop, so one is laid over all eight frames, with the end exclusive.
  EXPECT_EQ(out[0]->loop_end, 8u);
  ASSERT_NE(out[1], nullptr);
  EXPECT_EQ(out[1]->loop_start, 2u);
  EXPECT_EQ(out[1]->loop_end, 6u);
  // The flagged request yields null without a warning; the single message counted below belongs to
  // set 5.
  EXPECT_EQ(out[2], nullptr);
  EXPECT_EQ(out[3], nullptr);
  EXPECT_EQ(log.count({"WARN", "engine layer sample missing", "set=5", "slot=2"}), 1u);
  EXPECT_EQ(log.count("engine layer sample missing"), 1u);
  EXPECT_EQ(kp::load_engine_loop_patch(*bank, bytes, 2), nullptr);
}

}  // namespace patch_tests
