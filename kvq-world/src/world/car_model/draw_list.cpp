/*
 * Turns a car model and its pose into sorted draw items, lights them, and decides which passes and
 * skid patches are shown. For each pass, body parts and wheels that fit its gate, level and mask
 * are posed, multiplied by the car's model transform and collected with a sort key, then appended
 * to the output in key order. A scratch buffer per thread is reused between builds and may be
 * borrowed once at a time. Lighting is a separate step over finished items, which looks up each
 * item's material. Angles are in turns, and matrices use the row-vector form.
 */
#include "kvq_world/world/car_model/draw_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kvq_base/geometry.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"
#include "../row_matrix.hpp"

namespace kvq_game::world::car_model {

using parts::Matrix;

namespace {

using row_matrix::product;

constexpr float kTurn = 6.2831855f;
constexpr float kSteerLimit = 0.19565217f;  // 9/46 of a turn
constexpr std::uint8_t kNoKindSlot = 32;

using Row = kvq_base::geometry::Vec3;
using Rot = std::array<Row, 3>;

// A matrix is stored row by row: rows 0 to 2 are the axes and row 3 is the translation.
Row row(const Matrix& m, int r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }
void set_row(Matrix& m, int r, const Row& v) {
  m[r * 4] = v[0];
  m[r * 4 + 1] = v[1];
  m[r * 4 + 2] = v[2];
}
Row add(const Row& a, const Row& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Row scale(const Row& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// General inverse by cofactors; a singular matrix gives the identity.
Matrix inverse(const Matrix& m) { return kvq_base::geometry::inverse(m).value_or(kvq_base::geometry::kIdentity4); }

struct Trig {
  float c = 1, s = 0;
};
// A zero angle gives exactly (1, 0) without the calls.
Trig trig(float turns) {
  if (turns == 0) return {};
  return {std::cos(turns * kTurn), std::sin(turns * kTurn)};
}

// Rz(y) . Ry(x) . Rx(a), angles in turns.
Rot slot_rotation(float a, float x, float y) {
  const auto [ca, sa] = trig(a);
  const auto [cx, sx] = trig(x);
  const auto [cy, sy] = trig(y);
  return {{{cy * cx, cy * sx * sa + sy * ca, sy * sa - cy * sx * ca},
           {-sy * cx, cy * ca - sy * sx * sa, cy * sa + sy * sx * ca},
           {sx, -cx * sa, cx * ca}}};
}

Rot door_rotation(const std::array<float, 3>& door_axis, bool mirror_x, float a) {
  // Kind 7 uses the same axis as kind 6 with x negated, so one stored axis serves both.
  float x = mirror_x ? -door_axis[0] : door_axis[0], y = door_axis[1], z = door_axis[2];
  const float inv = 1.0f / std::sqrt(x * x + y * y + z * z);
  // A zero or non-finite axis has no usable length, and the y axis takes its place.
  if (std::isfinite(inv) && inv > 0) {
    x *= inv;
    y *= inv;
    z *= inv;
  } else {
    x = 0;
    y = 1;
    z = 0;
  }
  const auto [c, s] = trig(a);
  const float t = 1 - c;
  return {{{x * x * t + c, x * y * t + z * s, x * z * t - y * s},
           {x * y * t - z * s, y * y * t + c, y * z * t + x * s},
           {x * z * t + y * s, y * z * t - x * s, z * z * t + c}}};
}

// Each new axis from the part's own three.
void apply_rotation(Matrix& m, const Rot& q) {
  // All three rows are read before the first is written, because every new axis needs the old
  // ones.
  const Row r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2);
  for (int i = 0; i < 3; ++i) set_row(m, i, add(add(scale(r0, q[i][0]), scale(r1, q[i][1])), scale(r2, q[i][2])));
}

Matrix model_transform(const CarModel& model, const CarDrawPose& pose) {
  const float s = model.model_scale;
  Matrix m = pose.world;
  // Normally x and z are both negated, a half turn about y. A mirrored car negates only z, which
  // makes the transform a reflection.
  const float sx = model.mirrored != 0 ? s : -s;
  for (int c = 0; c < 4; ++c) {
    m[c] *= sx;
    m[4 + c] *= s;
    m[8 + c] *= -s;
  }
  return m;
}

bool takes(const CarDrawPass& pass, std::uint8_t opaque_gate, std::uint8_t translucent_gate, std::uint8_t level,
           std::uint8_t class_bits) {
  // Only shared bits from 0x10 upwards count: mask 0x10 against class bits 0x13 gives 16 and
  // passes, against 0x0F it gives 0 and fails.
  if (level != pass.level || (pass.mask & class_bits) < 16) return false;
  return pass.use_opaque_gate == 1 ? opaque_gate != 0 : translucent_gate != 1;
}

void pose_angle_slot(const CarModel& model, Matrix& m, std::uint8_t kind) {
  const float a = kind < kNoKindSlot ? model.angle_a[kind] : 0.0f;
  const float x = kind < kNoKindSlot ? model.angle_xy[kind][0] : 0.0f;
  const float y = kind < kNoKindSlot ? model.angle_xy[kind][1] : 0.0f;
  // Kinds without an angle slot read as zero angles and leave here unchanged.
  if (a == 0 && x == 0 && y == 0) return;
  if (kind == 6 || kind == 7) {
    apply_rotation(m, door_rotation(model.door_axis, kind == 7, a));
  } else {
    apply_rotation(m, slot_rotation(a, x, y));
  }
}

struct PoseTrig {
  Trig wheel;  // steering wheel
  std::array<float, 2> steer{};
};

Matrix posed_body(const CarModel& model, const CarDrawPose& pose, const PoseTrig& pt, std::size_t i,
                  Matrix& unposed) {
  Matrix m = model.body_draws[i].transform;
  const std::uint8_t drop = model.draw_tags[i][4];
  // The drop moves the part along its own y axis, so it follows the part's tilt and scale.
  if (drop <= 3) set_row(m, 3, add(row(m, 3), scale(row(m, 1), pose.wheel_drop[drop])));
  // Saved after the drop but before any rotation; the strip stretch in build_car_draw_items needs
  // this frame to isolate the rotation.
  unposed = m;
  const std::uint8_t kind = i < model.draw_kinds.size() ? model.draw_kinds[i] : 0;
  if (kind == 0) return m;
  // Track objects use the angle slots for every non-zero kind. On cars, kind 5 and kinds 18 to 21
  // are turned by the steering and wheel values instead.
  if (model.is_track_object != 0 || (kind != 5 && (kind < 18 || kind > 21))) {
    pose_angle_slot(model, m, kind);
    return m;
  }
  const Row r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2);
  if (kind == 5) {
    // Rows 0 and 1 turn into each other, so the part rotates about its own z axis.
    set_row(m, 0, add(scale(r0, pt.wheel.c), scale(r1, pt.wheel.s)));
    set_row(m, 1, add(scale(r1, pt.wheel.c), scale(r0, -pt.wheel.s)));
    return m;
  }
  Row a0 = r0, a2 = r2;
  // Kinds 18 and 19 steer before they roll, with steer[0] and steer[1]; 20 and 21 only roll. The
  // roll below uses the steered x axis, so it follows the steering.
  if (kind == 18 || kind == 19) {
    const Trig st = trig(pt.steer[kind - 18]);
    a0 = add(scale(r0, st.c), scale(r2, -st.s));
    a2 = add(scale(r2, st.c), scale(r0, st.s));
  }
  const Trig roll = trig(pose.wheel_spin[kind - 18]);
  set_row(m, 0, add(scale(r1, roll.s), scale(a0, roll.c)));
  set_row(m, 1, add(scale(r1, roll.c), scale(a0, -roll.s)));
  set_row(m, 2, a2);
  return m;
}

void emit(CarDrawScratch& scratch, std::uint32_t key, const Matrix& transform, const parts::PartDraw& draw) {
  // The index is taken before the push, so it names the item about to be added.
  const auto index = static_cast<std::uint32_t>(scratch.items.size());
  scratch.items.emplace_back(key, CarDrawPart{transform, draw.mesh, draw.material});
  scratch.order.emplace_back(key, index);
}

void sort_pairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& v) {
  // Pairs compare by key and then by index, and no index repeats within a pass. Both branches
  // therefore give the same result, with equal keys in the order they were emitted.
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i) {
      const auto x = v[i];
      std::size_t j = i;
      for (; j > 0 && x < v[j - 1]; --j) v[j] = v[j - 1];
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end());
  }
}

