/*
 * Compares two RGBA pictures channel by channel and reports how many pixels differ by more than a
 * tolerance. A failed comparison also leaves PNG files named after the test, so that the
 * difference can be looked at; a match writes nothing. Pictures of different size, or with the
 * wrong number of bytes, are reported before any pixel is read.
 */
#include "kvq_testkit/image_compare.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "kvq_testkit/png.hpp"

namespace kvq_testkit::image_compare {

namespace {

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The product is taken in 64 bits, so large dimensions do not wrap round to a small size that
// happens to match.
bool complete(const Picture& p) { return p.rgba.size() == std::uint64_t{p.width} * p.height * 4; }

void write_picture(std::string_view name, std::string_view what, const Picture& p) {
  if (!complete(p) || p.width == 0 || p.height == 0) return;
  write_file(fmt::format("{}_{}.png", name, what), png::write_png(p.width, p.height, p.rgba));
}

}  // namespace

Outcome compare_images(std::string_view name, const Picture& actual, const Picture& expected,
                       std::uint8_t tolerance, std::span<const std::uint8_t> skip) {
  Outcome out;
  if (!complete(actual) || !complete(expected) || actual.width != expected.width ||
      actual.height != expected.height) {
    out.message = fmt::format("{}: sizes differ: {} x {} ({} bytes) against {} x {} ({} bytes)", name, actual.width,
                              actual.height, actual.rgba.size(), expected.width, expected.height,
                              expected.rgba.size());
    write_picture(name, "actual", actual);
    write_picture(name, "expected", expected);
    return out;
  }
  const std::uint64_t pixels = std::uint64_t{actual.width} * actual.height;
  std::vector<std::uint8_t> diff(actual.rgba.size(), 0);
  std::uint64_t first = pixels;
  int worst = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    // A mask shorter than the picture is allowed: pixels past its end are compared as usual.
    const bool skipped = !skip.empty() && i < skip.size() && skip[i] != 0;
    bool bad = false;
    for (std::size_t c = 0; c < 4; ++c) {
      const int d = std::abs(int{actual.rgba[i * 4 + c]} - int{expected.rgba[i * 4 + c]});
      // Skipped pixels and differences within the tolerance are drawn too. Alpha is forced to 255
      // because a real difference of 0 there would make the pixel invisible.
      diff[i * 4 + c] = static_cast<std::uint8_t>(c == 3 ? 255 : d);
      if (!skipped && d > tolerance) {
        bad = true;
        worst = std::max(worst, d);
      }
    }
    if (bad) {
      out.mismatched += 1;
      first = std::min(first, i);
    }
  }
  out.same = out.mismatched == 0;
  if (out.same) return out;
  // The index is turned back into a position by row: index 70 in a picture 32 wide is (6, 2).
  out.message = fmt::format("{}: {} of {} pixels differ by more than {} (worst {}), the first at ({}, {})", name,
                            out.mismatched, pixels, tolerance, worst, first % actual.width, first / actual.width);
  write_picture(name, "actual", actual);
  write_picture(name, "expected", expected);
  write_picture(name, "diff", Picture{actual.width, actual.height, diff});
  return out;
}

}  // namespace kvq_testkit::image_compare
