#pragma once

#include <cstdint>
#include <span>

// The mix interpolator shared by voices and streams: linear (mode 0) or
// Catmull-Rom (any other mode) on the 16-bit sample scale.
namespace kvq_audio::mixer {

inline constexpr double kLinearFractionScale = 1.0 / 65536.0;  // exact
// Slightly less than 1/65536, as a single-precision constant, widened.
inline constexpr double kCubicFractionScale = static_cast<double>(1.5258e-5f);

// Linear on s0, s1; cubic on s(-1) .. s(2). `fraction` in 1/65536.
inline float interpolate(std::uint8_t mode, double sm1, double s0, double s1, double s2,
                         std::uint32_t fraction) noexcept {
  if (mode == 0) {
    // (s1 - s0) * fraction is a whole number, never subnormal: scaling it
    // by 2^-16 gives the bits of the division by 65536.
    return static_cast<float>(s0 + (s1 - s0) * static_cast<double>(fraction) * kLinearFractionScale);
  }
  const double u = static_cast<double>(fraction) * kCubicFractionScale;
  const double r = s0 + 0.5 * u * (s1 - sm1) + u * u * (2.0 * s1 + sm1 - 2.5 * s0 - 0.5 * s2) +
                   u * u * u * 0.5 * (3.0 * (s0 - s1) - sm1 + s2);
  return static_cast<float>(r);
}

// What a voice reads its samples from: interleaved 16-bit frames with the
// region that wraps (loop start .. end, in frames).
struct SampleView {
  std::span<const std::int16_t> samples;
  std::int64_t loop_start = 0;
  std::int64_t end = 0;  // frames readable; indices at or past it wrap or read 0
  bool looping = false;
  std::uint32_t stride = 1;  // channels
  std::uint32_t channel = 0;
};

// The sample at frame index i: 0 below 0; past the end wrapped into the loop
// when looping with start < end, else 0.
double sample_at(const SampleView& view, std::int64_t i) noexcept;

// One interpolated sample of one channel at (position, fraction).
float fetch_interpolated(std::uint8_t mode, std::uint32_t fraction, std::int64_t position,
                         const SampleView& view) noexcept;

}  // namespace kvq_audio::mixer