// The thread's scratch, borrowed for one build.
class ScratchBorrow {
 public:
  ScratchBorrow() {
    thread_local CarDrawScratch scratch;
    // A nested build on the same thread would clear the lists the outer one is still using, so it
    // stops here.
    if (scratch.borrowed) kvq_base::panic("car draw scratch already borrowed on this thread");
    scratch.borrowed = true;
    s_ = &scratch;
  }
  // Only the flag is reset; the vectors keep their memory for the next build on this thread.
  ~ScratchBorrow() { s_->borrowed = false; }
  ScratchBorrow(const ScratchBorrow&) = delete;
  ScratchBorrow& operator=(const ScratchBorrow&) = delete;
  CarDrawScratch& get() { return *s_; }

 private:
  CarDrawScratch* s_;
};

std::vector<DrawItem> draw_list(const CarModel& model, const CarDrawPose& pose, std::span<const CarDrawPass> passes) {
  std::vector<DrawItem> out;
  out.reserve(model.body_draws.size() / 4 + 32);
  ScratchBorrow borrow;
  build_car_draw_items(model, out, borrow.get(), pose, passes);
  return out;
}

}  // namespace

void build_car_draw_items(const CarModel& model, std::vector<DrawItem>& out, CarDrawScratch& scratch,
                          const CarDrawPose& pose, std::span<const CarDrawPass> passes) {
  if (passes.empty()) return;
  const Matrix mt = model_transform(model, pose);
  PoseTrig pt;
  pt.steer = pose.steer;
  // Mirroring reverses left and right, so the steering changes sign before anything reads it.
  if (model.mirrored != 0) pt.steer = {-pt.steer[0], -pt.steer[1]};
  // The steering wheel turns by the sum of both angles: 0.06 and 0.06 give 0.12 of a turn, while
  // 0.15 and 0.15 are held at about 0.196.
  pt.wheel = trig(std::clamp(pt.steer[0] + pt.steer[1], -kSteerLimit, kSteerLimit));
  // Each body draw needs its tag for the pass test, so draws beyond the shorter list are left out.
  const std::size_t parts_taken = std::min(model.body_draws.size(), model.draw_tags.size());

  for (const CarDrawPass& pass : passes) {
    // Cleared for each pass, because the indices in order refer only to that pass's items.
    scratch.items.clear();
    scratch.order.clear();
    for (std::size_t i = 0; i < parts_taken; ++i) {
      const parts::DrawTag& t = model.draw_tags[i];
      if (!takes(pass, t[0], t[1], t[2], t[3])) continue;
      Matrix unposed;
      Matrix m = posed_body(model, pose, pt, i, unposed);
      if (i < model.strip_scales.size() && model.strip_scales[i] != 1.0f && model.y_scaling != 0) {
        Matrix stretched = unposed;
        set_row(stretched, 1, scale(row(unposed, 1), model.strip_scales[i]));
        // Removing the unposed frame leaves just the pose's rotation; the stretched frame then
        // puts the part back. The stretch thus runs along the y axis the part had before it
        // turned.
        m = product(product(m, inverse(unposed)), stretched);
      }
      // A part without an order gets -1, which becomes the largest unsigned key and sorts last.
      const std::int32_t key = i < model.draw_order.size() ? model.draw_order[i] : -1;
      emit(scratch, static_cast<std::uint32_t>(key), product(m, mt), model.body_draws[i]);
    }
    for (const parts::WheelPart& w : model.wheels) {
      if (!takes(pass, w.opaque_gate, w.translucent_gate, w.level, w.class_bits)) continue;
      // Maps a wheel's side to its slot in the pose arrays. Steered sides 0 and 1 become slots 1
      // and 0; unsteered sides 0 and 1 become 3 and 2. The choice of steer angle below agrees:
      // side 1 takes steer[0], as slot 0 does.
      const std::size_t k = w.steered == 1 ? (w.side ^ 1u) & 3u : (w.side ^ 3u) & 3u;
      const bool road = w.kind >= 18 && w.kind <= 21;
      const Trig tilt = road ? Trig{} : trig(pose.wheel_tilt[k]);
      const Trig steer = w.steered == 1 ? trig(w.side == 1 ? pt.steer[0] : pt.steer[1]) : Trig{};
      const Trig spin = trig(pose.wheel_spin[k]);
      // Rx(tilt) . Ry(steer) . Rz(spin), row-vector form.
      const Rot rx{{{1, 0, 0}, {0, tilt.c, -tilt.s}, {0, tilt.s, tilt.c}}};
      const Rot ry{{{steer.c, 0, -steer.s}, {0, 1, 0}, {steer.s, 0, steer.c}}};
      const Rot rz{{{spin.c, -spin.s, 0}, {spin.s, spin.c, 0}, {0, 0, 1}}};
      auto mul3 = [](const Rot& a, const Rot& b) {
        Rot r{};
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
        return r;
      };
      const Rot m3 = mul3(mul3(rx, ry), rz);
      for (const parts::PartDraw& d : w.draws) {
        Matrix m = d.transform;
        // Only the axis rows are multiplied. The translation stays, so the wheel turns about its
        // own origin, and the drop is then added to the translation's y.
        for (int i = 0; i < 3; ++i) {
          const Row r = row(d.transform, i);
          set_row(m, i, {r[0] * m3[0][0] + r[1] * m3[1][0] + r[2] * m3[2][0],
                         r[0] * m3[0][1] + r[1] * m3[1][1] + r[2] * m3[2][1],
                         r[0] * m3[0][2] + r[1] * m3[1][2] + r[2] * m3[2][2]});
        }
        if (w.drop_slot <= 3) m[13] += pose.wheel_drop[w.drop_slot];
        emit(scratch, static_cast<std::uint32_t>(w.order), product(m, mt), d);
      }
    }
    // Sorting happens inside the pass, so passes stay in the order the caller gave and keys never
    // mix between them.
    sort_pairs(scratch.order);
    for (const auto& [key, index] : scratch.order) {
      const CarDrawPart& part = scratch.items[index].second;
      DrawItem& item = out.emplace_back();
      item.model = part.transform;
      item.mesh = part.mesh;
      item.material = part.material;
    }
  }
}

