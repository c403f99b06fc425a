/*
 * Produces the sub-pixel jitter and per-item motion matrices that temporal accumulation needs. For
 * each frame, begin_temporal_frame records the view and decides on a reset, temporal_motion_ids
 * matches this frame's items against the last committed ones, and commit_temporal_frame makes the
 * current data the new history. TemporalState carries that history and reusable scratch lists.
 * Without a commit, the next frame still compares against the older committed view, though the
 * jitter counter has advanced.
 */
#include "kvq_renderer/temporal.hpp"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <limits>

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_renderer::temporal");

namespace kvq_renderer::temporal {

namespace {

using camera::Mat4;
using camera::Mat4d;

constexpr Mat4d kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Mirrors the digits of i in the given base around the radix point. For i = 6 in base 2 (110) the
// loop adds 0, 0.25 and 0.125, giving 0.375. Zero gives 0, and the result stays in [0, 1) before
// any narrowing.
double radical_inverse(std::uint32_t i, std::uint32_t base) {
  double f = 1.0;
  double r = 0.0;
  while (i > 0) {
    f /= base;
    r += f * (i % base);
    i /= base;
  }
  return r;
}

double distance3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const double dx = double(a[0]) - b[0];
  const double dy = double(a[1]) - b[1];
  const double dz = double(a[2]) - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double turn_angle(const camera::Camera& a, const camera::Camera& b) {
  std::array<double, 3> u{};
  std::array<double, 3> v{};
  for (std::size_t k = 0; k < 3; ++k) {
    u[k] = double(a.target[k]) - a.eye[k];
    v[k] = double(b.target[k]) - b.eye[k];
  }
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as negated comparisons so that a NaN length also counts as no turn.
  if (!(lu > 0.0) || !(lv > 0.0)) return 0.0;
  // Rounding can carry the cosine slightly outside [-1, 1], where acos would return NaN.
  const double d = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv);
  return std::acos(std::clamp(d, -1.0, 1.0));
}

bool needs_reset(const TemporalState& s, const ViewRecord& now) {
  const ViewRecord& was = s.committed;
  // kNoMirrorYet marks a state that has had no commit, so the remaining fields hold nothing to
  // compare.
  if (was.mirror == kNoMirrorYet) return true;
  // History is dropped on a size, aspect, mirror or field-of-view change, an eye jump above 40
  // units, or a turn above 0.5 radians (about 29 degrees). The small tolerances keep float noise
  // in aspect and fov from forcing resets.
  return now.width != was.width || now.height != was.height || std::fabs(double(now.aspect) - was.aspect) > 0.0001 ||
         now.mirror != was.mirror || std::fabs(double(now.camera.fov) - was.camera.fov) > 0.0001 ||
         distance3(now.camera.eye, was.camera.eye) > 40.0 || turn_angle(now.camera, was.camera) > 0.5;
}

Mat4d to_f64(const std::array<float, 16>& m) {
  Mat4d r;
  for (std::size_t k = 0; k < 16; k += 4) {
    const __m128 v = _mm_loadu_ps(&m[k]);
    // _mm_cvtps_pd widens just the two low lanes, so the upper pair is moved down for the second
    // store.
    _mm_storeu_pd(&r[k], _mm_cvtps_pd(v));
    _mm_storeu_pd(&r[k + 2], _mm_cvtps_pd(_mm_movehl_ps(v, v)));
  }
  return r;
}

Mat4 to_f32(const Mat4d& m) {
  Mat4 r;
  for (std::size_t k = 0; k < 16; k += 4) {
    const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(&m[k]));
    const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(&m[k + 2]));
    _mm_storeu_ps(&r[k], _mm_movelh_ps(lo, hi));
  }
  return r;
}

// Element-wise float equality (-0 equals 0, NaN equals nothing), as the
// arrays' == compares.
bool same_model(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  __m128 eq = _mm_cmpeq_ps(_mm_loadu_ps(&a[0]), _mm_loadu_ps(&b[0]));
  for (std::size_t k = 4; k < 16; k += 4) eq = _mm_and_ps(eq, _mm_cmpeq_ps(_mm_loadu_ps(&a[k]), _mm_loadu_ps(&b[k])));
  return _mm_movemask_ps(eq) == 0xF;
}

