/*
 * Turns a camera into column-major view and view-projection matrices. Float and double versions
 * come from the same templates, so both share one set of fallbacks for bad input. The view looks
 * down -z, the projection maps near..far to depth 0..1, and clip x is negated unless mirroring is
 * asked for. Beside them stand a matrix inverse that can report failure and the step that hands
 * one frame's temporal data to the next.
 */
#include "kvq_renderer/camera.hpp"

#include "kvq_base/geometry.hpp"

#include <cmath>
#include <utility>

namespace kvq_renderer::camera {

namespace {

template <class T>
using V3 = std::array<T, 3>;

template <class T>
V3<T> widen(const std::array<float, 3>& v) {
  return {static_cast<T>(v[0]), static_cast<T>(v[1]), static_cast<T>(v[2])};
}

template <class T>
V3<T> sub(const V3<T>& a, const V3<T>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

template <class T>
T dot(const V3<T>& a, const V3<T>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class T>
V3<T> cross(const V3<T>& a, const V3<T>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The unit vector, or none when the length is 0 or not finite.
template <class T>
std::optional<V3<T>> normalized(const V3<T>& v) {
  const T len = std::sqrt(dot(v, v));
  if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
  return V3<T>{v[0] / len, v[1] / len, v[2] / len};
}

template <class T>
std::array<T, 16> view_of(const Camera& camera, bool rotation_only) {
  V3<T> eye = widen<T>(camera.eye);
  for (auto& e : eye) {
    if (!std::isfinite(e)) e = 0;
  }
  // A target that equals the eye or is not finite gives no direction, so the view falls back to
  // -z.
  const V3<T> f = normalized(sub(widen<T>(camera.target), eye)).value_or(V3<T>{0, 0, -1});
  // The side axis vanishes when up is zero or parallel to f. With f and up both along z, the first
  // two tries fail and x succeeds; a unit f cannot be parallel to both z and x, so the dereference
  // below has a value.
  std::optional<V3<T>> s = normalized(cross(f, widen<T>(camera.up)));
  if (!s) s = normalized(cross(f, V3<T>{0, 0, 1}));
  if (!s) s = normalized(cross(f, V3<T>{1, 0, 0}));
  const V3<T> u = cross(*s, f);
  std::array<T, 16> m{(*s)[0], u[0], -f[0], 0, (*s)[1], u[1], -f[1], 0, (*s)[2], u[2], -f[2], 0, 0, 0, 0, 1};
  if (!rotation_only) {
    m[12] = -dot(*s, eye);
    m[13] = -dot(u, eye);
    m[14] = dot(f, eye);
  }
  return m;
}

// The projection with clip x scaled by m (-1 ordinary, +1 mirrored).
template <class T>
std::array<T, 16> projection_of(const Camera& camera, T aspect, T m) {
  const T half = static_cast<T>(camera.fov) / 2;
  const T c = std::cos(half) / std::sin(half);
  const T near = camera.near;
  const T far = camera.far;
  // With near 1 and far 3, k is -1.5: view z -1 gives clip z 0, and view z -3 gives clip z 3 over
  // w 3, so depth 1.
  const T k = far / (near - far);
  return {m * c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, k, -1, 0, 0, near * k, 0};
}

}  // namespace

Mat4 view_matrix(const Camera& camera) { return view_of<float>(camera, false); }

std::array<float, 3> forward(const Camera& camera) {
  std::array<float, 3> f{camera.target[0] - camera.eye[0], camera.target[1] - camera.eye[1],
                         camera.target[2] - camera.eye[2]};
  const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  // The negated test also catches a length that is not a number.
  if (!(len > 0.0f)) return {0, 0, 1};
  for (auto& v : f) v /= len;
  return f;
}

std::optional<Mat4d> inverse_mat4_f64(const Mat4d& m) {
  // Model matrices are affine: the 3 x 3 part inverted and the translation
  // carried, a fifth of the general work.
  if (m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0) {
    // Cofactors of the first column; with the first row they give the determinant, and then serve
    // as the inverse's first column.
    const double c0 = m[5] * m[10] - m[9] * m[6];
    const double c1 = m[9] * m[2] - m[1] * m[10];
    const double c2 = m[1] * m[6] - m[5] * m[2];
    const double det = m[0] * c0 + m[4] * c1 + m[8] * c2;
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    Mat4d r{};
    r[0] = c0 / det;
    r[1] = c1 / det;
    r[2] = c2 / det;
    r[4] = (m[8] * m[6] - m[4] * m[10]) / det;
    r[5] = (m[0] * m[10] - m[8] * m[2]) / det;
    r[6] = (m[4] * m[2] - m[0] * m[6]) / det;
    r[8] = (m[4] * m[9] - m[8] * m[5]) / det;
    r[9] = (m[8] * m[1] - m[0] * m[9]) / det;
    r[10] = (m[0] * m[5] - m[4] * m[1]) / det;
    // The inverse translation is minus the inverted 3 x 3 part times the old one: scale 2 with
    // translation 6 becomes scale 0.5 with translation -3.
    for (std::size_t i = 0; i < 3; ++i) r[12 + i] = -(r[i] * m[12] + r[4 + i] * m[13] + r[8 + i] * m[14]);
    r[15] = 1.0;
    return r;
  }
  return kvq_base::geometry::inverse(m);
}

Mat4d view_matrix_f64(const Camera& camera, bool rotation_only) { return view_of<double>(camera, rotation_only); }

Mat4 view_projection(const Camera& camera, float aspect, bool mirror) {
  return detail::mul4(projection_of<float>(camera, aspect, mirror ? 1.0f : -1.0f), view_of<float>(camera, false));
}

Mat4d camera_view_proj_f64(const Camera& camera, float aspect, bool mirror, bool rotation_only) {
  const Mat4d pv = detail::mul4(projection_of<double>(camera, aspect, 1.0), view_of<double>(camera, rotation_only));
  const Mat4d flip{mirror ? 1.0 : -1.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return detail::mul4(flip, pv);
}

void end_temporal_frame(TemporalFrames& frames) {
  if (!frames.current) return;
  // Emptying current makes a second call in the same frame a no-op, so previous is not lost.
  frames.previous = std::exchange(frames.current, std::nullopt);
  // The swap hands this frame's motion over without a copy; the clear then drops the older frame's
  // entries.
  std::swap(frames.previous_motion, frames.current_motion);
  frames.current_motion.clear();
}

}  // namespace kvq_renderer::camera