std::vector<DrawItem> car_model_draw_list_unlit(const CarModel& model, const CarDrawPose& pose,
                                                std::span<const CarDrawPass> passes) {
  return draw_list(model, pose, passes);
}

std::vector<DrawItem> car_model_draw_list(const CarModel& model, const CarDrawPose& pose,
                                          std::span<const CarDrawPass> passes, const CarLighting& lighting) {
  std::vector<DrawItem> out = draw_list(model, pose, passes);
  light_car_draw_items(model, out, lighting);
  return out;
}

void append_car_model_draw_list(const CarModel& model, const CarDrawPose& pose, std::span<const CarDrawPass> passes,
                                const CarLighting& lighting, std::vector<DrawItem>& out) {
  const std::size_t first = out.size();
  ScratchBorrow borrow;
  build_car_draw_items(model, out, borrow.get(), pose, passes);
  // Only the items added here are lit. The span is taken after the build because appending may
  // have moved the vector's storage.
  light_car_draw_items(model, std::span<DrawItem>(out).subspan(first), lighting);
}

void light_car_draw_items(const CarModel& model, std::span<DrawItem> items, const CarLighting& lighting) {
  if (model.material_lights.empty()) return;
  const auto& l = lighting.values;
  for (DrawItem& item : items) {
    const auto it = model.material_lights.find(item.material);
    // A material without a binding, or with a slot above 2, leaves the item's light as it was.
    if (it == model.material_lights.end() || it->second.slot > 2) continue;
    const parts::LightBinding& b = it->second;
    const std::size_t s = b.slot;
    kvq_renderer::scene::LayerLight light;
    for (std::size_t c = 0; c < 3; ++c) {
      // For slot 1 the ambient colour comes from values 3 to 5 and the diffuse from 15 to 17, each
      // diffuse channel also multiplied by values 24 to 26. All slots share the direction at 21 to
      // 23.
      light.ambient[c] = l[3 * s + c] * b.intensity;
      light.diffuse[c] = b.factor > 0 ? l[12 + 3 * s + c] * b.factor * l[24 + c] : 0.0f;
      light.direction[c] = l[21 + c];
    }
    item.layer_light = light;
  }
}

