/*
 * Picks the lamps whose light matters most to nearby cars, gives each a shadow map slot and
 * uploads the result. fill_lamps builds the Lamps value; choose_lamp_shadows weighs each lamp by
 * the cars it reaches, fits a cone round them and writes matrices, ranges and strengths back into
 * that value. write_lamps therefore has to come after the choice, and ensure_lamp_image before any
 * pass with a filled slot is recorded. Slot i names one lamp across state.slots,
 * state.slot_casters, the matrix slots and the image layers.
 */
#include "kvq_renderer/gpu/lamps.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/csm/mode.hpp"
#include "kvq_renderer/gpu/spot.hpp"

namespace kvq_renderer::gpu::lamps {

KVQ_LOG_TARGET("kvq_renderer::gpu::lamps");

namespace {

float ldot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 lsub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float llen(const Vec3& v) { return std::sqrt(ldot(v, v)); }
float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// A car the lamp reaches: its bottom below the lamp, its sphere within reach.
bool reaches(const Vec3& lamp, float reach, const ShadowCaster& c) {
  // Reach is measured to the sphere's near side: a centre 11 away with radius 2 passes a reach of
  // 10, since 9 < 10. The weight, the frustum and the caster lists share this test, so a lamp with
  // a weight above zero has at least one car to fit.
  return lamp[1] > c.centre[1] - c.radius && llen(lsub(lamp, c.centre)) - c.radius < reach;
}

// Caps the cone's half-angle, whose tangent would grow without limit toward 90 degrees; here it is
// about 3.08.
constexpr float kMaxHalfAngle = 1.2566371f;  // 72 degrees

}  // namespace

std::optional<Lamps> fill_lamps(const scene::LampBlock& block, const front::LevelBytes& levels, bool shadows_off) {
  if (levels[csm::mode::kE23Index] == 0 || block.count == 0 || shadows_off) return std::nullopt;
  Lamps l{};
  const std::size_t n = std::min<std::size_t>(block.count, 32);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& s = block.slots[i];
    // The sign of w carries the baked mark, so whoever needs the radius takes the absolute value,
    // as lamp_candidates does.
    l.pos[i] = {s.position[0], s.position[1], s.position[2], s.baked != 0 ? -s.radius : s.radius};
    // w holds the shadow slot plus one. It stays zero, meaning no slot, unless choose_lamp_shadows
    // picks this lamp.
    l.col[i] = {s.colour[0], s.colour[1], s.colour[2], 0.0f};
  }
  l.params = {static_cast<float>(n), 0.65f, block.gain, 1.0f / 512.0f};
  return l;
}

// The strongest single car sets the weight, not the sum, so many faint casters cannot outrank one
// clear shadow. The reach must be above zero because the falloff divides by it.
float lamp_shadow_weight(const Vec3& lamp, float reach, float b, const Vec3& eye, std::span<const ShadowCaster> cars) {
  float best = 0.0f;
  for (const auto& c : cars) {
    if (!reaches(lamp, reach, c)) continue;
    const Vec3 bottom{c.centre[0], c.centre[1] - c.radius, c.centre[2]};
    const float cosd = (lamp[1] - bottom[1]) / std::max(llen(lsub(lamp, bottom)), 0.001f);
    // Ramps up as the cosine of the angle off straight down goes from 0.1 to 0.55. A car further
    // to the side still counts with 0.05 in the term below.
    const float cone = smooth(std::clamp((cosd - 0.1f) / 0.45f, 0.0f, 1.0f));
    const float gap = std::max(llen(lsub(lamp, c.centre)) - c.radius, 0.0f);
    const float fall = smooth(std::clamp(1.0f - gap / reach, 0.0f, 1.0f));
    // Distance from the eye to the car, not to the lamp: at 40 units the term is halved, at 80 it
    // is a fifth.
    const float far = llen(lsub(c.centre, eye)) / 40.0f;
    const float term = std::max(cone, 0.05f) * fall * b / (1.0f + far * far);
    if (!std::isnan(term)) best = std::max(best, term);
  }
  return best;
}

