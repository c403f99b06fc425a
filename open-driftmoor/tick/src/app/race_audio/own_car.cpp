/*
 * Sounds the player's own car each tick: engine, gear click, wrong-way warning, tyre loops,
 * collisions, road noise and the boost loop. own_car_sounds runs these in a fixed order and plays
 * them only where the component and an output exist, while the tyre queue and wrong-way counter
 * advance even in silence. Levels and pan are written into the shared sfx component before the
 * calls that take it. The helpers before it turn distance, view and car state into gains and
 * inputs. v.own.vehicle must not be null.
 */
#include "open_driftmoor/app/race_audio/own_car.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_base/numeric.hpp"

namespace open_driftmoor::app::race_audio {

namespace {

namespace rc = kvq_audio::mixer::rt_cmd;
using kvq_physics::column;
using kvq_physics::dot;

constexpr std::uint64_t kWrongWaySound = 1;

// The distance in 16.16, clamped below at 0 and kept clear of the divisor's overflow.
std::int64_t fixed_distance(float distance) noexcept {
  const std::int64_t d = kvq_base::saturating_cast<std::int64_t>(static_cast<double>(distance) * 65536.0);
  return std::clamp<std::int64_t>(d, 0, std::numeric_limits<std::int64_t>::max() - (std::int64_t{1} << 20));
}

// The low four bits of the tracker word give the surface; on a rally car 1 and 10 are both treated
// as 2.
std::uint64_t surface_of(const Vehicle& car) noexcept {
  std::uint64_t s = car.tracker.word & 0xFu;
  if ((s == 1 || s == 10) && car.rally) s = 2;
  return s;
}

std::int32_t clamp32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void play_click(RaceAudioState& st, RaceAudioComponents& audio) {
  const auto& patch = audio.engine->gear_change_patch;
  if (!patch) return;
  rc::PatchStart start;
  start.patch = patch;
  // Level 0 is silent and level 1 already reaches the cap, 1 * 127 / 127 = 1.0, so higher levels
  // make the click no louder.
  start.volume = static_cast<float>(std::min<std::int32_t>(std::int32_t{st.levels.sfxlevel} * 127, 127)) / 127.0f;
  start.pitch = 4096;
  start.angle = 0;
  start.looping = false;
  start.pausable = true;
  start.bend = 64;
  start.key = 127;
  rc::audio_start_patch(*audio.output->handle, std::move(start));
}

void play_wrong_way(RaceAudioState& st, RaceAudioComponents& audio) {
  auto& sfx = *audio.sfx;
  auto patch = kvq_audio::mixer::patch::get_or_load_patch(sfx.coll.patches, kWrongWaySound, sfx.coll.bank,
                                                          sfx.coll.data);
  if (!patch) return;
  // In 64 bits: a 16.16 master level overflows the 32-bit product.
  const std::uint64_t v = (std::uint64_t{sfx.sfxlevel} * st.sfx_master * 3400u) >> 21;
  rc::PatchStart start;
  start.patch = std::move(patch);
  start.low_pass = sfx.low_pass;
  // With sfxlevel 1 and sfx_master 65536, v is 222822400 >> 21 = 106, giving 106 / 127, about
  // 0.83. Larger products are held at 1.0.
  start.volume = std::min(static_cast<float>(static_cast<double>(v) / 127.0), 1.0f);
  start.pitch = 4096;
  start.angle = 0;
  start.looping = false;
  start.pausable = false;
  start.bend = 64;
  start.key = 127;
  rc::audio_start_patch(*audio.output->handle, std::move(start));
}

// False in a lockstep network race and in a network replay; own_car_sounds then queues no tyre
// loops.
bool own_loops_open(const RaceAudioView& v) noexcept {
  return (v.network == nullptr || !v.network->lockstep) && !v.own_race.network_replay;
}

}  // namespace

std::uint8_t view_class(std::uint16_t k) noexcept {
  if (k == kViewBumperCam2) return 0;
  if (k == kViewBumperCam || k == kViewReverseCam1) return 1;
  if (k >= 2 && k <= 4) return 2;
  return 3;
}

// Falls off with distance plus an offset, so distance 0 never divides by zero. The TV view gives
// 8192 at distance 0 and 4096 at 1; other views give 256 at 0 and 128 at 2.
std::uint32_t distance_gain(float distance, std::uint16_t view_kind) noexcept {
  const std::int64_t d = fixed_distance(distance);
  if (view_kind == kViewTvCam) {
    return static_cast<std::uint32_t>((((std::int64_t{1} << 43) / (d + 65536)) * 4) >> 16);
  }
  return static_cast<std::uint32_t>(((std::int64_t{1} << 41) / (d + 131072)) >> 16);
}

// Gives 12800 at distance 0 and 6400 at distance 1.
std::int32_t tv_road_call_gain(float distance) noexcept {
  const std::int64_t d = fixed_distance(distance);
  return clamp32(((std::int64_t{100} << 32) / (d + 65536)) >> 9);
}

kvq_audio::engine::EngineTickInput engine_sound_input(const RaceAudioState& st, const RaceAudioView& v,
                                                      const ListenerFrame& frame, std::uint16_t view_kind) {
  const Vehicle& car = *v.own.vehicle;
  kvq_audio::engine::EngineTickInput in;
  in.tick = static_cast<std::uint32_t>(v.tick);
  // Counts as an upshift only while the shift timer runs and the gear has risen, and never when
  // the previous gear was 1.
  in.upshifting = car.shift_timer != 0 && car.prev_gear != 1 && car.gear > car.prev_gear;
  in.shift_timer = clamp32(car.shift_timer);
  in.shift_ticks = v.own.specs != nullptr ? clamp32(v.own.specs->shift_ticks) : 0;
  in.rpm = car.rpm;
  in.redline = v.own.specs != nullptr ? v.own.specs->redline : 1.0f;
  const Source src = source_at(frame, listener_position(v));
  in.dist = src.distance;
  // Cosine between the car's forward axis and the line from listener to car, near 1 when the car
  // points away. Within 0.1 the line has no usable direction, so 0 is used.
  in.facing = src.distance > 0.1f ? dot(Vec3{src.d.x / src.distance, src.d.y / src.distance, src.d.z / src.distance},
                                        column(car.orientation, 2))
                                  : 0.0f;
  in.pitch_factor = v.own_race.tiny_cars ? 2.0f : 1.0f;
  in.pan = src.pan;
  in.airborne_count = car.airborne_count;
  in.reverse = car.gear == 0;
  in.engine_alive = car.engine_alive != 0;
  in.ignition_cut = car.ignition_cut != 0;
  in.far_listener = view_kind == kViewTvCam && v.own_race.replay_playing;
  in.automatic = car.automatic;
  in.throttle_raw = car.throttle_raw;
  in.brake_raw = car.brake_raw;
  in.mode = view_class(view_kind);
  in.audioquality = st.levels.audioquality;
  in.spread = st.engine_duck;
  in.enginelevel = st.levels.enginelevel;
  return in;
}

// Counts calls spent facing against the track and returns true on the 64th, 96th and 128th: the
// count before the step must lie in 63 to 146 and the new one divide by 32, so 160 comes too late.
// State 2 or facing the right way resets the count; other nonzero states freeze it.
bool step_wrong_way(std::uint32_t& counter, std::uint8_t progress_state, bool against) noexcept {
  if (progress_state == 2 || !against) {
    counter = 0;
    return false;
  }
  if (progress_state != 0) return false;
  const std::uint32_t before = counter;
  counter = before + 1;
  return before >= 63 && before <= 146 && counter % 32 == 0;
}

void trace_own_sound_events(const RaceAudioView&, const CarSfxQueue&, const ListenerFrame&) {}

void own_car_sounds(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v,
                    const ListenerFrame& frame, std::uint16_t view_kind) {
  const Vehicle& car = *v.own.vehicle;
  auto* out = audio.output ? &*audio.output : nullptr;

  if (audio.engine && out != nullptr) {
    kvq_audio::engine::engine_sound_tick(*audio.engine, *out, engine_sound_input(st, v, frame, view_kind));
    if (view_kind == kViewBumperCam2 && car.shift_timer == 1) play_click(st, audio);
  }

  if (v.own_race.progress_state) {
    const bool against = dot(v.own_race.slice_direction, column(car.orientation, 2)) < 0.0f;
    // Stepped before the mission, finish and sound checks, so the count keeps its rhythm while the
    // warning is withheld.
    const bool due = step_wrong_way(st.wrong_way, *v.own_race.progress_state, against);
    if (due && !v.own_race.mission_active && !v.own_race.finished && audio.sfx && out != nullptr) {
      play_wrong_way(st, audio);
    }
  }

  const bool effects = audio.sfx && out != nullptr;
  if (effects) {
    auto& sfx = *audio.sfx;
    sfx.loudness_gate = std::max(sfx.loudness_gate - 1, 0);
  }
  const Source src = effects ? source_at(frame, listener_position(v)) : Source{};
  const std::uint16_t pan = view_kind == kViewBumperCam ? 0 : src.pan;
  if (effects) {
    auto& sfx = *audio.sfx;
    sfx.sfxlevel = st.levels.sfxlevel;
    sfx.enginelevel = st.levels.enginelevel;
    sfx.muffle = st.reverb_level;
    sfx.gain = static_cast<std::int32_t>(std::min<std::uint32_t>(distance_gain(src.distance, view_kind), INT32_MAX));
    sfx.loop_pan = pan;
  }
  // The loops and their body-roll draws run with or without sound, so that
  // a silent run draws the same numbers.
  if (own_loops_open(v)) {
    TyreLoopInput in = tyre_input_of(car, v.own.specs != nullptr ? v.own.specs->handling_class : 0, true, 0.0f,
                                     v.track_name, v.collision_grid);
    in.own = 1;
    queue_tyre_loops(st.own_queue, in);
  }
  // The queue is emptied on this path too; otherwise events gathered in silence would pile up and
  // play at once when sound returns.
  if (!effects) {
    st.own_queue.events.clear();
    return;
  }
  auto& sfx = *audio.sfx;
  trace_own_sound_events(v, st.own_queue, frame);
  // Collisions are panned from the contact point, not from the car's position as the road and
  // boost loops are. The queue is cleared right after, so no event plays twice.
  kvq_audio::sfx::play_collision_sfx(sfx, *out, st.own_queue.events, source_at(frame, car.last_contact).pan);
  st.own_queue.events.clear();

  const std::uint8_t cls = view_class(view_kind);
  const float speed = kvq_audio::ai_engine::octagonal_speed(car.velocity.x, car.velocity.z);
  if (audio.engine) {
    kvq_audio::sfx::RoadCallInput road;
    road.speed = speed;
    road.surface = surface_of(car);
    // The TV view derives the road level from distance; other views take the level kept in st.
    road.scale = view_kind == kViewTvCam ? tv_road_call_gain(src.distance) : st.road_call_gain;
    road.shift = cls >= 2 ? 1 : 0;
    road.pitch = 0x10000;
    road.pan = pan;
    kvq_audio::sfx::play_road_call(sfx, *out, road);
  }
  kvq_audio::sfx::update_wobble_loop(sfx, *out, false);
  if (audio.engine) {
    kvq_audio::sfx::DriveLoopInput loop;
    loop.boost = car.boost;
    loop.rpm = car.rpm;
    loop.redline = v.own.specs != nullptr ? v.own.specs->redline : 0.0f;
    loop.throttle_raw = car.throttle_raw;
    loop.a = cls == 0 ? st.boost_in_car * 16 : cls == 1 ? st.boost_bumper : st.boost_outside;
    loop.b = st.loop_cutoff;
    loop.pan = pan;
    kvq_audio::sfx::update_sfx_loop(sfx, *out, loop);
  }
}

}  // namespace open_driftmoor::app::race_audio