double moved(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  // Elements 12 to 14 hold the translation, so a pure rotation or scaling counts as a distance of
  // 0.
  return distance3({a[12], a[13], a[14]}, {b[12], b[13], b[14]});
}

// Everything one frame's matching needs besides the lists.
struct Views {
  Mat4d v_inv;
  Mat4d vp;
};

// a x b in two-lane steps; each element's sum runs in the same order as
// mul_mat4_f64's, so the bits are the same.
Mat4d mul(const Mat4d& a, const Mat4d& b) {
  Mat4d r;
  const __m128d a0l = _mm_loadu_pd(&a[0]), a0h = _mm_loadu_pd(&a[2]);
  const __m128d a1l = _mm_loadu_pd(&a[4]), a1h = _mm_loadu_pd(&a[6]);
  const __m128d a2l = _mm_loadu_pd(&a[8]), a2h = _mm_loadu_pd(&a[10]);
  const __m128d a3l = _mm_loadu_pd(&a[12]), a3h = _mm_loadu_pd(&a[14]);
  // Matrices are column-major: column j of the result is the sum of a's columns weighted by the
  // four entries of b's column j. Regrouping the additions would change the rounding.
  for (std::size_t j = 0; j < 4; ++j) {
    const __m128d b0 = _mm_set1_pd(b[j * 4 + 0]);
    const __m128d b1 = _mm_set1_pd(b[j * 4 + 1]);
    const __m128d b2 = _mm_set1_pd(b[j * 4 + 2]);
    const __m128d b3 = _mm_set1_pd(b[j * 4 + 3]);
    const __m128d lo = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0l, b0), _mm_mul_pd(a1l, b1)), _mm_mul_pd(a2l, b2)), _mm_mul_pd(a3l, b3));
    const __m128d hi = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0h, b0), _mm_mul_pd(a1h, b1)), _mm_mul_pd(a2h, b2)), _mm_mul_pd(a3h, b3));
    _mm_storeu_pd(&r[j * 4], lo);
    _mm_storeu_pd(&r[j * 4 + 2], hi);
  }
  return r;
}

// Vp x Mp x M^-1 x V^-1, or none when M cannot be inverted.
std::optional<Mat4> object_matrix(const Views& views, const std::array<float, 16>& previous,
                                  const std::array<float, 16>& current) {
  // Read right to left, the product takes a current clip position to world space, into the model,
  // out to the model's previous world place and on to previous clip space. The work stays in
  // double and narrows once at the end, because inverting and re-multiplying large translations in
  // float would show up as false motion.
  const auto m_inv = camera::inverse_mat4_f64(to_f64(current));
  if (!m_inv) return std::nullopt;
  return to_f32(mul(mul(mul(views.vp, to_f64(previous)), *m_inv), views.v_inv));
}

// Gives the item its own matrix when the pair moved a little; a full list
// keeps the item unmoved (warned once).
void pair_moved(TemporalState& s, const Views& views, const std::array<float, 16>& previous,
                const std::array<float, 16>& current, std::uint32_t item, std::vector<Mat4>& matrices,
                std::vector<std::uint32_t>& ids) {
  // An unchanged item needs just the camera's motion, which its default id already gives. A jump
  // beyond kMaxItemMove is taken as a different object or a teleport, not as motion to follow.
  if (same_model(previous, current) || moved(previous, current) > kMaxItemMove) return;
  // The size includes the camera matrices at the front, so their count is added to the limit.
  if (matrices.size() >= kCameraMatrices + kMaxObjectMatrices) {
    if (!s.cap_warned) {
      s.cap_warned = true;
      KVQ_WARN("more moving items than motion matrices; the rest drawn as unmoved (once a run)",
               field("max", kMaxObjectMatrices));
    }
    return;
  }
  const auto m = object_matrix(views, previous, current);
  // A model that cannot be inverted, such as one scaled to zero, keeps its default id.
  if (!m) return;
  // The id is the index the matrix is about to take, so it must be read before the push. With the
  // two camera matrices in front, the first moving item gets id 2.
  ids[item] = static_cast<std::uint32_t>(matrices.size());
  matrices.push_back(*m);
}

