/*
 * Voices the cars around the player through a limited number of sound slots. assign_slots runs
 * first: it offers the race cars, active cops and active traffic with their distances, lets the
 * slot table settle who holds a slot, and silences the slots given up. feed_slotted_engines then
 * updates engines, horns and sirens for the holders, and drain_slotted_queues plays their queued
 * effects and empties the queues. Both later steps rely on st.held_now, and the honk timers also
 * on st.held_before, which assign_slots writes.
 */
#include "open_driftmoor/app/race_audio/slotted.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"

namespace open_driftmoor::app::race_audio {

using kvq_physics::dot;

KVQ_LOG_TARGET("open_driftmoor::app::race_audio");

namespace sl = kvq_audio::slots;
namespace ai = kvq_audio::ai_engine;
namespace rc = kvq_audio::mixer::rt_cmd;

namespace {

constexpr std::uint32_t kUnityPitch = 0x10000;

float distance_between(Vec3 a, Vec3 b) noexcept {
  const Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// About 1 when the car points away from the listener and -1 when it points at it. The negated test
// also sends a NaN distance to 0, and close range avoids dividing by almost nothing.
float facing_of(const Source& s, Vec3 forward) noexcept {
  if (!(s.distance > 0.1f)) return 0.0f;
  const Vec3 u{s.d.x / s.distance, s.d.y / s.distance, s.d.z / s.distance};
  return dot(u, forward);
}

ai::Gearbox gearbox_of(const CarSpecs& s) noexcept {
  return ai::Gearbox{s.redline, s.gear_slots, s.ratio_rpm_per_mps, s.mps_per_rpm, s.final_drive};
}

bool held_before(const std::vector<sl::HeldSlot>& before, const sl::HeldSlot& h) noexcept {
  return std::find(before.begin(), before.end(), h) != before.end();
}

// The loops trace's view of a siren: its start and release as one-shots,
// and while it plays a loop row of its slot, cop and level.
void trace_siren_step(RaceAudioState& st, const kvq_audio::sfx::SirenStep& step, std::uint64_t slot,
                      std::uint64_t cop) {
  using What = kvq_audio::sfx::SirenStep::What;
  switch (step.what) {
    case What::none: break;
    case What::started:
      st.sound_commands.push_back({kRaceSoundOneShot, 0, 0.0f, 0,
                                   fmt::format("siren start slot={} cop={} sample={}", slot, cop, step.sample)});
      break;
    case What::updated:
      st.sound_commands.push_back({kRaceSoundLoop, static_cast<std::uint8_t>(slot), step.level, cop, {}});
      break;
    case What::released:
      st.sound_commands.push_back({kRaceSoundOneShot, 0, 0.0f, 0, fmt::format("siren release slot={}", slot)});
      break;
  }
}

}  // namespace

// Silences a slot whose car has lost it and resets its state, so the next holder starts without
// old voices or a running honk timer. Requires audio.output, which is dereferenced at once;
// assign_slots checks it.
void release_slot(RaceAudioComponents& audio, std::uint64_t slot) {
  const auto& out = *audio.output;
  if (audio.ai_engine) {
    ai::AiEngineSound& s = *audio.ai_engine;
    if (slot < s.cars.size()) {
      ai::AiEngineCar& car = s.cars[slot];
      // Only active voices are sent a fade, but all four states are reset.
      for (ai::VoiceState* v : {&car.near_voice, &car.far_voice, &car.speed_voice, &car.extra_voice}) {
        if (v->active) rc::audio_send_command(*out.handle, rc::FadeVoice{v->ticket, 5, -1});
        *v = ai::VoiceState{};
      }
    }
    if (slot < s.honk_timers.size()) s.honk_timers[slot] = ai::HonkTimer{};
  }
  if (audio.sfx) {
    // Passing false for the on argument is what ends the siren; the same call also runs it while
    // it plays.
    kvq_audio::sfx::update_siren(*audio.sfx, out, slot, false, 0.0f, kUnityPitch, 0, 0);
    kvq_audio::sfx::release_ai_loop(*audio.sfx, out, slot);
  }
}

void assign_slots(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v) {
  // Distances run from the camera's eye, not from the car being viewed.
  const Vec3 eye = v.camera.eye;
  st.candidates.clear();
  for (std::size_t i = 0; i < v.cars.size(); ++i) {
    if (v.cars[i].vehicle == nullptr) continue;
    // The position in v.cars comes back later as key.index, so assigning and feeding must see the
    // same view.
    st.candidates.push_back({sl::kRaceCar, i, distance_between(eye, v.cars[i].vehicle->position)});
  }
  if (v.police != nullptr) {
    for (std::size_t i = 0; i < v.police->cops.size(); ++i) {
      const AudioCop& c = v.police->cops[i];
      if (c.active != 0) st.candidates.push_back({sl::kCopCar, i, distance_between(eye, c.position)});
    }
  }
  if (v.traffic != nullptr) {
    for (std::size_t i = 0; i < v.traffic->cars.size(); ++i) {
      const AudioTrafficCar& c = v.traffic->cars[i];
      if (c.active != 0) st.candidates.push_back({sl::kTrafficCar, i, distance_between(eye, c.position)});
    }
  }
  // Taken before the assignment changes the table; the second snapshot below shows the outcome.
  // Comparing the two tells whether a car already had its slot.
  sl::collect_held_slots(st.slot_table, st.held_before);
  sl::assign_car_sound_slots(st.slot_table, sl::slot_count_for_quality(st.levels.audioquality), st.candidates,
                             st.releases);
  // Releases are carried out before any holder is fed, because a slot may change hands within one
  // call and its old voices must go first.
  if (audio.output) {
    for (const sl::SlotRelease& r : st.releases) release_slot(audio, r.slot);
  }
  sl::collect_held_slots(st.slot_table, st.held_now);
  st.engine_duck = sl::engine_duck_level(st.held_now, st.candidates);
}

// In lockstep the answer is bit 1 of the seat's input word, and a car without a seat is silent.
// Otherwise the car's record decides; with no record it follows bit 1 of sent_car_flags, so flags
// of 2 sound the horn and flags of 1 do not.
bool remote_horn_on(const NetHornView& net, std::uint64_t car) {
  if (car >= net.cars.size()) return false;
  const RemoteHorn& h = net.cars[car];
  if (net.lockstep) {
    return h.seat && *h.seat < net.seat_inputs.size() && (net.seat_inputs[*h.seat] & 2u) != 0;
  }
  if (!h.remote_key) return false;
  switch (h.record) {
    case RemoteRecord::None: return (net.sent_car_flags & 2u) != 0;
    case RemoteRecord::HornOn: return true;
    case RemoteRecord::Removed:
    case RemoteRecord::HornOff: return false;
  }
  return false;
}

void feed_slotted_engines(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v,
                          const ListenerFrame& frame, std::uint16_t view_kind) {
  const AudioLevels& lv = st.levels;
  // Level 0 skips horns and sirens as well, and the honk timers stand still.
  if (lv.ambientlevel == 0) return;
  if (audio.ai_engine && audio.output) {
    ai::AiEngineSound& s = *audio.ai_engine;
    const auto& out = *audio.output;
    const std::uint64_t flags =
        ai::AiEngineSettings{view_kind == kViewSplineCam, lv.audioquality, st.engine_duck, lv.sfxlevel,
                             lv.enginelevel, lv.ambientlevel}
            .pack();
    for (const sl::HeldSlot& h : st.held_now) {
      const auto slot = static_cast<std::uint32_t>(h.slot);
      const std::uint64_t i = h.key.index;
      if (h.key.kind == sl::kRaceCar) {
        if (i >= v.cars.size()) continue;
        const AudioCar& car = v.cars[i];
        if (car.vehicle == nullptr || car.specs == nullptr || car.engine_name.empty()) continue;
        const Vehicle& body = *car.vehicle;
        const Source src = source_at(frame, body.position);
        // Race cars carry an engine speed, so the pitch comes from rpm and redline; traffic and
        // cops below have theirs simulated from velocity.
        const ai::AiEngineInput in{ai::pitch_ratio_of_rpm(body.rpm, car.specs->redline), src.distance,
                                   facing_of(src, kvq_physics::column(body.orientation, 2)),
                                   ai::speed16_of(body.v_local.z)};
        ai::ai_engine_tick(s, out, slot, car.engine_name, in, kUnityPitch, src.pan, flags);
        if (v.network == nullptr) continue;
        const bool on = remote_horn_on(*v.network, i);
        ai::ai_engine_voice_update(s, out, slot, on, src.distance, kUnityPitch, src.pan, lv.ambientlevel);
        // Logs once in 32 ticks while the horn sounds: 1, 33, 65 and so on.
        if (on && (v.tick & 31) == 1) {
          const RemoteHorn* rh = i < v.network->cars.size() ? &v.network->cars[i] : nullptr;
          const std::int64_t seat = rh != nullptr && rh->seat ? static_cast<std::int64_t>(*rh->seat) : -1;
          KVQ_LOG_DEBUG("netplay", "a remote human's horn is voiced (0x4A7080's human arm)", field("seat", seat),
                        field("slot", h.slot), field("tick", v.tick), field("distance", src.distance));
        }
      } else if (h.key.kind == sl::kTrafficCar) {
        const TrafficView* t = v.traffic;
        if (t == nullptr || t->default_specs == nullptr || i >= t->cars.size() || i >= t->engine_names.size() ||
            t->engine_names[i].empty()) {
          continue;
        }
        const AudioTrafficCar& car = t->cars[i];
        // default_specs covers cars past the end of the specs list; the check above has made sure
        // it exists.
        const CarSpecs& specs = i < t->specs.size() ? t->specs[i] : *t->default_specs;
        const Source src = source_at(frame, car.position);
        const auto engine = ai::simulated_engine(gearbox_of(specs), car.velocity.x, car.velocity.z,
                                                 car.forward_speed);
        // direction multiplies the facing, so a value of -1 swaps front and back, while the speed
        // argument is taken from velocity and forward alone.
        const ai::AiEngineInput in{engine.pitch, src.distance, car.direction * facing_of(src, car.forward),
                                   ai::speed16_of(dot(car.velocity, car.forward))};
        ai::ai_engine_tick(s, out, slot, t->engine_names[i], in, kUnityPitch, src.pan, flags);

        ai::HonkTimer& timer = ai::honk_timer(s, slot);
        // A honk can be armed only if the same car already held this slot before the assignment,
        // so a car that has just gained it waits for a later tick.
        if (held_before(st.held_before, h)) {
          ai::arm_honk_timer(timer, ai::HonkArming{v.cops_race, car.state, car.flags, car.struck, car.struck_tick,
                                                   v.tick});
        }
        // Stepped whether or not it was armed just now, so a honk already started can run on and
        // end.
        const ai::HonkStep step = ai::step_honk_timer(timer);
        if (step != ai::HonkStep::Silent) {
          KVQ_DEBUG("traffic honk timer", field("slot", h.slot), field("car", i),
                    field("step", step == ai::HonkStep::On ? "on" : "stopped"), field("timer", timer.count));
        }
        // Called on silent steps too, so that the voice learns when to stop.
        ai::ai_engine_voice_update(s, out, slot, step == ai::HonkStep::On, src.distance, kUnityPitch, src.pan,
                                   lv.ambientlevel);
      } else if (h.key.kind == sl::kCopCar) {
        const PoliceView* p = v.police;
        if (p == nullptr || i >= p->cops.size() || i >= p->specs.size() || i >= p->engine_names.size() ||
            p->engine_names[i].empty()) {
          continue;
        }
        const AudioCop& cop = p->cops[i];
        const Source src = source_at(frame, cop.position);
        const auto engine = ai::simulated_engine(gearbox_of(p->specs[i]), cop.velocity.x, cop.velocity.z,
                                                 cop.forward_speed);
        KVQ_DEBUG("cop engine", field("slot", h.slot), field("cop", i), field("gear", engine.gear),
                  field("rpm", engine.rpm), field("frac", engine.pitch));
        const ai::AiEngineInput in{engine.pitch, src.distance, cop.direction * facing_of(src, cop.forward),
                                   ai::speed16_of(dot(cop.velocity, cop.forward))};
        ai::ai_engine_tick(s, out, slot, p->engine_names[i], in, kUnityPitch, src.pan, flags);
      }
    }
  }
  // A loop of its own because sirens need sfx rather than ai_engine, and so can sound without
  // engine voices.
  if (audio.sfx && audio.output && v.police != nullptr) {
    for (const sl::HeldSlot& h : st.held_now) {
      if (h.key.kind != sl::kCopCar || h.key.index >= v.police->cops.size()) continue;
      const AudioCop& cop = v.police->cops[h.key.index];
      const Source src = source_at(frame, cop.position);
      const bool on = cop.active != 0 && cop.siren != 0;
      const auto step = kvq_audio::sfx::update_siren(*audio.sfx, *audio.output, h.slot, on, src.distance,
                                                     kUnityPitch, src.pan, lv.ambientlevel);
      if (st.trace_sounds) trace_siren_step(st, step, h.slot, h.key.index);
    }
  }
}

void drain_slotted_queues(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v,
                          const ListenerFrame& frame, std::uint16_t view_kind) {
  if (st.levels.ambientlevel != 0 && audio.sfx && audio.output && !st.queues.empty()) {
    for (const sl::HeldSlot& h : st.held_now) {
      const std::uint64_t i = h.key.index;
      // Stays empty when the index does not resolve, and the holder is then skipped; its events
      // are still cleared below.
      std::optional<Vec3> position;
      if (h.key.kind == sl::kCopCar) {
        if (v.police != nullptr && i < v.police->cops.size()) position = v.police->cops[i].position;
      } else if (h.key.kind == sl::kTrafficCar) {
        if (v.traffic != nullptr && i < v.traffic->cars.size()) position = v.traffic->cars[i].position;
      } else if (i < v.cars.size() && v.cars[i].vehicle != nullptr) {
        position = v.cars[i].vehicle->position;
      }
      if (!position) continue;
      // Queues are keyed by kind as well as index, since traffic car 3 and cop 3 are different
      // cars.
      const CarSfxQueue* queue = st.queues.find(QueueKey{h.key.kind, i});
      if (queue == nullptr) continue;
      const std::vector<SfxEvent>& events = queue->events;
      if (!events.empty()) {
        KVQ_DEBUG("ai sfx queue", field("slot", h.slot), field("car", i), field("entries", events.size()));
      }
      const Source src = source_at(frame, *position);
      kvq_audio::sfx::drain_ai_sfx(*audio.sfx, *audio.output, h.slot, events, src.distance, view_kind == kViewTvCam,
                                   src.pan);
    }
  }
  // Runs muted or not, and for cars without a slot too, so old events cannot sound late. Only the
  // events go; the queues themselves stay in the map.
  for (auto& [key, queue] : st.queues) queue.events.clear();
}

}  // namespace open_driftmoor::app::race_audio
