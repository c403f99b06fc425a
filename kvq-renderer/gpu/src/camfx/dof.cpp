/*
 * Works out the numbers the depth-of-field shader runs on: the uniforms for a camera and lens, and
 * a table of tap directions written as WGSL text.
 */
#include "kvq_renderer/camfx/dof.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kvq_renderer::camfx::dof {

namespace {

constexpr double kGoldenAngle = 2.399963229728653;

void append_float(std::string& out, float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out += text;
  // WGSL reads "1" or "1e-05" as integers or needs a point for an f32.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

DofUniforms dof_uniforms(const camera::Camera& camera, float focus, float f_number, std::uint32_t width,
                         std::uint32_t height) {
  DofUniforms u;
  const auto h = static_cast<float>(height);
  // 48 taps plus 24 for each full 1000 lines: 1080 gives 72, 2160 gives 96. The cap of 80 ends at
  // 128, the length of the direction table the shader indexes.
  const float taps = 48.0f + static_cast<float>(std::min<std::uint32_t>(24u * (height / 1000u), 80u));
  // A focus that is not a number (or endless) would blur every pixel into NaN.
  const float focus_m = std::isfinite(focus) ? std::max(focus, 0.05f) : 0.05f;
  // Focus distance, blur scale in pixels, largest blur radius and tap count. At height 1080 and
  // f/2.8 the scale is 13.5 and the radius stops at 43.2.
  u.a = {focus_m, 0.035f * h / std::min(std::max(f_number, 1.2f), 16.0f), 0.04f * h, taps};
  u.b = {camera.far / (camera.near - camera.far), camera.near, static_cast<float>(width), h};
  return u;
}

std::array<std::array<float, 2>, kVogelTaps> vogel_directions() {
  std::array<std::array<float, 2>, kVogelTaps> dirs;
  for (std::size_t i = 0; i < kVogelTaps; ++i) {
    // Directions only; the shader adds the radius, which depends on the tap count.
    const double theta = (static_cast<double>(i) + 0.5) * kGoldenAngle;
    dirs[i] = {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
  }
  return dirs;
}

std::string vogel_table_wgsl() {
  // The 128 written here must equal kVogelTaps, the number of entries the loop emits.
  std::string out = "const VOGEL_DIR = array<vec2<f32>, 128>(\n";
  for (const auto& d : vogel_directions()) {
    out += "  vec2<f32>(";
    append_float(out, d[0]);
    out += ", ";
    append_float(out, d[1]);
    out += "),\n";
  }
  out += ");\n";
  return out;
}

}  // namespace kvq_renderer::camfx::dof
