/*
 * Turns a view and one tick's car pose into an eye, a target and an up vector, with an optional
 * half-angle and near distance. place_camera offers the step to side_view, then chooses by view; a
 * placement that lacks its data returns false and control falls to trackside, which has a result
 * for all cases. Smoothing lives in CameraState: offsets from the car are eased when the smoothing
 * count is above zero, and keep_interpolation blends the last two for frames between ticks. Slice
 * numbers from the feed and from branch walks go through checked_slice before they index the
 * track's table.
 */
#include "open_driftmoor/app/camera/placement.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::camera::pass");

namespace maths = kvq_physics::maths;
using kvq_physics::dot;
using kvq_physics::vehicle::world_hits::rotate;

float length(Vec3 v) { return std::sqrt(dot(v, v)); }
Vec3 normalised(Vec3 v) {
  const float l = length(v);
  return l > 0.0f ? v * (1.0f / l) : Vec3{};
}
Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

const kvq_physics::collision::CollisionGrid* grid_of(const state::AppState& app) {
  return app.race.track_world ? &app.race.track_world->collision_grid : nullptr;
}

// The goal's height above the car limited under roofs at the car and at the eye.
float clear_height(const state::AppState& app, Vec3 car, Vec3 query, float h) {
  const auto* grid = grid_of(app);
  if (grid == nullptr) return h;
  // The roof over the car counts as well as the one over the eye, so the camera does not rise
  // above a ceiling that only the car is under.
  return std::min(ceiling_clearance(grid, car, car, h), ceiling_clearance(grid, query, car, h));
}

float planar_speed(Vec3 v) {
  const float ax = std::fabs(v.x), az = std::fabs(v.z);
  // Cheap estimate of horizontal speed: components 30 and 40 give 40 + 7.5 = 47.5, against an
  // exact 50.
  return std::max(ax, az) + 0.25f * std::min(ax, az);
}

// Keeps the eye's offsets from the car for the last two smoothed ticks. A drawn frame blends them
// by alpha and adds the result to the drawn car's position, so the camera moves smoothly when
// frames outnumber ticks.
void keep_interpolation(CameraState& st, const PlacementInput& in, Vec3& eye, Vec3& target) {
  auto& ip = st.interpolation;
  const Vec3 offset = eye - in.car_position;
  if (in.smoothing > 0) {
    // After a view change or on first use there is no earlier offset of this view, so both ends
    // get the new one and the blend has nothing to sweep across.
    ip.offset_before = ip.valid && ip.view == static_cast<std::int16_t>(in.view) ? ip.offset_last : offset;
    ip.offset_last = offset;
    ip.valid = true;
    ip.car_position = in.car_position;
    ip.car_orientation = in.car_orientation;
    ip.view = static_cast<std::int16_t>(in.view);
  }
  if (in.frame_build && in.last && ip.valid && ip.view == static_cast<std::int16_t>(in.view)) {
    const float a = std::clamp(in.alpha, 0.0f, 1.0f);
    const Vec3 blended = in.alpha >= 1.0f ? ip.offset_last : lerp(ip.offset_before, ip.offset_last, a);
    const Vec3 new_eye = in.frame_car + blended;
    // The target moves by the same amount as the eye, which leaves the viewing direction
    // unchanged.
    target = target + (new_eye - eye);
    eye = new_eye;
  }
}

