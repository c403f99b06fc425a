#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_base/geometry.hpp"

// One view the renderer draws: the game's left-handed world, y up, metres.
// Matrices are 4 x 4, column-major, applied to column vectors (clip = P x V x
// world); clip depth runs from 0 at the near plane to 1 at the far plane.
namespace kvq_renderer::camera {

struct Camera {
  std::array<float, 3> eye{};
  std::array<float, 3> target{};  // the point looked at
  std::array<float, 3> up{};      // need not be unit or orthogonal to the view
  float fov = 0.0f;               // full vertical field of view, radians
  float near = 0.0f;              // metres, > 0
  float far = 0.0f;               // metres, > near
  friend bool operator==(const Camera&, const Camera&) = default;
};

using Mat4 = kvq_base::geometry::Mat4;
using Mat4d = std::array<double, 16>;

// The right-handed look-at view (the camera looks down -z). A basis that
// cannot be formed (eye at the target, up along the view, values that are not
// finite) falls back to the view (0, 0, -1) and the up (0, 0, 1), then
// (1, 0, 0), so that the matrix stays finite; a non-finite eye translates as
// the origin.
Mat4 view_matrix(const Camera& camera);
Mat4d view_matrix_f64(const Camera& camera, bool rotation_only);

// P x V in f32; `mirror` keeps clip x unnegated (the rear-view mirror).
Mat4 view_projection(const Camera& camera, float aspect, bool mirror);

// The unit view direction, target - eye normalised; (0, 0, 1) when its length
// is not positive (or not a number).
std::array<float, 3> forward(const Camera& camera);

// F x P' x V in f64 (P' the ordinary projection with x unnegated, F the
// mirror sign); with `rotation_only` the eye is the origin.
Mat4d camera_view_proj_f64(const Camera& camera, float aspect, bool mirror, bool rotation_only);

namespace detail {
// a x b, column j of the result a x (column j of b), each element the sum of
// four products in order; for both precisions.
template <class T>
std::array<T, 16> mul4(const std::array<T, 16>& a, const std::array<T, 16>& b) {
  std::array<T, 16> r;
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      r[j * 4 + i] = a[0 * 4 + i] * b[j * 4 + 0] + a[1 * 4 + i] * b[j * 4 + 1] + a[2 * 4 + i] * b[j * 4 + 2] +
                     a[3 * 4 + i] * b[j * 4 + 3];
    }
  }
  return r;
}
}  // namespace detail

// a x b (b applied first). Inline: the object fill takes one an item.
inline Mat4d mul_mat4_f64(const Mat4d& a, const Mat4d& b) { return detail::mul4(a, b); }

// The general inverse in f64; none when the determinant is zero or not finite.
std::optional<Mat4d> inverse_mat4_f64(const Mat4d& m);

// One frame's view as the temporal work remembers it.
struct FrameView {
  Camera camera;
  float aspect = 1.0f;
  std::uint8_t mirror = 0;
  friend bool operator==(const FrameView&, const FrameView&) = default;
};

// One per-draw motion record, 64 bytes.
using MotionRecord = kvq_base::geometry::Mat4;

// The camera hand-over between frames: what the frame being drawn recorded
// and what the frame before it left.
struct TemporalFrames {
  std::optional<FrameView> current;
  std::vector<MotionRecord> current_motion;
  std::optional<FrameView> previous;
  std::vector<MotionRecord> previous_motion;
};

// Moves the current view and motion records into the previous-frame slot and
// leaves the current ones empty (the lists keep their storage); nothing
// happens when the frame recorded no view.
void end_temporal_frame(TemporalFrames& frames);

}  // namespace kvq_renderer::camera
