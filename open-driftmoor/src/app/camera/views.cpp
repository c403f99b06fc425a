/*
 * Decides which camera view is in force and plays the animated camera clips that are fixed to the
 * car. current_camera_view asks the forced view first, then the replay choice, the clip slot and
 * the race's own view list. The clip slot in the race's camera context links the two halves: while
 * it is not idle it claims the view, and anim_cam_sample sets it idle when a clip ends without a
 * successor, which hands the view back. anim_cam_pick steps through the clips in a cycle.
 */
#include "open_driftmoor/app/camera/views.hpp"

#include <span>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_world/world/car_model/keyframes.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::camera");

namespace keyframes = kvq_game::world::car_model::keyframes;

bool playing_back(const state::AppState& app) {
  return app.services.replay && app.services.replay->stream_mode() >= 2;
}

// A replay camera choice of 0 to 8 while a replay plays back.
std::optional<std::uint8_t> replay_choice(const state::AppState& app) {
  if (!playing_back(app)) return std::nullopt;
  const std::uint8_t choice = app.replay_state.replay_view_index;
  if (choice > 8) return std::nullopt;
  return choice;
}

// Needs a unit quaternion and gives a matrix for column vectors. A quarter turn about z, (0, 0,
// 0.7071, 0.7071), has the first row 0, -1, 0 and the second 1, 0, 0, so x turns into y.
kvq_physics::Mat3 quat_matrix(const Quat& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  return {{{1.0f - 2.0f * (yy + zz), 2.0f * (xy - wz), 2.0f * (xz + wy)},
           {2.0f * (xy + wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - wx)},
           {2.0f * (xz - wy), 2.0f * (yz + wx), 1.0f - 2.0f * (xx + yy)}}};
}

// The clip's keys: record words 0-3 the rotation, 4-6 the position.
void clip_keys(std::span<const kvq_game::world::record_blocks::RecordKey> records,
               std::vector<keyframes::TransformKey>& out) {
  // Clearing keeps the capacity, so the caller's per-thread vector is not allocated anew for each
  // sample.
  out.clear();
  for (const auto& r : records) {
    keyframes::TransformKey k;
    for (int i = 0; i < 4; ++i) k.rotation[i] = std::bit_cast<float>(r.words[i]);
    for (int i = 0; i < 3; ++i) k.position[i] = std::bit_cast<float>(r.words[4 + i]);
    out.push_back(k);
  }
}

}  // namespace

std::optional<CameraView> parse_view_switch(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Catches both an empty text and a lone plus sign, which would otherwise pass the loop and read
  // as view 0.
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value is at most 65535 before the next multiplication and cannot
    // overflow. "+12" gives 12, "65535" is accepted and "65536" is refused.
    if (value > 0xFFFF) return std::nullopt;
  }
  // Only the range is checked, so the result need not be a named view.
  return static_cast<CameraView>(value);
}

std::optional<CameraView> view_switch(const kvq_game::enhanced::EnvSwitches& switches) {
  return parse_view_switch(switches.text(kvq_game::enhanced::Switch::kvq_view));
}

bool has_forced_view(const kvq_game::enhanced::EnvSwitches& switches) { return view_switch(switches).has_value(); }

CameraView current_camera_view(const state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches) {
  if (const auto forced = view_switch(switches)) return *forced;
  if (const auto choice = replay_choice(app)) {
    if (*choice == 0) {
      // Replay choice 0 is not looked up in the table: it follows the trackside camera while one
      // is current, else the tail camera.
      const auto& tc = app.race.trackside_cameras;
      return tc && tc->current ? LastCam : TailCam1;
    }
    return replay::bar::kReplayViews[*choice];
  }
  // A slot that is still picking counts as well, so the view is already AnimCam before the first
  // clip is chosen.
  if (app.race.camera_context.state.anim.state != AnimCamSlot::kIdle) return AnimCam;
  const auto& codes = app.race.view_codes;
  if (app.race.view_index < codes.size()) return codes[app.race.view_index];
  return TailCam0;
}

