/*
 * Turns a car's lamp switches, tunnel level and damage into per-slot lamp states, and those states
 * into sprites, flares, wet-road streaks and beam cones. update_car_light_state has to fill a
 * CarLightState before draw_car_lights or emit_car_lamps reads it, as both skip a lamp whose slot
 * is unlit. Both place lamps through place_lamp, so what is drawn and what is emitted agree on
 * position and direction. On a wet race track the drawing also appends to the lists in
 * app.car_draw.wet_road, where a lamp refers to its car by index. ground_probe supplies the
 * camera's ground height for the streaks.
 */
#include "open_driftmoor/app/car_lights.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_physics/collision/cell_lookup.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_lights {
namespace {

namespace cm = kvq_game::world::car_model;
namespace col = kvq_physics::collision;
using kvq_renderer::scene::DrawItem;
using kvq_base::geometry::rotate;

constexpr float kNearAlpha = 16.0f / 255.0f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// Unit, or zero when that is not finite.
Vec3 unit_or_zero(const Vec3& v) {
  // A zero vector gives 0 times infinity, which is NaN, so the finite test turns it back into
  // zero. Callers lean on that: a zero facing has no cosine with the view, and emit_car_lamps
  // skips it.
  const float l = std::sqrt(dot(v, v));
  const Vec3 u = scale(v, 1.0f / l);
  return finite(u) ? u : Vec3{};
}

Vec3 row(const cm::parts::Matrix& m, std::size_t r) { return {m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }
// A vector of the part's frame through the part's rotation (row form).
Vec3 through(const cm::parts::Matrix& m, const Vec3& v) {
  // Rows 0 to 2 are the part's axes. Row 3, its place, is left out here, so directions are not
  // shifted; place_lamp adds it for the position.
  return add(add(scale(row(m, 0), v[0]), scale(row(m, 1), v[1])), scale(row(m, 2), v[2]));
}

// Bits above the red byte are ignored: 0xFF8000 gives 1, 128/255 and 0.
std::array<float, 3> colour_of(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f};
}

// A float to a byte: truncated, NaN 0, saturated.
float byte_share(float v) {
  // Negated so that NaN lands here too. Half strength, 0.5 * 255 = 127.5, comes out as 127/255.
  if (!(v > 0.0f)) return 0.0f;
  return std::floor(std::min(v, 255.0f)) / 255.0f;
}

// Lit by their own colour, not by the scene's lights.
kvq_renderer::scene::LayerLight own_light(const std::array<float, 3>& c) { return {c, {}, {}}; }

car_draw::LightVertex vertex(const Vec3& p, float u, float v, const std::array<float, 3>& c, float a) {
  return {{p[0], p[1], p[2], 0.0f, 1.0f, 0.0f, u, v, c[0], c[1], c[2], a}};
}

// The sprite's transform: two axes, the view direction, the place.
std::array<float, 16> sprite_model(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p) {
  return {a[0], a[1], a[2], 0, b[0], b[1], b[2], 0, c[0], c[1], c[2], 0, p[0], p[1], p[2], 1};
}

// Height of the surface nearest the eye, raised by 0.1, or 0 without a track world or a triangle
// there.
float camera_ground_height(const state::AppState& app, const Vec3& eye) {
  if (!app.race.track_world) return 0.0f;
  const auto hit = ground_probe(app.race.track_world->collision_grid, eye);
  return hit ? hit->height + 0.1f : 0.0f;
}

// Dry until the camera slice, the track and the sky all exist. The clamp keeps a huge 64-bit index
// from turning negative when narrowed.
float race_wetness(const state::AppState& app) {
  const auto& race = app.race;
  const auto& slice = app.scene_state.camera_slice;
  if (!slice || !race.track || !race.sky) return 0.0f;
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); };
  return kvq_formats::sky::sky_keyframe_sample(*race.sky, 5, clamp32(*slice), clamp32(race.track->slices.size()));
}

}  // namespace

