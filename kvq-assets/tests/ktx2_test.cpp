/*
 * Writes small KTX2 files with BC7 blocks, reads them back and decodes their levels to RGBA8. The
 * helpers build a valid layout of one colour, and the tests then alter a field or cut the bytes to
 * reach a single rule of the reader. Reading checks the header and the level ranges and yields
 * compressed levels; decoding is a separate step that works on the result.
 */
#include "kvq_assets/ktx2.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/ktx2.hpp"

namespace {

using namespace kvq_assets::ktx2;
namespace tk_ktx2 = kvq_testkit::ktx2;
using Bytes = std::vector<std::uint8_t>;

// A mode 6 block of one colour: both endpoints (r, g, b, a) / 2, p-bits 0.
std::array<std::uint8_t, 16> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // Mode 6 endpoints have seven bits plus the p-bit as the lowest one, so an odd value comes back
  // one lower: 21 is stored as 10 and decodes to 20. Use even values where a test compares exact
  // colours.
  tk_ktx2::Bc7BlockLayout l;
  l.mode = 6;
  l.endpoints[0] = l.endpoints[1] = {r / 2u, g / 2u, b / 2u, a / 2u};
  return tk_ktx2::bc7_block(l);
}

tk_ktx2::Ktx2Layout layout(std::uint32_t w, std::uint32_t h, unsigned levels = 1) {
  tk_ktx2::Ktx2Layout l;
  l.width = w;
  l.height = h;
  for (unsigned i = 0; i < levels; ++i) {
    const auto [lw, lh] = tk_ktx2::level_size(w, h, i);
    l.levels.push_back({tk_ktx2::bc7_level(lw, lh, solid(10, 20, 30, 40)), {}, {}});
  }
  return l;
}

TEST(Ktx2, ReadsTheLevelsOfAValidFile) {
  // A full chain for 64 × 64 has seven levels. Sixteen are accepted all the same, and the extra
  // ones stay at 1 × 1.
  const Bytes file = tk_ktx2::write_ktx2(layout(64, 64, 16));
  const auto t = read_ktx2(file);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 64u);
  EXPECT_EQ(t->height, 64u);
  ASSERT_EQ(t->levels.size(), 16u);
  // Blocks per level: 64 / 4 = 16 a side gives 256, then 64, 16 and 4. From 4 × 4 downwards a
  // level still needs one whole block of 16 bytes.
  const std::size_t blocks[] = {256, 64, 16, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(t->levels[i].size(), 16 * blocks[i]) << i;
  const auto decoded = decode_ktx2_levels(*t);
  ASSERT_EQ(decoded.size(), 16u);
  EXPECT_EQ(decoded[0].size(), 64u * 64u * 4u);
  EXPECT_EQ(decoded[15].size(), 4u);
  EXPECT_EQ(decoded[15], (Bytes{10, 20, 30, 40}));
  for (std::uint32_t layers : {0u, 1u}) {
    auto l = layout(4, 4);
    l.layers = layers;
    EXPECT_TRUE(read_ktx2(tk_ktx2::write_ktx2(l))) << layers;
  }
}

