/*
 * Stops, pauses and restarts the sound of a race, and restarts front-end sound after a change of
 * audio quality. Voices are stopped by sending their tickets through the output's mixer handle,
 * while the level and pause flags live in RaceAudioState. That state is updated before the check
 * for an output, so it stays right on a machine with no sound. The output, engine, speech and
 * music are optional, and a missing one is skipped.
 */
#include "open_driftmoor/app/audio.hpp"

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"

namespace open_driftmoor::app::audio {

namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

namespace rc = kvq_audio::mixer::rt_cmd;
using kvq_base::log::field;

// The ticket has to be sent before the voice is overwritten. Resetting to a default voice makes a
// repeated call harmless, provided a default voice is inactive.
template <class Voice>
void stop_voice(rc::MixerHandleState& h, Voice& v) {
  if (v.active) rc::audio_stop(h, v.ticket);
  v = Voice{};
}

// The order sfx, engine, speech, ambient must match the list pause_race_audio stores on resume, or
// levels would swap places.
void put_back_saved(RaceAudioState& st) {
  st.levels.sfxlevel = st.saved_levels[0];
  st.levels.enginelevel = st.saved_levels[1];
  st.levels.speechlevel = st.saved_levels[2];
  st.levels.ambientlevel = st.saved_levels[3];
}

// The song's stream stopped and its decoder released; the player stopped.
void stop_song(kvq_audio::music::player::MusicPlayer& music, kvq_audio::mixer::output::AudioOutput& out) {
  if (!music.stream) return;
  music.active = true;  // the stop acts on a playing player only
  kvq_audio::music::player::music_stop(music, out);
}

}  // namespace

// Ends muting first, so the player's own levels are back before any early return.
void stop_race_audio(RaceAudioState& st, RaceAudioComponents& audio) {
  if (st.muted) {
    st.muted = false;
    put_back_saved(st);
  }
  for (auto& slot : st.slot_table) slot = kvq_audio::slots::CarSoundSlot{};
  for (auto& [key, queue] : st.queues) queue.events = {};
  st.queues.clear();
  st.own_queue.events.clear();
  st.own_queue.marker = 255;
  st.own_queue.loops_on = 0;
  if (!audio.output) return;
  auto& out = *audio.output;
  auto& h = *out.handle;

  if (audio.speech) kvq_audio::speech::speech_stop(*audio.speech, out);
  if (audio.engine) {
    auto& e = *audio.engine;
    for (auto& v : e.voice_a) stop_voice(h, v);
    for (auto& v : e.voice_b) stop_voice(h, v);
    stop_voice(h, e.run_sound);
    stop_voice(h, e.stop_sound);
    // The horn's ticket need not be cleared, since the whole engine is destroyed on the next line.
    if (e.horn.active) rc::audio_stop(h, e.horn.ticket);
    audio.engine.reset();
  }
  if (audio.sfx) kvq_audio::sfx::silence_race_voices(*audio.sfx, out);
  if (audio.ai_engine) {
    for (auto& car : audio.ai_engine->cars) {
      stop_voice(h, car.near_voice);
      stop_voice(h, car.far_voice);
      stop_voice(h, car.speed_voice);
      stop_voice(h, car.extra_voice);
    }
  }
  if (audio.ambience) kvq_audio::ambience::stop_all_ambience(*audio.ambience, out);
}

void pause_race_audio(RaceAudioState& st, RaceAudioComponents& audio, const PauseInput& in) {
  const bool paused = in.quit_to_results || in.paused;
  // Acts on changes only, so it can be called repeatedly with the same input. Going from paused to
  // quit_to_results, for example, is no change and sends nothing.
  if (paused == st.pause_applied) return;
  st.pause_applied = paused;
  if (st.muted) {
    if (paused) {
      put_back_saved(st);
    } else {
      // Saves the levels as they stand at resume, so one altered during the pause is what a later
      // restore brings back.
      st.saved_levels = {st.levels.sfxlevel, st.levels.enginelevel, st.levels.speechlevel, st.levels.ambientlevel};
    }
  }
  if (!audio.output) return;
  auto& out = *audio.output;
  auto& h = *out.handle;

  if (paused) {
    rc::audio_send_command(h, rc::SilenceVoices{});
    if (audio.engine) {
      auto& e = *audio.engine;
      for (auto& v : e.voice_a) stop_voice(h, v);
      for (auto& v : e.voice_b) stop_voice(h, v);
      stop_voice(h, e.run_sound);
      stop_voice(h, e.stop_sound);
      e.levels.fill(0);
      e.last_sent.fill({});
    }
    if (st.reverb_changed) {
      st.reverb_level = 0;
      st.reverb_send = 0;
      st.reverb_changed = false;
      h.reverb_level = 0;
      h.reverb_send = 0;
      rc::audio_send_command(h, rc::SetReverbLevel{0, 0});
    }
    KVQ_INFO("race pause: voices to volume 0, engine layers stopped (0x4AB150)");
    if (audio.music) stop_song(*audio.music, out);
    return;
  }
  KVQ_INFO("race resume (0x4AB200)");
  // A resume starts music only while the race is running; engine layers are not restarted here.
  if (audio.music && in.race_running) kvq_audio::music::player::music_play(*audio.music, out, st.music_random);
}

void stop_music_song(RaceAudioComponents& audio) {
  if (audio.music && audio.output) stop_song(*audio.music, *audio.output);
}

void reopen_fe_sound(kvq_audio::mixer::output::AudioOutput& out, kvq_audio::music::player::MusicPlayer* music,
                     kvq_audio::speech::SpeechPlayer* speech, std::uint8_t startup_quality, bool& reopened_once,
                     std::uint8_t quality, kvq_audio::music::player::MusicRandom& random) {
  auto& h = *out.handle;
  if (!reopened_once) {
    reopened_once = true;
    // Runs on the first call only, and its result is ignored. With startup quality 2 and quality
    // 1, the first call sets 2 then 1, later calls just 1.
    rc::set_audio_quality(h, startup_quality);
  }
  // When this returns false, speech and music are left untouched.
  if (!rc::set_audio_quality(h, quality)) return;
  if (speech) {
    // The lock is held only while the ticket is dropped, and is released before the music is
    // handled.
    auto guard = speech->ticket_lock.lock();
    speech->current_ticket.reset();
  }
  if (music) {
    stop_song(*music, out);
    const bool asked = kvq_audio::music::player::music_play(*music, out, random);
    KVQ_INFO("sound reopened (0x4A6A00): MusicPlay(NULL, 0)", field("quality", quality), field("asked", asked));
  }
}

void reopen_fe_sound(RaceAudioState& st, RaceAudioComponents& audio) {
  if (!audio.output) return;
  reopen_fe_sound(*audio.output, audio.music ? &*audio.music : nullptr, audio.speech.get(), st.startup_quality,
                  st.reopened_once, st.levels.audioquality, st.music_random);
}

}  // namespace open_driftmoor::app::audio
