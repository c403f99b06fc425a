/*
 * Checks the SHPI image reader: its directory parser, pixel and palette conversion, level
 * handling, compressed data and text attachments. A test describes a file as a plan of entries and
 * blocks, the test kit writes it to bytes, and the directory parsed from those bytes is passed to
 * the decoders together with the same bytes. The directory holds positions, so it fits only the
 * bytes it was parsed from. Some tests alter a plan, a directory or a pixel cache by hand to reach
 * states the normal path does not give.
 */
#include "kvq_formats/fsh.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_formats/refpack.hpp"
#include "kvq_testkit/fsh.hpp"

using namespace kvq_formats::fsh;
using kvq_formats::FormatError;
namespace tk_fsh = kvq_testkit::fsh;
using PF = tk_fsh::PixelFormat;
using PK = tk_fsh::PaletteKind;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A written file with what the tests need to judge it: positions[e][b] is the file offset the
// writer gave block b of entry e, independent of what the parser found.
struct Built {
  Bytes bytes;
  std::vector<std::vector<std::uint64_t>> positions;
  ShpiFile file;
};

Built build(const tk_fsh::ShpiFilePlan& plan) {
  auto written = tk_fsh::write_shpi(plan);
  auto file = parse_shpi_directory(written.bytes);
  // An ASSERT macro cannot be used in a function that returns a value. The failure is recorded
  // instead, and an empty directory is returned so the caller can go on.
  if (!file) ADD_FAILURE() << file.error().message();
  return {std::move(written.bytes), std::move(written.positions), file.value_or(ShpiFile{})};
}

// The third field, the slot's offset, is left empty, so the writer fills in where the entry's
// first block really lies.
tk_fsh::ShpiFilePlan one_entry(std::vector<tk_fsh::ShpiBlockPlan> blocks) {
  tk_fsh::ShpiFilePlan plan;
  plan.entries.push_back({"img0", std::move(blocks), {}});
  return plan;
}

// The image block of a file with one entry sits right after the 16-byte
// header and the 8-byte directory slot.
constexpr std::uint64_t kFirstBlock = 24;

// The error type has no usable ==; its diagnostic form names every field.
void expect_error(const FormatError& got, const FormatError& want) {
  EXPECT_EQ(got.debug(), want.debug());
}

std::string fsh_message(const kvq_formats::Result<ShpiImage>& r) {
  return r ? std::string("success") : r.error().message();
}

Bytes rgba_of(std::span<const tk_fsh::Rgba> colours) {
  Bytes out;
  for (const auto& c : colours) out.insert(out.end(), {c.r, c.g, c.b, c.a});
  return out;
}

// Widens 5 bits to 8 by repeating the top bits in the gap: 16 becomes 128 + 4 = 132, and 31
// becomes 248 + 7 = 255. The 6-bit version below gives 128 + 2 = 130 for 32 and 252 + 3 = 255 for
// 63.
constexpr std::uint8_t x5(unsigned x) { return static_cast<std::uint8_t>(x * 8 + x / 4); }
constexpr std::uint8_t x6(unsigned x) { return static_cast<std::uint8_t>(x * 4 + x / 16); }

// A colour the format holds exactly, varied by `i`.
tk_fsh::Rgba exact_colour(PF format, unsigned i) {
  // The multiplication wraps modulo 2^32, which is defined for unsigned values, and scatters
  // neighbouring inputs over all the bits. The cases below take their channels from these bits.
  const unsigned h = i * 2654435761u;
  const auto byte = [&](int shift) { return static_cast<std::uint8_t>(h >> shift); };
  switch (format) {
    case PF::Argb32: return {byte(0), byte(8), byte(16), byte(24)};
    // This format stores no alpha, so 255 is the only value that can come back.
    case PF::Rgb24: return {byte(0), byte(8), byte(16), 255};
    case PF::Rgb565: return {x5(h & 31), x6((h >> 5) & 63), x5((h >> 11) & 31), 255};
    case PF::Argb1555:
      // Alpha has a single bit, hence only 0 or 255 survives a round trip.
      return {x5(h & 31), x5((h >> 5) & 31), x5((h >> 10) & 31),
              static_cast<std::uint8_t>((h >> 15) & 1 ? 255 : 0)};
    case PF::Argb4444:
      // A 4-bit value times 17 repeats its digit: 0xA becomes 0xAA.
      return {static_cast<std::uint8_t>((h & 15) * 17),
              static_cast<std::uint8_t>(((h >> 4) & 15) * 17),
              static_cast<std::uint8_t>(((h >> 8) & 15) * 17),
              static_cast<std::uint8_t>(((h >> 12) & 15) * 17)};
    // An indexed pixel has no colour of its own, so this case falls through to the empty colour.
    case PF::Indexed8: break;
  }
  return {};
}

// A palette colour the kind holds exactly; never stored as 0 for 0x29.
tk_fsh::Rgba palette_colour(PK kind, unsigned i) {
  // The arithmetic expects an index of at most 255: i / 8 must stay within the 31 that five bits
  // can hold. Neighbouring indices give different colours, so an off-by-one lookup is noticed.
  switch (kind) {
    case PK::Rgb24:
      return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
              static_cast<std::uint8_t>(i * 7), 255};
    case PK::Argb32:
      return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
              static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i ^ 0x5A)};
    // Red is at least 1 here, because a colour stored as 0 reads back as clear black and would
    // break the comparison.
    case PK::Rgb565: return {x5(i % 31 + 1), x6(i % 63), x5(i / 8), 255};
    case PK::Argb1555:
      return {x5(i % 32), x5(i / 8), x5(31 - i % 32), static_cast<std::uint8_t>(i & 1 ? 255 : 0)};
  }
  return {};
}

std::vector<tk_fsh::Rgba> palette_colours(PK kind, unsigned n) {
  std::vector<tk_fsh::Rgba> out;
  for (unsigned i = 0; i < n; ++i) out.push_back(palette_colour(kind, i));
  return out;
}

// What the reader should give for `index` of a palette of `count` colours.
tk_fsh::Rgba expected_index(PK kind, unsigned count, unsigned index) {
  // The 24-bit kind gives clear black past the end and makes index 255 transparent. The other
  // kinds clamp to the last colour: index 200 of 16 colours gives colour 15. The count must be at
  // least 1, or count - 1 would wrap round.
  if (kind == PK::Rgb24) {
    if (index >= count) return {0, 0, 0, 0};
    auto c = palette_colour(kind, index);
    if (index == 255) c.a = 0;
    return c;
  }
  return palette_colour(kind, std::min(index, count - 1));
}

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores.
const char* format_name(PF f) {
  switch (f) {
    case PF::Indexed8: return "Indexed8";
    case PF::Argb32: return "Argb32";
    case PF::Rgb565: return "Rgb565";
    case PF::Argb1555: return "Argb1555";
    case PF::Argb4444: return "Argb4444";
    case PF::Rgb24: return "Rgb24";
  }
  return "?";
}

}  // namespace

