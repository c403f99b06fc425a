// default.bin sky settings and every sampler over them. The samplers must
// give no NaN colour and no undefined conversion whatever the file holds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "kvq_formats/sky/levels.hpp"
#include "kvq_fuzz.hpp"

namespace {
void check_colour(const float* c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(c[i])) {
      std::fprintf(stderr, "sky sampler returned a NaN colour component\n");
      std::abort();
    }
  }
}

void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::sky;
  auto bin = parse_sky_bin(in);
  if (!bin) return;
  // Times and periods from the file's first words, plus fixed odd ones.
  const std::int32_t lead = static_cast<std::int32_t>(bin->lead_value);
  const std::int32_t times[] = {0, 1, -1, 500, lead, INT32_MAX, INT32_MIN};
  const std::int32_t periods[] = {0, 1, 1000, 86400, -5, INT32_MAX, INT32_MIN, lead};
  for (std::int32_t period : periods) {
    for (std::int32_t time : times) {
      for (std::size_t level = 0; level <= kSkyLevelCount; ++level) {
        for (bool b : {false, true}) {
          if (auto c = sky_level_colors(*bin, level, b, time, period)) check_colour(c->data(), 3);
        }
      }
      for (std::size_t ch = 0; ch <= kSkyKeyframeChannels; ++ch) {
        kvq_fuzz::keep(sky_keyframe_sample(*bin, ch, time, period));
      }
      for (std::uint32_t sel = 0; sel < 3; ++sel) {
        if (auto c = sky_keyframe_colors(*bin, sel, time, period)) check_colour(c->data(), 4);
      }
      kvq_fuzz::keep(sky_curve_at(*bin, time, period));
    }
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