// Takes over views 2 to 10 while the feed's tilt is below 0.5. A false return leaves the placement
// untouched, so the normal view can fill it.
bool side_view(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const auto& track = app.race.track;
  if (in.view < 2 || in.view > 10 || !track || in.feed == nullptr || !(in.feed->tilt < 0.5f)) {
    // 2 means that no side is chosen, so the next time this view takes over it decides afresh.
    st.side_view_side = 2;
    return false;
  }
  const auto slice = checked_slice(app, st, in.feed->slice, "side view");
  if (!slice) {
    st.side_view_side = 2;
    return false;
  }
  const auto& s = track->slices[*slice];
  if (st.side_view_side == 2) {
    const Vec3 dir = normalised(in.last_target - in.last_eye);
    // A camera that was looking against the slice's forward direction stood ahead of the car, so
    // it stays ahead at +10; otherwise it goes to -10 behind. The choice is kept while the view
    // lasts, so the camera does not swap ends.
    st.side_view_side = dot(dir, s.forward) < 0.0f ? 0 : 1;
  }
  const float along = st.side_view_side == 0 ? 10.0f : -10.0f;
  Vec3 goal = s.forward * along + s.up * 3.0f;
  goal.y = clear_height(app, in.car_position, in.car_position + goal, goal.y);
  Vec3 offset = st.chase_valid ? st.chase_offset : goal;
  // Only 2 percent of the remaining way is covered per smoothed tick, so the eye drifts out slowly
  // from wherever the chase offset had it.
  if (in.smoothing > 0) offset = offset + (goal - offset) * 0.02f;
  st.chase_valid = true;
  st.chase_offset = offset;
  st.chase_view = static_cast<std::int16_t>(in.view);
  p.eye = in.car_position + offset;
  p.target = in.car_position + Vec3{0.0f, in.view <= 4 ? 1.3f : 1.6f, 0.0f};
  keep_interpolation(st, in, p.eye, p.target);
  return true;
}

// Views fixed to the car: the offset turns with the full orientation and has no easing. BumperCam
// returns before the roof limit and leaves the chase offset unchanged.
void rigid(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const Quat& q = in.car_orientation;
  const Vec3 fwd = rotate(q, {0.0f, 0.0f, 1.0f});
  if (in.view == BumperCam) {
    p.eye = in.car_position + rotate(q, {0.0f, 0.4f, 0.9f});
    p.target = p.eye + fwd * 20.0f;
    p.up = rotate(q, {0.0f, 1.0f, 0.0f});
    return;
  }
  Vec3 off = rotate(q, view_offset(in.view));
  off.y = clear_height(app, in.car_position, in.car_position + off, off.y);
  st.chase_valid = true;
  // The offset is stored because a dialog's orbit starts from it when it is valid.
  st.chase_offset = off;
  st.chase_view = static_cast<std::int16_t>(in.view);
  p.eye = in.car_position + off;
  if (in.view == ShotgunCam2) {
    p.target = in.car_position;
  } else {
    // Aiming 20 units against the car's forward direction makes these views look backwards.
    p.target = p.eye - fwd * 20.0f;
    p.up = rotate(q, {0.0f, 1.0f, 0.0f});
  }
}

