/*
 * Works out how a four-cornered windscreen lies on the screen, so that a device position can be
 * turned into a place on the glass and a depth. The corners are projected relative to the eye,
 * sorted into top, bottom, left and right, and fitted with a projective map and a plane of inverse
 * depth. Size and gravity come from the unprojected corners instead. Each degenerate case returns
 * early, and valid becomes 1 only after the last step, so callers must check it before using the
 * other fields.
 */
#include "kvq_renderer/drops/glass.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace kvq_renderer::drops::glass {

namespace {

constexpr float kNearestW = 0.05f;
constexpr float kLeastSide = 0.05f;

// Maps float bits to integers that sort in the same order, negatives included: -0.0 becomes -1 and
// +0.0 becomes 0, so the two zeros are ordered rather than equal.
std::int32_t order_key(float v) noexcept {
  const auto i = std::bit_cast<std::int32_t>(v);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}

Vec3 sub(const Vec3& a, const Vec3& b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
float dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const Vec3& a) noexcept { return std::sqrt(dot(a, a)); }

// A vector that cannot be scaled to unit length becomes zero.
Vec3 normalise(const Vec3& a) noexcept {
  // A zero length makes inv infinite and an infinite length makes it 0; neither is a normal
  // number, so both end as the zero vector.
  const float inv = 1.0f / length(a);
  if (!(std::isnormal(inv) && inv > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {a[0] * inv, a[1] * inv, a[2] * inv};
}

}  // namespace

WindscreenInput windscreen_input(const scene::Windscreen& record) noexcept {
  WindscreenInput in;
  for (std::size_t i = 0; i < 4; ++i) in.corners[i] = {record.corners[i][0], record.corners[i][1], record.corners[i][2]};
  const auto& g = record.glass;
  in.clock = static_cast<double>(g[0]);
  in.rain = g[1];
  in.cover = g[2];
  in.speed = g[3];
  in.up = {g[4], g[5], g[6]};
  return in;
}

GlassState glass_state(const WindscreenInput& input, const camera::Camera& camera, float aspect) {
  GlassState out;
  camera::Camera local = camera;
  // Working relative to the eye keeps small differences between corners exact when world
  // coordinates are large.
  local.eye = {0.0f, 0.0f, 0.0f};
  local.target = sub(camera.target, camera.eye);
  const auto m = camera::view_projection(local, aspect, false);

  std::array<float, 4> nx{};
  std::array<float, 4> ny{};
  std::array<float, 4> cw{};
  for (std::size_t k = 0; k < 4; ++k) {
    const Vec3 p = sub(input.corners[k], camera.eye);
    float clip[4];
    for (std::size_t i = 0; i < 4; ++i) {
      clip[i] = m[0 * 4 + i] * p[0] + m[1 * 4 + i] * p[1] + m[2 * 4 + i] * p[2] + m[3 * 4 + i];
    }
    // A non-finite corner would pass every "below" test; it is no glass.
    if (!std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !std::isfinite(clip[3])) return out;
    // One corner behind the camera or closer than 0.05 rejects the whole glass, since dividing by
    // such a w would flip the corner or throw it far off.
    if (clip[3] < kNearestW) return out;
    nx[k] = clip[0] / clip[3];
    ny[k] = clip[1] / clip[3];
    cw[k] = clip[3];
  }

  // Highest device y first, stable.
  std::array<std::size_t, 4> order{0, 1, 2, 3};
  // For heights 0.5, -0.4, 0.6, -0.5 the order becomes 2, 0, 1, 3: corners 2 and 0 are the top
  // pair, 1 and 3 the bottom, and each pair is then split by x.
  for (std::size_t i = 1; i < 4; ++i) {
    for (std::size_t j = i; j > 0 && order_key(ny[order[j - 1]]) < order_key(ny[order[j]]); --j) {
      std::swap(order[j - 1], order[j]);
    }
  }
  const auto left_first = [&](std::size_t a, std::size_t b) {
    return order_key(nx[b]) < order_key(nx[a]) ? std::array{b, a} : std::array{a, b};
  };
  const auto top = left_first(order[0], order[1]);
  const auto bottom = left_first(order[2], order[3]);
  const std::size_t tl = top[0], tr = top[1], bl = bottom[0], br = bottom[1];
  const float xtl = nx[tl], ytl = ny[tl], xtr = nx[tr], ytr = ny[tr];
  const float xbl = nx[bl], ybl = ny[bl], xbr = nx[br], ybr = ny[br];

  // Both sums are 0 for a parallelogram, which makes g and h 0 and the map affine; otherwise they
  // carry the perspective.
  const float sx = xbl - xbr + xtr - xtl;
  const float sy = ybl - ybr + ytr - ytl;
  const float d1 = (xbr - xtr) * (ytl - ytr) - (xtl - xtr) * (ybr - ytr);
  if (!(std::fabs(d1) >= 1e-9f)) return out;
  const float g = (sx * (ytl - ytr) - (xtl - xtr) * sy) / d1;
  const float h = ((xbr - xtr) * sy - sx * (ybr - ytr)) / d1;
  // These coefficients send the unit square to the screen, with (0, 0) at bottom left and (1, 1)
  // at top right.
  const float a = xbr - xbl + g * xbr, b = xtl - xbl + h * xtl, c = xbl;
  const float d = ybr - ybl + g * ybr, e = ytl - ybl + h * ytl, f = ybl;

  const float ca = e - f * h, cb = c * h - b, cc = b * f - c * e;
  const float d2 = a * ca + d * cb + g * cc;
  if (!(std::fabs(d2) >= 1e-12f)) return out;
  // The inverse, stored by columns: multiply by (x, y, 1) and divide by the third component to get
  // the place on the glass.
  out.to_glass = {ca / d2,          (f * g - d) / d2,     (d * h - e * g) / d2,
                  cb / d2,          (a - c * g) / d2,     (b * g - a * h) / d2,
                  cc / d2,          (c * d - a * f) / d2, (a * e - b * d) / d2};

  // 1/w is linear in device x and y over a flat surface, so three corners fix its plane; s is
  // twice their triangle's signed area.
  const float s = (ybl - ybr) * xtl + (ytl - ybl) * xbr + (ybr - ytl) * xbl;
  if (!(std::fabs(s) >= 1e-12f)) return out;
  const float qtl = 1.0f / cw[tl], qbr = 1.0f / cw[br], qbl = 1.0f / cw[bl];
  out.inv_depth = {((ybl - ybr) * qtl + (ytl - ybl) * qbr + (ybr - ytl) * qbl) / s,
                   ((xbr - xbl) * qtl + (xtl - xbr) * qbl + (xbl - xtl) * qbr) / s,
                   ((ybl * xtl - ytl * xbl) * qbr + (xbr * ytl - ybr * xtl) * qbl + (xbl * ybr - ybl * xbr) * qtl) / s};

  const auto& wc = input.corners;
  out.width = (length(sub(wc[br], wc[bl])) + length(sub(wc[tr], wc[tl]))) / 2.0f;
  out.height = (length(sub(wc[tl], wc[bl])) + length(sub(wc[tr], wc[br]))) / 2.0f;
  if (!(out.width >= kLeastSide) || !(out.height >= kLeastSide)) return out;

  const Vec3 ex = normalise(add(sub(wc[tr], wc[tl]), sub(wc[br], wc[bl])));
  const Vec3 ey = normalise(add(sub(wc[tr], wc[br]), sub(wc[tl], wc[bl])));
  const Vec3 n = normalise(input.up);
  // The part of "down" that lies in the glass: an upright pane gives (0, -1), a level one (0, 0).
  out.gravity = {-dot(ex, n), -dot(ey, n)};

  out.bounds_min = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  out.bounds_max = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (std::size_t k = 0; k < 4; ++k) {
    out.bounds_min = {std::fmin(out.bounds_min[0], nx[k]), std::fmin(out.bounds_min[1], ny[k])};
    out.bounds_max = {std::fmax(out.bounds_max[0], nx[k]), std::fmax(out.bounds_max[1], ny[k])};
  }
  out.valid = 1;
  return out;
}

}  // namespace kvq_renderer::drops::glass
