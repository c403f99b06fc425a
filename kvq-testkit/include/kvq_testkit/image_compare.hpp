#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Compares two RGBA8 pictures channel by channel. On a mismatch the actual,
// expected and difference pictures are written as PNG files into the working
// directory (<name>_actual.png, <name>_expected.png, <name>_diff.png), so a
// failed image test leaves what it saw.
namespace kvq_testkit::image_compare {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width x height x 4, rows from the top
};

struct Outcome {
  bool same = false;
  std::uint64_t mismatched = 0;  // pixels with a channel beyond the tolerance
  std::string message;           // what differed, for the test's failure line
};

// `tolerance` is the largest difference allowed in any channel; `skip`, when
// not empty, holds a byte a pixel (non-zero: not compared).
Outcome compare_images(std::string_view name, const Picture& actual, const Picture& expected,
                       std::uint8_t tolerance, std::span<const std::uint8_t> skip = {});

}  // namespace kvq_testkit::image_compare
