/*
 * Turns wheel roughness, jumps in wheel compression and impacts into a small, smooth wobble of the
 * camera. camera_shake_phase works out the race time and the viewed car, and shake_step folds them
 * into the ShakeState kept from frame to frame. The result is five offsets, three angles and two
 * shifts, from which apply_shake builds a shaken copy of the camera; the scene camera itself is
 * left alone. carry_point and carry_rotation put other things through the same motion, so they
 * need a ShakeView that apply_shake has filled.
 */
#include "open_driftmoor/app/camera/shake.hpp"
#include "kvq_base/geometry.hpp"
#include "open_driftmoor/app/camera/shake_carry.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/camera/views.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera::shake {
KVQ_LOG_TARGET("open_driftmoor::app::camera::shake");
namespace {


using V = kvq_base::geometry::Vec3;

V sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V add(const V& a, const V& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V scale(const V& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const V& a) { return std::sqrt(dot(a, a)); }
V normalise(const V& a) {
  const float l = length(a);
  // The negated test also catches NaN, so a zero or non-finite length gives the zero vector
  // instead of a bad division.
  if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f, 0.0f};
  return scale(a, 1.0f / l);
}

Quat axis_angle(const V& axis, float a) {
  const auto sc = kvq_physics::maths::sincos(a * 0.5f);
  return {axis[0] * sc.sin, axis[1] * sc.sin, axis[2] * sc.sin, sc.cos};
}

Quat mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat normalise(const Quat& q) {
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(l > 0.0f) || !std::isfinite(l)) return {};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

V rotate(const Quat& q, const V& v) {
  const V u{q.x, q.y, q.z};
  const V t = scale(cross(u, v), 2.0f);
  return add(add(v, scale(t, q.w)), cross(u, t));
}

// Hashes seed and index to a repeatable value in [-1, 1). The top 24 bits fit a float exactly: 0
// gives -1, 0xFFFFFF gives 1 - 2^-23.
float lattice(std::uint32_t s, std::uint32_t n) {
  std::uint32_t h = s ^ (n * 0x9E3779B1u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(static_cast<double>(h >> 8) * 0x1p-23 - 1.0);
}

// The floor as an integer taken modulo 2^32 (saturated first, so no float
// out of range reaches a conversion).
std::uint32_t wrap_floor(double f) {
  if (!(f == f)) return 0;
  const double c = std::clamp(f, -9.2e18, 9.2e18);
  // The signed step keeps negative floors in sequence: -1 becomes 0xFFFFFFFF, and n + 1 in octave
  // then wraps to 0 without a jump in the noise.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(c)));
}

float octave(double x, std::uint32_t s) {
  const double f = std::floor(x);
  const std::uint32_t n = wrap_floor(f);
  const double u = x - f;
  // Smoothstep weight, flat at both ends, so the slope has no kink at whole x. At x = 2.25, u is
  // 0.25 and w is 0.15625.
  const double w = u * u * (3.0 - 2.0 * u);
  const double a = lattice(s, n);
  const double b = lattice(s, n + 1u);
  return static_cast<float>(a + (b - a) * w);
}

}  // namespace

float shake_noise(double t, double frequency, std::uint32_t channel) {
  const double x = t * frequency;
  const std::uint32_t s1 = channel * 0x85EBCA6Bu;
  const std::uint32_t s2 = (channel ^ 0x55u) * 0x85EBCA6Bu;
  return 0.67f * octave(x, s1) + 0.33f * octave(2.3 * x, s2);
}

ShakeView apply_shake(const std::array<float, 5>& o, const kvq_renderer::camera::Camera& camera) {
  const V to = sub(camera.target, camera.eye);
  const V f = normalise(to);
  const float d = std::max(length(to), 1.0f);
  const V r = normalise(cross(f, camera.up));
  const V u = cross(r, f);
  // The rightmost factor acts first: roll about f, then tilt about r, then turn about u, all on
  // the axes of the unshaken camera.
  const Quat q = normalise(mul(mul(axis_angle(u, o[0]), axis_angle(r, o[1])), axis_angle(f, o[2])));
  ShakeView v;
  v.active = true;
  v.camera = camera;
  v.rotation = q;
  v.eye = camera.eye;
  v.shaken_eye = add(add(camera.eye, scale(r, o[3])), scale(u, o[4]));
  v.camera.eye = v.shaken_eye;
  v.camera.target = add(v.shaken_eye, scale(rotate(q, f), d));
  v.camera.up = rotate(q, u);
  v.widen_angle = std::max(std::fabs(o[0]), std::fabs(o[1])) + 0.6f * std::fabs(o[2]) + 0.004f;
  return v;
}

// Turns x about the unshaken eye and then shifts it, so a carried point keeps its place on the
// shaken screen. A point at view.eye lands on view.shaken_eye.
std::array<float, 3> carry_point(const ShakeView& view, const std::array<float, 3>& x) {
  return add(rotate(view.rotation, sub(x, view.eye)), view.shaken_eye);
}

Quat carry_rotation(const ShakeView& view, const Quat& q) { return normalise(mul(view.rotation, q)); }

bool carries_car(const ShakeView& view, std::uint32_t camera_view) { return view.active && camera_view <= 1; }

// An impact of 1.5 or less does nothing, 14 gives 0.5, and 26.5 or more gives 1. The maximum keeps
// a light hit from weakening a stronger kick that is still fading.
void raise_kick(ShakeState& state, float impact) {
  if (impact > 1.5f) state.kick = std::max(state.kick, std::clamp((impact - 1.5f) / 25.0f, 0.0f, 1.0f));
}

void shake_step(ShakeState& st, ShakeView& view, const ShakeInput& in, const kvq_renderer::camera::Camera& camera) {
  view.active = false;
  if (in.level == 0 || !(in.view < 8 || in.view == 13)) return;
  if (in.dt > 0.0) {
    if (!in.car) return;
    const auto& wheels = in.car->wheels;
    // Several frames can fall in one tick. Measuring again in the same tick would compare the
    // wheels with the copies just stored and lose the bump.
    if (in.race_ticks != st.compression_tick) {
      float bump = 0.0f;
      for (std::size_t k = 0; k < 4; ++k) {
        bump += std::fabs(wheels[k].compression - st.prev_compression[k]);
        st.prev_compression[k] = wheels[k].compression;
      }
      st.bump = bump;
      st.compression_tick = in.race_ticks;
    }
    float rough_sum = 0.0f;
    int rough_n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto& w = wheels[k];
      if (!w.contact || w.airborne) continue;
      // The square root lifts mild roughness: 0.025 is a quarter of full scale but counts as 0.5.
      // Wheels off the ground are left out of the mean.
      rough_sum += std::sqrt(std::min(1.0f, std::max(std::fabs(w.rough_prev), std::fabs(w.rough_target)) / 0.1f));
      ++rough_n;
    }
    const float rough = rough_n > 0 ? rough_sum / static_cast<float>(rough_n) : 0.0f;
    const auto& vel = in.car->velocity;
    const float v = std::min(std::sqrt(vel.x * vel.x + vel.y * vel.y + vel.z * vel.z) / 20.0f, 1.0f);
    // A summed compression change of 0.02 or less is ignored, 0.05 gives 0.5, and 0.08 or more
    // gives 1.
    const float comp = std::clamp((st.bump / 0.08f - 0.25f) / 0.75f, 0.0f, 1.0f);
    const float dt = static_cast<float>(in.dt);
    st.kick *= std::exp(-dt / 0.3f);
    // The floor of 0.3 on speed lets a bump shake a slow car too. The three parts could reach 2.3
    // together, hence the cap.
    const float target = std::min(rough * v * 0.8f + std::max(v, 0.3f) * comp * 0.5f + st.kick, 1.5f);
    // Rises with a time constant of 0.04 s and falls with one of 0.25 s. The exponential form
    // makes the smoothing independent of frame rate and keeps a long dt from overshooting the
    // target.
    const float rate = target > st.level ? 1.0f - std::exp(-dt / 0.04f) : 1.0f - std::exp(-4.0f * dt);
    st.level += (target - st.level) * rate;
    static constexpr float kLevels[] = {0.0f, 1.0f, 1.8f};
    float amp = st.level * kLevels[std::min<std::uint8_t>(in.level, 2)];
    if (in.view >= 2) amp *= 0.5f;
    KVQ_TRACE("shake", field("tick", in.race_ticks), field("view", in.view), field("amp", amp),
              field("rough", rough), field("comp", comp), field("kick", st.kick));
    // Clearing active here also keeps later frames with no time step from bringing back old
    // offsets.
    if (amp < 0.002f) {
      st.active = 0;
      return;
    }
    const float f = camera.fov;
    // Turn and tilt scale with the field of view, so a narrow view does not magnify them. Separate
    // channels let the five offsets move independently.
    st.offsets = {amp * f * 0.45f * 0.0035f * shake_noise(in.time, 24, 1),
                  amp * f * 0.0035f * shake_noise(in.time, 27, 2), amp * 0.0022f * shake_noise(in.time, 19, 3),
                  amp * 0.015f * shake_noise(in.time, 21, 4), amp * 0.03f * shake_noise(in.time, 26, 5)};
    st.active = 1;
  } else if (st.active == 0) {
    // With no time step, as in a pause, the last offsets are applied again to the current camera,
    // so the picture holds still instead of snapping back.
    return;
  }
  view = apply_shake(st.offsets, camera);
}