// Follows the car with an eased offset. It reads the feed record without a check, so the caller
// must make sure that one exists.
void chase_view(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const CameraFeedRecord& rec = *in.feed;
  const bool heli = in.view >= 5;
  // Views 2 to 4 and 5 to 7 share the same three distance steps, so views 3 and 6 both have index
  // 1.
  const int index = (in.view - 2) % 3;
  const Quat& q = in.car_orientation;
  const float speed = planar_speed(rec.local_velocity);

  // Slope lift.
  float lift = 0.0f;
  const auto& track = app.race.track;
  std::optional<std::uint64_t> slice;
  if (index != 0 && track) slice = checked_slice(app, st, rec.slice, "chase lift");
  if (slice) {
    std::uint8_t w = rec.on_route;
    if (kvq_game::enhanced::settings::level_of(app.enhancements, "E48") != 0) {
      const float along = dot(rotate(q, {0.0f, 0.0f, 1.0f}), track->slices[*slice].forward);
      // When the car points more than 60 degrees away from the road, the side last used is kept,
      // so a spin does not flip the slope from uphill to downhill. 2 means that nothing is held.
      if (std::fabs(along) < 0.5f && st.slope_side != 2 && st.slope_side != w) {
        w = st.slope_side;
        KVQ_TRACE("slope side held (ENHANCEMENT E48)", field("tick", rec.tick), field("along", along),
                  field("wrong", w));
      }
      st.slope_side = w;
    } else {
      st.slope_side = 2;
    }
    // Either flag reverses which way is ahead, and both together cancel out.
    const bool s = ((w ^ (track->backwards ? 1 : 0)) & 1) != 0;
    const auto ahead = kvq_game::race::slice_ahead_on_branch(*track, *slice, s ? -3 : 3, false, 0);
    const auto behind = kvq_game::race::slice_ahead_on_branch(*track, *slice, s ? 3 : -3, false, 0);
    const auto a = checked_slice(app, st, ahead, "chase lift");
    const auto b = checked_slice(app, st, behind, "chase lift");
    if (a && b) {
      // The height gained over the stretch from three slices behind to three ahead. For view 3 a
      // gain of 1.5 lifts the goal by 0.5, and a descent still leaves the minimum of 0.25.
      const float delta = track->slices[*a].position.y - track->slices[*b].position.y;
      if (!heli) {
        lift = index == 1 ? std::min(1.0f, std::max(0.25f, delta / 3.0f)) : std::min(2.0f, std::max(-0.25f, delta / 3.0f));
      } else {
        lift = index == 1 ? std::min(1.25f, std::max(0.25f, delta / 2.0f)) : std::min(3.0f, std::max(-0.75f, delta / 2.0f));
      }
    }
  } else {
    st.slope_side = 2;
  }

  // The share of the horizontal gap closed per tick. At index 1 it grows with speed: 45 / 900
  // gives 0.05, with limits at 0.02 and 0.1.
  float lag = index == 0 ? 0.1f : index == 1 ? std::min(0.1f, std::max(0.02f, speed / 900.0f))
                                             : std::min(0.05f, std::max(0.02f, speed / 900.0f));
  if (heli && app.services.replay && app.services.replay->stream_mode() >= 2) lag = 0.01f;
  // The higher views fall back with speed by up to two units, reached at a speed of 40; the lower
  // ones use the car's half height instead.
  const float pull = heli ? std::min(speed * 0.05f, 2.0f) : rec.half_height;
  const Vec3 o = view_offset(in.view);
  Vec3 goal = rotate(q, {o.x, o.y + lift, o.z - pull});

  if (in.look_behind) {
    // Looking back shows the car from the front without easing, but the stored offset is the one
    // behind the car, so the view continues there when the key is released.
    st.chase_offset = rotate(q, {o.x, o.y, o.z - (heli ? 0.0f : pull)});
    st.chase_valid = true;
    st.chase_view = static_cast<std::int16_t>(in.view);
    Vec3 front = rotate(q, {o.x, o.y + lift, -(o.z - pull)});
    front.y = clear_height(app, in.car_position, in.car_position + front, front.y);
    p.eye = in.car_position + front;
    p.target = in.car_position + Vec3{0.0f, heli ? 1.6f : 1.3f, 0.0f};
    return;
  }
  // The eye trails its goal, so the roof test uses the place where the eye last was; the goal's
  // position is used only when there is no such eye.
  const Vec3 query = st.previous_eye_valid ? st.previous_eye : in.car_position + goal;
  goal.y = clear_height(app, in.car_position, query, goal.y);
  // After a change the next 50 smoothed ticks close 10 percent of the gap on all axes, which
  // leaves about half a percent of it at the end.
  if (!st.chase_valid || st.chase_view != static_cast<std::int16_t>(in.view) || in.changed) st.settle = 50;
  Vec3 offset = st.chase_valid ? st.chase_offset : goal;
  if (in.smoothing > 0) {
    if (st.settle > 0) {
      --st.settle;
      offset = offset + (goal - offset) * 0.1f;
    } else {
      offset.y += (goal.y - offset.y) * 0.05f;
      offset.x += (goal.x - offset.x) * lag;
      offset.z += (goal.z - offset.z) * lag;
      const float l = length(offset);
      const float minimum = heli ? 6.32f : 4.94f;
      // Easing through a tight turn can carry the offset close to the car, so a short one is
      // stretched to the minimum: a length of 4 is scaled by 4.94 / 4. A zero length has no
      // direction and stays as it is.
      if (l > 0.0f && l < minimum) offset = offset * (minimum / l);
    }
  }
  st.chase_valid = true;
  st.chase_offset = offset;
  st.chase_view = static_cast<std::int16_t>(in.view);
  p.eye = in.car_position + offset;
  p.target = in.car_position + Vec3{0.0f, heli ? 1.6f : 1.3f, 0.0f};
  keep_interpolation(st, in, p.eye, p.target);
}

