/*
 * Opens the menus' sound on demand, passes it on to a race and supplies the sound for movies. The
 * output, music and speech live in the state's fe_audio until the hand-over empties it, after
 * which the next ensure call builds them again. The movie sound is kept in the frame state and
 * follows whichever mixer the output currently holds.
 */
#include <utility>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_ui/layout/movie_audio.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

using kvq_base::log::field;

}  // namespace

bool scripted_plan_held(const state::AppState& app) { return app.options.screenshot.has_value(); }

// Can be called repeatedly: parts already held are kept, and one that failed to load is tried
// again on the next call. Without an output it returns before touching the music.
bool ensure_fe_audio(state::AppState& app, race_start::audio::RaceAudioLoaders& loaders) {
  auto& fe = app.fe_audio;
  if (scripted_plan_held(app)) return false;
  if (!fe.output) {
    if (auto out = loaders.start_output()) {
      fe.output = std::move(*out);
    } else {
      KVQ_WARN("audio disabled", field("error", out.error().message()));
      return false;
    }
  }
  // Each call: the quality may have changed since. Nothing is posted when it
  // did not; the front end's own draws pick the song after a reopen.
  const std::uint8_t quality = race_audio::audio_levels_of(app.prepared.config.audio).audioquality;
  bool reopened_once = false;
  reopen_fe_sound(*fe.output, fe.music ? &*fe.music : nullptr, fe.speech.get(), quality, reopened_once, quality,
                  fe.music_random);
  if (!fe.music) {
    const auto data = kvq_assets::game_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
    if (auto m = loaders.music(data / "Music", data / "Sounds", app.prepared.config.audio, false)) {
      fe.music = std::move(*m);
    } else {
      KVQ_WARN("music unavailable", field("error", m.error().message()));
    }
  }
  // When only the music failed this is false, yet the output stays open for the next call.
  return fe.output.has_value() && fe.music.has_value();
}

bool ensure_fe_audio(state::AppState& app) {
  return ensure_fe_audio(app, race_start::audio::program_audio_loaders(false));
}

// A part the race already holds wins; the front end's own is then dropped by the resets.
void hand_fe_audio_to_race(FeAudio& fe, RaceAudioComponents& kept) {
  if (!kept.output && fe.output) kept.output = std::move(fe.output);
  if (!kept.music && fe.music) kept.music = std::move(fe.music);
  if (!kept.speech && fe.speech) kept.speech = std::move(fe.speech);
  // A moved-from optional still counts as filled, so without these resets ensure_fe_audio would
  // skip starting a new output and loading the music.
  fe.output.reset();
  fe.music.reset();
  fe.speech.reset();
  // The menus after the race ask for their sound afresh.
  fe.output_failed_logged = false;
}

// Rebuilt only when the mixer's address changes; with no output the result is null. The reference
// is to the kept slot, so a later call can change what it holds.
const std::shared_ptr<kvq_game::layout::movie::MovieSound>& fe_movie_sound(state::AppState& app) {
  auto& f = app.frame;
  const auto& out = app.fe_audio.output;
  const void* mixer = out ? out->handle.get() : nullptr;
  if (mixer != f.movie_sound_mixer) {
    f.movie_sound_mixer = mixer;
    f.movie_sound.reset();
    if (out && out->handle)
      f.movie_sound = std::make_shared<kvq_game::layout::movie_audio::MixerMovieSound>(out->handle);
  }
  return f.movie_sound;
}

}  // namespace open_driftmoor::app::audio
