/*
 * Converts pan positions to left and right gains, angles to pan bytes, and a pair of components to
 * an angle, mostly in integer steps whose truncation shapes the results.
 */
#include "kvq_audio/mixer/pan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kvq_base/numeric.hpp"

namespace kvq_audio::mixer::pan {

float pan_side_gain(std::uint32_t u) noexcept {
  // For u from 0 to 127 the curve rises quickly and then flattens: 63 gives 126 - 31 = 95, a gain
  // of about 0.75, and 127 gives 1.0.
  const std::uint32_t g = 2 * u - (u * u) / 127;
  return static_cast<float>(static_cast<double>(g) * (1.0 / 127.0));
}

PanGains mono_pan_gains(std::uint8_t pan, std::uint8_t patch_pan, std::int8_t spread) noexcept {
  // Spread scales the distance from centre 64: 0 centres the voice and -1 mirrors it.
  const std::int32_t p1 = spread == 1 ? pan : (static_cast<std::int32_t>(pan) - 64) * spread + 64;
  const std::int32_t c = p1 + static_cast<std::int32_t>(patch_pan);
  // With both pans at 64, p is 64 and each side gets u = 63.
  const auto p = static_cast<std::uint32_t>(std::clamp(c - 64, 0, 127));
  const std::uint32_t u_right = (p * 256 * 127) / 32768;
  const std::uint32_t u_left = ((32768 - p * 256) * 127) / 32768;
  return {pan_side_gain(u_left), pan_side_gain(u_right)};
}

std::uint8_t pan_byte_of_angle(std::uint16_t angle) noexcept {
  const std::uint32_t a = angle;
  // The rear half mirrors the front: 0 gives 64, while 0x3FFF and 0x4000 both give 127.
  if (a >= 0x4000 && a <= 0xBFFF) return static_cast<std::uint8_t>((0xBFFF - a) >> 8);
  return static_cast<std::uint8_t>(((a + 0x4000) & 0xFFFF) >> 8);
}

std::int32_t binary_angle_of(float a, float b) noexcept {
  // 24.8 fixed point; the shift of a negative value rounds toward minus infinity.
  const std::int32_t A = kvq_base::saturating_cast<std::int32_t>(a * 65536.0f) >> 8;
  const std::int32_t B = kvq_base::saturating_cast<std::int32_t>(b * 65536.0f) >> 8;
  const std::int64_t abs_a = std::abs(static_cast<std::int64_t>(A));
  const std::int64_t abs_b = std::abs(static_cast<std::int64_t>(B));
  const bool same_sign = (A < 0) == (B < 0);
  std::int32_t base = 0;
  // Works in 1024 steps per turn, scaled by 64 at the end: a = 1, b = 0 gives 256 * 64 = 16384, a
  // quarter turn.
  if (B < 0) base = A >= 0 ? 512 : -512;
  std::int64_t num = 0;
  std::int64_t den = 0;
  bool flip = false;
  if (abs_a > abs_b) {
    base += same_sign ? 256 : -256;
    num = abs_b;
    den = abs_a;
    flip = same_sign;
  } else {
    num = abs_a;
    den = abs_b;
    flip = !same_sign;
  }
  std::int32_t m = 128;
  // Equal magnitudes, including two zeros, keep the eighth turn of 128; otherwise den is the
  // larger one and cannot be zero.
  if (abs_a != abs_b) {
    const std::uint64_t ratio =
        (static_cast<std::uint64_t>(num) * 256 + static_cast<std::uint64_t>(den) / 2) /
        static_cast<std::uint64_t>(den);
    const double turn = std::atan(static_cast<double>(ratio) / 256.0) * 1024.0 /
                        (2.0 * std::numbers::pi);
    m = static_cast<std::int32_t>(std::round(turn));
  }
  return (flip ? base - m : base + m) * 64;
}

}  // namespace kvq_audio::mixer::pan
