#include "kvq_renderer/camfx/motion_blur.hpp"

#include <cmath>
#include <optional>

namespace kvq_renderer::camfx::motion_blur {

namespace {

using Mat4d = camera::Mat4d;

// The general inverse by cofactors (column-major); none when singular.
std::optional<Mat4d> invert(const Mat4d& m) {
  Mat4d inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
  for (double& v : inv) v /= det;
  return inv;
}

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

std::array<float, 16> reprojection_matrix(const camera::Camera& current, const camera::Camera& previous,
                                          float aspect, bool mirror) {
  const auto now = camera::camera_view_proj_f64(current, aspect, mirror, false);
  const auto before = camera::camera_view_proj_f64(previous, aspect, mirror, false);
  const auto inv = invert(now);
  // No way back from this frame's clip space: nothing can be reprojected.
  if (!inv) return kIdentity;
  const auto d = camera::mul_mat4_f64(before, *inv);
  std::array<float, 16> out;
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(d[i]);
  return out;
}

bool camera_unmoved(const camera::Camera& current, const camera::Camera& previous, float aspect, bool mirror) {
  const auto d = reprojection_matrix(current, previous, aspect, mirror);
  for (std::size_t i = 0; i < 16; ++i) {
    if (!(std::fabs(d[i] - kIdentity[i]) <= 1e-7f)) return false;
  }
  return true;
}

float streak_cap(std::uint8_t level) noexcept {
  if (level == 0) return 0.0f;
  return level == 1 ? 0.015f : 0.03f;
}

MotionBlurUniforms motion_blur_uniforms(const camera::Camera& current, const scene::MotionBlur& input,
                                        std::uint8_t level, float aspect, bool mirror, std::uint32_t width,
                                        std::uint32_t height) {
  MotionBlurUniforms u;
  u.reproj = reprojection_matrix(current, input.previous_camera, aspect, mirror);
  u.p = {input.amount, streak_cap(level), current.far / (current.near - current.far), current.near};
  u.keep = input.car_ellipse;
  u.q = {aspect, static_cast<float>(width), static_cast<float>(height), 0.0f};
  return u;
}

}  // namespace kvq_renderer::camfx::motion_blur