void lamp_candidates(const Lamps& lamps, std::size_t count, const Vec3& eye, std::span<const ShadowCaster> cars,
                     std::vector<std::pair<std::size_t, float>>& out) {
  out.clear();
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 32); ++i) {
    const auto& col = lamps.col[i];
    if (col[0] == 0.0f && col[1] == 0.0f && col[2] == 0.0f) continue;
    const float reach = std::fabs(lamps.pos[i][3]);
    // Written as a negated test so that a NaN reach is turned away along with zero.
    if (!(reach > 0.0f)) continue;
    const Vec3 p{lamps.pos[i][0], lamps.pos[i][1], lamps.pos[i][2]};
    const float w = lamp_shadow_weight(p, reach, std::max({col[0], col[1], col[2]}), eye, cars);
    if (w > 0.0f) out.emplace_back(i, w);
  }
}

// Aims at the mean of the unit directions to the reached cars, then opens the cone until the
// widest sphere fits. The first loop must finish before the second, which measures its angles from
// the final direction.
std::optional<LampShadowSlot> lamp_shadow_frustum(const Vec3& lamp, float reach, std::span<const ShadowCaster> cars) {
  Vec3 sum{};
  float gap = 0.0f;
  bool any = false;
  for (const auto& c : cars) {
    if (!reaches(lamp, reach, c)) continue;
    const Vec3 v = lsub(c.centre, lamp);
    const float d = llen(v);
    for (std::size_t a = 0; a < 3; ++a) sum[a] += v[a] / d;
    gap = any ? std::min(gap, d - c.radius) : d - c.radius;
    any = true;
  }
  if (!any) return std::nullopt;
  const float len = llen(sum);
  Vec3 dir{0.0f, -1.0f, 0.0f};
  // Opposite directions can cancel to zero, and a car centred on the lamp gives 0/0. Both cases
  // keep the cone pointing straight down.
  if (std::isfinite(len) && len > 0.0f) dir = {sum[0] / len, sum[1] / len, sum[2] / len};
  float half = 0.0f;
  for (const auto& c : cars) {
    if (!reaches(lamp, reach, c)) continue;
    const Vec3 v = lsub(c.centre, lamp);
    const float d = llen(v);
    const float angle = d > 0.0f ? std::acos(std::clamp(ldot(v, dir) / d, -1.0f, 1.0f)) : 0.0f;
    // A lamp on or inside the sphere sees it in every direction or nearly so, and asin has no
    // value above 1, so the widest cone is taken.
    const float spread = c.radius >= d ? kMaxHalfAngle : std::asin(c.radius / d);
    half = std::max(half, angle + spread);
  }
  LampShadowSlot s;
  s.direction = dir;
  // Adds 8 percent and one degree of margin. One car 10 away with radius 2 gives 0.201 rad,
  // widened to 0.235, so a tangent of about 0.239.
  s.tangent = std::tan(std::min(half * 1.08f + 0.017453292f, kMaxHalfAngle));
  // The gap is negative when the lamp is inside a sphere; the clamp keeps the near plane at 0.1 or
  // more.
  s.near = std::clamp(0.9f * gap, 0.1f, 4.0f);
  s.far = reach + 1.0f;
  return s;
}

Mat4 lamp_light_matrix(const Vec3& lamp, const Vec3& dir, float near, float far, float tangent) {
  return spot::perspective_light_matrix(lamp, dir, near, far, tangent);
}