// Sorts (key, item) pairs by key, ties in item order (the input's), with a
// stable radix sort over the key's bytes that vary; `scratch` holds both halves.
void order_by_key(std::vector<OrderEntry>& entries, std::vector<OrderEntry>& scratch) {
  const std::size_t n = entries.size();
  if (n < 2) return;
  // One pass fills the histograms for the eight key bytes. Reordering entries does not alter how
  // often a byte value occurs, so the counts stay valid for later passes.
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const auto& e : entries) {
    for (std::size_t b = 0; b < 8; ++b) ++counts[b][(e.key >> (8 * b)) & 0xFF];
  }
  scratch.resize(n);
  auto* from = entries.data();
  auto* to = scratch.data();
  for (std::size_t b = 0; b < 8; ++b) {
    auto& count = counts[b];
    const unsigned shift = static_cast<unsigned>(8 * b);
    // If the first entry's bucket holds n entries, this byte is the same throughout and the pass
    // can be skipped. Small keys therefore skip their high bytes.
    if (count[(from[0].key >> shift) & 0xFF] == n) continue;  // one bucket: nothing moves
    std::uint32_t sum = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (auto& c : count) sum += std::exchange(c, sum);
    // Walking forward and advancing each bucket's position keeps equal bytes in their earlier
    // order; the byte-by-byte sort depends on that.
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of executed passes the sorted data sits in scratch and has to be copied
  // back.
  if (from != entries.data()) std::copy(from, from + n, entries.data());
}

}  // namespace

std::uint32_t phase_count(std::uint32_t render_width, std::uint32_t output_width) {
  // The sequence grows with the number of output pixels per rendered pixel: 960 to 1920 gives a
  // ratio of 2 and 8 * 4 = 32 phases, and equal widths give 8. A zero render width is treated as
  // 1.
  const double ratio = double(output_width) / std::max(render_width, 1u);
  const double n = std::floor(8.0 * ratio * ratio);
  // Bounded so that absurd sizes cannot overflow the counter's modulus.
  return static_cast<std::uint32_t>(std::clamp(n, 8.0, double(1u << 30)));
}

std::array<float, 2> halton_jitter(std::uint32_t i) {
  // Centres both values on zero, within half a pixel either way. Index 1 gives (0, -0.1667); index
  // 0 would give the corner (-0.5, -0.5).
  return {static_cast<float>(radical_inverse(i, 2) - 0.5), static_cast<float>(radical_inverse(i, 3) - 0.5)};
}

TemporalFrame begin_temporal_frame(TemporalState& state, const camera::Camera& camera, float aspect, bool mirror,
                                   std::uint32_t render_width, std::uint32_t render_height,
                                   std::uint32_t output_width) {
  const ViewRecord now{camera, aspect, static_cast<std::uint8_t>(mirror ? 1 : 0), render_width, render_height};
  TemporalFrame f;
  f.index = state.frame;
  f.reset = needs_reset(state, now);
  // Clearing the lists means no item finds a partner this frame. The committed view is left in
  // place and still feeds the camera matrices, so the caller must act on f.reset itself.
  if (f.reset) {
    state.previous_keyed.clear();
    state.previous_unkeyed.clear();
  }
  f.phase_count = phase_count(render_width, output_width);
  // The added 1 makes the index run from 1 to phase_count, skipping the corner sample at 0.
  f.jitter_px = halton_jitter(state.frame % f.phase_count + 1);
  // Clip space spans 2 units across the image, so 0.25 pixel at width 1000 is 0.0005. Y changes
  // sign because pixel rows run down while clip y points up.
  f.jitter_clip = {2.0f * f.jitter_px[0] / static_cast<float>(std::max(render_width, 1u)),
                   -2.0f * f.jitter_px[1] / static_cast<float>(std::max(render_height, 1u))};
  KVQ_TRACE("temporal frame", field("frame", f.index), field("phases", f.phase_count),
            field("jitter_x", f.jitter_px[0]), field("jitter_y", f.jitter_px[1]), field("reset", f.reset),
            field("eye_x", camera.eye[0]), field("eye_y", camera.eye[1]), field("eye_z", camera.eye[2]));
  // The view is only staged here; it becomes the comparison base at commit.
  state.current = now;
  ++state.frame;
  return f;
}

