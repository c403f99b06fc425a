/*
 * Checks texture decoding at three depths: the plan that splits entries into chunks,
 * decode_entries driven by lambdas that wait, fail or panic on chosen entries, and the decode
 * functions on whole files built in memory. The processor count passed in selects the path, 1
 * being serial, and both paths have to give the same textures and the same error. Where several
 * entries fail, the earliest chunk decides the result, whatever the timing. The last test covers
 * the reduction of pixel levels by kind.
 */
#include "kvq_assets/texture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/fsh.hpp"

namespace {

using namespace kvq_assets::texture;
using kvq_assets::AssetError;
using kvq_formats::bytes::FormatError;
namespace tk_fsh = kvq_testkit::fsh;
using Bytes = std::vector<std::uint8_t>;
using kvq_assets::Result;

const std::filesystem::path kPath = "GameData/Track/tex0.fsh";

tk_fsh::ShpiEntryPlan entry(std::string name, std::vector<tk_fsh::ShpiBlockPlan> blocks) {
  tk_fsh::ShpiEntryPlan e;
  e.name = std::move(name);
  e.blocks = std::move(blocks);
  return e;
}

// 4 × 4 32-bit pixels, every byte distinct per entry.
Bytes pixels(std::size_t entry, std::uint32_t side = 4, std::uint8_t alpha = 255) {
  // Each pixel holds the entry number, its own index and their sum, so an entry or pixel in the
  // wrong place shows up in a comparison.
  Bytes out;
  for (std::uint32_t i = 0; i < side * side; ++i) {
    out.insert(out.end(), {static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(i),
                           static_cast<std::uint8_t>(entry + i), alpha});
  }
  return out;
}

tk_fsh::ShpiEntryPlan good_entry(std::size_t i) {
  return entry("e" + std::to_string(i), {tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, pixels(i))});
}

tk_fsh::ShpiEntryPlan broken_entry(std::size_t i) {
  auto block = tk_fsh::compressed(tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, pixels(i)),
                              [](std::span<const std::uint8_t>) { return Bytes{0x10, 0xFB, 0, 0, 1}; });
  return entry("b" + std::to_string(i), {block});
}

Bytes fsh(std::size_t n, std::vector<std::size_t> broken = {}) {
  tk_fsh::ShpiFilePlan plan;
  for (std::size_t i = 0; i < n; ++i) {
    const bool bad = std::find(broken.begin(), broken.end(), i) != broken.end();
    plan.entries.push_back(bad ? broken_entry(i) : good_entry(i));
  }
  return tk_fsh::write_shpi(plan).bytes;
}

// Silences the panic report of the tests that make workers panic.
struct TextureQuietPanics {
  // The initialiser swaps the hook in on construction, so the guard has to be declared before the
  // first worker can panic.
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~TextureQuietPanics() { kvq_base::set_panic_hook(previous); }
};

TEST(ChunkPlan, SerialBelowThirtyTwoEntriesOrOneProcessor) {
  struct Case {
    std::size_t entries, processors;
    std::optional<ChunkPlan> want;
  };
  // The plan is entries per chunk, then number of chunks. 33 entries on 8 processors round up to 5
  // per chunk, so 7 chunks are enough and the last holds 3. 40 entries on 16 processors still give
  // only 8 chunks.
  for (const Case& c : {Case{31, 16, std::nullopt}, Case{32, 4, ChunkPlan{8, 4}},
                        Case{40, 16, ChunkPlan{5, 8}}, Case{40, 1, std::nullopt},
                        Case{33, 8, ChunkPlan{5, 7}}, Case{64, 2, ChunkPlan{32, 2}}}) {
    EXPECT_EQ(chunk_plan(c.entries, c.processors), c.want) << c.entries << "/" << c.processors;
  }
}

Result<DecodedTexture> named(std::size_t i) {
  DecodedTexture t;
  t.name = std::to_string(i);
  return t;
}

TEST(DecodeEntries, ResultKeepsDirectoryOrderWhenALaterChunkEndsFirst) {
  std::atomic<bool> last_chunk_done{false};
  const auto got = decode_entries(kPath, 40, 8, [&](std::size_t i) {
    // Entry 0 waits for entry 39, which lies in another chunk. The counts must therefore stay
    // large enough for a parallel plan: run serially, this loop would not end.
    if (i == 0) {
      while (!last_chunk_done) std::this_thread::yield();
    }
    if (i == 39) last_chunk_done = true;
    return named(i);
  });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ((*got)[i].name, std::to_string(i));
}

