/*
 * Supplies the numbers that car drawing needs and keeps the models' moving shapes up to date.
 * car_request_from_body fills a request from the physics body; car_detail_steps_for turns pose and
 * wheel values into detail steps and stores level and wheel values in CarDetailState. The fade
 * helpers keep levels between calls in tables keyed by id, so their results depend on the times
 * passed in. pose_race_cars converts ticks to milliseconds for car_detail_level, which updates
 * damage meshes, morphs and model clocks. Further helpers cull lamps by view cone and gather
 * visible skidmark rings.
 */
#include "open_driftmoor/app/car_draw/detail.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/panic.hpp"
#include "kvq_race/race/pose.hpp"
#include "kvq_world/world/car_model/damage.hpp"
#include "kvq_world/world/car_model/lod.hpp"
#include "kvq_world/world/car_model/morph.hpp"
#include "open_driftmoor/app/car_draw/lists.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_draw {
namespace {

namespace cm = kvq_game::world::car_model;
using kvq_base::geometry::rotate;

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub3(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// None when the length is zero or not finite.
std::optional<Vec3> normalised(const Vec3& v) {
  const float len = std::sqrt(dot3(v, v));
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  return Vec3{v[0] / len, v[1] / len, v[2] / len};
}

Quat normalised_quat(const Quat& q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A zero or NaN length gives the identity rotation, so callers do not divide by zero.
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

// Position lerp and shortest-arc slerp (lerp when nearly equal); the pose
// is kept unblended without a previous one or after a jump of 5 or more.
BodyPose blend_body_pose(const std::optional<BodyPose>& previous, const BodyPose& current, float t) {
  if (!previous) return current;
  const Vec3 d = sub3(current.position, previous->position);
  if (std::sqrt(dot3(d, d)) >= 5.0f) return current;
  BodyPose out;
  for (int i = 0; i < 3; ++i) out.position[i] = previous->position[i] * (1.0f - t) + current.position[i] * t;
  Quat b = current.rotation;
  const Quat& a = previous->rotation;
  float cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation. Flipping the sign when the cosine is negative makes the blend
  // take the shorter way round.
  if (cosine < 0.0f) {
    for (float& c : b) c = -c;
    cosine = -cosine;
  }
  float wa = 1.0f - t;
  float wb = t;
  // Near a cosine of 1 the sine of the angle approaches zero and the division would break down, so
  // the linear weights above are kept.
  if (cosine <= 0.9999999f) {
    const float angle = kvq_physics::maths::acos(cosine);
    const float s = kvq_physics::maths::sin(angle);
    wa = kvq_physics::maths::sin((1.0f - t) * angle) / s;
    wb = kvq_physics::maths::sin(t * angle) / s;
  }
  Quat q{};
  for (int i = 0; i < 4; ++i) q[i] = a[i] * wa + b[i] * wb;
  out.rotation = normalised_quat(q);
  return out;
}

// Seconds of the clock in steps of 1/128.
float clock_fraction(std::uint64_t clock_ms) {
  // Equal to clock_ms * 128 / 1000 in whole numbers, so a long-running clock loses no precision.
  // 1500 ms gives 192 steps, which wraps to 64 and returns 0.5.
  const std::uint64_t steps = clock_ms * 16 / 125;
  return static_cast<float>(steps % 128) / 128.0f;
}

}  // namespace

// alpha 0 gives the previous pose and 1 the current one, apart from the cases where
// blend_body_pose does not blend.
BodyPose interpolated_body_pose(const std::optional<BodyPose>& previous, const Vec3& position,
                                const kvq_physics::Mat3& rotation, float alpha) {
  const std::array<float, 4> q = kvq_game::race::pose::orientation_quaternion(rotation);
  return blend_body_pose(previous, BodyPose{position, normalised_quat(q)}, alpha);
}

// Builds the car's footprint for the shadow passes from its box and, where usable, from the body's
// wheel positions. body may be null.
ContactFrame contact_frame_for(const Vec3& position, const Quat& rotation, const Vec3& half_extents,
                               const kvq_physics::vehicle::Vehicle* body) {
  ContactFrame f;
  f.half_width = half_extents[0];
  f.half_length = half_extents[2];
  const float h0 = body ? body->wheel_offsets[0].y : 0.0f;
  // Wheel 0 stands for all four here: its height decides whether the body's offsets are used and
  // becomes the common wheel height. Outside 0.15 to 0.6 the positions are estimated from the box.
  if (body && h0 >= 0.15f && h0 < 0.6f) {
    for (int w = 0; w < 4; ++w) f.wheels[w] = {body->wheel_offsets[w].x, body->wheel_offsets[w].z};
    f.wheel_height = h0;
  } else {
    // Half extents of 0.9 across and 2.0 along put the wheels at x 0.78 and z 1.24. The lower
    // limit keeps the two sides apart on a very narrow box.
    const float x = std::max(half_extents[0] - 0.12f, 0.2f);
    const float z = 0.62f * half_extents[2];
    f.wheels = {{{-x, z}, {x, z}, {-x, -z}, {x, -z}}};
    f.wheel_height = 0.3f;
  }
  f.axes = {rotate(rotation, {1, 0, 0}), rotate(rotation, {0, 1, 0}), rotate(rotation, {0, 0, 1})};
  // Moves from the box centre down the car's own up axis, so the point follows the car's tilt and
  // is not the ground straight below it.
  for (int i = 0; i < 3; ++i) f.ground_centre[i] = position[i] - f.axes[1][i] * half_extents[1];
  return f;
}

// Steps a stored level towards 1 over 350 ms or towards 0 over 700 ms. A new id starts at its
// target, so nothing fades in when first seen. After 70 ms a level of 0 rises to 0.2, while a
// level of 1 falls to 0.9.
float fade(FadeTable& table, std::uint32_t id, bool on, double now_ms) {
  const float target = on ? 1.0f : 0.0f;
  auto [it, inserted] = table.try_emplace(id, FadeEntry{target, now_ms});
  FadeEntry& e = it->second;
  if (!inserted) {
    const double dt = now_ms - e.time_ms;
    // A clock that ran backwards or a gap of more than a second snaps to the target. A second call
    // at the same time has a step of 0 and changes nothing.
    if (dt >= 0.0 && dt <= 1000.0) {
      e.level = on ? std::min(1.0f, e.level + static_cast<float>(dt / 350.0))
                   : std::max(0.0f, e.level - static_cast<float>(dt / 700.0));
    } else {
      e.level = target;
    }
  }
  e.time_ms = now_ms;
  return e.level;
}

// Bridges short gaps in the input: the level keeps its on target for 250 ms after the last on. If
// that was at 1000 ms, an off at 1200 still counts as on, and one at 1300 starts the fall. An id
// that has not been on goes straight to off.
float fade_with_hold(HoldFadeTables& tables, std::uint32_t id, bool on, double now_ms) {
  bool target = on;
  if (on) {
    tables.last_on[id] = now_ms;
  } else if (auto it = tables.last_on.find(id); it != tables.last_on.end()) {
    const double since = now_ms - it->second;
    target = since >= 0.0 && since <= 250.0;
  }
  return fade(tables.levels, id, target, now_ms);
}

// Returns early, before valid is set, when eye and target coincide or when the camera looks along
// its up vector, since no side axis exists then.
ViewCone view_cone_from(const kvq_renderer::camera::Camera& camera, std::uint32_t width, std::uint32_t height) {
  ViewCone cone;
  const auto forward = normalised(sub3(camera.target, camera.eye));
  if (!forward) return cone;
  const auto right = normalised(cross3(*forward, camera.up));
  if (!right) return cone;
  cone.valid = true;
  cone.eye = camera.eye;
  cone.forward = *forward;
  cone.right = *right;
  // Right and forward are perpendicular unit vectors, so their cross product already has unit
  // length.
  cone.up = cross3(*right, *forward);
  const float aspect = static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
  // fov is the full vertical angle in radians, and the slopes are half-widths per unit of depth. A
  // right angle gives a vertical slope of 1, and a 2:1 surface then gives a horizontal slope of 2.
  cone.vslope = std::tan(camera.fov / 2.0f);
  cone.hslope = cone.vslope * aspect;
  cone.far = camera.far;
  return cone;
}

ViewCone view_cone_for_camera(const state::AppState& app, const kvq_renderer::camera::Camera& camera) {
  if (!app.front) return {};
  return view_cone_from(camera, app.front->surface_width, app.front->surface_height);
}

// Drops unlit lamps and those whose 70-unit sphere lies outside the cone, which is widened by a
// tenth. The test errs towards keeping a lamp.
void retain_in_view_cone(std::vector<LampEntry>& lamps, const ViewCone& cone) {
  constexpr float kRadius = 70.0f;
  const float hs = 1.1f * cone.hslope;
  const float vs = 1.1f * cone.vslope;
  // The sphere's radius measured sideways to a slanted plane is longer than the radius itself.
  // With a slope of 1.1 the pad is about 104.
  const float hpad = kRadius * std::sqrt(hs * hs + 1.0f);
  const float vpad = kRadius * std::sqrt(vs * vs + 1.0f);
  std::erase_if(lamps, [&](const LampEntry& lamp) {
    if (!(lamp.intensity > 0.0f)) return true;
    // Without a usable cone, lit lamps are kept, so a degenerate camera does not turn the lights
    // off.
    if (!cone.valid) return false;
    const Vec3 d = sub3(lamp.position, cone.eye);
    const float e = dot3(cone.forward, d);
    if (e < -kRadius || e > cone.far + kRadius) return true;
    // Lamps slightly behind the eye are tested at depth 0; a negative depth would narrow the
    // limits and drop lamps that still reach into view.
    const float ep = std::max(e, 0.0f);
    return std::fabs(dot3(cone.right, d)) > hs * ep + hpad || std::fabs(dot3(cone.up, d)) > vs * ep + vpad;
  });
}

// Kind, index, pose, half extents and body must be set before this call, because the other fields
// are derived from them. Without a body, the wheel values and contacts stay as the caller left
// them.
void car_request_from_body(CarDrawRequest& request, const state::AppState& app, const CarDrawContext& context,
                           CarDrawLists& /*lists*/) {
  const kvq_physics::vehicle::Vehicle* body = request.body;
  if (context.contact_shadow_on || context.sun_shadow_per_car) {
    request.contact_frame = contact_frame_for(request.pose.position, request.pose.rotation, request.half_extents, body);
  }
  if (body) {
    for (int w = 0; w < 4; ++w) request.wheel_values[w] = body->wheels[w].compression;
    if (context.main_view) {
      request.wheel_contacts = wheel_contact_snapshot(*body);
    }
  }
  const std::uint64_t races = context.race_car_count;
  const std::uint64_t cops = context.cop_count;
  // Race cars come first from slot 1, then cops, then the other kinds, so the ranges do not
  // overlap while the counts in the context match the cars. With 5 race cars and 2 cops, traffic
  // car 0 gets slot 8.
  request.effect_slot = request.kind == CarKind::race_car ? 1 + request.index
                        : request.kind == CarKind::cop    ? 1 + races + request.index
                                                          : 1 + races + cops + request.index;
  request.light_value = body ? body->ground_h : request.pose.position[1];
  request.headlights = app.race.night_track;
  request.steer_pair = {0.0f, 0.0f};
}

// Looks up two or three steps by detail index, level count and class, clamping the first two to
// the tables. Index 4, count 6 and class 2 make s 3 and second values of 3, 4 and 4; index 0,
// count 6 and class 0 make s 6 and give just two steps, with 7 and 5.
DetailSteps live_twin_steps(std::uint8_t detail_index, std::uint8_t level_count, std::uint8_t detail_class) {
  static constexpr std::uint8_t kA[5][7] = {{0, 1, 2, 3, 4, 5, 6},
                                            {0, 1, 2, 3, 4, 5, 6},
                                            {0, 1, 2, 3, 4, 5, 6},
                                            {0, 1, 1, 2, 3, 4, 5},
                                            {0, 0, 0, 1, 1, 2, 3}};
  static constexpr std::uint8_t kB[4] = {0, 0, 1, 2};
  static constexpr std::uint8_t kC[2][7] = {{0, 0, 0, 1, 1, 2, 4}, {0, 0, 0, 0, 1, 2, 3}};
  const std::uint8_t k = std::min<std::uint8_t>(level_count, 6);
  const std::uint8_t s = kA[std::min<std::uint8_t>(detail_index, 4)][k];
  DetailSteps out;
  // The test also keeps s inside kB, which has four entries.
  if (s <= 3) out.steps[out.count++] = {0, static_cast<std::uint8_t>(kB[s] + 1), 128};
  out.steps[out.count++] = {0, static_cast<std::uint8_t>(s + 1), 80};
  out.steps[out.count++] = {0, static_cast<std::uint8_t>(kC[detail_class == 2 ? 1 : 0][k] + 1), 32};
  return out;
}

// Classes 0 to 2 work out a level from the projected view and store it; class 3 reuses the level
// already in state. Any other class, a missing projection or no level returns none, and state is
// then left unchanged.
std::optional<DetailSteps> car_detail_steps_for(const CarDrawContext& context, const cm::CarModel& model,
                                                CarDetailState& state, std::uint8_t detail_class,
                                                const BodyPose& pose, const Vec3& half_extents,
                                                const std::array<float, 4>& wheel_values) {
  if (detail_class <= 2) {
    if (!context.has_projection) return std::nullopt;
    cm::lod::CarLevelView view;
    view.view_projection = context.view_projection;
    view.width = context.viewport[0];
    view.height = context.viewport[1];
    view.ratio_a = 640.0f;
    view.ratio_b = context.virtual_width;
    const auto level = cm::lod::live_twin_lod(model, view, pose.position, pose.rotation, half_extents,
                                              context.detail_index, detail_class);
    if (!level) return std::nullopt;
    // Must be stored before the copy, which reads it to decide how many groups to look at.
    state.steps = *level;
    copy_mirrored_wheel_values(model, state, wheel_values, context.mirrored);
    return live_twin_steps(context.detail_index, *level, detail_class);
  }
  if (detail_class == 3) {
    copy_mirrored_wheel_values(model, state, wheel_values, context.mirrored);
    DetailSteps out;
    cm::car_detail_steps_into(state.steps, context.detail_index, context.look_behind, out.steps, out.count);
    return out;
  }
  return std::nullopt;
}

void copy_mirrored_wheel_values(const cm::CarModel& model, CarDetailState& state,
                                const std::array<float, 4>& wheel_values, bool mirrored) {
  // Mirroring swaps wheels 0 and 1, and 2 and 3.
  const std::array<float, 4> source =
      mirrored ? std::array<float, 4>{wheel_values[1], wheel_values[0], wheel_values[3], wheel_values[2]}
               : wheel_values;
  // At least one group is looked at even for level 0, and the index stops at 6 for higher levels.
  const std::size_t groups = std::max<std::size_t>(1, std::min<std::size_t>(state.steps, 7));
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t k = 0; k < 4; ++k) {
      // A wheel with no slot in these groups keeps its earlier value.
      if (model.level_slots[g][k] != 0) state.wheel_values[k] = source[k];
    }
  }
}

