/*
 * Opens the front end's sound output and music player when they are wanted, and later passes them
 * to a race. The slots in app.fe_audio are the shared state: ensure_fe_audio fills an empty output
 * or music slot and applies the configured levels on the way, and hand_fe_audio_to_race empties
 * them again. The music player is tried only once there is an output.
 */
#include <utility>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

using kvq_base::log::field;

// The reopen works on a race's components: the slots go in and come back.
void reopen(state::AppState& app, FeAudio& fe) {
  RaceAudioComponents parts;
  parts.output = std::move(fe.output);
  parts.music = std::move(fe.music);
  parts.speech = std::move(fe.speech);
  RaceAudioState st;
  st.levels = race_audio::audio_levels_of(app.prepared.config.audio);
  st.startup_quality = st.levels.audioquality;
  reopen_fe_sound(st, parts);
  fe.output = std::move(parts.output);
  fe.music = std::move(parts.music);
  fe.speech = std::move(parts.speech);
}

}  // namespace

bool ensure_fe_audio(state::AppState& app, race_start::audio::RaceAudioLoaders& loaders) {
  auto& fe = app.fe_audio;
  // A screenshot or scripted run is silent.
  if (app.options.screenshot) return false;
  if (!fe.output) {
    if (auto out = loaders.start_output()) {
      fe.output = std::move(*out);
    } else {
      KVQ_WARN("audio disabled", field("error", out.error().message()));
      return false;
    }
  }
  // Runs even when nothing was missing, so calling again is how a changed quality setting reaches
  // sound that is already open.
  reopen(app, fe);
  if (!fe.music) {
    const auto data = kvq_assets::game_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
    if (auto m = loaders.music(data / "Music", data / "Sounds", app.prepared.config.audio, false)) {
      fe.music = std::move(*m);
    } else {
      KVQ_WARN("music unavailable", field("error", m.error().message()));
    }
  }
  return fe.output.has_value() && fe.music.has_value();
}

bool ensure_fe_audio(state::AppState& app) {
  return ensure_fe_audio(app, race_start::audio::program_audio_loaders(false));
}

void hand_fe_audio_to_race(FeAudio& fe, RaceAudioComponents& kept) {
  if (!kept.output && fe.output) kept.output = std::move(fe.output);
  if (!kept.music && fe.music) kept.music = std::move(fe.music);
  if (!kept.speech && fe.speech) kept.speech = std::move(fe.speech);
  // A moved-from optional still reports a value, so without these resets ensure_fe_audio would
  // take the emptied slots for open ones. They also drop a component the race already had its own
  // of.
  fe.output.reset();
  fe.music.reset();
  fe.speech.reset();
}

}  // namespace open_driftmoor::app::audio
