/*
 * Turns scene records into camera descriptions and triggers, tests a moving car against those
 * triggers, and runs the zoom of the camera they select. build_camera_triggers fills the tables
 * once; switch_trackside_camera then checks a probe against them and hands the chosen description
 * to init_race_camera. That loads the RaceCamera state which step_camera_zoom advances on later
 * calls. The default zoom is shared by building, loading and stepping.
 */
#include "kvq_race/race/cameras.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/level_files.hpp"

namespace kvq_game::race::cameras {

namespace {

// A description without its own zoom copies this value when it is built, while init_race_camera
// and step_camera_zoom read it afresh. A later set_default_zoom therefore does not reach
// descriptions that already exist.
float g_default_zoom = 37.5f;

// Line k, value i, when the record has them.
std::optional<float> value_at(const CameraSceneRecord& r, std::size_t k, std::size_t i) {
  if (k >= r.lines.size() || i >= r.lines[k].size()) return std::nullopt;
  return r.lines[k][i];
}

float value_or(const CameraSceneRecord& r, std::size_t k, std::size_t i, float fallback) {
  return value_at(r, k, i).value_or(fallback);
}

std::size_t line_size(const CameraSceneRecord& r, std::size_t k) { return k < r.lines.size() ? r.lines[k].size() : 0; }

Vec3 vec_at(const std::vector<float>& line, std::size_t i) { return {line[i], line[i + 1], line[i + 2]}; }

bool is_zero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Whether the segment a..b crosses the line in the x-z plane.
bool crosses(Vec3 a, Vec3 b, Vec3 start, Vec3 end) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  const float ex = end.x - start.x;
  const float ez = end.z - start.z;
  // Zero means the two segments are parallel or one has no length, so a probe that has not moved
  // crosses nothing.
  const double den = double{dx} * ez - double{dz} * ex;
  if (den == 0.0) return false;
  const double den32 = static_cast<float>(den);
  const double az = a.z - start.z;
  const double ax = a.x - start.x;
  const double s = (ex * az - ax * ez) / den32;
  const double t = (dx * az - dz * ax) / den32;
  // s is the position along the movement a..b and t the position along start..end; only s gets a
  // rounding margin. Moving from x 0 to 2 at z 0, over a line at x 1 from z -1 to 1, gives den 4
  // and s = t = 0.5.
  return s >= -std::ldexp(1.0, -150) && s <= 1.0 + std::ldexp(1.0, -24) && t >= 0.0 && t <= 1.0;
}

// Below g the response is the relative shortfall with a floor of 0.2: with g 37.5, zoom 15 gives
// 1.5 and zoom 35 gives 0.2.
float zoom_response_of(float zoom, float g) { return zoom < g ? std::max((g - zoom) / zoom, 0.2f) : 0.5f; }

}  // namespace

float default_zoom() { return g_default_zoom; }
void set_default_zoom(float zoom) { g_default_zoom = zoom; }

CameraSceneRecord camera_scene_record(const kvq_formats::scn::ScnElement& e) {
  CameraSceneRecord r;
  if (std::holds_alternative<kvq_formats::scn::Camera>(e.kind)) {
    r.kind = CameraSceneRecord::Kind::Camera;
  } else if (std::holds_alternative<kvq_formats::scn::Trigger>(e.kind)) {
    r.kind = CameraSceneRecord::Kind::Trigger;
  }
  r.lines = e.rows;
  r.point = {e.position[0], e.position[1], e.position[2]};
  return r;
}