void camera_shake_phase(state::AppState& app) {
  auto& s = app.scene_state;
  // Cleared before the early returns, so that none of them leaves the last frame's shake in force.
  app.shake_view.active = false;
  const auto& race = app.race;
  const auto levels = [&](const char* id) { return kvq_game::enhanced::settings::level_of(app.enhancements, id); };
  if (!race.player_car || app.window_loop.photo.on) return;
  const std::uint8_t e29 = levels("E29");
  if (e29 == 0 && levels("E27") == 0) return;
  const double time = (static_cast<double>(race.race_tick) + static_cast<double>(s.alpha)) / 64.0;
  double dt = 0.0;
  if (app.shake.last_time) {
    dt = time - *app.shake.last_time;
    // A replay rewind: start over.
    if (dt < 0.0) {
      app.shake = ShakeState{};
      dt = 0.0;
    }
  }
  app.shake.last_time = time;
  ShakeInput in;
  // The car the camera views, else the player's.
  in.car = &race.player_car->vehicle;
  const auto viewed = net::race::viewed_car(
      race.seat_table ? std::optional<std::span<const std::int32_t>>(race.seat_table->seats) : std::nullopt,
      race.seat_table ? race.seat_table->own_seat : 0, race.view_index);
  // An index outside the opponent list falls back to the player's car.
  if (viewed.other && viewed.index < race.opponent_cars.size()) in.car = &race.opponent_cars[viewed.index].vehicle;
  in.race_ticks = race.race_tick;
  in.time = time;
  in.dt = dt;
  in.level = e29;
  in.view = static_cast<std::uint32_t>(current_camera_view(app));
  shake_step(app.shake, app.shake_view, in, s.camera);
}

}  // namespace open_driftmoor::app::camera::shake
