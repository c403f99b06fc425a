/*
 * Prepares the wet road's rain block: wet edges, lamp streaks, sky colours and a clock, along with
 * a wetness for each flagged draw. The phase takes the car and lamp lists filled earlier in the
 * frame, adds street lamps, drops or dims lamps behind cars, and keeps the nearest. Edges, mesh
 * wetness and the wet or dry verdict are cached per track name. The lists are emptied on the way
 * out, so they must be filled again for each frame.
 */
#include "open_driftmoor/app/render_scene/wet_road.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_base/panic.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_world/world/instance_queries.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/render_scene/sky_light.hpp"
#include "open_driftmoor/app/render_scene/view.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene::wet_road {
namespace {

using kvq_renderer::scene::RainEdge;
using kvq_renderer::scene::RainLamp;

constexpr std::uint64_t kStreetLamp = std::numeric_limits<std::uint64_t>::max();  // no car of its own

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float distance2(const Vec3& a, const Vec3& b) {
  const Vec3 d = sub(a, b);
  return dot(d, d);
}

// Channel 5 (the road's wetness) at a slice.
float wetness_at(const kvq_formats::sky::SkyBin& sky, std::uint64_t slice, std::uint64_t count) {
  return kvq_formats::sky::sky_keyframe_sample(sky, 5, sky_light::sampler_time(slice), sky_light::sampler_time(count));
}

// v rotated by the conjugate of q (x, y, z, w): into the car's frame.
Vec3 into_frame(const car_draw::Quat& q, const Vec3& v) {
  // For a unit quaternion this is v + w*t + u x t with t = 2(u x v), which avoids building a
  // matrix; negating the vector part makes it the inverse rotation.
  const Vec3 u{-q[0], -q[1], -q[2]};
  const float w = q[3];
  const Vec3 t{2.0f * (u[1] * v[2] - u[2] * v[1]), 2.0f * (u[2] * v[0] - u[0] * v[2]), 2.0f * (u[0] * v[1] - u[1] * v[0])};
  return {v[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]), v[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
          v[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0])};
}

// The per-draw wetness, computed once per mesh key and track.
float mesh_wetness(state::AppState& app, std::uint32_t key) {
  // Needs the track, its world and its sky to be present, which the phase checks first. A key
  // without a stored point is looked up from the origin. The cache is emptied when the track name
  // changes.
  auto& cache = app.scene_state.wet_road.mesh_wetness;
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  const auto& world = *app.race.track_world;
  const auto& track = *app.race.track;
  kvq_physics::Vec3 p{};
  if (const auto it = world.mesh_points.find(key); it != world.mesh_points.end()) p = it->second;
  const std::uint64_t slice = kvq_game::race::nearest_track_slice(track, {p.x, p.y, p.z}, 0);
  const float w = std::clamp(wetness_at(*app.race.sky, slice, track.slices.size()), 0.0f, 1.0f);
  cache.emplace(key, w);
  return w;
}

}  // namespace

// Makes an edge where two neighbouring keyframes at most 12 slices apart differ in wetness by more
// than 0.05. Times 100 and 108 with wetness 0 and 0.8 put it at slice 104, facing slice 105.
void build_wet_edges(const kvq_formats::sky::SkyBin& sky, const kvq_game::race::RaceTrack& track,
                     std::vector<RainEdge>& out) {
  out.clear();
  const auto& rows = sky.keyframes.rows;
  // Comparing k + 1 with the size, not k with size - 1, keeps an empty table from wrapping round.
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const std::int32_t a = rows[k].time;
    const std::int32_t b = rows[k + 1].time;
    // Equal or falling times are skipped, and the difference is taken in 64 bits so that extreme
    // times cannot overflow.
    if (!(a < b) || static_cast<std::int64_t>(b) - a > 12) continue;
    const float before = rows[k].f32(5);
    const float after = rows[k + 1].f32(5);
    if (!(std::fabs(after - before) > 0.05f)) continue;
    std::int64_t m = (static_cast<std::int64_t>(a) + b) / 2;
    // Negative middles go to slice 0, which keeps the unsigned casts below in range.
    if (m < 1) m = 0;
    // The direction needs a following slice, so an edge on the last slice or past it is left out.
    if (static_cast<std::uint64_t>(m) + 1 >= track.slices.size()) continue;
    const auto& here = track.slices[static_cast<std::size_t>(m)].position;
    const auto& next = track.slices[static_cast<std::size_t>(m) + 1].position;
    RainEdge e;
    e.position = {here.x, here.y, here.z};
    e.direction = view::normalise({next.x - here.x, next.y - here.y, next.z - here.z});
    e.wet_before = before;
    e.wet_after = after;
    e.half_width = kEdgeHalfWidth;
    out.push_back(e);
  }
}

// Samples every eighth slice and stops at the first one above 0.05; a track without slices counts
// as dry.
bool track_has_wet_stretches(const kvq_formats::sky::SkyBin& sky, std::uint64_t slice_count) {
  for (std::uint64_t s = 0; s < slice_count; s += 8) {
    if (wetness_at(sky, s, slice_count) > 0.05f) return true;
  }
  return false;
}