TEST(Ktx2, RefusesEveryBrokenRule) {
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Each change starts from a fresh 8 × 8 layout with two levels, so one case cannot affect the
  // next.
  auto with = [&](const char* name, auto change) {
    tk_ktx2::Ktx2Layout l = layout(8, 8, 2);
    change(l);
    cases.push_back({name, tk_ktx2::write_ktx2(l)});
  };
  with("sRGB BC7", [](tk_ktx2::Ktx2Layout& l) { l.vk_format = 146; });
  with("no levels", [](tk_ktx2::Ktx2Layout& l) { l.level_count = 0; });
  with("17 levels", [](tk_ktx2::Ktx2Layout& l) { l.level_count = 17; });
  with("zero width", [](tk_ktx2::Ktx2Layout& l) { l.width = 0; });
  with("zero height", [](tk_ktx2::Ktx2Layout& l) { l.height = 0; });
  with("volume", [](tk_ktx2::Ktx2Layout& l) { l.depth = 1; });
  with("array", [](tk_ktx2::Ktx2Layout& l) { l.layers = 2; });
  with("cube map", [](tk_ktx2::Ktx2Layout& l) { l.faces = 6; });
  with("zstandard", [](tk_ktx2::Ktx2Layout& l) { l.supercompression = 2; });
  with("short level", [](tk_ktx2::Ktx2Layout& l) { l.levels[1].length = 8; });
  with("long level inside the file", [](tk_ktx2::Ktx2Layout& l) { l.levels[0].length = 128; });
  // Offset 193 plus 16 bytes ends at 209, one past the 208 bytes of the file.
  with("one byte past the end", [](tk_ktx2::Ktx2Layout& l) { l.levels[1].offset = 208 - 16 + 1; });
  // The offset is 2^64 - 9, and adding 16 wraps to 7, which would look like an end inside the
  // file.
  with("offset wraps", [](tk_ktx2::Ktx2Layout& l) { l.levels[1].offset = ~std::uint64_t{0} - 8; });
  with("level index cut off", [](tk_ktx2::Ktx2Layout& l) { l.level_count = 3; });
  {
    // 2^32 - 1 on both sides: the true length 2^64 wraps to 0 in 64 bits.
    tk_ktx2::Ktx2Layout l;
    // Each side rounds up to 2^30 blocks, so 2^60 blocks of 16 bytes make 2^64. An empty level
    // would match the wrapped length of 0.
    l.width = l.height = 0xFFFFFFFF;
    l.levels.push_back({});
    cases.push_back({"wrapping level length", tk_ktx2::write_ktx2(l)});
  }
  // Header and index end at 128, level 0 (64 bytes) at 128, level 1 (16) at 192.
  Bytes good = tk_ktx2::write_ktx2(layout(8, 8, 2));
  ASSERT_EQ(good.size(), 208u);
  EXPECT_TRUE(read_ktx2(good));
  // The identifier takes 12 bytes and the nine 32-bit header fields 36, so 47 and 11 are each one
  // byte short.
  cases.push_back({"47 bytes", Bytes(good.begin(), good.begin() + 47)});
  cases.push_back({"11 bytes", Bytes(good.begin(), good.begin() + 11)});
  Bytes wrong_id = good;
  wrong_id[5] = '1';
  cases.push_back({"KTX 1 identifier", wrong_id});
  cases.push_back({"level data cut", Bytes(good.begin(), good.end() - 1)});
  for (const Case& c : cases) EXPECT_FALSE(read_ktx2(c.file)) << c.name;
}

TEST(Ktx2, PartialBlocksAreClippedAtTheEdges) {
  // 6 × 10: 2 × 3 blocks, each of its own colour.
  tk_ktx2::Ktx2Layout l;
  l.width = 6;
  l.height = 10;
  Bytes data;
  for (std::uint8_t k = 0; k < 6; ++k) {
    // Red is a multiple of 20 and alpha is 254, both even, so they survive the halving in solid
    // unchanged.
    const auto b = solid(static_cast<std::uint8_t>(20 * k), 100, 200, 254);
    data.insert(data.end(), b.begin(), b.end());
  }
  l.levels.push_back({data, {}, {}});
  const auto t = read_ktx2(tk_ktx2::write_ktx2(l));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->levels[0].size(), 96u);
  const Bytes rgba = decode_ktx2_levels(*t)[0];
  ASSERT_EQ(rgba.size(), 6u * 10u * 4u);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::size_t at = (y * 6 + x) * 4;
      // Blocks run row by row, two to a row: pixel (5, 9) is in block 2 × 2 + 1 = 5 and has red
      // 100.
      const auto block = static_cast<std::uint8_t>((y / 4) * 2 + x / 4);
      ASSERT_EQ(rgba[at], 20 * block) << x << "," << y;
      ASSERT_EQ(rgba[at + 3], 254);
    }
  }
}

}  // namespace