TEST(DecodeEntries, FirstFailureInChunkOrderWins) {
  const auto got = decode_entries(kPath, 40, 8, [&](std::size_t i) -> Result<DecodedTexture> {
    // With chunks of 5, entry 3 is in the first and entry 20 in the fifth. The sleep lets entry 20
    // fail earlier in time, and the error of entry 3 still has to be returned.
    if (i == 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return std::unexpected(AssetError::format(kPath, FormatError::truncated("entry", 3, 1)));
    }
    if (i == 20) return std::unexpected(AssetError::format(kPath, FormatError::truncated("entry", 20, 1)));
    return named(i);
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AssetError::format(kPath, FormatError::truncated("entry", 3, 1)));
}

TEST(DecodeEntries, WorkerPanicIsWorkerAndEveryWorkerEndsFirst) {
  TextureQuietPanics quiet;
  std::atomic<bool> slow_done{false};
  // Entry 39 is in the last chunk and sets the flag late. Finding it set after the call proves
  // that decode_entries waited for that worker, which matters because the lambdas refer to locals
  // of this test.
  auto slow = [&](std::size_t i) {
    if (i == 39) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      slow_done = true;
    }
  };
  const auto panicked = decode_entries(kPath, 40, 8, [&](std::size_t i) {
    slow(i);
    if (i == 12) kvq_base::panic("entry without blocks");
    return named(i);
  });
  EXPECT_TRUE(slow_done);
  ASSERT_FALSE(panicked);
  // A panic in a worker does not pass through to the caller; it becomes a worker error that
  // carries the path.
  EXPECT_EQ(panicked.error(), AssetError::worker(kPath));

  // An earlier chunk's failure stays the result when a later worker panics.
  slow_done = false;
  const auto failed = decode_entries(kPath, 40, 8, [&](std::size_t i) -> Result<DecodedTexture> {
    slow(i);
    if (i == 0) return std::unexpected(AssetError::format(kPath, FormatError::truncated("entry", 0, 1)));
    if (i == 12) kvq_base::panic("entry without blocks");
    return named(i);
  });
  EXPECT_TRUE(slow_done);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AssetError::format(kPath, FormatError::truncated("entry", 0, 1)));
}

TEST(DecodeFsh, SerialAndWorkerPathsAgree) {
  const Bytes file = fsh(40);
  const auto serial = decode_fsh_textures(kPath, file, 1);
  const auto parallel = decode_fsh_textures(kPath, file, 16);
  ASSERT_TRUE(serial);
  ASSERT_TRUE(parallel);
  EXPECT_EQ(*serial, *parallel);
  ASSERT_EQ(serial->size(), 40u);
  const DecodedTexture& t = (*serial)[7];
  // Names keep all four bytes of the directory field, padding zeros included, so the expected
  // string needs its length given.
  EXPECT_EQ(t.name, std::string("e7\0\0", 4));
  EXPECT_EQ(t.width, 4u);
  EXPECT_EQ(t.kind, 0x7D);
  ASSERT_EQ(t.levels.size(), 1u);
  EXPECT_EQ(t.levels[0], pixels(7));
  // has_alpha depends on the pixels: the format has an alpha channel, but here every alpha byte is
  // 255.
  EXPECT_FALSE(t.has_alpha);
  EXPECT_FALSE(t.text);
}

TEST(DecodeFsh, BrokenEntriesFailWithTheFirstInEitherPath) {
  const Bytes only_three = fsh(40, {3});
  // The serial run with only entry 3 broken sets the expected error. With entry 20 broken as well,
  // both paths must still report the same one.
  const auto want = decode_fsh_textures(kPath, only_three, 1);
  ASSERT_FALSE(want);
  ASSERT_TRUE(want.error().is<AssetError::Format>());
  EXPECT_EQ(want.error().as<AssetError::Format>()->path, kPath);
  const Bytes both = fsh(40, {3, 20});
  for (std::size_t p : {1, 8}) {
    const auto got = decode_fsh_textures(kPath, both, p);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), want.error()) << p;
  }
  const Bytes not_fsh{'N', 'O', 'P', 'E', 0, 0, 0, 0};
  const auto bad = decode_fsh_textures(kPath, not_fsh, 1);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<AssetError::Format>());
}

TEST(DecodeFsh, HeaderWordsAlphaAndText) {
  tk_fsh::ShpiFilePlan plan;
  auto block = tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, pixels(1, 4, 255));
  // The first word is read as signed, 0xFFFE giving -2, and kept raw beside it. The third loses
  // its top four bits, 0xF123 giving 0x123.
  block.misc = {0xFFFE, 0x0005, 0xF123, 0x0456};
  Bytes one_alpha = pixels(2);
  // Byte 39 is the alpha of pixel 9; one value below 255 is enough to set has_alpha.
  one_alpha[4 * 9 + 3] = 254;
  plan.entries.push_back(entry("hdr", {block, tk_fsh::text_block("")}));
  plan.entries.push_back(entry("alp", {tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, one_alpha),
                                  tk_fsh::text_block("caf\xC3\xA9")}));
  plan.entries.push_back(entry("bad", {tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, pixels(3)),
                                  tk_fsh::text_block("\xC3(xyz")}));
  // The last block: its text runs to the end of the file without a zero byte.
  plan.entries.push_back(entry("end", {tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, 4, 4, pixels(4)),
                                  tk_fsh::text_block("abcdefgh")}));
  const Bytes file = tk_fsh::write_shpi(plan).bytes;
  const auto got = decode_fsh_textures(kPath, file, 1);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 4u);
  const DecodedTexture& h = (*got)[0];
  EXPECT_EQ(h.center_x, -2);
  EXPECT_EQ(h.center_x_word, 0xFFFEu);
  EXPECT_EQ(h.center_y, 5);
  EXPECT_EQ(h.offset_x, 0x123u);
  EXPECT_EQ(h.offset_y, 0x456u);
  EXPECT_EQ(h.text, std::string());
  EXPECT_FALSE(h.has_alpha);
  EXPECT_TRUE((*got)[1].has_alpha);
  EXPECT_EQ((*got)[1].text, std::string("caf\xC3\xA9"));
  // 0xC3 followed by a bracket is not valid UTF-8, so the text is dropped while the entry itself
  // still decodes. An empty text block, as in the first entry, gives an empty string instead.
  EXPECT_FALSE((*got)[2].text);
  EXPECT_FALSE((*got)[3].text);
}