bool shape_hit(const TriggerShape& g, const TriggerProbe& p) {
  if (g.shape == 1) {
    // Height is compared with line_start alone, since the crossing test ignores y; the second pair
    // of points has no height test.
    if (std::fabs(p.previous.y - g.line_start.y) > 3.5f || std::fabs(p.current.y - g.line_start.y) > 3.5f) {
      return false;
    }
    if (!crosses(p.previous, p.current, g.line_start, g.line_end) &&
        !crosses(p.second_previous, p.second_current, g.line_start, g.line_end)) {
      return false;
    }
  } else if (g.shape == 0) {
    const Vec3 d = p.centre - g.centre;
    if (!(std::sqrt(kvq_physics::dot(d, d)) < g.radius)) return false;
  } else {
    return false;
  }
  // A zero direction switches its test off. For unit vectors 0.5 means within 60 degrees; neither
  // vector is normalised here.
  if (!is_zero(g.facing_dir) && !(kvq_physics::dot(g.facing_dir, p.axis) > 0.5f)) return false;
  if (!is_zero(g.heading_dir)) {
    const float len = std::sqrt(kvq_physics::dot(p.velocity, p.velocity));
    // A standing car has no heading, so straight up stands in and a level heading_dir rejects it
    // with a dot product of 0.
    const Vec3 v = len > 0.0f ? p.velocity * (1.0f / len) : Vec3{0.0f, 1.0f, 0.0f};
    if (!(kvq_physics::dot(g.heading_dir, v) > 0.5f)) return false;
  }
  // Both ends have a slack of 0.1: limits of 10 and 50 accept 9.95 and 50.05.
  return g.min_speed < p.speed + 0.1f && p.speed < g.max_speed + 0.1f;
}

bool trigger_hit(const CameraTrigger& t, const TriggerProbe& probe) {
  return shape_hit({t.shape, t.centre, t.radius, t.line_start, t.line_end, t.heading_dir, t.facing_dir, t.min_speed,
                    t.max_speed},
                   probe);
}

std::optional<CameraTrigger> parse_camera_trigger(const CameraSceneRecord& r, std::int32_t kind, std::size_t index) {
  if (r.lines.empty() || r.lines[0].empty()) return std::nullopt;
  const std::vector<float>& q = r.lines[0];
  if (kvq_base::saturating_cast<std::int32_t>(q[0]) != kind) return std::nullopt;
  // Written as a negated comparison so that NaN is refused along with negative numbers.
  if (q.size() <= index || !(q[index] >= 0.0f)) return std::nullopt;
  CameraTrigger t;
  t.camera = kvq_base::saturating_cast<std::uint64_t>(q[index]);
  // Clamping before the narrowing makes 256 become 255 instead of wrapping round to shape 0.
  t.shape = q.size() == 1 ? 1 : static_cast<std::uint8_t>(kvq_base::saturating_cast<std::uint32_t>(
                                    std::clamp(q[1], 0.0f, 255.0f)));
  t.radius = q.size() >= 3 ? q[2] : 1.0f;
  t.centre = r.point;
  // Without a second line both ends collapse onto the record's point, and such a zero-length line
  // can never be crossed.
  t.line_start = line_size(r, 1) >= 3 ? vec_at(r.lines[1], 0) : r.point;
  t.line_end = line_size(r, 1) >= 6 ? vec_at(r.lines[1], 3) : r.point;
  if (r.lines.size() >= 3 && r.lines[2].size() >= 4) {
    t.heading_dir = vec_at(r.lines[2], 1);
    if (r.lines[2].size() >= 8) t.facing_dir = vec_at(r.lines[2], 5);
  }
  if (q.size() >= 6) {
    t.min_speed = q[5];
    t.max_speed = q.size() == 6 ? 200.0f : q[6];
  }
  return t;
}

CameraDescription camera_description(const CameraSceneRecord& r) {
  CameraDescription d;
  d.has_target = line_size(r, 0) >= 3 && (r.flags & 1u) != 0 && r.lines[0][2] == 0.0f ? 1 : 0;
  if (d.has_target != 0) d.target = {r.target_a, r.target_b, r.target_c, r.target_d};
  d.zoom_by_distance = line_size(r, 1) >= 6 && r.lines[1][3] != 0.0f ? 1 : 0;
  if (d.zoom_by_distance != 0) d.zoom_distance = r.lines[1][5];
  d.point = r.point;
  // Read through value_at so that a missing value leaves the default of CameraDescription in
  // place.
  if (const auto k = value_at(r, 1, 2)) d.kind = kvq_base::saturating_cast<std::int32_t>(*k);
  d.zoom = line_size(r, 1) >= 8 && r.lines[1][6] != 0.0f ? r.lines[1][7] : default_zoom();
  d.lift = value_or(r, 0, 1, 0.0f);
  d.param_f = value_or(r, 1, 8, 0.0f);
  if (const auto o = value_at(r, 1, 4)) d.param_o = kvq_base::saturating_cast<std::int32_t>(*o);
  if (r.lines.size() >= 3 && r.lines[2].size() >= 3) {
    d.param_u = {r.lines[2][0], r.lines[2][1]};
    d.param_m = r.lines[2][2];
  }
  // Missing reset and fixed values count as set, unlike the other flags here, which need an
  // explicit value.
  d.reset = value_or(r, 1, 1, 1.0f) != 0.0f ? 1 : 0;
  d.fixed = value_or(r, 1, 0, 1.0f) != 0.0f ? 1 : 0;
  d.zoom_given = line_size(r, 1) >= 7 && r.lines[1][6] != 0.0f ? 1 : 0;
  d.lift_given = value_or(r, 0, 0, 0.0f) != 0.0f ? 1 : 0;
  return d;
}