// ---- round trips ----------------------------------------------------------

struct DirectCase {
  PF format;
  // The reader has its own format enum, separate from the writer's, so each case names the pair
  // that belongs together.
  ShpiPixelFormat expected;
  bool compressed;
};

class DirectRoundTrip : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectRoundTrip, EveryLevelComesBackAsWritten) {
  const auto [format, expected_format, packed] = GetParam();
  // The levels are 6 x 5, 3 x 2 and 1 x 1, which makes 30 + 6 + 1 = 37 pixels.
  const auto sizes = tk_fsh::level_sizes(6, 5, 3);
  std::vector<std::vector<tk_fsh::Rgba>> levels;
  Bytes rgba;
  // The seed runs on through the levels, so a level read from another level's position does not
  // match.
  unsigned seed = 0;
  for (const auto& [w, h] : sizes) {
    auto& level = levels.emplace_back();
    for (unsigned i = 0; i < w * h; ++i) level.push_back(exact_colour(format, seed++));
    const auto b = rgba_of(level);
    rgba.insert(rgba.end(), b.begin(), b.end());
  }
  auto image = tk_fsh::image_block_rgba(format, 6, 5, rgba, 3);
  // Packing covers the data of all levels as one stream, so the decoder has to unpack it before it
  // can find the later ones.
  if (packed) image = tk_fsh::compressed(image);
  // The packed entry has no link, so its data runs to the next entry.
  tk_fsh::ShpiFilePlan plan = one_entry({image});
  plan.entries.push_back({"tail", {tk_fsh::image_block(PF::Argb32, 1, 1, {1, 2, 3, 4})}, {}});
  const auto built = build(plan);