void simple_follow(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  // The offset is not rotated by the car, so this view keeps its side in world axes while the car
  // turns beneath it.
  Vec3 goal = view_offset(in.view);
  goal.y = clear_height(app, in.car_position, in.car_position + goal, goal.y);
  // Starts from the previous eye, not from the chase offset, so corrections made to that eye after
  // the last placement carry into the easing.
  Vec3 offset = st.previous_eye_valid ? st.previous_eye - in.car_position : goal;
  if (in.smoothing > 0) offset = offset + (goal - offset) * 0.1f;
  p.eye = in.car_position + offset;
  p.target = in.car_position;
  if (!in.look_behind) keep_interpolation(st, in, p.eye, p.target);
}

void circle(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const auto& tc = app.race.trackside_cameras;
  const std::uint32_t key =
      (in.requested == TVCam || in.requested == LastCam) && tc && tc->current ? static_cast<std::uint32_t>(*tc->current) : 0;
  // The circle goes on only if the last placement was also a circle and the trackside camera is
  // still the same; otherwise counter and level start over.
  const bool continued = key == st.circle_key && st.circle_view == CircleCam;
  if (!continued) {
    st.circle_counter = 0;
    st.circle_level = 0;
  }
  st.circle_key = key;
  st.circle_view = CircleCam;
  if (in.smoothing > 0) {
    const std::uint16_t before = st.circle_counter;
    st.circle_counter = continued ? static_cast<std::uint16_t>(before + 1) : 1;
    // The level moves up once in 512 steps, as the counter goes from 255 to 256, just when the
    // blend below has reached the next height.
    if (continued && (before & 0x1FF) == 255) st.circle_level = static_cast<std::int16_t>(st.circle_level + 1);
  }
  static constexpr std::array<float, 3> kHeights{1.0f, 2.0f, 3.0f};
  const auto level = [&](int l) { return kHeights[static_cast<std::size_t>(((l % 3) + 3) % 3)]; };
  const std::uint32_t n = st.circle_counter;
  float height = level(st.circle_level);
  // True for counts 128 to 255 of each 512. At count 192 with level 0 the blend is 64 / 128, so
  // the height is halfway from 1 to 2, at 1.5.
  if (((n + 384) & 384) == 0) {
    height = height + (level(st.circle_level + 1) - height) * (static_cast<float>(n & 127) / 128.0f);
  }
  // 1024 steps make one turn, on an ellipse 4.5 units to the sides and 6 along the car. The 16-bit
  // counter wraps at a multiple of 1024, so the path stays continuous.
  const auto sc = maths::sincos(static_cast<double>(n) * 2.0 * 3.14159265358979323846 / 1024.0);
  Vec3 off = rotate(in.car_orientation, {4.5f * static_cast<float>(sc.cos), height, 6.0f * static_cast<float>(sc.sin)});
  off.y = clear_height(app, in.car_position, in.car_position + off, off.y);
  p.eye = in.car_position + off;
  p.target = in.car_position;
}

bool trackside(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p);

}  // namespace

int spline_jump_length(const kvq_game::race::RaceTrack& track, std::uint64_t car_slice, int n) {
  const kvq_game::race::TrackBranch* branch = nullptr;
  for (const auto& b : track.branches) {
    if (b.first_slice <= car_slice && car_slice <= b.last_slice) {
      branch = &b;
      break;
    }
  }
  // Without a branch that contains the car there is no end to run past, so the wanted length
  // stands.
  if (branch == nullptr) return n;
  const auto car = static_cast<std::int64_t>(car_slice);
  const auto first = static_cast<std::int64_t>(branch->first_slice);
  const auto last = static_cast<std::int64_t>(branch->last_slice);
  for (int o = std::min(n, 0); o <= std::max(n, 1) - 1; ++o) {
    // On a backwards track a positive offset means a lower slice number.
    const std::int64_t s = track.backwards ? car - o : car + o;
    if (first <= s && s <= last) continue;
    // A branch end that meets a junction: the camera would follow the road
    // into another branch.
    const auto end = static_cast<std::uint64_t>(s < first ? first : last);
    // Shortens the jump at a junction. With a branch from 10 to 20, the car at 18 and n at 5,
    // offset 3 gives slice 21 and the result is 3 if slice 20 has a junction. The caller takes off
    // one more step, so it asks for an offset of 2.
    if (end < track.slice_junction.size() && track.slice_junction[end]) return o;
  }
  return n;
}