TracksideCameras build_camera_triggers(std::span<const CameraSceneRecord> records) {
  TracksideCameras out;
  const float g = default_zoom();
  out.camera.zoom = g;
  out.camera.zoom_now = g;
  out.camera.zoom_target = g;
  CameraTarget last;
  for (const CameraSceneRecord& r : records) {
    const bool camera = r.kind == CameraSceneRecord::Kind::Camera;
    // Triggers name a camera by its position among all records, so every record gets an entry.
    // Trigger, camera, trigger, camera gives description indices 0, 0, 1, 1, of which only the
    // camera entries are used.
    out.record_map.push_back({camera, out.descriptions.size()});
    if (r.kind == CameraSceneRecord::Kind::Trigger) {
      // Column 11 holds the camera number, so the first line needs at least twelve values.
      if (auto t = parse_camera_trigger(r, 6, 11)) out.triggers.push_back(*t);
    } else if (camera) {
      CameraDescription d = camera_description(r);
      // A camera without a target keeps the last target taken.
      if (d.has_target != 0) {
        last = d.target;
      } else {
        d.target = last;
      }
      out.descriptions.push_back(d);
    }
  }
  return out;
}

CameraSwitch switch_trackside_camera(TracksideCameras& c, const TriggerProbe& probe, bool apply) {
  if (c.triggers.empty()) return {false, c.current};
  for (const CameraTrigger& t : c.triggers) {
    // Skipping the current camera keeps a car that stays inside a trigger from restarting it on
    // each call.
    if (!trigger_hit(t, probe) || c.current == t.camera) continue;
    c.current = t.camera;
    // The choice is recorded even when it is not applied, and the scan goes on, so a later hit in
    // the list can replace it.
    if (!apply) continue;
    if (t.camera < c.record_map.size() && c.record_map[t.camera].is_camera &&
        c.record_map[t.camera].description < c.descriptions.size()) {
      const CameraDescription& d = c.descriptions[c.record_map[t.camera].description];
      init_race_camera(c.camera, d);
      // Only a resetting description ends the scan; after any other, further triggers may still
      // fire in the same call.
      if (d.reset != 0) return {true, t.camera};
    }
  }
  return {false, c.current};
}