// Fills out with the drawable rings of the visible pools, by ascending pool key and then ring
// index. out and scratch are cleared but keep their storage between calls.
void visible_skidmark_groups(const kvq_game::skidmarks::SkidmarkStore& store,
                             const kvq_game::world::cull::PatchView& view, SkidGroupScratch& scratch,
                             std::vector<services::SkidRingRef>& out) {
  out.clear();
  auto& keys = scratch.keys;
  keys.clear();
  // Room for every pool and ring the race can make, so a new one grows no list.
  const std::size_t most_pools = kvq_game::skidmarks::skidmark_pool_room(store);
  if (keys.capacity() < most_pools) keys.reserve(most_pools);
  if (out.capacity() < most_pools * kvq_game::skidmarks::kPoolRings) out.reserve(most_pools * kvq_game::skidmarks::kPoolRings);
  if (scratch.members.capacity() < store.most_cell_items) scratch.members.reserve(store.most_cell_items);
  for (const auto& [key, pool] : store.pools) keys.push_back(key);
  // Sorting makes the output order independent of how the pool container iterates.
  std::sort(keys.begin(), keys.end());
  const auto drawable = [](const kvq_game::skidmarks::SkidmarkRing& r) {
    return r.state != kvq_game::skidmarks::kRingFree && r.positions.size() > 2;
  };
  for (const std::uint32_t key : keys) {
    const auto it = store.pools.find(key);
    if (it == store.pools.end()) kvq_base::panic("no entry found for key");
    const auto& rings = it->second.rings;
    const auto first = std::find_if(rings.begin(), rings.end(), drawable);
    // A pool key is also the index of its cell. Pools with nothing to draw are skipped before the
    // costlier visibility test.
    if (first == rings.end() || key >= store.cells.size()) continue;
    const auto& cell = store.cells[key];
    scratch.members.clear();
    for (const auto& c : cell.items) scratch.members.push_back({0.0f, c.x, c.z, c.radius});
    const auto seen = cm::classify_skid_patch(view, {cell.x, cell.ground_y, cell.z}, cell.radius, scratch.members);
    const auto* visible = std::get_if<cm::Visible>(&seen);
    if (visible == nullptr) continue;
    // Visibility is decided once per cell. Later rings still need their own check, since free or
    // short ones can follow the first drawable ring.
    for (auto r = first; r != rings.end(); ++r) {
      if (drawable(*r)) out.push_back({visible->key, key, static_cast<std::uint32_t>(r - rings.begin())});
    }
  }
}

