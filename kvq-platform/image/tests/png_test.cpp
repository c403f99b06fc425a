/*
 * Checks PNG reading and writing by comparing exact pixels. The test kit writes files from known
 * samples, plain or interlaced, and the decoder must return the same values as 8-bit RGBA. For
 * 16-bit input the expected values come from a separate rescale here. Damaged files and headers
 * with false sizes must be refused, with the bytes counted during the call showing that refusal
 * comes before any large allocation. The encoder is then checked by reading its output back
 * through that same decoder.
 */
#include "kvq_platform/image/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/png.hpp"

namespace {

using namespace kvq_platform::image;
namespace tk = kvq_testkit::png;

// Width and height differ, so a reader that swapped them would fail both the header and the image
// checks.
TEST(Png, DecodesRgbaAndReadsTheHeaderAlone) {
  const auto px = tk::gradient_rgba(5, 3, 77);
  const auto file = tk::write_png(5, 3, px);
  EXPECT_EQ(read_png_header(file), (PngHeader{5, 3}));
  auto image = decode_png_rgba(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 5u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->pixels, px);
}

// Distinct samples that reach 0, 0xFFFF and the values around the halves.
std::vector<std::uint16_t> samples16(std::size_t count) {
  // 0x00FF tells rounding from cutting: its top byte is 0, but 255 / 257 is nearest to 1.
  static constexpr std::uint16_t kFixed[] = {0x0000, 0x4000, 0x8000, 0xFFFF, 0x807F, 0x8080, 0x00FF, 0x0100};
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    // The cast keeps the low 16 bits. The multiplier is odd, so computed values do not repeat
    // within 65536 samples. Index 8, the first computed one, gives 328684, which wraps to 1004.
    out.push_back(i < std::size(kFixed) ? kFixed[i] : static_cast<std::uint16_t>(i * 40503u + 0x1234u));
  }
  return out;
}

// The stored sample rescaled to 8 bits.
std::uint8_t to8(std::uint16_t v, std::uint8_t depth) {
  // Adding 32767, half the divisor, rounds to nearest: 0x4000 gives 63.75 and becomes 64. The
  // largest product, 65535 * 255, fits in 32 bits. At depth 8 the cast just drops the high byte,
  // so callers pass values up to 255.
  return depth == 8 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// RGBA from the samples written, as the decoder must give it.
std::vector<std::uint8_t> expected_rgba(const tk::Layout& layout, std::span<const std::uint16_t> s) {
  const std::size_t n = tk::channels(layout.colour);
  std::vector<std::uint8_t> out;
  // One step is one pixel of n samples, so the sample count must be a multiple of n or at() would
  // read past the end.
  for (std::size_t i = 0; i < s.size(); i += n) {
    const auto at = [&](std::size_t c) { return to8(s[i + c], layout.bit_depth); };
    switch (layout.colour) {
      case tk::Colour::grey: out.insert(out.end(), {at(0), at(0), at(0), 255}); break;
      case tk::Colour::grey_alpha: out.insert(out.end(), {at(0), at(0), at(0), at(1)}); break;
      case tk::Colour::rgb: out.insert(out.end(), {at(0), at(1), at(2), 255}); break;
      case tk::Colour::rgba: out.insert(out.end(), {at(0), at(1), at(2), at(3)}); break;
    }
  }
  return out;
}

TEST(Png, SixteenBitSamplesAreRescaledInEveryLayout) {
  using C = tk::Colour;
  struct Case {
    tk::Layout layout;
    std::uint32_t width, height;
  };
  // The small interlaced sizes leave some of the seven passes empty: a picture under 5 pixels wide
  // has nothing in the second, and 1 x 1 fills only the first. 9 x 9 and 17 x 11 run past one 8 x
  // 8 interlace tile. The 8-bit cases check that those samples pass through without rescaling.
  const Case cases[] = {
      {{C::grey, 16, false}, 3, 5},        {{C::grey, 16, true}, 7, 3},
      {{C::grey_alpha, 16, false}, 5, 1},  {{C::grey_alpha, 16, true}, 9, 9},
      {{C::rgb, 16, false}, 1, 7},         {{C::rgb, 16, true}, 5, 3},
      {{C::rgba, 16, false}, 3, 5},        {{C::rgba, 16, true}, 3, 5},
      {{C::rgba, 16, true}, 1, 1},         {{C::rgba, 16, true}, 17, 11},
      {{C::grey, 8, true}, 5, 5},          {{C::rgb, 8, false}, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << int(c.layout.colour) << " depth " << int(c.layout.bit_depth)
                                    << (c.layout.interlaced ? " interlaced " : " plain ") << c.width << "x"
                                    << c.height);
    auto samples = samples16(std::size_t{c.width} * c.height * tk::channels(c.layout.colour));
    if (c.layout.bit_depth == 8) {
      // Brings the 16-bit test values into the 8-bit range before both writing and comparing, so
      // 0x0100 becomes 0 on both sides.
      for (auto& v : samples) v &= 0xFF;
    }
    const auto image = decode_png_rgba(tk::write_png(c.width, c.height, c.layout, samples));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels, expected_rgba(c.layout, samples));
  }
}

