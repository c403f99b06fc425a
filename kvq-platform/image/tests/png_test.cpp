#include "kvq_platform/image/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvq_testkit/png.hpp"

namespace {

using namespace kvq_platform::image;
namespace tk = kvq_testkit::png;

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
  static constexpr std::uint16_t kFixed[] = {0x0000, 0x4000, 0x8000, 0xFFFF, 0x807F, 0x8080, 0x00FF, 0x0100};
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(i < std::size(kFixed) ? kFixed[i] : static_cast<std::uint16_t>(i * 40503u + 0x1234u));
  }
  return out;
}

// The stored sample rescaled to 8 bits.
std::uint8_t to8(std::uint16_t v, std::uint8_t depth) {
  return depth == 8 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// RGBA from the samples written, as the decoder must give it.
std::vector<std::uint8_t> expected_rgba(const tk::Layout& layout, std::span<const std::uint16_t> s) {
  const std::size_t n = tk::channels(layout.colour);
  std::vector<std::uint8_t> out;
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
      EXPECT_EQ(image->pixels[(y * 3 + x) * 4], to8(static_cast<std::uint16_t>(y * 0x3000), 16)) << y;
    }
  }
}

TEST(Png, RefusesBrokenFilesAndHugeClaims) {
  const auto px = tk::gradient_rgba(8, 8);
  const auto full = tk::write_png(8, 8, px);
  // Cut inside the pixel data: the header still reads, decoding fails.
  tk::PngOptions cut_options;
  cut_options.truncate = full.size() - 40;
  const auto cut = tk::write_png(8, 8, px, cut_options);
  EXPECT_TRUE(read_png_header(cut));
  EXPECT_FALSE(decode_png_rgba(cut));
  // A header claiming 2^30 × 2^30 pixels never sizes an allocation.
  tk::PngOptions huge_options;
  huge_options.header_width = 1u << 30;
  huge_options.header_height = 1u << 30;
  const auto huge = tk::write_png(8, 8, px, huge_options);
  EXPECT_EQ(read_png_header(huge), (PngHeader{1u << 30, 1u << 30}));
  EXPECT_FALSE(decode_png_rgba(huge));
  EXPECT_FALSE(read_png_header(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(decode_png_rgba(std::vector<std::uint8_t>(64, 0)));

  // A 16-bit file cut inside its pixels, and one over the byte cap.
  const auto samples = samples16(6 * 4 * 4);
  const auto deep = tk::write_png(6, 4, {tk::Colour::rgba, 16, true}, samples);
  EXPECT_TRUE(decode_png_rgba(deep));
  EXPECT_FALSE(decode_png_rgba(std::span(deep).first(deep.size() - 30)));
  EXPECT_FALSE(decode_png_rgba(deep, 6 * 4 * 4 - 1));
  EXPECT_TRUE(decode_png_rgba(deep, 6 * 4 * 4));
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

TEST(PngEncode, RefusesSizesThatDoNotMatchThePixels) {
  const std::vector<std::uint8_t> px(16, 0xAB);
  EXPECT_FALSE(encode_png_rgba(px, 0, 4));
  EXPECT_FALSE(encode_png_rgba(px, 4, 0));
  EXPECT_FALSE(encode_png_rgba(px, 3, 1));
  EXPECT_FALSE(encode_png_rgba(px, 0x80000000u, 1));
  EXPECT_TRUE(encode_png_rgba(px, 2, 2));
}

}  // namespace png_encode_test
