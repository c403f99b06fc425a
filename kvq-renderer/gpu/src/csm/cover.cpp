/*
 * Selects the cover boxes that matter for the current eye and view and packs them into the Csm
 * block, with a world-space bound around them. upload_cover_boxes narrows by distance, then by
 * count, then by view. The view test and the bound share cover_box_corners; a box whose axes
 * cannot be inverted has no corners, so it counts as in view and makes the bound unlimited.
 */
#include "kvq_renderer/gpu/csm/cover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvq_renderer::gpu::csm::cover {

namespace {

// The weight line runs from the back weight at -nominal to the front weight
// at +nominal; a box of nominal length 0 would divide by zero.
float weight_line(const scene::CoverBox& b, float l) {
  const float span = std::max(2.0f * b.nominal_half_length, 1e-4f);
  // The line is not clamped and runs on past the nominal ends. With weights 0 and 1 and a nominal
  // half length of 2, l = 0 gives 0.5 and l = 3 gives 1.25.
  return b.weight_back + (b.weight_front - b.weight_back) * (l + b.nominal_half_length) / span;
}

}  // namespace

std::optional<std::array<Vec3, 8>> cover_box_corners(const scene::CoverBox& b) {
  // M has rows forward, lateral, up; corners = centre + M^-1 (l, w, h).
  const auto& f = b.forward;
  const auto& l = b.lateral;
  const auto& u = b.up;
  const float det = f[0] * (l[1] * u[2] - l[2] * u[1]) - f[1] * (l[0] * u[2] - l[2] * u[0]) +
                    f[2] * (l[0] * u[1] - l[1] * u[0]);
  // Flat or degenerate axes have no usable inverse; written as a negation so that a NaN
  // determinant is refused too.
  if (!(std::fabs(det) >= 1e-6f)) return std::nullopt;
  // Inverse by the adjugate: column j of M^-1 is (row k x row m) / det.
  const Vec3 c0{(l[1] * u[2] - l[2] * u[1]) / det, (l[2] * u[0] - l[0] * u[2]) / det, (l[0] * u[1] - l[1] * u[0]) / det};
  const Vec3 c1{(u[1] * f[2] - u[2] * f[1]) / det, (u[2] * f[0] - u[0] * f[2]) / det, (u[0] * f[1] - u[1] * f[0]) / det};
  const Vec3 c2{(f[1] * l[2] - f[2] * l[1]) / det, (f[2] * l[0] - f[0] * l[2]) / det, (f[0] * l[1] - f[1] * l[0]) / det};
  std::array<Vec3, 8> out{};
  std::size_t k = 0;
  // Each box reaches from 2 below its centre to its ceiling, measured along up.
  for (const float h : {-2.0f, b.ceiling}) {
    for (const float sw : {-1.0f, 1.0f}) {
      for (const float sl : {-1.0f, 1.0f}) {
        const float x = sl * b.half_length, y = sw * b.half_width;
        out[k++] = {b.centre[0] + c0[0] * x + c1[0] * y + c2[0] * h, b.centre[1] + c0[1] * x + c1[1] * y + c2[1] * h,
                    b.centre[2] + c0[2] * x + c1[2] * y + c2[2] * h};
      }
    }
  }
  return out;
}

bool cover_box_in_view(const scene::CoverBox& b, const Mat4& m, float margin) {
  // The weight is linear in l, so if it is not positive at either end it is positive nowhere
  // between.
  if (weight_line(b, -b.half_length) <= 0.0f && weight_line(b, b.half_length) <= 0.0f) return false;
  const auto corners = cover_box_corners(b);
  if (!corners) return true;
  // The matrix is stored by columns, so a row takes every fourth element.
  const auto row = [&](std::size_t r) { return std::array<float, 4>{m[r], m[4 + r], m[8 + r], m[12 + r]}; };
  const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  std::array<std::array<float, 4>, 5> planes{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Left, right, bottom and top planes come from w plus or minus x and y; the fifth is z >= 0.
    // The z <= w side is not tested.
    planes[0][i] = r3[i] + r0[i];
    planes[1][i] = r3[i] - r0[i];
    planes[2][i] = r3[i] + r1[i];
    planes[3][i] = r3[i] - r1[i];
    planes[4][i] = r2[i];
  }
  for (auto& p : planes) {
    // Unit normals make the sums below distances in world units, which is what margin is given in.
    const float len = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), std::numeric_limits<float>::min());
    for (float& v : p) v /= len;
    // A box is rejected when all eight corners lie beyond the same plane. One that straddles a
    // corner of the view may pass unseen, but none that shows is lost.
    bool all_out = true;
    for (const auto& c : *corners) {
      if (p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3] >= -margin) {
        all_out = false;
        break;
      }
    }
    if (all_out) return false;
  }
  return true;
}

std::size_t upload_cover_boxes(Csm& csm, std::span<const scene::CoverBox> boxes, const Vec3& eye,
                               const Mat4& view_proj, std::vector<std::pair<float, std::size_t>>& scratch) {
  scratch.clear();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const auto& c = boxes[i].centre;
    const float dx = c[0] - eye[0], dy = c[1] - eye[1], dz = c[2] - eye[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 < kCoverReach2) scratch.emplace_back(d2, i);
  }
  if (scratch.size() > kMaxCoverBoxes) {
    // The nearest 64 in (distance, index) order, so that the block's bytes
    // do not depend on the selection's inner workings.
    std::partial_sort(scratch.begin(), scratch.begin() + kMaxCoverBoxes, scratch.end());
    scratch.resize(kMaxCoverBoxes);
  }
  // The view test follows the cap, so places freed here are not refilled: of 70 boxes in reach 64
  // remain, and if 10 of those are out of view, 54 are uploaded. The nearest-first order is kept.
  std::erase_if(scratch, [&](const auto& c) { return !cover_box_in_view(boxes[c.second], view_proj, kCoverViewMargin); });
  constexpr float kMax = std::numeric_limits<float>::max();
  // The bound starts inside out, so the first corner sets it, and with no boxes it contains no
  // point.
  Vec3 lo{kMax, kMax, kMax}, hi{-kMax, -kMax, -kMax};
  bool open = false;
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const auto& b = boxes[scratch[i].second];
    if (!open) {
      if (const auto corners = cover_box_corners(b)) {
        for (const auto& c : *corners) {
          for (std::size_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
          }
        }
      } else {
        // One box without corners opens the bound for good; later boxes skip the bound but are
        // still packed.
        open = true;
        lo = {-kMax, -kMax, -kMax};
        hi = {kMax, kMax, kMax};
      }
    }
    // Five vectors per box, with the scalars in the w lanes.
    auto* v = &csm.cover[5 * i];
    v[0] = {b.centre[0], b.centre[1], b.centre[2], b.half_length};
    v[1] = {b.forward[0], b.forward[1], b.forward[2], b.half_width};
    v[2] = {b.lateral[0], b.lateral[1], b.lateral[2], b.weight_back};
    v[3] = {b.up[0], b.up[1], b.up[2], b.weight_front};
    v[4] = {b.ceiling, b.nominal_half_length, 0.0f, 0.0f};
  }
  if (!scratch.empty()) {
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] -= 0.05f;
      hi[a] += 0.05f;
    }
  }
  csm.misc[0] = static_cast<float>(scratch.size());
  csm.cover_lo = {lo[0], lo[1], lo[2], 0.0f};
  csm.cover_hi = {hi[0], hi[1], hi[2], 0.0f};
  return scratch.size();
}

}  // namespace kvq_renderer::gpu::csm::cover
