#pragma once

// The camera's own motion between two frames, as the blur of the scenery
// needs it: the current clip space to the previous frame's, built in double
// precision so that a small move far from the origin survives, and the
// blur shader's uniform record.

#include <array>
#include <cstdint>

#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::camfx::motion_blur {

// The shader's `U`, 112 bytes.
struct MotionBlurUniforms {
  std::array<float, 16> reproj{};  // column-major
  std::array<float, 4> p{};        // streak scale, streak cap, far / (near - far), near
  std::array<float, 4> keep{};     // the player's car ellipse
  std::array<float, 4> q{};        // aspect, width, height, 0
  friend bool operator==(const MotionBlurUniforms&, const MotionBlurUniforms&) = default;
};
static_assert(sizeof(MotionBlurUniforms) == 112);

// previous view-projection x inverse(current), in double precision, then
// single; the identity when the current one cannot be inverted.
std::array<float, 16> reprojection_matrix(const camera::Camera& current, const camera::Camera& previous,
                                          float aspect, bool mirror);

// Every reprojection entry within 1e-7 of the identity's: nothing to blur.
bool reprojection_unmoved(const std::array<float, 16>& reproj);

// reprojection_unmoved of the two cameras' reprojection_matrix.
bool camera_unmoved(const camera::Camera& current, const camera::Camera& previous, float aspect, bool mirror);

// The longest streak, in image heights: 0.015 light, 0.03 above, 0 off.
float streak_cap(std::uint8_t level) noexcept;

MotionBlurUniforms motion_blur_uniforms(const camera::Camera& current, const scene::MotionBlur& input,
                                        std::uint8_t level, float aspect, bool mirror, std::uint32_t width,
                                        std::uint32_t height);

// The same with the reprojection_matrix of the two cameras already built.
MotionBlurUniforms motion_blur_uniforms(const std::array<float, 16>& reproj, const camera::Camera& current,
                                        const scene::MotionBlur& input, std::uint8_t level, float aspect,
                                        std::uint32_t width, std::uint32_t height);

}  // namespace kvq_renderer::camfx::motion_blur