namespace {

bool spline(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  auto& tcs = app.race.trackside_cameras;
  const auto& track = app.race.track;
  // A false return here, as further down, lets place_camera fall back to the trackside placement.
  if (!track || !tcs || in.feed == nullptr || track->slices.empty()) return false;
  const auto car_slice = checked_slice(app, st, in.feed->slice, "SplineCam");
  if (!car_slice) return false;
  auto& rc = tcs->camera;
  const float h = rc.lift == 0.0f ? 3.0f : rc.lift;
  const float speed_factor = rc.param_f;
  const Vec3 car = in.car_position;
  // The camera keeps its own position along the road between builds; the first time it starts
  // straight above the car.
  Vec3 cam = st.spline_valid ? st.spline_position : car + Vec3{0.0f, h, 0.0f};
  const auto& cs = track->slices[*car_slice];
  int dir = dot(rotate(in.car_orientation, {0.0f, 0.0f, 1.0f}), cs.forward) >= 0.0f ? 1 : -1;
  // A car rolling backwards travels against its nose, so the camera's direction along the road is
  // reversed too.
  if (in.feed->local_velocity.z < 0.0f) dir = -dir;
  std::uint64_t cam_slice = kvq_game::race::nearest_track_slice(*track, cam, st.spline_slice);
  const std::uint64_t n_slices = track->slices.size();
  const bool reinit = in.requested == TVCam || in.requested == LastCam;
  if (!reinit && length(cam - car) > 25.0f && speed_factor < 1.0f) {
    // A slower camera is allowed to fall further behind. With a factor of 0.5, k is 7, so it jumps
    // once it is more than 10 slices away and is sent up to 8 slices along the car's direction.
    const int k = static_cast<int>((1.0f - speed_factor) * 15.0f);
    std::uint64_t apart = cam_slice > *car_slice ? cam_slice - *car_slice : *car_slice - cam_slice;
    // Takes the shorter way round the slice table: with 100 slices, 95 and 5 are 10 apart, not 90.
    if (apart > n_slices / 2) apart = n_slices - apart;
    if (apart > static_cast<std::uint64_t>(k + 3)) {
      const int jump = spline_jump_length(*track, *car_slice, dir * std::min(k + 1, 8));
      const auto to = checked_slice(
          app, st, kvq_game::race::slice_ahead_on_branch(*track, *car_slice, jump - dir, false, 0), "SplineCam");
      if (!to) return false;
      cam_slice = *to;
      cam = track->slices[cam_slice].position + Vec3{0.0f, h, 0.0f};
      // These offsets belonged to the old place; left in, they would shift the goal at the new
      // one.
      rc.param_m = 0.0f;
      rc.param_u = {};
    }
  } else if (reinit) {
    cam = track->slices[cam_slice].position + Vec3{0.0f, h, 0.0f};
  }
  const auto next = checked_slice(app, st, kvq_game::race::slice_ahead_on_branch(*track, cam_slice, dir, false, 0),
                                  "SplineCam");
  if (!next) return false;
  const auto& ns = track->slices[*next];
  // The record's path values: a lateral offset and two accumulators.
  const float a = rc.param_m, b = rc.param_u[0], c = rc.param_u[1];
  const Vec3 goal = ns.position + Vec3{0.0f, h, 0.0f} + ns.right * (a * static_cast<float>(dir)) + ns.up * b + ns.forward * c;
  if (in.smoothing > 0) {
    const Vec3 to_goal = goal - cam;
    if (length(to_goal) > 0.0f) {
      // The step follows the car's speed along the road: 32 units with a factor of 0.5 gives 0.25
      // per tick. A car without speed along the road leaves the camera still.
      const float step = speed_factor * dot(in.feed->velocity, cs.forward) * static_cast<float>(dir) / 64.0f;
      cam = cam + normalised(to_goal) * step;
    }
    kvq_game::race::cameras::step_camera_zoom(rc, length(cam - car));
  }
  st.spline_valid = true;
  st.spline_position = cam;
  st.spline_slice = cam_slice;
  p.eye = cam;
  p.target = car;
  p.angle = rc.zoom;
  p.near = 0.5f;
  // Asks build_camera to derive the up vector, because none is set here.
  p.chase = true;
  return true;
}

// Places the eye from the driver camera's table, with the position in its first row and head
// angles in degrees in its second. Returns false when the race has no such table.
bool driver_eye(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const auto& dc = app.race.driver_camera;
  if (!dc) return false;
  const Quat& q = in.car_orientation;
  const Vec3 pos{in.look_behind ? 0.0f : (*dc)[0][0], (*dc)[0][1], (*dc)[0][2]};
  const Vec3 goal = rotate(q, pos);
  Quat view_rot = quat_mul(q, in.look_rotation);
  const bool looking = st.look_keys[0] != 0 || st.look_keys[1] != 0;
  Vec3 offset = goal;
  // While a side key is held the eye sits exactly on the goal, and neither the head angles nor the
  // stored offset are used.
  if (!looking) {
    // The stored offset may belong to another view, so it is used only if this view wrote it and
    // nothing has changed since.
    if (st.chase_valid && st.chase_view == static_cast<std::int16_t>(BumperCam2) && !in.changed) offset = st.chase_offset;
    if (in.smoothing > 0) {
      // Forward moves half the way, the other two a fifth, in the car's axes.
      const Vec3 fwd = rotate(q, {0.0f, 0.0f, 1.0f});
      const Vec3 d = goal - offset;
      const float along = dot(d, fwd);
      offset = offset + (d - fwd * along) * 0.2f + fwd * (along * 0.5f);
    }
    st.chase_valid = true;
    st.chase_offset = offset;
    st.chase_view = static_cast<std::int16_t>(BumperCam2);
    const auto axis_quat = [](Vec3 axis, float degrees) {
      const auto sc = maths::sincos(static_cast<double>(degrees * 0.017453292f) * 0.5);
      const float s = static_cast<float>(sc.sin);
      return Quat{axis.x * s, axis.y * s, axis.z * s, static_cast<float>(sc.cos)};
    };
    const Quat head = quat_mul(quat_mul(axis_quat({1.0f, 0.0f, 0.0f}, (*dc)[1][0]), axis_quat({0.0f, 1.0f, 0.0f}, (*dc)[1][1])),
                               axis_quat({0.0f, 0.0f, 1.0f}, (*dc)[1][2]));
    // The order is car, look, head: each factor on the right turns within the axes of those before
    // it.
    view_rot = quat_mul(view_rot, head);
  }
  p.eye = in.car_position + offset;
  p.target = p.eye + rotate(view_rot, {0.0f, 0.0f, 1.0f}) * 20.0f;
  p.up = rotate(view_rot, {0.0f, 1.0f, 0.0f});
  return true;
}

bool trackside(state::AppState& app, CameraState& st, const PlacementInput& in, Placement& p) {
  const Vec3 car = in.car_position;
  auto& tcs = app.race.trackside_cameras;
  std::optional<Vec3> at;
  std::optional<float> angle;
  float near = 0.5f;
  std::uint8_t aim = 0;  // at the car
  bool keep_aim = false;
  Vec3 direction;
  // Prefers the race's fixed trackside camera. An aim mode of 2 leaves at empty, and the nearest
  // of the track's described cameras is used instead.
  if (tcs && tcs->camera.fixed != 0) {
    auto& rc = tcs->camera;
    Vec3 pos = rc.raised != 0 ? rc.raised_point : rc.fixed_point;
    if (st.previous_eye_valid && st.previous_eye.x == pos.x && st.previous_eye.z == pos.z) pos.y = st.previous_eye.y;
    const float d = length(pos - car);
    if (in.smoothing > 0) kvq_game::race::cameras::step_camera_zoom(rc, d);
    const TracksideAim& a = in.trackside_aim;
    if (a.mode != 2) {
      const float h = rc.lift;
      // The added height grows with the distance to the car and stays between 0 and h: with h at
      // 2, a distance of 2 adds 0.75 and a distance of 10 adds the full 2.
      pos.y += std::max(0.0f, std::min(h, h * 0.25f * d - 0.25f));
      at = pos;
      angle = rc.zoom;
      near = a.near;
      aim = a.mode;
      keep_aim = a.keep;
      direction = a.direction;
    }
  }
  if (!at && tcs && !tcs->descriptions.empty()) {
    // The nearest of the track's cameras to the viewed car's reference point.
    const Vec3 ref = app.race.camera_target.reference;
    float best = 0.0f;
    for (const auto& d : tcs->descriptions) {
      const float dist = length(d.point - ref);
      // The first camera is taken whatever its distance, so best needs no special starting value.
      if (!at || dist < best) {
        at = d.point;
        best = dist;
      }
    }
    angle = fov_values(app).base_half_angle;
  }
  // A camera 400 units or more from the car is not used; the plain view behind the car at the end
  // takes its place.
  if (at && length(*at - car) < 400.0f) {
    p.eye = *at;
    if (aim == 1) {
      p.target = *at + direction * 20.0f;
    } else if (keep_aim) {
      p.target = in.last_target;
    } else {
      p.target = car;
      // Only the aim at the car counts as a chase, which has the up vector recomputed and the
      // target turned round the car in a dialog's orbit.
      p.chase = true;
    }
    p.angle = angle;
    p.near = near;
    return true;
  }
  p.eye = car - rotate(in.car_orientation, {0.0f, 0.0f, 1.0f}) * 7.5f + Vec3{0.0f, 2.3f, 0.0f};
  p.target = car + Vec3{0.0f, 0.9f, 0.0f};
  return true;
}

}  // namespace