void temporal_motion_ids(TemporalState& s, scene::DrawnItems items,
                         std::span<const std::uint8_t> rotation_only, const camera::Camera& camera, float aspect,
                         bool mirror, std::vector<Mat4>& matrices, std::vector<std::uint32_t>& ids) {
  // 1, 2. The camera matrices; with no committed frame the previous equal the current.
  const Mat4d v = camera::camera_view_proj_f64(camera, aspect, mirror, false);
  // The last argument selects the variant used for rotation-only items, whose motion matrix takes
  // the second slot.
  const Mat4d vr = camera::camera_view_proj_f64(camera, aspect, mirror, true);
  const bool have_previous = s.committed.mirror != kNoMirrorYet;
  const auto& pc = s.committed;
  // The previous view is rebuilt from the committed camera, and no jitter enters either side, so
  // the motion matrices are free of it.
  const Mat4d vp = have_previous ? camera::camera_view_proj_f64(pc.camera, pc.aspect, pc.mirror != 0, false) : v;
  const Mat4d vpr = have_previous ? camera::camera_view_proj_f64(pc.camera, pc.aspect, pc.mirror != 0, true) : vr;
  // If the view cannot be inverted, the identity stands in and the frame goes on.
  const Views views{camera::inverse_mat4_f64(v).value_or(kIdentity), vp};
  const Mat4d vr_inv = camera::inverse_mat4_f64(vr).value_or(kIdentity);
  matrices.clear();
  // These two pushes fix the meaning of ids 0 and 1, so they must precede any item matrix.
  // Assigning 0 to the ids afterwards makes camera motion the default for unmatched items.
  matrices.push_back(to_f32(camera::mul_mat4_f64(vp, views.v_inv)));
  matrices.push_back(to_f32(camera::mul_mat4_f64(vpr, vr_inv)));
  ids.assign(items.size(), 0);

  // 3. Rotation-only items, keyed and unkeyed lists: the keys are ordered
  // first, the models copied once in that order.
  auto& keyed_order = s.keyed_order;
  auto& unkeyed_order = s.unkeyed_order;
  keyed_order.clear();
  unkeyed_order.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const auto index = static_cast<std::uint32_t>(i);
    // rotation_only may be shorter than items; entries past its end count as not rotation-only.
    // Such items skip matching altogether.
    if (i < rotation_only.size() && rotation_only[i] != 0) {
      ids[i] = 1;
    } else if (item.draw_id != 0) {
      keyed_order.push_back({item.draw_id, index});
    } else {
      // Items without a draw id are grouped by mesh and material: mesh 3 with material 5 gives
      // 0x0000000300000005. The cast comes before the shift because shifting a 32-bit value by 32
      // is undefined.
      unkeyed_order.push_back({(std::uint64_t(item.mesh) << 32) | item.material, index});
    }
  }
  // Both sorts can share one scratch list because they run one after the other. Their ascending
  // order is required by the merge walks below.
  order_by_key(keyed_order, s.order_scratch);
  order_by_key(unkeyed_order, s.order_scratch);
  s.current_keyed.resize(keyed_order.size());
  for (std::size_t j = 0; j < keyed_order.size(); ++j) {
    const auto [key, index] = keyed_order[j];
    s.current_keyed[j] = {static_cast<std::uint32_t>(key), items[index].model, index};
  }
  s.current_unkeyed.resize(unkeyed_order.size());
  for (std::size_t j = 0; j < unkeyed_order.size(); ++j) {
    const auto [identity, index] = unkeyed_order[j];
    s.current_unkeyed[j] = {identity, items[index].model, index};
  }
  // 4.
  KVQ_TRACE("temporal motion ids", field("items", items.size()), field("keyed", s.current_keyed.size()),
            field("first_key", s.current_keyed.empty() ? 0u : s.current_keyed.front().key),
            field("last_key", s.current_keyed.empty() ? 0u : s.current_keyed.back().key),
            field("previous_first_key", s.previous_keyed.empty() ? 0u : s.previous_keyed.front().key),
            field("previous_last_key", s.previous_keyed.empty() ? 0u : s.previous_keyed.back().key));

  // 5. Keyed: the previous item of the same key.
  // Both lists ascend, so the first previous item of each key is found by
  // walking them together.
  auto it = s.previous_keyed.begin();
  // The iterator stays put after a match, so several current items with one key are each compared
  // with the first previous item of that key.
  for (const auto& cur : s.current_keyed) {
    while (it != s.previous_keyed.end() && it->key < cur.key) ++it;
    // The previous keys are used up, and the current keys only grow from here, so no later item
    // can match.
    if (it == s.previous_keyed.end()) break;
    if (it->key != cur.key) continue;
    pair_moved(s, views, it->model, cur.model, cur.item, matrices, ids);
  }

  // 6. Unkeyed: group against group of one identity; exact matches first.
  auto prev = s.previous_unkeyed.begin();
  for (auto g = s.current_unkeyed.begin(); g != s.current_unkeyed.end();) {
    const std::uint64_t identity = g->identity;
    const auto g_end = std::find_if(g, s.current_unkeyed.end(),
                                    [&](const UnkeyedItem& u) { return u.identity != identity; });
    // Both lists ascend by identity, so the search can start where the last group ended. An
    // identity absent from the previous frame gives an empty range and leaves its items at id 0.
    prev = std::lower_bound(prev, s.previous_unkeyed.end(), identity,
                            [](const UnkeyedItem& p, std::uint64_t id) { return p.identity < id; });
    const auto p_end = std::find_if(prev, s.previous_unkeyed.end(),
                                    [&](const UnkeyedItem& u) { return u.identity != identity; });
    const auto p_count = static_cast<std::size_t>(p_end - prev);
    const auto c_count = static_cast<std::size_t>(g_end - g);
    // The previous items paired, then the current items matched exactly.
    std::vector<std::uint8_t>& used = s.used;
    // One array holds both flag sets: previous items at 0 to p_count - 1, current items from
    // p_count on. It is reset for each group.
    used.assign(p_count + c_count, 0);
    // Claiming exact matches first stops a removed item from shifting the pairing. With previous
    // A, B and current B, C, the two Bs pair up and C is left to try A; pairing by position would
    // give both B and C false motion. The cost is the product of the two group sizes.
    for (std::size_t c = 0; c < c_count; ++c) {
      for (std::size_t p = 0; p < p_count; ++p) {
        if (used[p] == 0 && same_model(prev[static_cast<std::ptrdiff_t>(p)].model, g[static_cast<std::ptrdiff_t>(c)].model)) {
          used[p] = 1;
          used[p_count + c] = 1;
          break;
        }
      }
    }
    // What remains is paired in list order, which the stable sort kept as draw order. p only moves
    // forward, so a previous item serves at most one current item.
    std::size_t p = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      if (used[p_count + c] != 0) continue;
      while (p < p_count && used[p] != 0) ++p;
      // More current than previous items: the surplus is probably new and keeps id 0.
      if (p == p_count) break;
      used[p] = 1;
      const auto& cur = g[static_cast<std::ptrdiff_t>(c)];
      pair_moved(s, views, prev[static_cast<std::ptrdiff_t>(p)].model, cur.model, cur.item, matrices, ids);
    }
    prev = p_end;
    g = g_end;
  }
}

void commit_temporal_frame(TemporalState& state) {
  // Swapping hands the lists over without copying models, and the old storage is reused next
  // frame. The current lists end up empty, so a commit with no temporal_motion_ids call before it
  // leaves no item history.
  std::swap(state.previous_keyed, state.current_keyed);
  std::swap(state.previous_unkeyed, state.current_unkeyed);
  state.current_keyed.clear();
  state.current_unkeyed.clear();
  state.committed = state.current;
}

}  // namespace kvq_renderer::temporal
