/*
 * Drives the race's surroundings for one tick: ambience, car effect emitters, audio triggers and
 * reverb. The steps read a RaceAudioView and write into the audio components, the effects service
 * or, for reverb, RaceAudioState as well. race_audio_tick calls them in that order and returns
 * early when v.own.vehicle is null, which the ambience, emitter and reverb steps rely on because
 * they dereference it. The small functions that return a value, such as next_reverb and
 * moving_element, hold the arithmetic so that the steps only apply it.
 */
#include "open_driftmoor/app/race_audio/surroundings.hpp"

#include <algorithm>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/pan.hpp"
#include "kvq_base/log.hpp"

namespace open_driftmoor::app::race_audio {

namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_audio");

namespace rc = kvq_audio::mixer::rt_cmd;
using kvq_base::log::field;
using kvq_physics::column;
using kvq_physics::dot;

// In ticks, so a second is 64 of them. The factor 2.0f in moving_element depends on this value and
// must change with it.
constexpr std::uint64_t kHalfSecond = 32;

kvq_audio::ambience::Vec3 arr(Vec3 v) noexcept { return {v.x, v.y, v.z}; }

}  // namespace

// Projects column 2 of the car's orientation onto the listener's right and forward axes, so the
// angle is relative to the listener and not to the world. The last cast keeps just the low 16
// bits.
std::uint16_t heading_angle(const ListenerFrame& f, const Vehicle& own) noexcept {
  const Vec3 a = column(own.orientation, 2);
  return static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(kvq_audio::mixer::pan::binary_angle_of(dot(f.right, a), dot(f.forward, a))));
}

// The position returned is the one half a second ahead, not the current one. If x is 10 now and 14
// after 32 ticks, the element gets x 14 and velocity 2 * (14 - 10) = 8.
MovingElement moving_element(const kvq_game::world::sound_path::AnimSoundPath& path, std::uint64_t tick) noexcept {
  using kvq_game::world::sound_path::sample_anim_path;
  const Vec3 now = sample_anim_path(path, tick);
  const Vec3 ahead = sample_anim_path(path, tick + kHalfSecond);
  // Half a second apart: twice the step is units per second, pointing the way it moves.
  return MovingElement{ahead, Vec3{2.0f * (ahead.x - now.x), 2.0f * (ahead.y - now.y), 2.0f * (ahead.z - now.z)}};
}

void ambience_steps(RaceAudioComponents& audio, const RaceAudioView& v, const ListenerFrame& frame) {
  if (!audio.ambience || !audio.output) return;
  auto& amb = *audio.ambience;
  const kvq_audio::ambience::Listener listener{arr(frame.eye), arr(frame.right), arr(frame.forward),
                                              heading_angle(frame, *v.own.vehicle)};
  // Runs before the moving element is updated, so the element list still holds the last tick's
  // values here, while ambience_tick_all below gets the new ones.
  kvq_audio::ambience::ambience_tick_quarter(amb, *audio.output, v.tick, listener);
  // An element number past the end of the list is ignored, as is a track without a sound path.
  if (v.sound_path != nullptr && v.sound_path_element < amb.moving_elements.size()) {
    const MovingElement m = moving_element(*v.sound_path, v.tick);
    auto& e = amb.moving_elements[v.sound_path_element];
    e.position = arr(m.position);
    e.velocity = arr(m.velocity);
  }
  kvq_audio::ambience::ambience_tick_all(amb, *audio.output, v.tick, listener);
}

// Without a sky the road counts as dry.
bool road_wet(const RaceAudioView& v) {
  constexpr std::size_t kWetness = 5;
  return v.sky != nullptr && kvq_formats::sky::sky_keyframe_sample(*v.sky, kWetness, v.sky_clock, v.sky_period) > 0.1f;
}