std::pair<Matrix, Matrix> posed_part_matrix(const CarModel& model, const Matrix& anchor_matrix, std::uint8_t slot) {
  float a = 0, x = 0, y = 0;
  // Slot 0 and slots above 31 use zero angles, which makes the rotation the identity.
  if (slot >= 1 && slot <= 31) {
    a = model.angle_a[slot];
    x = model.angle_xy[slot][0];
    y = model.angle_xy[slot][1];
  }
  const Matrix flip{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  Matrix with_a = anchor_matrix;
  apply_rotation(with_a, slot_rotation(a, x, y));
  Matrix without_a = anchor_matrix;
  apply_rotation(without_a, slot_rotation(0, x, y));
  // The flip is its own inverse, so applying it on both sides expresses the same matrix in axes
  // turned half round y. The first result includes the angle a, the second leaves it out.
  return {product(product(flip, with_a), flip), product(product(flip, without_a), flip)};
}

void car_detail_steps_into(std::uint8_t lod_step, std::uint8_t detail, bool no_third,
                           std::array<CarDrawPass, 3>& out, std::uint8_t& count) {
  constexpr std::array<std::uint8_t, 5> kDetail{1, 1, 1, 0, 0};
  // Details 0 to 2 give d = 1 and higher ones 0; the limit of 4 keeps the lookup inside the table.
  // With lod_step 2, detail 3 gives {1, 1, 0x10}, {1, 1, 0x40} and {1, 1, 0x80}, while detail 1
  // gives {1, 2, 0x10} and {1, 1, 0x40}. Entries past count are not written.
  const std::uint8_t d = kDetail[std::min<std::uint8_t>(detail, 4)];
  count = 0;
  out[count++] = {static_cast<std::uint8_t>(lod_step >= 2 ? 1 : 0), static_cast<std::uint8_t>(d + 1), 0x10};
  out[count++] = {1, 1, 0x40};
  if (detail >= 2 && !no_third) out[count++] = {1, static_cast<std::uint8_t>(d + 1), 0x80};
}

std::vector<CarDrawPass> car_detail_steps(std::uint8_t lod_step, std::uint8_t detail, bool no_third) {
  std::array<CarDrawPass, 3> passes{};
  std::uint8_t count = 0;
  car_detail_steps_into(lod_step, detail, no_third, passes, count);
  return {passes.begin(), passes.begin() + count};
}

PatchVisibility classify_skid_patch(const cull::PatchView& view, const std::array<float, 3>& centre, float radius,
                                    std::span<const PatchSphere> members) {
  bool any_inside = false;
  // One member inside the wedge is enough to keep the patch; an empty member list counts as
  // outside.
  for (const PatchSphere& m : members) {
    if (!cull::circle_outside_wedge(view, m.x, m.z, m.radius)) {
      any_inside = true;
      break;
    }
  }
  if (!any_inside) return Culled{CullReason::OutsideWedge};
  if (!view_bounds::sphere_in_frustum(view.frustum, centre, radius)) return Culled{CullReason::OutsideFrustum};
  const auto& eye = view.frustum.eye;
  const float dx = centre[0] - eye[0], dy = centre[1] - eye[1], dz = centre[2] - eye[2];
  for (const cull::OccludingWall& w : view.walls) {
    // Crosses the line from the eye to the patch centre with the wall, seen from above: t runs
    // along the wall and u along the line, and height plays no part. Eye (0, 0), centre (10, 0)
    // and a wall from (5, -1) to (5, 1) give t = u = 0.5, so the patch is hidden. A zero den means
    // the two are parallel.
    const float den = dz * w.dx - dx * w.dz;
    if (den == 0) continue;
    const float ex = eye[0] - w.x, ez = eye[2] - w.z;
    const float t = (dz * ex - dx * ez) / den;
    const float u = (ex * w.dz - ez * w.dx) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) return Culled{CullReason::Occluded};
  }
  const float q = dx * dx + dy * dy + dz * dz;
  // The title's quick square root, kept for the same keys.
  const std::int32_t bits = (std::bit_cast<std::int32_t>(q) >> 1) + 0x1FC00000;
  // Measures to the near side of the sphere, and an eye inside it gets 0. With q = 2 and a radius
  // of 0.5, e is 1 and the returned key is 1.
  const float e = std::max(std::bit_cast<float>(bits) - radius, 0.0f);
  const float limit = view.frustum.max_distance;
  // Written as a negated test so that a NaN distance counts as too far and never reaches the
  // rounding.
  if (!(limit * limit > e * e)) return Culled{CullReason::TooFar};
  return Visible{kvq_base::saturating_cast<std::uint32_t>(kvq_base::round_ties_even(e * e))};
}

}  // namespace kvq_game::world::car_model
