#include "kvq_platform/image/png.hpp"

#include <gtest/gtest.h>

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
}

}  // namespace