// Each car has a fixed emitter number: 0 for the own car, then race cars, cops and traffic. With 3
// race cars and 2 cops, the race cars take 1 to 3, the cops 4 and 5, and traffic starts at 6. Cars
// without a vehicle are skipped but keep their number, so the others do not shift.
void car_effect_emitters(const RaceAudioView& v) {
  services::RaceEffects* fx = v.effects;
  if (fx == nullptr || !fx->has_car_effects()) return;
  const bool wet = road_wet(v);
  const std::uint64_t n = v.cars.size();
  const std::uint64_t m = v.police != nullptr ? v.police->cops.size() : 0;
  if (v.traffic != nullptr) {
    const std::size_t count = std::min(v.traffic->bodies.size(), v.traffic->cars.size());
    // The test comes before the decrement, so the unsigned index runs from count - 1 down to 0 and
    // an empty list does nothing. The loops below count the same way, which drives the emitters
    // from the highest number to 0.
    for (std::size_t j = count; j-- > 0;) {
      if (v.traffic->cars[j].active == 0) continue;
      fx->car_effects_drive(n + m + 1 + j, v.traffic->bodies[j], v.camera.eye, wet);
    }
  }
  for (std::size_t k = m; k-- > 0;) {
    const Vehicle* cop = v.police->cops[k].vehicle;
    if (cop != nullptr) fx->car_effects_drive(n + 1 + k, *cop, v.camera.eye, wet);
  }
  for (std::size_t i = n; i-- > 0;) {
    if (v.cars[i].vehicle != nullptr) fx->car_effects_drive(i + 1, *v.cars[i].vehicle, v.camera.eye, wet);
  }
  fx->car_effects_drive(0, *v.own.vehicle, v.camera.eye, wet);
  // Runs once, after every car has been driven for this tick.
  fx->advance_particle_groups();
}

// Returns 2 without ambience, 1 when the element was marked pending, and 0 when it was not found
// or cannot be fired. Just the first element with the number is examined, so a later duplicate is
// not tried.
std::uint8_t fire_trigger_element(RaceAudioComponents& audio, std::uint64_t element) {
  if (!audio.ambience) return 2;
  auto& list = audio.ambience->elements;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.element == element; });
  if (it == list.end() || it->kind != 1 || it->patch < 0) return 0;
  it->pending = 1;
  return 1;
}

void audio_triggers(RaceAudioComponents& audio, const RaceAudioView& v) {
  if (v.triggers == nullptr) return;
  for (const auto& t : v.triggers->triggers) {
    if (!kvq_game::race::cameras::trigger_hit(t, v.triggers->probe)) continue;
    // The trigger's camera field carries the ambience element number here. The result is only
    // logged.
    const std::uint8_t flagged = fire_trigger_element(audio, t.camera);
    KVQ_DEBUG("type-4 audio trigger fired (0x470BB0 -> 0x4AC0E0)", field("element", t.camera),
              field("flagged", flagged));
  }
}

// An empty result means nothing has to change. Under cover the level jumps straight to 100; in the
// open it drops by 32 a tick to a floor of 8, so 100 goes to 68, 36 and 8, with sends of 34, 18
// and 4. The max with 40 keeps the last step from going below 8.
std::optional<Reverb> next_reverb(std::int32_t level, bool covered) noexcept {
  if (covered) {
    if (level > 99) return std::nullopt;
    return Reverb{100, 50};
  }
  if (level < 8) return Reverb{8, 4};
  if (level == 8) return std::nullopt;
  const std::int32_t next = std::max(level, 40) - 32;
  return Reverb{next, next / 2};
}

bool covered_above(const kvq_physics::collision::CollisionGrid* grid, Vec3 p) {
  if (grid == nullptr) return false;
  // The ray starts 3.5 above the point and goes straight up. A hit counts as cover only if bit
  // 0x8000 of its word is set.
  const auto hit = kvq_physics::collision::raycast_collision_grid(*grid, Vec3{p.x, p.y + 3.5f, p.z},
                                                                  Vec3{0.0f, 1.0f, 0.0f}, 200.0f);
  return hit.hit != 0 && (hit.word & 0x8000u) != 0;
}

void reverb_step(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v) {
  if (!audio.output) return;
  const auto next = next_reverb(st.reverb_level, covered_above(v.collision_grid, v.own.vehicle->position));
  if (!next) return;
  // The state, the handle and the command must all carry the same pair. From a level of at most
  // 100, next_reverb gives 8 to 100, which fits the signed byte of the command.
  st.reverb_level = next->level;
  st.reverb_send = next->send;
  st.reverb_changed = true;
  auto& h = *audio.output->handle;
  h.reverb_level = static_cast<std::uint8_t>(next->level);
  h.reverb_send = static_cast<std::uint8_t>(next->send);
  rc::audio_send_command(h, rc::SetReverbLevel{static_cast<std::int8_t>(next->level),
                                               static_cast<std::int8_t>(next->send)});
}

}  // namespace open_driftmoor::app::race_audio