TEST(Png, SixteenBitValuesScaleAndInterlacedRowsStayApart) {
  // 0x4000 is 0x40 and 0x8000 is 0x80, alpha included: a rescale, no gamma.
  const std::vector<std::uint16_t> one = {0x4000, 0x8000, 0xFFFF, 0x4000};
  const auto pixel = decode_png_rgba(tk::write_png(1, 1, {tk::Colour::rgba, 16, false}, one));
  ASSERT_TRUE(pixel);
  // Red stays 0x40 beside an alpha of 0x40, so colours must not be multiplied by alpha either.
  EXPECT_EQ(pixel->pixels, (std::vector<std::uint8_t>{0x40, 0x80, 0xFF, 0x40}));

  // Interlaced 3 × 5, each row its own colour: rows 2 and 4 come from later
  // passes than rows 1 and 3 and must not repeat them.
  std::vector<std::uint16_t> rows;
  for (std::uint16_t y = 0; y < 5; ++y) {
    for (int x = 0; x < 3; ++x) rows.insert(rows.end(), {std::uint16_t(y * 0x3000), 0x1000, 0xF000, 0xFFFF});
  }
  const auto image = decode_png_rgba(tk::write_png(3, 5, {tk::Colour::rgba, 16, true}, rows));
  ASSERT_TRUE(image);
  for (std::size_t y = 0; y < 5; ++y) {
    for (std::size_t x = 0; x < 3; ++x) {
      // Expected reds from top to bottom are 0, 48, 96, 143 and 191, so a row copied from its
      // neighbour cannot match.
      EXPECT_EQ(image->pixels[(y * 3 + x) * 4], to8(static_cast<std::uint16_t>(y * 0x3000), 16)) << y;
    }
  }
}