  // The three levels come from one call, each as an image of its own with RGBA pixels, whatever
  // the stored format.
  const auto images = decode_shpi_levels(built.file, built.bytes, 0, 3);
  ASSERT_TRUE(images) << images.error().message();
  ASSERT_EQ(images->size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& img = (*images)[k];
    EXPECT_EQ(img.width, sizes[k][0]);
    EXPECT_EQ(img.height, sizes[k][1]);
    EXPECT_EQ(img.pixel_format, expected_format);
    EXPECT_EQ(img.pixels, rgba_of(levels[k])) << "level " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DirectRoundTrip,
    ::testing::Values(DirectCase{PF::Argb32, ShpiPixelFormat::Argb32, false},
                      DirectCase{PF::Argb32, ShpiPixelFormat::Argb32, true},
                      DirectCase{PF::Rgb565, ShpiPixelFormat::Rgb565, false},
                      DirectCase{PF::Rgb565, ShpiPixelFormat::Rgb565, true},
                      DirectCase{PF::Argb1555, ShpiPixelFormat::Argb1555, false},
                      DirectCase{PF::Argb1555, ShpiPixelFormat::Argb1555, true},
                      DirectCase{PF::Argb4444, ShpiPixelFormat::Argb4444, false},
                      DirectCase{PF::Argb4444, ShpiPixelFormat::Argb4444, true},
                      // Packed 24-bit would be the kind byte 0xFF, which is unpacked.
                      DirectCase{PF::Rgb24, ShpiPixelFormat::Rgb24, false}),
    [](const auto& info) {
      // The suffix keeps the packed and plain variants of a format apart, since test names within
      // a suite must be unique.
      return std::string(format_name(info.param.format)) + (info.param.compressed ? "Packed" : "");
    });

struct PaletteCase {
  PK kind;
  // Applies to the image block only; the palette block is always written unpacked.
  bool compressed;
};

class IndexedRoundTrip : public ::testing::TestWithParam<PaletteCase> {};

// Level 0 (400 pixels) goes through the 256-colour table, level 1 (100
// pixels) through direct lookups; both must give the palette's colours.
TEST_P(IndexedRoundTrip, IndicesBecomeTheirPaletteColours) {
  const auto [kind, packed] = GetParam();
  const auto colours = palette_colours(kind, 256);
  Bytes indices;
  for (unsigned i = 0; i < 400 + 100; ++i) {
    // 7 and 256 have no common factor, so any 256 steps in a row visit every index. Level 0 with
    // its 400 pixels therefore tests the whole palette, including index 255.
    indices.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  }
  auto image = tk_fsh::image_block(PF::Indexed8, 20, 20, indices, 2);
  if (packed) image = tk_fsh::compressed(image);
  const auto built = build(one_entry({image, tk_fsh::palette_block(kind, colours)}));

  const auto images = decode_shpi_levels(built.file, built.bytes, 0, 2);
  ASSERT_TRUE(images) << images.error().message();
  // Both levels lie back to back in the index data, so the position carries on from level 0 into
  // level 1.
  std::size_t at = 0;
  for (const auto& img : *images) {
    EXPECT_EQ(img.pixel_format, ShpiPixelFormat::Indexed8);
    std::vector<tk_fsh::Rgba> want;
    for (std::size_t i = 0; i < std::size_t{img.width} * img.height; ++i) {
      want.push_back(expected_index(kind, 256, indices[at++]));
    }
    EXPECT_EQ(img.pixels, rgba_of(want)) << img.width << "x" << img.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, IndexedRoundTrip,
                         ::testing::Values(PaletteCase{PK::Rgb24, false},
                                           PaletteCase{PK::Argb32, false},
                                           PaletteCase{PK::Argb32, true},
                                           PaletteCase{PK::Rgb565, false},
                                           PaletteCase{PK::Argb1555, false},
                                           PaletteCase{PK::Argb1555, true}));

// The packed fixtures rely on the literal-only encoder across its chunk sizes.
TEST(ShpiFixture, LiteralOnlyRefPackDecodes) {
  // A RefPack literal command copies 4 to 112 bytes in steps of 4, and the stop command carries
  // the last 0 to 3. The lengths sit on both sides of these limits: 115 is 112 + 3, 116 is 112 +
  // 4, and 229 needs two full runs, a run of 4 and a tail of 1.
  for (std::size_t n : {0, 1, 3, 4, 111, 112, 113, 115, 116, 229}) {
    Bytes raw(n);
    for (std::size_t i = 0; i < n; ++i) raw[i] = static_cast<std::uint8_t>(i * 13);
    const auto out = kvq_formats::refpack::refpack_decompress(tk_fsh::refpack_store(raw));
    ASSERT_TRUE(out) << n << ": " << out.error().message();
    EXPECT_EQ(Bytes(out->begin(), out->end()), raw) << n;
  }
}

// ---- pixel conversion ------------------------------------------------------

TEST(ShpiPixels, StoredValuesConvertToTheirChannels) {
  struct Case {
    PF format;
    Bytes stored;
    Bytes rgba;
  };
  // 16-bit values are little-endian. {0x10, 0x84} is 0x8410: red 16, green 32, blue 16, which
  // widen to 132, 130, 132. {0x34, 0x12} is 0x1234 with alpha 1, red 2, green 3, blue 4, each
  // times 17. The 24-bit and 32-bit formats store blue first, so their first and third bytes
  // change places.
  const Case cases[] = {
      {PF::Rgb565, {0xFF, 0xFF}, {255, 255, 255, 255}},
      {PF::Rgb565, {0x00, 0x00}, {0, 0, 0, 255}},
      {PF::Rgb565, {0x10, 0x84}, {132, 130, 132, 255}},
      {PF::Rgb565, {0x1F, 0x00}, {0, 0, 255, 255}},
      {PF::Argb1555, {0xFF, 0x7F}, {255, 255, 255, 0}},
      {PF::Argb1555, {0x00, 0x80}, {0, 0, 0, 255}},
      {PF::Argb1555, {0x00, 0xFC}, {255, 0, 0, 255}},
      {PF::Argb1555, {0x10, 0x40}, {132, 0, 132, 0}},
      {PF::Argb4444, {0xF0, 0xF0}, {0, 255, 0, 255}},
      {PF::Argb4444, {0x34, 0x12}, {34, 51, 68, 17}},
      {PF::Argb32, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {PF::Rgb24, {1, 2, 3}, {3, 2, 1, 255}},
  };
  for (const auto& c : cases) {
    const auto built = build(one_entry({tk_fsh::image_block(c.format, 1, 1, c.stored)}));
    const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
    ASSERT_TRUE(img) << img.error().message();
    // The cast prints the stored byte as a number; streamed as it is, it would appear as a
    // character.
    EXPECT_EQ(img->pixels, c.rgba) << format_name(c.format) << " " << int(c.stored[0]);
  }
}

TEST(ShpiPixels, KindByteSelectsFormatAndCompression) {
  // 0xFF is uncompressed 24-bit despite bit 7.
  auto rgb = tk_fsh::image_block(PF::Rgb24, 1, 1, {1, 2, 3});
  rgb.kind = 0xFF;
  auto built = build(one_entry({rgb}));
  auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->pixel_format, ShpiPixelFormat::Rgb24);
  EXPECT_EQ(img->pixels, (Bytes{3, 2, 1, 255}));

  // 0xFB is compressed 8-bit.
  const auto packed = tk_fsh::compressed(tk_fsh::image_block(PF::Indexed8, 2, 1, {1, 0}));
  // The 8-bit kind 0x7B with bit 7 set. The check makes sure the fixture really takes the
  // compressed path.
  ASSERT_EQ(packed.kind, 0xFB);
  const tk_fsh::Rgba pal[] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  built = build(one_entry({packed, tk_fsh::palette_block(PK::Argb32, pal)}));
  img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->pixel_format, ShpiPixelFormat::Indexed8);
  // The indices are 1 and 0, so the palette's colours come out in reverse order.
  EXPECT_EQ(img->pixels, (Bytes{50, 60, 70, 80, 10, 20, 30, 40}));
}

TEST(ShpiPixels, UnknownImageKindsAreRejected) {
  // 0xE0 is 0x60 with the compression bit set, and 0x2A and 0x6F are the kinds of a palette and a
  // text block, which may not stand in an image's place.
  for (std::uint8_t kind : {0x60, 0xE0, 0x7C, 0x00, 0x2A, 0x6F}) {
    auto block = tk_fsh::image_block(PF::Argb32, 1, 1, {0, 0, 0, 0});
    block.kind = kind;
    const auto built = build(one_entry({block}));
    const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
    ASSERT_FALSE(img);
    const auto* e = img.error().as<FormatError::UnknownRecordType>();
    ASSERT_NE(e, nullptr) << img.error().message();
    // The error carries the byte as stored: 0xE0 is reported as 0xE0, not as 0x60 with the
    // compression bit removed.
    EXPECT_EQ(e->code, kind);
    EXPECT_EQ(e->offset, kFirstBlock);
  }
  auto block = tk_fsh::image_block(PF::Argb32, 1, 1, {0, 0, 0, 0});
  block.kind = 0x60;
  const auto built = build(one_entry({block}));
  EXPECT_EQ(fsh_message(decode_shpi_entry_plain(built.file, built.bytes, 0)),
            "SHPI pixel format: unknown record type 0x60 at offset 0x18");
}

// ---- palettes --------------------------------------------------------------

TEST(ShpiPalette, IndexBeyondTheLastColourFollowsThePaletteKind) {
  struct Case {
    const char* name;
    PK kind;
    // How many colours are really in the block. The reader goes by the width and height in the
    // block's header, which each case sets separately.
    unsigned colours_written;
    std::uint16_t width, height;
    std::uint8_t index;
    tk_fsh::Rgba expected;
  };
  using K = PK;
  // With a 4 x 4 header over 16 colours the kinds part ways. The 24-bit kind counts the width
  // alone, so it has 4 colours and index 5 is beyond them. The 32-bit kind counts 4 * 4 = 16, so
  // index 15 is its real last colour; counting only the width would clamp it to colour 3.
  const Case cases[] = {
      {"rgb24 beyond is clear black", K::Rgb24, 16, 16, 1, 200, {0, 0, 0, 0}},
      {"rgb24 last is opaque", K::Rgb24, 16, 16, 1, 15, expected_index(K::Rgb24, 16, 15)},
      {"rgb24 index 255 is clear", K::Rgb24, 256, 256, 1, 255,
       {palette_colour(K::Rgb24, 255).r, palette_colour(K::Rgb24, 255).g,
        palette_colour(K::Rgb24, 255).b, 0}},
      {"rgb24 ignores the height", K::Rgb24, 16, 4, 4, 5, {0, 0, 0, 0}},
      {"argb32 beyond is the last", K::Argb32, 16, 16, 1, 200, palette_colour(K::Argb32, 15)},
      {"argb32 counts width by height", K::Argb32, 16, 4, 4, 15, palette_colour(K::Argb32, 15)},
      {"argb32 height 0 counts as 1", K::Argb32, 16, 16, 0, 200, palette_colour(K::Argb32, 15)},
      {"rgb565 beyond is the last", K::Rgb565, 16, 16, 1, 200, palette_colour(K::Rgb565, 15)},
      {"argb1555 beyond is the last", K::Argb1555, 16, 16, 1, 200,
       palette_colour(K::Argb1555, 15)},
  };
  for (const auto& c : cases) {
    auto pal = tk_fsh::palette_block(c.kind, palette_colours(c.kind, c.colours_written));
    // Only the header fields change here; the colours already placed in the block stay as they
    // are.
    pal.width = c.width;
    pal.height = c.height;
    // One pixel looks the colour up directly, 17 x 16 go through the table.
    for (std::uint16_t w : {1, 17}) {
      // 17 x 16 is 272 pixels, more than a palette has entries. Both sizes must give the same
      // colour, since the two lookup paths have to agree on every edge case.
      const std::uint16_t h = w == 1 ? 1 : 16;
      const Bytes indices(std::size_t{w} * h, c.index);
      const auto built =
          build(one_entry({tk_fsh::image_block(PF::Indexed8, w, h, indices), pal}));
      const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
      ASSERT_TRUE(img) << c.name << ": " << img.error().message();
      const std::vector<tk_fsh::Rgba> want(indices.size(), c.expected);
      EXPECT_EQ(img->pixels, rgba_of(want)) << c.name << " at " << w << "x" << h;
    }
  }
}

TEST(ShpiPalette, Rgb565ColourStoredAsZeroIsClearBlack) {
  const tk_fsh::Rgba colours[] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  const auto pal = tk_fsh::palette_block(PK::Rgb565, colours);
  // Confirms that opaque black was written as a zero, without which the special case would not be
  // tested.
  ASSERT_EQ(pal.body[0], 0);
  const auto built = build(one_entry({tk_fsh::image_block(PF::Indexed8, 2, 1, {0, 1}), pal}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_TRUE(img) << img.error().message();
  // The alpha of 0 belongs to palettes only: as a direct Rgb565 pixel, the same stored zero is
  // opaque black.
  EXPECT_EQ(img->pixels, (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(ShpiPalette, TheFirstPaletteOfTheChainIsUsed) {
  const tk_fsh::Rgba first[] = {{1, 2, 3, 4}};
  const tk_fsh::Rgba second[] = {{9, 9, 9, 9}};
  // The text block shows that the search passes over other kinds, and the second palette that it
  // stops at the first match. That palette would have given 9, 9, 9.
  const auto built = build(one_entry({tk_fsh::image_block(PF::Indexed8, 1, 1, {0}),
                                      tk_fsh::text_block("hello"),
                                      tk_fsh::palette_block(PK::Argb32, first),
                                      tk_fsh::palette_block(PK::Rgb24, second)}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->pixels, (Bytes{1, 2, 3, 4}));
}

TEST(ShpiPalette, MissingEmptyOrTruncatedPalettesFail) {
  // Every index is 0, the least demanding image there is, so the failures below come from the
  // palette.
  const auto image = [](std::uint16_t w, std::uint16_t h) {
    return tk_fsh::image_block(PF::Indexed8, w, h, Bytes(std::size_t{w} * h, 0));
  };
  {
    const auto built = build(one_entry({image(2, 2), tk_fsh::text_block("note")}));
    // The message lists the kinds of the chain in decimal: 123 is 0x7B, the image, and 111 is
    // 0x6F, the text. The offset 0x18 is the image block's.
    EXPECT_EQ(fsh_message(decode_shpi_entry_plain(built.file, built.bytes, 0)),
              "SHPI indexed image: unexpected value at offset 0x18: expected a 0x2A/0x29/0x2D/0x24 "
              "palette block, found blocks [123, 111]");
  }
  {
    // Even an image without pixels needs a palette block to be present, although the palette may
    // be empty, as a later case shows.
    const auto built = build(one_entry({image(0, 0)}));
    EXPECT_EQ(fsh_message(decode_shpi_entry_plain(built.file, built.bytes, 0)),
              "SHPI indexed image: unexpected value at offset 0x18: expected a 0x2A/0x29/0x2D/0x24 "
              "palette block, found blocks [123]");
  }
  {
    const auto built = build(one_entry({image(2, 2), tk_fsh::palette_block(PK::Argb32, {})}));
    const auto pal_at = built.positions[0][1];
    // The offset is that of the palette block this time, because the palette was found and is
    // itself at fault.
    EXPECT_EQ(fsh_message(decode_shpi_entry_plain(built.file, built.bytes, 0)),
              "SHPI indexed image: unexpected value at offset " + kvq_formats::bytes::hex(pal_at) +
                  ": expected a palette with at least one colour, found 0 colours");
  }
  {
    // A 0 x 0 image needs no colour.
    const auto built = build(one_entry({image(0, 0), tk_fsh::palette_block(PK::Rgb565, {})}));
    const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_TRUE(img->pixels.empty());
    EXPECT_EQ(img->width, 0u);
    EXPECT_EQ(img->height, 0u);
  }
  {
    // 16 colours of 4 bytes declared, 10 bytes left in the file.
    auto pal = tk_fsh::palette_block(PK::Argb32, palette_colours(PK::Argb32, 16));
    // The header still declares 16 colours, so 64 bytes are asked for at the palette's data, 16
    // bytes past its block. The read fails although the image only uses colour 0.
    pal.body.resize(10);
    const auto built = build(one_entry({image(1, 1), pal}));
    const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
    ASSERT_FALSE(img);
    expect_error(img.error(),
                 FormatError::truncated("SHPI palette", built.positions[0][1] + 16, 64));
  }
}

// ---- levels ----------------------------------------------------------------

TEST(ShpiLevels, LevelsHalveAndPackWithoutPadding) {
  // 5 x 3 with 3 levels: 5 x 3, 2 x 1, 1 x 1; byte i of the data holds i.
  Bytes stored(4 * (15 + 2 + 1));
  // A byte's value is its offset in the data. Level 0 fills 60 bytes, so level 1 starts at 60, and
  // its first pixel 60, 61, 62, 63 comes out as 62, 61, 60, 63 once blue and red are swapped.
  // Level 2 starts at 60 + 8 = 68.
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i);
  const auto built = build(one_entry({tk_fsh::image_block(PF::Argb32, 5, 3, stored, 3)}));
  // One cache serves all calls for this entry. It holds the entry's pixel data, so a different
  // entry needs a cache of its own.
  ShpiPixelCache cache;
  const auto l1 = decode_shpi_entry(built.file, built.bytes, 0, 1, cache);
  ASSERT_TRUE(l1) << l1.error().message();
  EXPECT_EQ(l1->width, 2u);
  EXPECT_EQ(l1->height, 1u);
  EXPECT_EQ(l1->pixels, (Bytes{62, 61, 60, 63, 66, 65, 64, 67}));
  const auto l2 = decode_shpi_entry(built.file, built.bytes, 0, 2, cache);
  ASSERT_TRUE(l2) << l2.error().message();
  EXPECT_EQ(l2->width, 1u);
  EXPECT_EQ(l2->height, 1u);
  EXPECT_EQ(l2->pixels, (Bytes{70, 69, 68, 71}));
  EXPECT_EQ(fsh_message(decode_shpi_entry(built.file, built.bytes, 0, 3, cache)),
            "SHPI mip level: unexpected value at offset 0x18: expected < 3, found 3");
}

TEST(ShpiLevels, SidesNeverDropBelowOne) {
  struct Case {
    std::uint16_t w, h;
    unsigned levels;
    std::vector<std::array<std::uint32_t, 2>> sizes;
  };
  // Each side is halved, rounded down and held at 1 or more: 7 x 2 goes to 3 x 1, then stays at 1
  // x 1. Level 0 keeps its stored size, so a 0 x 0 image remains empty while its level 1 has one
  // pixel.
  const Case cases[] = {
      {1, 8, 4, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
      {7, 2, 4, {{7, 2}, {3, 1}, {1, 1}, {1, 1}}},
      {0, 0, 2, {{0, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    std::size_t total = 0;
    // Rgb565 takes 2 bytes per pixel in the file; the decoded images checked below take 4.
    for (const auto& [w, h] : c.sizes) total += std::size_t{w} * h * 2;
    const auto built =
        build(one_entry({tk_fsh::image_block(PF::Rgb565, c.w, c.h, Bytes(total, 0xFF), c.levels)}));
    const auto images = decode_shpi_levels(built.file, built.bytes, 0, c.levels);
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), c.sizes.size());
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ((*images)[k].width, c.sizes[k][0]) << c.w << "x" << c.h << " level " << k;
      EXPECT_EQ((*images)[k].height, c.sizes[k][1]) << c.w << "x" << c.h << " level " << k;
      EXPECT_EQ((*images)[k].pixels.size(), std::size_t{c.sizes[k][0]} * c.sizes[k][1] * 4);
    }
  }
}

TEST(ShpiLevels, ALevelPastTheDataIsTruncatedAtItsOwnStart) {
  // One byte short of the third level, at the end of the file.
  Bytes stored(4 * (15 + 2 + 1) - 1, 0);
  const auto built = build(one_entry({tk_fsh::image_block(PF::Argb32, 5, 3, stored, 3)}));
  ShpiPixelCache cache;
  // A level that lies wholly inside the data decodes, even though a later one is cut short.
  EXPECT_TRUE(decode_shpi_entry(built.file, built.bytes, 0, 1, cache));
  const auto l2 = decode_shpi_entry(built.file, built.bytes, 0, 2, cache);
  ASSERT_FALSE(l2);
  // Level 2 starts 60 + 8 = 68 bytes into the data and needs 4 bytes, of which 3 are there.
  expect_error(l2.error(), FormatError::truncated("SHPI pixel data", kFirstBlock + 16 + 68, 4));
  // The whole list fails, not just its last level.
  EXPECT_FALSE(decode_shpi_levels(built.file, built.bytes, 0, 3));
}

TEST(ShpiLevels, UnpackedDataTooShortForTheLevelIsTruncated) {
  // 4 x 4 pixels of 4 bytes need 64 bytes, and the stream unpacks to 60.
  const auto built = build(one_entry(
      {tk_fsh::compressed(tk_fsh::image_block(PF::Argb32, 4, 4, Bytes(60, 7)))}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_FALSE(img);
  // The unpacked bytes have no place in the file, so the error gives the start of the packed data,
  // with the 64 bytes the level needs.
  expect_error(img.error(), FormatError::truncated("SHPI pixel data", kFirstBlock + 16, 64));
}

TEST(ShpiLevels, ListOfLevels) {
  // 2 x 2 and 1 x 1 pixels are 5 in all, or 20 bytes.
  const auto built = build(one_entry({tk_fsh::image_block(PF::Argb32, 2, 2, Bytes(20, 1), 2)}));
  // Asking for no levels is a success with an empty list, not an error.
  const auto none = decode_shpi_levels(built.file, built.bytes, 0, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  const auto too_many = decode_shpi_levels(built.file, built.bytes, 0, 3);
  ASSERT_FALSE(too_many);
  // The request is rejected as a wrong level number, not as missing data.
  EXPECT_TRUE(too_many.error().is<FormatError::UnexpectedValue>());
  EXPECT_FALSE(decode_shpi_levels(built.file, built.bytes, 0, 0xFFFFFFFF));
}

// ---- the pixel cache -------------------------------------------------------

TEST(ShpiCache, LoadedOnceAndSharedByTheLevels) {
  const auto plain = build(one_entry({tk_fsh::image_block(PF::Argb32, 1, 1, {1, 2, 3, 4})}));
  ShpiPixelCache cache;
  ASSERT_TRUE(decode_shpi_entry(plain.file, plain.bytes, 0, 0, cache));
  const auto* in_file = std::get_if<ShpiPixelCache::InFile>(&cache.state);
  ASSERT_NE(in_file, nullptr);
  // The same address shows that unpacked data is not copied: the cache points into the file's
  // bytes, which must therefore outlive it.
  EXPECT_EQ(in_file->bytes.data(), plain.bytes.data() + kFirstBlock + 16);
  EXPECT_EQ(in_file->bytes.size(), 4u);

  // Two levels are declared but only the first has data, so a fresh decode of level 1 could not
  // succeed.
  const auto packed = build(one_entry(
      {tk_fsh::compressed(tk_fsh::image_block(PF::Argb32, 1, 1, {1, 2, 3, 4}, 2))}));
  ShpiPixelCache unpacked;
  ASSERT_TRUE(decode_shpi_entry(packed.file, packed.bytes, 0, 0, unpacked));
  const auto* u = std::get_if<ShpiPixelCache::Unpacked>(&unpacked.state);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Bytes(u->bytes.begin(), u->bytes.end()), (Bytes{1, 2, 3, 4}));
  // A later level reads the cache, not the file again.
  std::get<ShpiPixelCache::Unpacked>(unpacked.state).bytes = {1, 2, 3, 4, 50, 60, 70, 80};
  // The four extra bytes put into the cache are the only source for this level; 50, 60, 70, 80
  // comes back with blue and red swapped.
  const auto l1 = decode_shpi_entry(packed.file, packed.bytes, 0, 1, unpacked);
  ASSERT_TRUE(l1) << l1.error().message();
  EXPECT_EQ(l1->pixels, (Bytes{70, 60, 50, 80}));
}

// ---- entries and compressed spans ------------------------------------------

TEST(ShpiEntries, IndexAtTheCountFails) {
  const auto built = build(one_entry({tk_fsh::image_block(PF::Argb32, 1, 1, {0, 0, 0, 0})}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 1);
  EXPECT_EQ(fsh_message(img),
            "SHPI entry index: unexpected value at offset 0x0: expected < 1, found 1");
  EXPECT_FALSE(decode_shpi_levels(built.file, built.bytes, 1, 1));
  // The largest 64-bit index must be compared at full width and appear unchanged in the message.
  EXPECT_EQ(fsh_message(decode_shpi_entry_plain(built.file, built.bytes, ~std::uint64_t{0})),
            "SHPI entry index: unexpected value at offset 0x0: expected < 1, "
            "found 18446744073709551615");
}

TEST(ShpiEntries, AnEntryWithoutBlocksIsTruncated) {
  ShpiFile file;
  // Built by hand: a name, no blocks and an offset of 40.
  file.entries.push_back({"none", {}, 40});
  file.sorted_offsets = {40};
  const Bytes data(64, 0);
  const auto img = decode_shpi_entry_plain(file, data, 0);
  ASSERT_FALSE(img);
  // The data would have room for a header at 40, since 40 + 16 is below 64. The error thus comes
  // from the empty chain, not from the length of the data.
  expect_error(img.error(), FormatError::truncated("SHPI entry blocks", 40, 16));
}

TEST(ShpiEntries, UnlinkedCompressedDataRunsToTheNextEntryOffset) {
  // File order: A (packed, no link), then C. The directory lists C, A and B,
  // whose offset lies inside A's data: A's span ends at B, cutting its stream.
  // (Blocks are written in slot order; the offsets then point the slots.)
  const Bytes zeros(16, 0);
  // The zeros matter. B's offset will point at the 16 literal bytes of this stream, which the
  // parser then reads as a block header with kind 0 and link 0, so B's chain ends there without an
  // error.
  const auto a = tk_fsh::compressed(tk_fsh::image_block(PF::Argb32, 2, 2, zeros));
  const auto c = tk_fsh::image_block(PF::Argb32, 1, 1, {9, 9, 9, 9});
  tk_fsh::ShpiFilePlan plan;
  plan.entries = {{"C", {a}, {}}, {"A", {c}, {}}, {"B", {}, {}}};
  // A first write only to learn the positions. The blocks keep their places in the second write,
  // because the only change is to the offsets stored in the slots.
  const auto layout = tk_fsh::write_shpi(plan).positions;
  const auto pos_a = static_cast<std::uint32_t>(layout[0][0]);
  const auto pos_c = static_cast<std::uint32_t>(layout[1][0]);
  // Header (5 bytes) and one literal command into A's stream: zero bytes.
  const std::uint32_t pos_b = pos_a + 16 + 6;
  plan.entries[0].offset = pos_c;
  plan.entries[1].offset = pos_a;
  plan.entries[2].offset = pos_b;
  const auto built = build(plan);
  // Sorted by position, not by slot. The end of A's data is found as the next larger offset in
  // this list.
  EXPECT_EQ(built.file.sorted_offsets, (std::vector<std::uint32_t>{pos_a, pos_b, pos_c}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 1);
  ASSERT_FALSE(img);
  // A's span is cut to the 6 bytes before B. The literal command is the last of them, and the
  // bytes it should copy start at position 6 of the stream, where the span ends.
  expect_error(img.error(), FormatError::refpack(6, "literal run truncated"));

  // With B at C the span reaches C and the stream is whole.
  plan.entries[2].offset = pos_c;
  const auto whole = build(plan);
  const auto ok = decode_shpi_entry_plain(whole.file, whole.bytes, 1);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->pixels, Bytes(16, 0));
}

TEST(ShpiEntries, CompressedLastEntryRunsToTheEndAndSharedOffsetsAreSkipped) {
  Bytes stored;
  for (int i = 0; i < 24; ++i) stored.push_back(static_cast<std::uint8_t>(i));
  // 3 x 4 pixels of 2 bytes are the 24 bytes above.
  tk_fsh::ShpiFilePlan plan = one_entry({tk_fsh::compressed(tk_fsh::image_block(PF::Argb4444, 3, 4, stored))});
  // A second slot naming the same entry: the span must not end at itself.
  plan.entries.push_back({"dup", {}, static_cast<std::uint32_t>(kFirstBlock + 8)});
  const auto written = tk_fsh::write_shpi(plan).bytes;
  const auto file = parse_shpi_directory(written);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->entries.size(), 2u);
  // Two slots make the directory 16 bytes long, so the block moves from 24 to 32. The shared
  // offset is kept twice, so the search for the end has to skip offsets equal to the entry's own;
  // stopping at the second 32 would leave an empty span.
  EXPECT_EQ(file->sorted_offsets, (std::vector<std::uint32_t>{32, 32}));
  for (std::uint64_t i = 0; i < 2; ++i) {
    const auto img = decode_shpi_entry_plain(*file, written, i);
    ASSERT_TRUE(img) << img.error().message();
    // 12 pixels, each 4 bytes after decoding.
    EXPECT_EQ(img->pixels.size(), 48u);
    EXPECT_EQ(img->pixels[0], 0x11);  // 0x0100: red 1
  }
}

TEST(ShpiEntries, CompressedSpanBelowTheHeaderIsTruncated) {
  // A link of 8 points into the block's own header (whose bytes there are 0).
  auto packed = tk_fsh::compressed(tk_fsh::image_block(PF::Argb32, 1, 1, {1, 2, 3, 4}));
  packed.next = 8;
  const auto built = build(one_entry({packed}));
  // The link makes the parser read a second header at 24 + 8 = 32, made of the first header's last
  // 8 bytes and the start of the stream. Its own link is 0, so the chain ends after two blocks.
  ASSERT_EQ(built.file.entries[0].blocks.size(), 2u);
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  ASSERT_FALSE(img);
  // A link counts from the start of the block, so the data runs from 16 up to the link. A link of
  // 8 ends before the data begins, and the error reports the data's start along with the link
  // itself.
  expect_error(img.error(),
               FormatError::truncated("SHPI compressed pixel data", kFirstBlock + 16, 8));

  // A hand-made directory whose link reaches past the end of the file.
  ShpiFile file = built.file;
  // The parser rejects a link past the end, as the directory tests show, so this state is made by
  // editing a parsed directory. The decoder has to check the span for itself.
  file.entries[0].blocks.resize(1);
  file.entries[0].blocks[0].next = 0xFFFFFF;
  const auto past = decode_shpi_entry_plain(file, built.bytes, 0);
  ASSERT_FALSE(past);
  expect_error(past.error(),
               FormatError::truncated("SHPI compressed pixel data", kFirstBlock + 16, 0xFFFFFF));
}

TEST(ShpiEntries, RefPackFaultsPassUnchanged) {
  // The callback replaces the packer's output. The stream's header declares 5 bytes and the stop
  // command follows at once, so nothing is produced.
  const auto bad = tk_fsh::compressed(tk_fsh::image_block(PF::Argb32, 1, 1, {1, 2, 3, 4}),
                                  [](std::span<const std::uint8_t>) {
                                    return Bytes{0x10, 0xFB, 0x00, 0x00, 0x05, 0xFC};
                                  });
  const auto built = build(one_entry({bad}));
  const auto img = decode_shpi_entry_plain(built.file, built.bytes, 0);
  // The decompressor's message arrives as it is, with no SHPI context or file offset added.
  EXPECT_EQ(fsh_message(img), "RefPack: declared size 5 does not match actual 0");
}

// ---- directory -------------------------------------------------------------

TEST(ShpiDirectory, HeaderFieldsAndBlocksAreKeptAsStored) {
  auto image = tk_fsh::image_block(PF::Rgb565, 3, 2, Bytes(12, 0), 2);
  image.misc = {0x1111, 0x2222, 0x3333, 0x1444};
  tk_fsh::ShpiFilePlan plan;
  plan.directory_id = 0x4C4C4147;
  // Not the file's real length; the field is handed on as stored and the file still parses.
  plan.size = 12345;
  plan.entries.push_back({"ab", {image, tk_fsh::text_block("hi there")}, {}});
  plan.entries.push_back({"\xE9xyz", {tk_fsh::image_block(PF::Argb32, 0, 0, {})}, {}});
  const auto built = build(plan);
  const auto& f = built.file;
  EXPECT_EQ(f.size, 12345u);
  EXPECT_EQ(f.directory_id, 0x4C4C4147u);
  ASSERT_EQ(f.entries.size(), 2u);
  // Names are always four characters: the NUL padding of a short name is kept, hence the explicit
  // length of 4.
  EXPECT_EQ(f.entries[0].name, std::string("ab\0\0", 4));
  // The stored byte 0xE9 comes back as the two-byte UTF-8 form of the same letter.
  EXPECT_EQ(f.entries[1].name, "\u00E9xyz");
  EXPECT_EQ(f.entries[0].offset, 32u);
  ASSERT_EQ(f.entries[0].blocks.size(), 2u);
  // The block lies at 16 + 2 * 8 = 32, and its link is 16 header bytes + 12 data bytes = 28, which
  // puts the next block at 60.
  const ShpiBlock want{32, 0x78, 28, 3, 2, {0x1111, 0x2222, 0x3333, 0x1444}};
  EXPECT_EQ(f.entries[0].blocks[0], want);
  EXPECT_EQ(f.entries[0].blocks[1].position, 60u);
  EXPECT_EQ(f.entries[0].blocks[1].kind, 0x6F);
  EXPECT_EQ(f.entries[0].blocks[1].next, 0u);
  // For a text block the width field holds the length of the text. The block takes 8 bytes ahead
  // of the 8 characters, so the second entry starts at 60 + 16 = 76.
  EXPECT_EQ(f.entries[0].blocks[1].width, 8u);
  EXPECT_EQ(f.sorted_offsets, (std::vector<std::uint32_t>{32, 76}));
}

TEST(ShpiDirectory, ChainsHoldAtMost16Blocks) {
  const auto chain = [](std::size_t n) {
    std::vector<tk_fsh::ShpiBlockPlan> blocks{tk_fsh::image_block(PF::Argb32, 1, 1, {0, 0, 0, 0})};
    tk_fsh::ShpiBlockPlan filler;
    // The kind has no meaning to the directory parser, which follows links whatever the kind.
    filler.kind = 0x70;
    while (blocks.size() < n) blocks.push_back(filler);
    return tk_fsh::write_shpi(one_entry(blocks));
  };
  const auto sixteen = chain(16);
  const auto ok = parse_shpi_directory(sixteen.bytes);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->entries[0].blocks.size(), 16u);

  const auto seventeen = chain(17);
  const auto bad = parse_shpi_directory(seventeen.bytes);
  ASSERT_FALSE(bad);
  // The offset is that of the sixteenth block, index 15, whose link asks for one block too many.
  EXPECT_EQ(bad.error().message(),
            "SHPI block chain: unexpected value at offset " +
                kvq_formats::bytes::hex(seventeen.positions[0][15]) +
                ": expected at most 16 blocks, found a longer chain");
}

TEST(ShpiDirectory, TruncatedHeadersAndSlots) {
  // One entry whose single block ends the 40-byte file.
  const auto full = tk_fsh::write_shpi(one_entry({tk_fsh::image_block(PF::Argb32, 0, 0, {})})).bytes;
  // 16 header bytes + 8 for the slot + 16 for a block without data.
  ASSERT_EQ(full.size(), 40u);
  EXPECT_TRUE(parse_shpi_directory(full));
  struct Case {
    std::size_t len;
    FormatError error;
  };
  const std::uint8_t magic[] = {'S', 'H', 'P', 'I'};
  // With fewer than 4 bytes of a slot present the whole slot is reported, and once the name is
  // complete, at 20, its offset field. From 24 on the slot can be read, but its offset 24 is valid
  // only if a full 16-byte header fits behind it, so length 39 still fails.
  const Case cases[] = {
      {0, FormatError::unknown_magic("SHPI", 0, magic, {})},
      {3, FormatError::unknown_magic("SHPI", 0, magic, std::span(magic, 3))},
      {4, FormatError::truncated("SHPI size", 4, 4)},
      {7, FormatError::truncated("SHPI size", 4, 4)},
      {8, FormatError::truncated("SHPI count", 8, 4)},
      {11, FormatError::truncated("SHPI count", 8, 4)},
      {12, FormatError::truncated("SHPI directory id", 12, 4)},
      {15, FormatError::truncated("SHPI directory id", 12, 4)},
      {16, FormatError::truncated("SHPI directory", 16, 8)},
      {19, FormatError::truncated("SHPI directory", 16, 8)},
      {20, FormatError::truncated("SHPI entry offset", 20, 4)},
      {23, FormatError::truncated("SHPI entry offset", 20, 4)},
      {24, FormatError::invalid_offset("SHPI entry", 24, 24)},
      {39, FormatError::invalid_offset("SHPI entry", 24, 39)},
  };
  for (const auto& c : cases) {
    const auto r = parse_shpi_directory(std::span(full).first(c.len));
    ASSERT_FALSE(r) << c.len;
    // Comparing the diagnostic form checks the kind of error and its numbers, not just that there
    // was one.
    EXPECT_EQ(r.error().debug(), c.error.debug()) << c.len;
  }
  EXPECT_EQ(parse_shpi_directory(std::span(full).first(8)).error().message(),
            "SHPI count: file truncated at offset 0x8 (needed 4 bytes)");
}

TEST(ShpiDirectory, BadOffsetsLinksAndCounts) {
  const auto block = tk_fsh::image_block(PF::Argb32, 1, 1, {0, 0, 0, 0});
  {
    auto plan = one_entry({block});
    plan.entries[0].offset = 0xFFFFFFFF;
    const auto bytes = tk_fsh::write_shpi(plan).bytes;
    // 0x2c is 44: 16 for the header, 8 for the slot, 16 for the block header and 4 for its pixel.
    // An entry's offset has its own error, while a bad link further along reports a truncated
    // block header.
    EXPECT_EQ(parse_shpi_directory(bytes).error().message(),
              "SHPI entry: invalid offset 0xffffffff (file length 0x2c)");
  }
  {
    // A link past the end of the file names the missing block's position.
    auto linked = block;
    linked.next = 0x123456;
    const auto bytes = tk_fsh::write_shpi(one_entry({linked})).bytes;
    expect_error(parse_shpi_directory(bytes).error(),
              FormatError::truncated("SHPI block header", kFirstBlock + 0x123456, 16));
  }
  {
    // A link to within 16 bytes of the end.
    auto linked = block;
    // The second header would start at 24 + 8 = 32 and end at 48, past the 44 bytes of the file.
    linked.next = 8;
    const auto bytes = tk_fsh::write_shpi(one_entry({linked})).bytes;
    expect_error(parse_shpi_directory(bytes).error(),
              FormatError::truncated("SHPI block header", kFirstBlock + 8, 16));
  }
  {
    // A huge count over a short file fails at the first missing slot.
    tk_fsh::ShpiFilePlan plan;
    // The plan's count replaces the number of slots written, which is none here, so the file ends
    // right after its 16-byte header.
    plan.count = 0xFFFFFFFF;
    const auto bytes = tk_fsh::write_shpi(plan).bytes;
    expect_error(parse_shpi_directory(bytes).error(),
                 FormatError::truncated("SHPI directory", 16, 8));
  }
  {
    // A count below the slots written reads only that many.
    auto plan = one_entry({block});
    plan.entries.push_back({"two", {block}, {}});
    plan.count = 1;
    const auto bytes = tk_fsh::write_shpi(plan).bytes;
    const auto file = parse_shpi_directory(bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->entries.size(), 1u);
  }
}

// ---- text attachments ------------------------------------------------------

TEST(ShpiText, TrimmedWindows1252UpToTheFirstNul) {
  struct Case {
    std::string stored;
    std::optional<std::string> text;
  };
  using namespace std::string_literals;
  // The s suffix keeps characters after a NUL, which a plain literal would lose on conversion.
  // Text is cut at the first NUL, then trimmed, and nothing left means no text. 0xA0, the no-break
  // space, is trimmed like a blank, while the control byte 0x1F is kept.
  const Case cases[] = {
      {"  ABC\0DE"s, "ABC"},
      {"        ", std::nullopt},
      {"", std::nullopt},
      {"\0ABC"s, std::nullopt},
      {"\t\r\n\v\f A B \xA0", "A B"},
      {"\xA0\xA0", std::nullopt},
      {"\x85X\x85", "\u2026X\u2026"},  // an ellipsis in this code page, not a space
      {"\x80 5\x1F", "\u20AC 5\x1F"},
      {"\xE9t\xE9", "\u00E9t\u00E9"},
  };
  for (const auto& c : cases) {
    const auto built = build(one_entry({tk_fsh::image_block(PF::Argb32, 0, 0, {}),
                                        tk_fsh::text_block(c.stored)}));
    EXPECT_EQ(shpi_entry_text(built.file, built.bytes, 0), c.text) << c.stored;
  }
}

TEST(ShpiText, MissingOrOutOfReachTextsGiveNone) {
  const auto image = tk_fsh::image_block(PF::Argb32, 0, 0, {});
  {
    const auto built = build(one_entry({image}));
    EXPECT_EQ(shpi_entry_text(built.file, built.bytes, 0), std::nullopt);
    // An entry index out of range also gives no text; the decoders report an error for the same
    // index.
    EXPECT_EQ(shpi_entry_text(built.file, built.bytes, 1), std::nullopt);
  }
  {
    // The first text block of the chain is the one read.
    const tk_fsh::Rgba pal[] = {{1, 1, 1, 1}};
    const auto built = build(one_entry({image, tk_fsh::palette_block(PK::Argb32, pal),
                                        tk_fsh::text_block("first"), tk_fsh::text_block("second")}));
    EXPECT_EQ(shpi_entry_text(built.file, built.bytes, 0), "first");
  }
  {
    // A length reaching past the end of the file.
    auto text = tk_fsh::text_block("ABCDEFGH");
    // One more than the 8 characters at the end of the file. The text is dropped as a whole
    // instead of being shortened to what is there.
    text.width = 9;
    const auto built = build(one_entry({image, text}));
    EXPECT_EQ(shpi_entry_text(built.file, built.bytes, 0), std::nullopt);
    // The same block with its true length ends exactly at the end of the file, which is still in
    // reach.
    text.width = 8;
    const auto exact = build(one_entry({image, text}));
    EXPECT_EQ(shpi_entry_text(exact.file, exact.bytes, 0), "ABCDEFGH");
  }
}