void init_race_camera(RaceCamera& c, const CameraDescription& d) {
  const float g = default_zoom();
  if (d.reset != 0) {
    c.generation += 1;
    c.reset_word = 0;
    c.raised = 0;
    c.zoom_by_distance = 0;
    c.lift = 3.0f;
    c.zoom = g;
    c.zoom_response = 0.5f;
    c.param_u = {};
    c.param_m = 0.0f;
    c.zoom_now = g;
    c.zoom_target = g;
    c.blend = 1.0f;
    c.zoom_step = 0.02f;
    c.target_flag = 0;
    c.zoom_given = 0;
    // A negative or over-wide kind is marked invalid but still stores its low 16 bits: -1 gives
    // 0xFFFF.
    c.kind_valid = static_cast<std::uint32_t>(d.kind) < 0x10000u ? 1 : 0;
    c.kind = static_cast<std::uint16_t>(static_cast<std::uint32_t>(d.kind) & 0xFFFFu);
    if (d.fixed != 0) {
      c.fixed = 1;
      c.fixed_point = d.point;
      c.raised = 1;
      const float r = d.kind == 11 && d.lift_given != 0 ? d.lift : 0.0f;
      c.raised_point = d.point + Vec3{0.0f, r, 0.0f};
    }
    c.has_target = d.has_target;
    c.target = d.target;
    if (d.zoom_given != 0) {
      c.zoom_given = 1;
      c.zoom_now = d.zoom;
      c.zoom_target = d.zoom;
    }
  } else {
    // Zero blend makes step_camera_zoom glide from the zoom now shown; the 1 set by a reset makes
    // it start from zoom_now.
    c.blend = 0.0f;
    c.zoom_given = d.zoom_given != 0 ? 1 : 0;
    if (c.zoom_given != 0) c.zoom_target = d.zoom;
    if (d.has_target != 0) c.target_flag = 1;
  }
  // Applied on both paths, so these values replace the ones the reset branch has just set.
  c.zoom_by_distance = d.zoom_by_distance;
  c.zoom_distance = d.zoom_distance;
  c.lift = d.lift;
  c.param_f = d.param_f;
  c.param_u = d.param_u;
  c.param_m = d.param_m;
}

void step_camera_zoom(RaceCamera& c, float distance) {
  const float g = default_zoom();
  if (c.zoom_by_distance != 0) {
    // A car nearer than zoom_distance leaves the whole zoom state untouched.
    if (c.zoom_distance > distance) return;
    // A camera standing at the car has no zoom to work out; one that turned
    // non-finite would stay so.
    if (!(distance > 0.0f)) return;
    float x = distance;
    const float z = c.zoom_now;
    // With g at 37.5 this correction turns x into distance * z / 37.5. For distance 60, z 50,
    // zoom_distance 30 and blend 1, x becomes 80, r 30 and the zoom 18.75. The literal does not
    // follow set_default_zoom.
    const float k = std::fabs(x - x * z / 37.5f);
    if (z > g) {
      x += k;
    } else if (z < g) {
      x -= k;
    }
    const float f = std::fabs(x - c.zoom_distance) * c.blend;
    float r = 0.0f;
    if (x > c.zoom_distance) {
      r = x - f;
    } else if (x < c.zoom_distance) {
      r = f + x;
    }
    const float zoom = z * r / x;
    if (!std::isfinite(zoom)) return;
    c.zoom = zoom;
    c.zoom_response = zoom_response_of(zoom, g);
    // Each step closes a zoom_step share of the gap to 1: from 0 with 0.02 the blend goes to 0.02,
    // then 0.0396.
    c.blend = std::clamp(c.blend + (1.0f - c.blend) * c.zoom_step, 0.01f, 1.0f);
    return;
  }
  if (c.zoom_given != 0) {
    float b = c.zoom;
    if (c.blend != 0.0f) {
      b = c.zoom_now;
      c.blend = 0.0f;
    }
    if (b < c.zoom_target) {
      // The min and max stop the last step exactly on the target, so the zoom cannot swing around
      // it.
      b = std::min(b + c.zoom_step, c.zoom_target);
    } else if (b > c.zoom_target) {
      b = std::max(b - c.zoom_step, c.zoom_target);
    }
    c.zoom_now = b;
    c.zoom = b;
    c.zoom_response = zoom_response_of(b, g);
    return;
  }
  c.zoom = g;
  c.zoom_response = 0.5f;
}

std::vector<std::uint16_t> car_camera_from_launch_keys(const kvq_formats::fetxt::FeTextTable& keys,
                                                       std::uint64_t car) {
  std::vector<std::uint16_t> out;
  if (const auto value = kvq_formats::fetxt::fetxt_get(keys, fmt::format("car[{}].camera", car))) {
    for (std::int32_t v : kvq_formats::level_files::parse_int_list(*value)) {
      if (v >= 0 && v <= 21 && v != 16) out.push_back(static_cast<std::uint16_t>(v));
    }
  }
  // Reached when the key is absent and also when none of its numbers passes the filter, so the
  // list is never empty.
  if (out.empty()) out = {1, 0, 2, 7};
  return out;
}

}  // namespace kvq_game::race::cameras
