#pragma once

// Depth of field's values: the shader's uniform record from the request and
// the camera, and the constant table of disc directions in the shader text.

#include <array>
#include <cstdint>
#include <string>

#include "kvq_renderer/camera.hpp"

namespace kvq_renderer::camfx::dof {

inline constexpr std::size_t kVogelTaps = 128;

// The shader's `U`, 32 bytes.
struct DofUniforms {
  std::array<float, 4> a{};  // focus distance, circle scale (pixels), reach (pixels), tap count
  std::array<float, 4> b{};  // far / (near - far), near, width, height
  friend bool operator==(const DofUniforms&, const DofUniforms&) = default;
};
static_assert(sizeof(DofUniforms) == 32);

// A focus of 0 or less works as 0.05 m; the f-number is held to 1.2 .. 16.
DofUniforms dof_uniforms(const camera::Camera& camera, float focus, float f_number, std::uint32_t width,
                         std::uint32_t height);

// Entry i: (cos, sin) of (i + 0.5) x the golden angle, in double precision, as floats.
std::array<std::array<float, 2>, kVogelTaps> vogel_directions();

// The table as one WGSL constant, an entry a line, each value in the
// shortest form that reads back the same.
std::string vogel_table_wgsl();

}  // namespace kvq_renderer::camfx::dof