TEST(DecodeFsh, EntriesSharingOneImageAreBoundedTogether) {
  // Entries naming the same image: each asks for 256 × 256 × 4 bytes.
  tk_fsh::ShpiFilePlan plan;
  plan.entries.push_back(entry("img0", {tk_fsh::image_block(tk_fsh::PixelFormat::Argb32, 256, 256, Bytes(16))}));
  for (int i = 1; i < 40; ++i) plan.entries.push_back(entry("img" + std::to_string(i), {}));
  // The first write only serves to learn where the image of entry 0 lands. The second points the
  // other entries there and relies on that position staying the same.
  const auto shared = static_cast<std::uint32_t>(tk_fsh::write_shpi(plan).positions[0][0]);
  for (std::size_t i = 1; i < 40; ++i) plan.entries[i].offset = shared;
  const Bytes file = tk_fsh::write_shpi(plan).bytes;
  for (std::size_t p : {1, 8}) {
    const auto got = decode_fsh_textures(kPath, file, p);
    ASSERT_FALSE(got);
    const auto* f = got.error().as<AssetError::Format>();
    ASSERT_TRUE(f) << got.error().debug();
    EXPECT_TRUE(f->source.is<FormatError::SizeMismatch>()) << f->source.debug();
  }
}

TEST(DecodeFsh, MipLevelsAreLimitedByTheWidth) {
  auto mip_entry = [](const char* name, std::uint16_t side, unsigned levels) {
    Bytes all;
    for (const auto& [w, h] : tk_fsh::level_sizes(side, side, levels)) {
      for (std::uint32_t i = 0; i < w * h; ++i) all.insert(all.end(), {1, 2, 3, 255});
    }
    return entry(name, {tk_fsh::image_block_rgba(tk_fsh::PixelFormat::Argb32, side, side, all, levels)});
  };
  tk_fsh::ShpiFilePlan plan;
  plan.entries = {mip_entry("m16", 16, 5), mip_entry("m4", 4, 3), mip_entry("m2", 2, 2),
                  mip_entry("m32", 32, 2)};
  const Bytes file = tk_fsh::write_shpi(plan).bytes;
  const auto got = decode_fsh_mip_textures(kPath, file, 1);
  ASSERT_TRUE(got) << got.error().message();
  // The limit is the base-2 logarithm of the width, so the smallest level kept is 2 pixels wide:
  // 16 allows 16, 8, 4 and 2, one fewer than the 5 stored. Width 32 would allow 5 levels but only
  // 2 are stored.
  const std::size_t want[] = {4, 2, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ((*got)[i].levels.size(), want[i]) << i;
  EXPECT_EQ((*got)[0].levels[3].size(), 2u * 2u * 4u);
  const auto plain = decode_fsh_textures(kPath, file, 1);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0].levels.size(), 1u);
}

TEST(Quantize, ByKind) {
  DecodedTexture t;
  t.levels = {{7, 3, 7, 255, 8, 0, 0, 0, 0xFF, 0x84, 0x21, 9, 0xAB}};
  t.kind = 0x78;
  // Kind 0x78 sets alpha from the colour and ignores the stored value: 7, 3, 7 becomes all zero
  // despite alpha 255, and 8, 0, 0 becomes opaque despite alpha 0. Other colour bytes keep their
  // low bits, and a trailing byte short of a pixel is copied.
  EXPECT_EQ(quantize_texture_levels(t),
            (std::vector<Bytes>{{0, 0, 0, 0, 8, 0, 0, 255, 0xFF, 0x84, 0x21, 255, 0xAB}}));
  t.levels = {{0x12, 0x34, 0x56, 0x78}, {0xAB}};
  t.kind = 0x7D;
  // Kind 0x7D keeps the high four bits of each byte and repeats them below, so 0x12 becomes 0x11
  // and 0xAB becomes 0xAA, alpha included.
  EXPECT_EQ(quantize_texture_levels(t), (std::vector<Bytes>{{0x11, 0x33, 0x55, 0x77}, {0xAA}}));
  t.kind = 0x7B;
  EXPECT_EQ(quantize_texture_levels(t), t.levels);
}

}  // namespace