// Returns the slice only if it indexes the current track's table, and nothing when there is no
// track. The warning is logged once per camera state, because a bad slice would otherwise repeat
// it on each tick.
std::optional<std::uint64_t> checked_slice(const state::AppState& app, CameraState& state, std::uint64_t slice,
                                           const char* what) {
  const auto& track = app.race.track;
  if (track && slice < track->slices.size()) return slice;
  if (!state.bad_slice_reported) {
    state.bad_slice_reported = true;
    KVQ_WARN("camera slice outside the track's table", field("place", what), field("slice", slice),
             field("slices", track ? track->slices.size() : 0));
  }
  return std::nullopt;
}

Placement place_camera(state::AppState& app, CameraState& st, const PlacementInput& in) {
  Placement p;
  p.chase = view_chases(in.view);
  // The circle's counters carry on only from a circle step of the build before.
  if (in.view != CircleCam) st.circle_view = in.view;
  // Comes before the choice by view, so a tilted car overrides the requested view.
  if (side_view(app, st, in, p)) return p;
  switch (in.view) {
    case BumperCam:
    case ShotgunCam2:
    case ShotgunCam3:
    case ReverseCam1:
      rigid(app, st, in, p);
      return p;
    case TailCam0:
    case TailCam1:
    case TailCam2:
    case HeliCam0:
    case HeliCam1:
    case HeliCam2:
      if (in.feed != nullptr) {
        chase_view(app, st, in, p);
      } else {
        // Without a feed record there is no slice, velocity or half height for the chase logic, so
        // the plain follow takes over.
        simple_follow(app, st, in, p);
      }
      return p;
    case BlimpCam:
      simple_follow(app, st, in, p);
      return p;
    case CircleCam:
      circle(app, st, in, p);
      return p;
    case SplineCam:
      if (spline(app, st, in, p)) return p;
      break;
    case AnimCam:
      if (in.anim != nullptr && in.anim->valid) {
        const auto& r = in.anim->rotation;
        p.eye = in.anim->position;
        // The rotation's third column is the viewing direction and its second column the up
        // vector.
        p.target = p.eye + Vec3{r[0][2], r[1][2], r[2][2]} * 20.0f;
        p.up = {r[0][1], r[1][1], r[2][1]};
        return p;
      }
      break;
    case BumperCam2:
      if (driver_eye(app, st, in, p)) return p;
      break;
    default:
      break;
  }
  // Views that could not be placed end up here. The flag set from the view no longer fits, and
  // trackside sets it again when it aims at the car.
  p.chase = false;
  trackside(app, st, in, p);
  return p;
}

}  // namespace open_driftmoor::app::camera