void anim_cam_pick(state::AppState& app, std::uint64_t tick) {
  auto& slot = app.race.camera_context.state.anim;
  const auto count = app.race.anim_cameras.size();
  if (count != 0) {
    // Steps before use, so with three clips a cycle of 2 goes to 0. The 64-bit sum keeps the
    // largest 32-bit value from wrapping before the modulo.
    slot.cycle = static_cast<std::uint32_t>((std::uint64_t{slot.cycle} + 1) % count);
    slot.state = AnimCamSlot::kPlaying;
    slot.clip = slot.cycle;
  } else {
    slot.state = AnimCamSlot::kIdle;
  }
  slot.start_tick = tick;
  KVQ_DEBUG("AnimCam pick (0x471A50)", field("state", slot.state));
}

AnimCamSample anim_cam_sample(state::AppState& app, std::uint64_t tick, Vec3 car_position, const Quat& car_orientation,
                              const kvq_game::enhanced::EnvSwitches& switches) {
  auto& slot = app.race.camera_context.state.anim;
  // Set once a forced camera has run out of clips to try; it stops the search from being repeated
  // on every call.
  if (slot.held_idle) return {};
  const bool forced = view_switch(switches) == AnimCam;
  thread_local std::vector<keyframes::TransformKey> keys;
  // A forced camera moves on to the next clip when one is over; a clip that
  // never samples would make that endless, so each clip gets one go a call.
  std::uint64_t tried = 0;
  const std::uint64_t clip_count = app.race.anim_cameras.size();
  for (;;) {
    if (forced) {
      if (slot.state == AnimCamSlot::kIdle) slot.state = AnimCamSlot::kPicking;
      // A first pick counts its clip from tick 0, so tick 65 samples it at 64. The pick further
      // down starts from the current tick instead.
      if (slot.state == AnimCamSlot::kPicking) anim_cam_pick(app, 0);
    } else {
      if (slot.state == AnimCamSlot::kPicking) anim_cam_pick(app, 0);
      // A replay choice overrides the clip and frees the slot. A pending pick has already moved
      // the cycle on by then.
      if (replay_choice(app)) {
        slot.state = AnimCamSlot::kIdle;
        return {};
      }
    }
    if (slot.state != AnimCamSlot::kPlaying) return {};
    // Signed: a clip picked this tick is at -1, which the sampler reads as 0.
    const std::int64_t local = static_cast<std::int64_t>(tick - slot.start_tick) - 1;
    // An index beyond the list, or a clip with no pose for this time, drops through to the code
    // for a clip that is over.
    if (slot.clip < clip_count) {
      clip_keys(app.race.anim_cameras[slot.clip], keys);
      if (const auto pose = keyframes::sample_keyframe_pose(keys, local)) {
        const kvq_physics::Mat3 local_frame{{{pose->frame[0], pose->frame[1], pose->frame[2]},
                                             {pose->frame[3], pose->frame[4], pose->frame[5]},
                                             {pose->frame[6], pose->frame[7], pose->frame[8]}}};
        const Vec3 local_point{pose->position[0], pose->position[1], pose->position[2]};
        const auto world =
            keyframes::car_point_to_world(local_frame, local_point, quat_matrix(car_orientation), car_position);
        AnimCamSample s;
        s.valid = true;
        s.position = world.point;
        s.rotation = world.frame;
        KVQ_DEBUG("AnimCam sample", field("ticks", local), field("index", slot.clip),
                  field("local", std::array<float, 3>{local_point.x, local_point.y, local_point.z}),
                  field("fwd", std::array<float, 3>{s.rotation[0][2], s.rotation[1][2], s.rotation[2][2]}));
        return s;
      }
    }
    KVQ_INFO("AnimCam over (0x463084): the slot takes the cycle's first view", field("tick", tick),
             field("index", slot.clip));
    // Without a forced view the first clip that ends gives up the slot. With one, three clips
    // allow three more picks after the failed one, so the last try is the first clip again, this
    // time from its start.
    if (!forced || tried >= clip_count) {
      slot.state = AnimCamSlot::kIdle;
      if (forced) slot.held_idle = true;
      return {};
    }
    ++tried;
    anim_cam_pick(app, tick);
  }
}

}  // namespace open_driftmoor::app::camera