TEST(Png, RefusesBrokenFilesAndHugeClaims) {
  const auto px = tk::gradient_rgba(8, 8);
  const auto full = tk::write_png(8, 8, px);
  // Cut inside the pixel data: the header still reads, decoding fails.
  tk::PngOptions cut_options;
  // The end chunk takes 12 bytes and the checksum before it 4, so a cut must remove more than 16
  // bytes to reach the pixel data.
  cut_options.truncate = full.size() - 40;
  const auto cut = tk::write_png(8, 8, px, cut_options);
  EXPECT_TRUE(read_png_header(cut));
  EXPECT_FALSE(decode_png_rgba(cut));
  // A header claiming 2^30 × 2^30 pixels never sizes an allocation.
  tk::PngOptions huge_options;
  // Each side is within PNG's 31-bit range, so the header itself is valid. The pixel count, 2^60,
  // would wrap to 0 in 32-bit arithmetic and look harmless.
  huge_options.header_width = 1u << 30;
  huge_options.header_height = 1u << 30;
  const auto huge = tk::write_png(8, 8, px, huge_options);
  EXPECT_EQ(read_png_header(huge), (PngHeader{1u << 30, 1u << 30}));
  EXPECT_FALSE(decode_png_rgba(huge));
  // Three bytes are shorter than the 8-byte signature; the 64 zero bytes are long enough but do
  // not match it.
  EXPECT_FALSE(read_png_header(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(decode_png_rgba(std::vector<std::uint8_t>(64, 0)));

  // A 16-bit file cut inside its pixels, and one over the byte cap.
  const auto samples = samples16(6 * 4 * 4);
  const auto deep = tk::write_png(6, 4, {tk::Colour::rgba, 16, true}, samples);
  EXPECT_TRUE(decode_png_rgba(deep));
  EXPECT_FALSE(decode_png_rgba(std::span(deep).first(deep.size() - 30)));
  // The cap counts decoded 8-bit RGBA bytes, not the 192 bytes of 16-bit samples, and is
  // inclusive: 6 * 4 * 4 = 96 passes and 95 does not.
  EXPECT_FALSE(decode_png_rgba(deep, 6 * 4 * 4 - 1));
  EXPECT_TRUE(decode_png_rgba(deep, 6 * 4 * 4));
}

// Headers claiming more than their limit or their pixel data allows are
// refused before anything is sized from them; a valid picture at the limit
// decodes with no more than its own pixels allocated.
TEST(Png, ClaimsBeyondTheLimitOrTheFileAllocateNothing) {
  constexpr std::uint64_t k64MiB = std::uint64_t{64} << 20;
  constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
  // Writes a real picture of real_w x real_h under a header that claims w x h, optionally cut to a
  // given length.
  const auto claim = [](std::uint32_t w, std::uint32_t h, std::uint32_t real_w, std::uint32_t real_h,
                        const tk::Layout& layout, std::optional<std::size_t> cut = {}) {
    tk::PngOptions o;
    o.header_width = w;
    o.header_height = h;
    o.truncate = cut;
    const std::vector<std::uint16_t> samples(std::size_t{real_w} * real_h * tk::channels(layout.colour), 7);
    return tk::write_png(real_w, real_h, layout, samples, o);
  };
  const tk::Layout rgba{};
  const tk::Layout grey{tk::Colour::grey, 8, false};
  // 4096 x 4096 of 8-bit grey: 16 MiB stored, 64 MiB once decoded to RGBA.
  const auto grey_at = [](std::size_t x, std::size_t y) { return static_cast<std::uint8_t>(x * 7 + y); };
  std::vector<std::uint16_t> grey_samples(std::size_t{4096} * 4096);
  for (std::size_t i = 0; i < grey_samples.size(); ++i) grey_samples[i] = grey_at(i % 4096, i / 4096);
  const auto big = tk::write_png(4096, 4096, grey, grey_samples);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::uint64_t limit;
    bool decodes;
  };
  // With kNoLimit only the file's own data can contradict the claim. The 33-byte cut keeps just
  // the signature and the header chunk. 3 x 331780 would decode to 3981360 bytes, under 64 MiB, so
  // even with that limit the refusal must come from comparing the claim with the data.
  const Case cases[] = {
      {"1 x 2^28, header only", claim(1, 1u << 28, 1, 1, rgba, 8 + 25), kNoLimit, false},
      {"1 x 2^28 over 32 KB of pixels", claim(1, 1u << 28, 1, 6500, rgba), kNoLimit, false},
      {"1 x 2^28 over 32 KB, 64 MiB limit", claim(1, 1u << 28, 1, 6500, rgba), k64MiB, false},
      {"2^24 x 2", claim(1u << 24, 2, 4, 2, rgba), kNoLimit, false},
      {"2^24 x 2, 64 MiB limit", claim(1u << 24, 2, 4, 2, rgba), k64MiB, false},
      {"3 x 331780 in 136 bytes", claim(3, 331780, 3, 17, grey), kNoLimit, false},
      {"3 x 331780, 64 MiB limit", claim(3, 331780, 3, 17, grey), k64MiB, false},
      {"4096 x 4096 one byte over its limit", big, k64MiB - 1, false},
      {"4096 x 4096 within 64 MiB", big, k64MiB, true},
  };
  // Ties the label to the file: 17 rows of one filter byte and 3 samples make 68 bytes, and the
  // rest is framing.
  EXPECT_EQ(cases[5].file.size(), 136u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files are built beforehand, so the two readings enclose only the decode.
    const std::uint64_t before = kvq_testkit::allocated_bytes();
    const auto image = decode_png_rgba(c.file, c.limit);
    const std::uint64_t used = kvq_testkit::allocated_bytes() - before;
    ASSERT_EQ(image.has_value(), c.decodes);
    const std::uint64_t pixels = c.decodes ? std::uint64_t{4096} * 4096 * 4 : 0;
    // The 1 MiB allowance is below the smallest false claim, nearly 4 MB, so sizing a buffer from
    // any of them would fail here.
    EXPECT_LT(used, pixels + (1u << 20));
    if (image) {
      for (std::size_t i = 0; i < 4096; i += 9) {
        // Takes 456 pixels spread over rows and columns; i = 9 reads x = 333, y = 9 and expects
        // 2340 mod 256 = 36.
        const std::size_t x = (i * 37) % 4096, y = i;
        const std::uint8_t* p = image->pixels.data() + (y * 4096 + x) * 4;
        const std::uint8_t v = grey_at(x, y);
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{v, v, v, 255})) << x << "," << y;
      }
    }
  }
}

}  // namespace

namespace png_encode_test {

using namespace kvq_platform::image;

TEST(PngEncode, RoundTripsThroughTheDecoder) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{64u, 33u}}) {
    const auto px = kvq_testkit::png::gradient_rgba(w, h, 5);
    const auto file = encode_png_rgba(px, w, h);
    ASSERT_TRUE(file) << w << "x" << h;
    EXPECT_EQ(read_png_header(*file), (PngHeader{w, h}));
    const auto back = decode_png_rgba(*file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, px);
  }
}

// The 16 bytes hold four RGBA pixels, so only 2 x 2 fits here. For 0x80000000 x 1 the byte count
// is 2^33, which would wrap to 0 in 32 bits.
TEST(PngEncode, RefusesSizesThatDoNotMatchThePixels) {
  const std::vector<std::uint8_t> px(16, 0xAB);
  EXPECT_FALSE(encode_png_rgba(px, 0, 4));
  EXPECT_FALSE(encode_png_rgba(px, 4, 0));
  EXPECT_FALSE(encode_png_rgba(px, 3, 1));
  EXPECT_FALSE(encode_png_rgba(px, 0x80000000u, 1));
  EXPECT_TRUE(encode_png_rgba(px, 2, 2));
}

}  // namespace png_encode_test