// Shifting the bits halves the exponent, and the constant restores its bias. Exact for powers of
// four (4 gives 2), otherwise rough: 2 gives 1.5 rather than 1.414. Zero gives a tiny positive
// number; a negative input is meaningless, since its sign bit slides into the exponent.
float fast_sqrt(float x) { return std::bit_cast<float>((std::bit_cast<std::uint32_t>(x) >> 1) + 0x1FC00000u); }
// The same trick with the shifted bits subtracted: 4 gives 0.5, and 2 gives 0.75 rather than
// 0.707. The input must be positive; draw_car_lights passes values above 1.
float fast_inv_sqrt(float x) { return std::bit_cast<float>(0x5F400000u - (std::bit_cast<std::uint32_t>(x) >> 1)); }

// Ties go to even in the default rounding mode, so 2.5 gives 2. The limits are tested before the
// cast because converting an out-of-range double to an integer is undefined.
std::int32_t rint_saturated(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Rewrites slots 0 to 13 from the switches, then lets the tunnel level light lamps the driver left
// off. A null damage pointer means no zone is broken.
void update_car_light_state(CarLightState& out, float tunnel_level, float lamp_level, const LampSwitches& s,
                            const std::array<float, 10>* damage) {
  // Exactly 30 still counts as whole.
  const auto broken = [&](std::size_t zone) { return damage != nullptr && (*damage)[zone] > 30.0f; };
  // Slots 10 and 11 share signal and tail duty: an active signal takes over, so braking does not
  // keep the lamp lit in the dark half of a blink.
  const auto set = [&](std::size_t slot, bool lit, float intensity, std::optional<std::size_t> zone) {
    // Intensity is stored for unlit slots too, so readers must test lit first.
    out.lit[slot] = lit && !(zone && broken(*zone)) ? 1 : 0;
    out.intensity[slot] = intensity;
  };
  // 0.6 with headlights alone and 1.0 while braking, so the brakes stand out against the running
  // tail lamps.
  const float tail = s.headlights && !s.brake_lamps ? 0.6f : 1.0f;
  set(0, s.headlights, lamp_level, 0);
  set(1, s.headlights, lamp_level, 2);
  set(2, s.headlights || s.brake_lamps, tail, 6);
  set(3, s.headlights || s.brake_lamps, tail, 4);
  set(4, s.turn_signal_a && s.blink_on, 1.0f, 0);
  set(5, s.turn_signal_b && s.blink_on, 1.0f, 2);
  set(6, s.turn_signal_a && !s.blink_on, 1.0f, 6);
  set(7, s.turn_signal_b && !s.blink_on, 1.0f, 4);
  set(8, s.reverse_lamps, 1.0f, 5);
  set(9, false, 1.0f, std::nullopt);
  set(10, s.turn_signal_a ? s.blink_on : s.brake_lamps || s.headlights, s.turn_signal_a ? 1.0f : tail, 6);
  set(11, s.turn_signal_b ? s.blink_on : s.brake_lamps || s.headlights, s.turn_signal_b ? 1.0f : tail, 4);
  set(12, true, 1.0f, 8);
  set(13, true, 1.0f, 8);

  // Lamps that switch on by themselves under cover.
  if (!(tunnel_level > 0.0f) || s.headlights) return;
  // Switches a slot on, never off, and leaves a broken zone dark.
  const auto light = [&](std::size_t slot, std::size_t zone, float level) {
    if (broken(zone)) return;
    out.lit[slot] = 1;
    out.intensity[slot] = level;
  };
  light(0, 0, tunnel_level);
  light(1, 2, tunnel_level);
  // While braking, slots 2 and 3 already have full strength; the tunnel level must not dim them.
  if (!s.brake_lamps) {
    if (out.lit[2] == 0) light(2, 6, 0.6f * tunnel_level);
    if (out.lit[3] == 0) light(3, 4, 0.6f * tunnel_level);
  }
  // A signalling lamp in the dark half of its blink is unlit here, so under cover it drops to a
  // glow instead of going out: a tunnel level of 0.5 gives 0.3.
  if (out.lit[10] == 0) light(10, 6, 0.6f * tunnel_level);
  if (out.lit[11] == 0) light(11, 4, 0.6f * tunnel_level);
}

// Goes from the part's frame through the posed part matrix to the car's frame, then to the world.
// Only facing is normalised; the axes keep their length because draw_car_lights takes the size of
// sprites and streaks from them.
LampPlace place_lamp(const cm::CarModel& model, const cm::parts::CarLight& light, const Vec3& position,
                     const Quat& rotation) {
  const cm::parts::Matrix m = cm::posed_part_matrix(model, light.transform, light.kind).first;
  LampPlace p;
  p.position = add(position, rotate(rotation, add(row(m, 3), through(m, light.position))));
  p.facing = unit_or_zero(rotate(rotation, through(m, light.facing)));
  p.first_axis = rotate(rotation, through(m, light.axis_u));
  p.second_axis = rotate(rotation, through(m, light.axis_v));
  p.forward = rotate(rotation, row(m, 2));
  return p;
}

// Replaces the contents of out: lamp by lamp the sprite, flare and streak, then the cones of all
// large lamps. The front end has zero wetness and no halos, so it gets sprites and flares alone.
// Without the carg visual the list stays empty and the wet-road lists are untouched.
void draw_car_lights(state::AppState& app, const cm::CarModel& model, const BodyPose& pose, float ground_height,
                     const CarLightState& slots, bool front_end, std::vector<LightItem>& out) {
  out.clear();
  const auto& visuals = app.race.visuals;
  if (visuals.carg.present == 0) return;
  const auto& camera = app.scene_state.camera;
  const Vec3 eye = camera.eye;
  const Vec3 view = unit_or_zero(sub(camera.target, eye));
  const Vec3 right = unit_or_zero(cross(view, camera.up));

  const bool race = !front_end;
  const float wetness = race ? race_wetness(app) : 0.0f;
  const float camera_ground = camera_ground_height(app, eye);

  auto& wet = app.car_draw.wet_road;
  std::optional<std::uint64_t> wet_car;
  if (race && wetness > 0.05f && kvq_game::enhanced::settings::level_of(app.enhancements, "E26") != 0) {
    if (wet.borrowed) kvq_base::panic("the wet-road lists are already borrowed");
    // Taken before the push, so it is the index of the entry being added. An index stays good when
    // the vector grows; a pointer would not.
    wet_car = wet.cars.size();
    wet.cars.push_back({pose.rotation, pose.position, &model});
  }

  const float near = race ? camera.near : 0.15f;
  const float far = race ? app.scene_state.sprite_far : 700.0f;
  // In a perspective depth buffer, a small step at distance d changes the depth by about this
  // value over d squared. Scaling the biases by it makes them worth a similar world distance at
  // any range.
  const double depth_k = static_cast<double>(near) * far / (far - near);
  const bool halos = race && app.race.night_track;

  for (const auto& light : model.lights) {
    const std::size_t slot = light.light_group;
    // The bound guards the slot arrays against a model's light group outside them.
    if (slot >= kLampSlots || slots.lit[slot] == 0) continue;
    const LampPlace place = place_lamp(model, light, pose.position, pose.rotation);
    const float cos = std::min(1.0f, dot(place.facing, view));
    const std::uint8_t kind = light.light_type;
    // Kinds 4 and 5 show in a narrow cone: the factor climbs from 0 at a cosine of 0.95 to 1 at 1,
    // so at full intensity they pass the 0.1 test below only above 0.955.
    const float factor = kind == 4 || kind == 5 ? (cos - 0.95f) * 20.0f : cos;
    const float l = slots.intensity[slot] * factor;
    const Vec3 to_lamp = sub(place.position, eye);
    const float d2 = dot(to_lamp, to_lamp);
    // d2 divides the depth bias further down, so a lamp at the eye is dropped. The negated test
    // drops a NaN strength as well.
    if (d2 < 1e-6f || !(l > 0.1f)) continue;

    const auto colour = colour_of(light.colour);
    const float alpha = byte_share(l * 255.0f);
    if (wet_car) {
      wet.lamps.push_back({*wet_car, place.position, scale(Vec3{colour[0], colour[1], colour[2]}, std::min(l, 1.0f) * 1.3f),
                           light.large != 0 ? 20.0f : 6.0f});
    }

    // The lamp sprite, and its flare.
    const auto flat = [&](const Vec3& a) { return scale(sub(a, scale(view, dot(a, view))), 2.0f * l); };
    LightItem sprite;
    sprite.kind = LightItem::Kind::plain;
    DrawItem& d = sprite.draw;
    // flat removes the part of each axis that runs along the view, which turns the sprite to the
    // camera, and scales by 2 * l, so a weak lamp is smaller as well as fainter.
    d.model = sprite_model(flat(place.second_axis), flat(place.first_axis), view, place.position);
    d.mesh = visuals.carg.mesh;
    d.material = visuals.carg.material;
    d.light = {colour[0], colour[1], colour[2], alpha};
    d.layer_light = own_light(colour);
    // Grows as the lamp gets closer or brighter. In the front end depth_k is about 0.15, so
    // strength 1 at distance 5 gives -20000 * 0.15 / 25 = -120.
    d.depth_bias = rint_saturated(l * -20000.0 * depth_k / d2);
    d.particle = 0;
    out.push_back(sprite);
    // The flare copies the sprite's transform, alpha and bias, and changes just mesh, material and
    // colour.
    if (kind != 10) {
      const auto& flare = kind == 4 ? visuals.glnt : visuals.spik;
      if (flare.present != 0) {
        LightItem f = sprite;
        const auto fc = colour_of(light.colour_2);
        f.draw.mesh = flare.mesh;
        f.draw.material = flare.material;
        f.draw.light = {fc[0], fc[1], fc[2], alpha};
        f.draw.layer_light = own_light(fc);
        out.push_back(f);
      }
    }

    // The lamp's streak on a wet road.
    if (wetness * l > 0.1f) {
      const float w = fast_sqrt(dot(place.first_axis, place.first_axis));
      // Strength is squared, so streaks fade faster than their lamps. With l = 0.8 and wetness
      // 0.5, k is 0.32: alpha 40/255 at the lamp end and 20/255 at the other.
      const float k = l * l * wetness;
      const float dy = place.position[1] - eye[1];
      // For a lamp at or below the eye, the difference of the two ground heights sets the slope,
      // not the lamp's own height.
      const float vertical = dy > 0.0f ? dy : ground_height - camera_ground;
      Vec3 step = scale(Vec3{to_lamp[0], vertical, to_lamp[2]}, 1.6f * w);
      // Shortens the streak when the eye is well above the lamp: 4 units above halves it.
      if (dy < -1.0f) step = scale(step, fast_inv_sqrt(-dy));
      const Vec3 base{place.position[0], ground_height + 0.1f, place.position[2]};
      const Vec3 side = scale(right, w);
      const Vec3 n0 = sub(base, side), n1 = add(base, side);
      const float near_a = byte_share(k * 128.0f), far_a = byte_share(k * 64.0f);
      LightItem q;
      q.kind = LightItem::Kind::streak;
      q.vertices[0] = vertex(n0, 0, 0, colour, near_a);
      q.vertices[1] = vertex(n1, 1, 0, colour, near_a);
      // step points from the eye to the lamp, so subtracting it runs the streak towards the
      // viewer.
      q.vertices[2] = vertex(sub(n1, step), 1, 1, colour, far_a);
      q.vertices[3] = vertex(sub(n0, step), 0, 1, colour, far_a);
      q.depth_bias = rint_saturated(-25000.0 * depth_k / std::max(d2, 1e-6f));
      q.draw.layer_light = own_light({1.0f, 1.0f, 1.0f});
      q.position = place.position;
      out.push_back(q);
    }
  }

  // The beams' faint cones on a lit track.
  if (!halos) return;
  // Eight directions round the beam, with the first repeated to close the strip.
  constexpr std::array<std::array<float, 2>, 9> kWalk{
      {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}};
  for (const auto& light : model.lights) {
    const std::size_t slot = light.light_group;
    if (slot >= kLampSlots || slots.lit[slot] == 0 || light.large == 0) continue;
    const LampPlace place = place_lamp(model, light, pose.position, pose.rotation);
    const auto colour = colour_of(light.colour);
    const Vec3 s = unit_or_zero(place.second_axis);
    const Vec3 f = unit_or_zero(place.first_axis);
    const Vec3 ahead = add(place.position, scale(unit_or_zero(place.forward), 8.0f));
    LightItem h;
    h.kind = LightItem::Kind::halo;
    // Alternating between a ring of 0.3 round the lamp and one of 1.5 eight
    // units ahead, round the beam and back to where it started.
    for (std::size_t i = 0; i < kWalk.size(); ++i) {
      // A diagonal direction is 1.414 long, so its factors are smaller to keep the rings round:
      // 0.212 * 1.414 is about 0.3, and 1.06 * 1.414 about 1.5.
      const bool diagonal = kWalk[i][0] != 0 && kWalk[i][1] != 0;
      const Vec3 dir = add(scale(s, kWalk[i][0]), scale(f, kWalk[i][1]));
      h.vertices[2 * i] = vertex(add(place.position, scale(dir, diagonal ? 0.212f : 0.3f)), 0, 0, colour, kNearAlpha);
      h.vertices[2 * i + 1] = vertex(add(ahead, scale(dir, diagonal ? 1.06f : 1.5f)), 0, 1, colour, 0.0f);
    }
    h.position = place.position;
    h.draw.layer_light = own_light({1.0f, 1.0f, 1.0f});
    out.push_back(h);
  }
}

// Appends without clearing, unlike draw_car_lights, so one list can collect several cars. Only
// large lamps are emitted.
void emit_car_lamps(const cm::CarModel& model, const Vec3& position, const Quat& rotation, const CarLightState& state,
                    float strength, std::vector<LampEntry>& out) {
  const Vec3 up = rotate(rotation, {0.0f, 1.0f, 0.0f});
  for (const auto& light : model.lights) {
    const std::size_t slot = light.light_group;
    if (slot >= kLampSlots || state.lit[slot] == 0 || light.large == 0) continue;
    const LampPlace place = place_lamp(model, light, position, rotation);
    if (place.facing == Vec3{}) continue;
    // The factors are the cosine and sine of 3 degrees: the beam dips by that much against the
    // car's own up axis, so it follows the body's roll.
    const Vec3 beam = unit_or_zero(sub(scale(place.facing, 0.9986295f), scale(up, 0.05233596f)));
    out.push_back({place.position, beam, state.intensity[slot] * strength});
  }
}

// The index must belong to this grid, or it panics. A lookup that misses gives nothing.
std::optional<float> ground_height_at_triangle(const col::CollisionGrid& grid, float x, float z, std::uint32_t triangle) {
  if (triangle >= grid.triangles.size()) kvq_base::panic("collision triangle index out of range");
  const col::CellQuery query{grid.triangles, {x, 0.0f, z}};
  const auto hit = col::collision_cell_lookup(query, triangle);
  if (!hit) return std::nullopt;
  return hit->height;
}

// Picks the surface with the least vertical distance to the point, above or below it: from a
// height of 5, surfaces at 0 and 6 give 6. The plane is worked out for the winner alone.
std::optional<GroundPlane> ground_probe(const col::CollisionGrid& grid, const Vec3& point) {
  std::optional<GroundPlane> best;
  for (const std::uint32_t t : col::cell_triangles(grid, point[0], point[2])) {
    const auto h = ground_height_at_triangle(grid, point[0], point[2], t);
    if (!h) continue;
    // On a tie the triangle found first stays.
    if (best && !(std::fabs(*h - point[1]) < std::fabs(best->height - point[1]))) continue;
    best = GroundPlane{t, *h, {}, {}};
  }
  if (!best) return std::nullopt;
  const auto& tri = grid.triangles[best->triangle];
  const Vec3 a{tri.p0.x, tri.p0.y, tri.p0.z}, b{tri.p1.x, tri.p1.y, tri.p1.z}, c{tri.p2.x, tri.p2.y, tri.p2.z};
  Vec3 n = unit_or_zero(cross(sub(b, a), sub(c, a)));
  // The winding may leave the normal pointing down, so it is flipped up. A triangle without area
  // keeps a zero normal.
  if (n[1] < 0.0f) n = scale(n, -1.0f);
  best->point = a;
  best->normal = n;
  return best;
}

}  // namespace open_driftmoor::app::car_lights
