/*
 * Runs the sound work of one race tick in a fixed order. race_audio_tick handles speech and
 * thunder, hands out the low-pass setting, then assigns slots, feeds the engines, queues the tyre
 * loops and drains the slotted queues before it turns to the surroundings, music, reverb and own
 * car. The queues live in RaceAudioState, keyed by kind of car and index, so the tyre loops must
 * be queued before the drain to be part of the same tick. Optional components that are absent are
 * skipped one by one, not as a reason to stop.
 */
#include "open_driftmoor/app/race_audio/tick.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/own_car.hpp"
#include "open_driftmoor/app/race_audio/slotted.hpp"
#include "open_driftmoor/app/race_audio/surroundings.hpp"

namespace open_driftmoor::app::race_audio {

namespace {

constexpr std::int32_t kThunderBase = 991;
constexpr std::int64_t kThunderTicks = 135;

// Classes above 2 share class 2, so 5 becomes 2; a car without specs gets 0.
std::uint64_t class_of(const AudioCar& car) noexcept {
  return car.specs != nullptr ? std::min<std::uint64_t>(car.specs->handling_class, 2) : 0;
}

// Empties the caller's list on every way out of the scope, so one tick's entries do not reach the
// next.
struct ClearOnReturn {
  std::vector<TyreListEntry>& list;
  ~ClearOnReturn() { list.clear(); }
};

}  // namespace

// The first part of a QueueKey is 0 for race cars, 1 for traffic and 2 for cops, which keeps equal
// indices of different kinds apart. The own car has a queue of its own.
void queue_race_tyre_loops(RaceAudioState& st, const RaceAudioView& v, const std::vector<TyreListEntry>& tyres) {
  const auto race_car = [&](std::uint64_t i) {
    // A listed index may be out of range or name a car without a vehicle; both are skipped.
    if (i >= v.cars.size() || v.cars[i].vehicle == nullptr) return;
    const AudioCar& car = v.cars[i];
    queue_tyre_loops(st.queues[QueueKey{0, i}],
                     tyre_input_of(*car.vehicle, class_of(car), true, 0.0f, v.track_name, v.collision_grid));
  };
  // An empty list stands for all race cars, without the own car. Otherwise the list sets which
  // cars are queued and in what order, and an entry of kind 0 is the own car, whose index is not
  // read.
  if (tyres.empty()) {
    for (std::uint64_t i = 0; i < v.cars.size(); ++i) race_car(i);
  } else {
    for (const TyreListEntry& e : tyres) {
      if (e.kind != 0) {
        race_car(e.index);
      } else if (v.own.vehicle != nullptr) {
        TyreLoopInput in =
            tyre_input_of(*v.own.vehicle, class_of(v.own), true, 0.0f, v.track_name, v.collision_grid);
        in.own = 1;
        queue_tyre_loops(st.own_queue, in);
      }
    }
  }
  if (v.police != nullptr) {
    for (std::uint64_t i = 0; i < v.police->cops.size(); ++i) {
      const AudioCop& cop = v.police->cops[i];
      if (cop.active == 0 || cop.vehicle == nullptr) continue;
      // Cops and traffic pass class 0 and their own nearest value, where race cars pass their
      // class and 0.0f.
      queue_tyre_loops(st.queues[QueueKey{2, i}],
                       tyre_input_of(*cop.vehicle, 0, false, cop.nearest, v.track_name, v.collision_grid));
    }
  }
  if (v.traffic != nullptr) {
    const std::size_t n = std::min(v.traffic->bodies.size(), v.traffic->cars.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      const AudioTrafficCar& car = v.traffic->cars[i];
      if (car.active == 0) continue;
      queue_tyre_loops(st.queues[QueueKey{1, i}], tyre_input_of(v.traffic->bodies[i], 0, false, car.nearest,
                                                                v.track_name, v.collision_grid));
    }
  }
}

void race_audio_tick(RaceAudioState& st, RaceAudioComponents& audio, const RaceAudioView& v, std::uint16_t view_kind,
                     std::vector<TyreListEntry>& tyres) {
  // Declared ahead of the early returns so that they clear the list too.
  const ClearOnReturn clear{tyres};
  if (v.own.vehicle == nullptr) return;
  if (!v.has_track_world) return;
  auto* out = audio.output ? &*audio.output : nullptr;
  const AudioLevels& lv = st.levels;

  if (out != nullptr && audio.speech) {
    audio.speech->speech_level = lv.speechlevel;
    kvq_audio::speech::speech_tick(*audio.speech, *out, v.fast_replay);
  }
  if (audio.ambience) kvq_audio::ambience::next_bank_preload(audio.ambience->readiness);
  if (v.lightning != nullptr) {
    const bool struck = v.lightning->strike;
    // The strike is taken even when there is no ambience to play it, so it cannot set off thunder
    // on a later tick.
    v.lightning->strike = false;
    if (struck && audio.ambience) {
      auto& amb = *audio.ambience;
      // A random value of 20 gives 20 % 9 = 2 and so patch 993.
      amb.thunder_patch = kThunderBase + static_cast<std::int32_t>(v.lightning->random % 9);
      // A lightning delay of 35 leaves 100, and one above 135 gives a negative result. The sum is
      // done in 64 bits and clamped before it is narrowed.
      amb.thunder_delay = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(kThunderTicks - v.lightning->delay, INT32_MIN, INT32_MAX));
      amb.thunder_pan = v.lightning->angle;
      if (st.trace_sounds) {
        st.sound_commands.push_back({kRaceSoundOneShot, 0, 0.0f, 0,
                                     fmt::format("thunder armed patch={} delay={} pan={}", amb.thunder_patch,
                                                 amb.thunder_delay, amb.thunder_pan)});
      }
    }
  }
  if (audio.ambience && out != nullptr) {
    // Read before play_thunder, which may reset the patch. A patch that was zero or more and is
    // negative afterwards is traced as thunder played, under the number saved here.
    const std::int32_t armed = audio.ambience->thunder_patch;
    kvq_audio::ambience::play_thunder(*audio.ambience, *out);
    if (st.trace_sounds && armed >= 0 && audio.ambience->thunder_patch < 0)
      st.sound_commands.push_back({kRaceSoundOneShot, 0, 0.0f, 0, fmt::format("thunder patch={}", armed)});
  }

  // Worked out before the slots and engines are handled, so all three players hold this tick's
  // setting by then.
  const std::optional<std::uint32_t> low_pass = low_pass_setting(lv.audioquality, view_kind);
  if (audio.sfx) audio.sfx->low_pass = low_pass;
  if (audio.ai_engine) audio.ai_engine->low_pass = low_pass;
  if (audio.ambience) audio.ambience->low_pass = low_pass;

  assign_slots(st, audio, v);
  // Only sound posted to an output is heard through the frame.
  const ListenerFrame frame = out != nullptr ? listener_frame(v.camera, v.mirror) : ListenerFrame{};
  // The slotted steps run even without an output, with the default frame.
  feed_slotted_engines(st, audio, v, frame, view_kind);
  queue_race_tyre_loops(st, v, tyres);
  drain_slotted_queues(st, audio, v, frame, view_kind);

  ambience_steps(audio, v, frame);
  car_effect_emitters(v);
  audio_triggers(audio, v);

  if (audio.music && out != nullptr) kvq_audio::music::player::music_tick(*audio.music, *out, st.music_random);

  reverb_step(st, audio, v);
  own_car_sounds(st, audio, v, frame, view_kind);
}

}  // namespace open_driftmoor::app::race_audio