// Advances car shapes by elapsed_ms and does nothing without a player car. The detail choice is
// limited to 0 to 4 and is 0 when there is no front end or no stored option.
void car_detail_level(state::AppState& app, std::uint32_t elapsed_ms) {
  auto& race = app.race;
  if (!race.player_car) return;
  const std::uint8_t detail = static_cast<std::uint8_t>(
      std::min<std::uint32_t>(app.services.front_end ? app.services.front_end->option_choice("Graphics.CarDetail").value_or(0) : 0, 4));
  const std::optional<std::uint64_t> viewed = viewed_race_car(app);
  if (app.front) {
    auto& front = *app.front;
    const auto& player = race.player_car->vehicle;
    if (race.player_model) {
      // The flag is true for the player when no race car is being viewed; in the loop below it is
      // true for the viewed opponent.
      cm::update_car_damage_mesh(*race.player_model, front, player.damage, !viewed.has_value(), detail);
    }
    for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
      const auto& car = race.opponent_cars[i];
      if (!car.model_index || *car.model_index >= race.opponent_models.size()) continue;
      cm::update_car_damage_mesh(race.opponent_models[*car.model_index], front, car.vehicle.damage,
                                 viewed == i, detail);
    }
  }
  auto advance_clocks = [elapsed_ms](std::vector<cm::CarModel>& models) {
    for (auto& m : models) m.morph_clock += elapsed_ms;
  };
  // These clocks belong to models, so cars that share a model share its timing. They advance
  // before the fractions are taken and before the early return below, so they run without a
  // renderer too.
  advance_clocks(race.traffic_models);
  advance_clocks(race.cop_models);
  auto& fractions_t = app.car_draw.traffic_clock_fractions;
  auto& fractions_c = app.car_draw.cop_clock_fractions;
  // Sized to match the models, so one index serves both lists.
  fractions_t.resize(race.traffic_models.size());
  fractions_c.resize(race.cop_models.size());
  for (std::size_t i = 0; i < race.traffic_models.size(); ++i) fractions_t[i] = clock_fraction(race.traffic_models[i].morph_clock);
  for (std::size_t i = 0; i < race.cop_models.size(); ++i) fractions_c[i] = clock_fraction(race.cop_models[i].morph_clock);
  // The opponents' motion and clocks also depend on this check, not just the player's.
  if (!race.player_model || !app.front) return;
  const bool option_bit = (race.option_bits & 2u) != 0;
  const bool mirrored = race.settings.race.mirror;
  const bool paused = race.pause.paused;
  const auto motion = [&](cm::CarModel& model, const kvq_physics::vehicle::Vehicle& body, std::uint8_t lamps) {
    const float speed = std::sqrt(kvq_physics::dot(body.velocity, body.velocity));
    cm::morph::pose_car_motion_morphs(model, *app.front, elapsed_ms, speed, (lamps & 1u) != 0, option_bit,
                                      body.gear == 0);
    // The steering, shift, acceleration and handbrake shapes; the detail
    // choice 0 rests them. The front wheels' steer sum over 216 is the
    // steering as a fraction of a turn.
    cm::morph::SteeringPoseInput in;
    // Two front wheels at 27 each give 0.25, or -0.25 in a mirrored race.
    in.steer_turn = (body.wheels[0].steer + body.wheels[1].steer) / 216.0f * (mirrored ? -1.0f : 1.0f);
    in.sequence_time = body.shift_timer;
    in.blend_6 = body.long_filtered;
    in.pose_drive_6 = body.lateral_filtered;
    in.enabled = detail;
    in.sequence_start = body.race_state == kvq_physics::vehicle::CarRaceStatus::Racing && !paused ? 1 : 0;
    in.alt_pose_4 = body.handbrake ? 1 : 0;
    in.alt_pose_6 = body.gear == 0 ? 1 : 0;
    cm::morph::pose_car_detail_morphs(model, *app.front, elapsed_ms, in);
  };
  motion(*race.player_model, race.player_car->vehicle, race.player_car->light_mark);
  for (auto& car : race.opponent_cars) {
    if (!car.model_index || *car.model_index >= race.opponent_models.size()) continue;
    auto& model = race.opponent_models[*car.model_index];
    motion(model, car.vehicle, car.light_mark);
    model.morph_clock += elapsed_ms;
  }
  // Advanced after the motion call, so the player's morphs are posed with the clock from before
  // this step.
  race.player_model->morph_clock += elapsed_ms;
}

// Copies the contact data by value, so the snapshot does not change when the body moves on.
WheelContactSnapshot wheel_contact_snapshot(const kvq_physics::vehicle::Vehicle& body) {
  WheelContactSnapshot snap;
  for (int w = 0; w < 4; ++w) {
    const auto& wheel = body.wheels[w];
    snap.points[w] = {wheel.world_pos.x, wheel.world_pos.y, wheel.world_pos.z};
    snap.surfaces[w] = wheel.surface;
    snap.slips[w] = wheel.slip;
    snap.contacts[w] = wheel.contact;
  }
  return snap;
}

void pose_race_cars(state::AppState& app, std::uint32_t ticks) {
  // A tick is 1/64 s; the race clock of the next frame stays where it was.
  car_detail_level(app, static_cast<std::uint32_t>(std::uint64_t{ticks} * 1000 / 64));
}

}  // namespace open_driftmoor::app::car_draw