// Tests a sphere of radius 30 around the lamp against the view, so a lamp just outside the picture
// still passes.
bool rain_lamp_passes(const car_draw::ViewCone& cone, const Vec3& lamp) {
  const Vec3 d = sub(lamp, cone.eye);
  // 10000 is 100 squared, so no square root is needed.
  if (!(dot(d, d) < 10000.0f)) return false;
  // Without a usable cone the distance alone decides.
  if (!cone.valid) return true;
  const float e = dot(cone.forward, d);
  if (e < -30.0f || e > cone.far + 30.0f) return false;
  // Behind the eye the cone has no width, so only the margin of 30 is left there.
  const float ep = std::max(e, 0.0f);
  const float h = 1.1f * cone.hslope;
  const float v = 1.1f * cone.vslope;
  // The root turns a margin square to the slanted side plane into one along the right axis: with h
  // = 1, 30 becomes about 42.4. The slopes are also widened by a tenth.
  return std::fabs(dot(cone.right, d)) <= h * ep + 30.0f * std::sqrt(h * h + 1.0f) &&
         std::fabs(dot(cone.up, d)) <= v * ep + 30.0f * std::sqrt(v * v + 1.0f);
}

// Returns how much of the point still shows past the car, 0 for hidden and 1 for clear. The body
// is treated as an ellipsoid filling its box, and the default box serves cars without a model.
float car_occlusion(const car_draw::WetCarRecord& car, const Vec3& eye, const Vec3& point) {
  Vec3 lo{-1.0f, -0.6f, -2.2f};
  Vec3 hi{1.0f, 0.6f, 2.2f};
  if (car.model != nullptr) {
    lo = car.model->body_min;
    hi = car.model->body_max;
  }
  Vec3 centre{};
  Vec3 semi{};
  for (std::size_t i = 0; i < 3; ++i) {
    centre[i] = (lo[i] + hi[i]) * 0.5f;
    // The floor of 0.05 keeps a flat body from causing a division by zero in the scaling below.
    semi[i] = std::max(std::fabs(hi[i] - lo[i]) * 0.5f, 0.05f);
  }
  // Moves a point into the space where the ellipsoid is a unit sphere at the origin, so the test
  // becomes a plain distance.
  const auto unit = [&](const Vec3& p) {
    const Vec3 local = into_frame(car.rotation, sub(p, car.position));
    return Vec3{(local[0] - centre[0]) / semi[0], (local[1] - centre[1]) / semi[1], (local[2] - centre[2]) / semi[2]};
  };
  const Vec3 a = unit(eye);
  // An eye within the body sees out freely; otherwise that car would hide every lamp.
  if (dot(a, a) <= 1.0f) return 1.0f;
  const Vec3 b = unit(point);
  const Vec3 ab = sub(b, a);
  const float len2 = std::max(dot(ab, ab), 1e-9f);
  // Nearest point to the centre on the stretch from eye to lamp. The clamp keeps a car behind the
  // eye or beyond the lamp from counting as if it stood between them.
  const float t = std::clamp(-dot(a, ab) / len2, 0.0f, 1.0f);
  const Vec3 n{a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
  const float s = std::sqrt(dot(n, n));
  // A soft edge: hidden up to 0.8 of the radius, clear from 1.1, and half showing at 0.95.
  const float k = std::clamp((s - 0.8f) / 0.3f, 0.0f, 1.0f);
  return k * k * (3.0f - 2.0f * k);
}

// Seconds, wrapped every 1000 so that the float keeps fine steps in a long race: tick 64064 is
// 1001 seconds and gives 1. The division and wrap are done in double for the same reason.
float rain_clock(std::uint64_t race_ticks) {
  return static_cast<float>(std::fmod(static_cast<double>(race_ticks) / 64.0, 1000.0));
}

void shadows_wet_road_phase(state::AppState& app) {
  auto& s = app.scene_state;
  auto& scene = s.scene;
  namespace es = kvq_game::enhanced::settings;
  const bool race = loop_state::race_scene(app);

  // 1. Off-view props near the eye cast into view.
  if (app.race.track_world && es::level_of(app.enhancements, "E9") != 0) {
    const auto& sun = scene.sun_sources;
    const bool lit = sun.sun.tag != kvq_renderer::scene::kLightAbsent ||
                     sun.moon.tag != kvq_renderer::scene::kLightAbsent ||
                     sun.track_sun.tag != kvq_renderer::scene::kLightAbsent;
    if (lit) {
      // Comes before the wetness loop, so props added to the draw list here are covered by it too.
      kvq_game::world::instance_queries::props_within_radius(*app.race.track_world, s.frame_visibility, s.view.eye,
                                                             kCasterRadius, scene.draws);
    }
  }

  // 2. The lists the car lights filled are taken every frame.
  scene.rain.reset();
  auto& lists = app.car_draw.wet_road;
  if (lists.borrowed) kvq_base::panic("the wet-road lists are already borrowed");
  lists.borrowed = true;
  // Runs on each return below, so the lists are emptied and released even when the phase stops
  // early.
  struct Return {
    car_draw::WetRoadLists& lists;
    ~Return() {
      lists.cars.clear();
      lists.lamps.clear();
      lists.borrowed = false;
    }
  } give_back{lists};

  // 3. Street-lamp streaks.
  if (!race || es::level_of(app.enhancements, "E26") == 0) return;
  auto& cache = s.wet_road;
  const Vec3 eye = s.camera.eye;
  // The state is 2 while undecided, 1 for wet and 0 for dry. Undecided counts as possibly wet here
  // because the verdict is only reached further down.
  if (cache.wet_state != 0 && s.street_lamps) {
    const auto cone = car_draw::view_cone_for_camera(app, s.camera);
    for (const auto& lamp : *s.street_lamps) {
      if (!rain_lamp_passes(cone, lamp.position)) continue;
      car_draw::WetLampLight l;
      l.car = kStreetLamp;
      l.position = lamp.position;
      l.colour = {lamp.colour[0] * 0.9f, lamp.colour[1] * 0.9f, lamp.colour[2] * 0.9f};
      l.radius = 0.0f;
      lists.lamps.push_back(l);
    }
  }

  // 4, 5.
  if (!app.race.track || !app.race.track_world || !app.race.sky) return;
  const auto& track = *app.race.track;
  const auto& sky = *app.race.sky;
  // A new track name drops what was worked out for the old track and marks the verdict as
  // undecided.
  if (cache.track_name != app.race.settings.track) {
    cache.track_name = app.race.settings.track;
    cache.edges.clear();
    cache.mesh_wetness = {};
    cache.wet_state = 2;
  }
  const std::uint64_t slices = track.slices.size();
  if (slices == 0) return;
  // 6.1.
  if (cache.wet_state == 2) {
    // Done once per track; later frames reuse the edges and the verdict.
    build_wet_edges(sky, track, cache.edges);
    cache.wet_state = track_has_wet_stretches(sky, slices) ? 1 : 0;
  }
  if (cache.wet_state != 1) return;

  // Per-draw wetness.
  for (auto& d : scene.draws) {
    if ((d.flags & 0x4) != 0) d.wetness = mesh_wetness(app, d.mesh);
  }
  // Lamps a car body hides go; the rest are dimmed by how much of them shows.
  std::size_t kept = 0;
  // Compacts the list in place: kept never passes i, so no unread lamp is overwritten.
  for (std::size_t i = 0; i < lists.lamps.size(); ++i) {
    auto lamp = lists.lamps[i];
    float v = 1.0f;
    for (std::size_t c = 0; c < lists.cars.size(); ++c) {
      // A car does not hide its own lamps, which carry its index in the car list. The street-lamp
      // marker matches no index, so those lamps are tested against all cars.
      if (lamp.car == c) continue;
      const float o = car_occlusion(lists.cars[c], eye, lamp.position);
      // The car that hides most decides; the shares are not multiplied. A NaN result is ignored.
      if (!std::isnan(o)) v = std::min(v, o);
    }
    if (!(v > 0.0f)) continue;
    for (auto& ch : lamp.colour) ch *= v;
    lists.lamps[kept++] = lamp;
  }
  lists.lamps.resize(kept);
  // Nearest first, because only the first kRainLamps are copied below; equal distances keep their
  // order.
  std::stable_sort(lists.lamps.begin(), lists.lamps.end(), [&](const auto& a, const auto& b) {
    return distance2(a.position, eye) < distance2(b.position, eye);
  });
  // Edges near the eye.
  auto& near = s.edge_scratch;
  near.clear();
  for (std::size_t i = 0; i < cache.edges.size(); ++i) {
    const float d2 = distance2(cache.edges[i].position, eye);
    // Within 150 units, compared squared. Storing the index lets the sort leave the cached edges
    // where they are.
    if (d2 < 22500.0f) near.emplace_back(d2, static_cast<std::uint32_t>(i));
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  kvq_renderer::scene::Rain block;
  // The cap matches the block's fixed number of edges, and after the sort it is the farthest that
  // fall away.
  block.edge_count = std::min(near.size(), kRainEdges);
  for (std::size_t i = 0; i < block.edge_count; ++i) block.edges[i] = cache.edges[near[i].second];
  block.lamp_count = std::min(lists.lamps.size(), kRainLamps);
  for (std::size_t i = 0; i < block.lamp_count; ++i) {
    const auto& l = lists.lamps[i];
    block.lamps[i] = RainLamp{l.position, l.colour, l.radius};
  }
  const auto& c = scene.clear_colour;
  block.horizon = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
  block.zenith = {block.horizon[0] * 0.75f, block.horizon[1] * 0.75f, block.horizon[2] * 0.75f};
  // Without a camera slice the wetness at the start of the track is used.
  block.unread = wetness_at(sky, s.camera_slice.value_or(0), slices);
  block.clock = rain_clock(app.race.race_tick);
  // Set only at the very end, so each early return leaves the rain block absent, as the reset
  // above made it.
  scene.rain = block;
}

}  // namespace open_driftmoor::app::render_scene::wet_road