std::size_t choose_lamp_shadows(shadowmap::LampShadowState& state, Lamps& lamps, const Vec3& eye,
                                std::span<const ShadowCaster> casters, bool enabled) {
  state.lamp_casters.clear();
  state.slots.clear();
  if (!enabled) return 0;
  for (const auto& c : casters) {
    if (c.class_byte == 1 && c.radius <= kMaxLampCasterRadius) state.lamp_casters.push_back(c);
  }
  state.slots.clear();
  for (auto& list : state.slot_casters) list.clear();
  const auto count = static_cast<std::size_t>(std::clamp(lamps.params[0], 0.0f, 32.0f));
  lamp_candidates(lamps, count, eye, state.lamp_casters, state.candidates);
  // Largest weight first; equal weights by lamp index, so the choice repeats.
  std::sort(state.candidates.begin(), state.candidates.end(),
            [](const auto& a, const auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
  float w5 = 0.0f;
  for (const auto& [lamp, weight] : state.candidates) {
    if (state.slots.size() == kLampShadowSlots) {
      // The best lamp left without a slot sets the level from which the chosen ones fade in.
      w5 = weight;
      break;
    }
    const Vec3 p{lamps.pos[lamp][0], lamps.pos[lamp][1], lamps.pos[lamp][2]};
    const float reach = std::fabs(lamps.pos[lamp][3]);
    auto slot = lamp_shadow_frustum(p, reach, state.lamp_casters);
    if (!slot) continue;
    slot->lamp = lamp;
    slot->weight = weight;
    auto& list = state.slot_casters[state.slots.size()];
    for (const auto& c : state.lamp_casters) {
      if (reaches(p, reach, c)) list.push_back(c.draw_index);
    }
    state.slots.push_back(*slot);
  }
  for (std::size_t i = 0; i < state.slots.size(); ++i) {
    const auto& s = state.slots[i];
    if (s.lamp >= 32) kvq_base::panic("lamp index past 32");
    const Vec3 p{lamps.pos[s.lamp][0], lamps.pos[s.lamp][1], lamps.pos[s.lamp][2]};
    // Full strength needs 1.5 times the runner-up's weight. With w5 at 0.2, a weight of 0.25 gives
    // 0.5 and 0.2 gives 0, so a lamp about to lose its slot has already faded out. Zero w5 means
    // there was no runner-up.
    const float strength = w5 == 0.0f ? 1.0f : smooth(std::clamp((s.weight - w5) / (0.5f * w5), 0.0f, 1.0f));
    lamps.smat[i] = lamp_light_matrix(p, s.direction, s.near, s.far, s.tangent);
    lamps.sinfo[i] = {2.0f * s.tangent / 512.0f, s.near, s.far, strength};
    lamps.col[s.lamp][3] = static_cast<float>(i + 1);
  }
  for (const auto& s : state.slots) {
    KVQ_DEBUG("lamp shadows (ENHANCEMENT E47)", field("lamp", s.lamp), field("weight", s.weight));
  }
  return state.slots.size();
}

void write_lamps(shadowmap::LampShadowState& state, const layer::Device& device, const std::optional<Lamps>& lamps) {
  if (!lamps) {
    shadowmap::zero_block_once(state.lamps, device);
    return;
  }
  // The struct goes up as raw bytes, so its layout has to match the uniform block the shader
  // reads.
  shadowmap::write_uniform_block(state.lamps, device,
                                 std::span(reinterpret_cast<const std::uint8_t*>(&*lamps), sizeof(Lamps)));
  for (std::size_t i = 0; i < state.slots.size(); ++i) {
    shadowmap::write_matrix_slot(state.light_slots, device, i, lamps->smat[i]);
  }
}

// Makes the image on first need, one layer per slot, and returns true only on the call that made
// it.
bool ensure_lamp_image(shadowmap::LampShadowState& state, const layer::Device& device) {
  if (state.image) return false;
  state.image = shadowmap::create_shadow_image(device, "lamp shadow maps (ENHANCEMENT E47)", kLampMapSize,
                                               static_cast<std::uint32_t>(kLampShadowSlots));
  return true;
}

void record_lamp_passes(shadowmap::LampShadowState& state, shadowmap::DepthPasses& passes,
                        shadowmap::CasterDraw& draw) {
  if (state.slots.size() > kLampShadowSlots) kvq_base::panic("a fifth lamp slot");
  for (std::size_t i = 0; i < state.slots.size(); ++i) {
    if (!state.image) kvq_base::panic("lamp map made");
    shadowmap::record_depth_pass(passes, draw, "lamp shadow pass", "lamp shadow", state.image->layer_views[i],
                                 shadowmap::matrix_slot_group(state.light_slots, i), state.slot_casters[i]);
  }
}

}  // namespace kvq_renderer::gpu::lamps
