/*
 * Computes what the motion blur needs to know about camera movement: a matrix from this frame's
 * clip space to the previous frame's, a test for a still camera, and the uniforms for the shader.
 */
#include "kvq_renderer/camfx/motion_blur.hpp"

#include "kvq_base/geometry.hpp"

#include <cmath>
#include <optional>

namespace kvq_renderer::camfx::motion_blur {

namespace {

using Mat4d = camera::Mat4d;

constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

std::array<float, 16> reprojection_matrix(const camera::Camera& current, const camera::Camera& previous,
                                          float aspect, bool mirror) {
  const auto now = camera::camera_view_proj_f64(current, aspect, mirror, false);
  const auto before = camera::camera_view_proj_f64(previous, aspect, mirror, false);
  const auto inv = kvq_base::geometry::inverse(now);
  // No way back from this frame's clip space: nothing can be reprojected.
  if (!inv) return kIdentity;
  // Undoes this frame's projection, then applies the previous one. Doubles are kept up to the last
  // step, because rounding in floats could exceed the 1e-7 that reprojection_unmoved allows and
  // make a still camera look moving. The identity returned above passes that test, so
  // motion_blur_step then skips the blur.
  const auto d = camera::mul_mat4_f64(before, *inv);
  std::array<float, 16> out;
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(d[i]);
  return out;
}

bool reprojection_unmoved(const std::array<float, 16>& reproj) {
  for (std::size_t i = 0; i < 16; ++i) {
    // Written as a negated <= so that a NaN counts as moved.
    if (!(std::fabs(reproj[i] - kIdentity[i]) <= 1e-7f)) return false;
  }
  return true;
}

bool camera_unmoved(const camera::Camera& current, const camera::Camera& previous, float aspect, bool mirror) {
  return reprojection_unmoved(reprojection_matrix(current, previous, aspect, mirror));
}

// Level 0 gives no streak, 1 gives 0.015, and higher levels 0.03.
float streak_cap(std::uint8_t level) noexcept {
  if (level == 0) return 0.0f;
  return level == 1 ? 0.015f : 0.03f;
}

MotionBlurUniforms motion_blur_uniforms(const camera::Camera& current, const scene::MotionBlur& input,
                                        std::uint8_t level, float aspect, bool mirror, std::uint32_t width,
                                        std::uint32_t height) {
  return motion_blur_uniforms(reprojection_matrix(current, input.previous_camera, aspect, mirror), current, input,
                              level, aspect, width, height);
}

// Takes a finished matrix, so a caller that already tested it need not compute it again; current
// supplies only the near and far planes.
MotionBlurUniforms motion_blur_uniforms(const std::array<float, 16>& reproj, const camera::Camera& current,
                                        const scene::MotionBlur& input, std::uint8_t level, float aspect,
                                        std::uint32_t width, std::uint32_t height) {
  MotionBlurUniforms u;
  u.reproj = reproj;
  u.p = {input.amount, streak_cap(level), current.far / (current.near - current.far), current.near};
  u.keep = input.car_ellipse;
  u.q = {aspect, static_cast<float>(width), static_cast<float>(height), 0.0f};
  return u;
}

}  // namespace kvq_renderer::camfx::motion_blur
