/*
 * Gathers the race's state each tick into one view and hands it, with the camera and the tyre
 * list, to the audio binding; the other methods mostly forward one call or report which components
 * the binding holds. The view points into store_ and the app's services, so both must stay put
 * until the binding's tick returns. While the loops trace is open, the commands left in the
 * binding's state are written out after that tick and then cleared. install_race_sound builds the
 * object and gives it to the app's services.
 */
#include "open_driftmoor/app/race_audio/race_sound.hpp"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

#include "open_driftmoor/app/glue/pa_trace/trace_files.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_audio {

AudioRaceSound::AudioRaceSound(state::AppState& app, RaceAudioBinding binding)
    : app_(app), binding_(std::move(binding)) {}

void AudioRaceSound::race_audio_tick(std::uint64_t) {
  auto& race = app_.race;
  // The fade-in at the race start moves the effects level.
  binding_.state().levels.sfxlevel = std::min<std::uint8_t>(app_.audio_levels.sfx_level, 127);
  RaceAudioFlags flags;
  flags.replay_playing = race_start::options::playing_recording(app_);
  // The bar's camera mode 3 is the double-speed playback.
  flags.fast_replay = flags.replay_playing && app_.replay_state.replay_camera_mode == 3;
  flags.network_replay = app_.services.replay && app_.services.replay->network_replay_loaded();
  // The slice is clamped before the narrowing cast, so 3,000,000,000 becomes 2,147,483,647 and not
  // a negative clock; a missing slice stays empty, distinct from 0.
  flags.sky_clock = app_.scene_state.camera_slice
                        ? std::optional(static_cast<std::int32_t>(std::min<std::uint64_t>(*app_.scene_state.camera_slice, INT32_MAX)))
                        : std::nullopt;
  RaceAudioView view = race_audio_view(race, store_, flags);
  view.effects = app_.services.effects.get();
  // The flash is heard once: taking it clears it, read or not.
  if (race.sky_model && take_flash_strike(*race.sky_model, store_.lightning)) view.lightning = &store_.lightning;
  if (const auto* session = app_.services.net_session.get())
    view.network = &network_horn_view(*session, race.opponent_cars.size(), race.control_byte, store_);
  seated_tyre_list(race.tick_context.car_order, tyres_);
  auto& st = binding_.state();
  {
    // The lock covers just this test and is released before the tick; the answer is already in the
    // binding's state when the tick runs.
    auto& loops = glue::pa_trace::trace_files::pa_loops_file();
    std::lock_guard guard(loops.lock);
    st.trace_sounds = loops.writer.has_value() && !loops.broken;
  }
  binding_.tick(view, race.tick_context.camera_view, tyres_);
  if (st.trace_sounds) trace_tick_sounds(view);
}

void AudioRaceSound::trace_tick_sounds(const RaceAudioView& view) {
  auto& commands = binding_.state().sound_commands;
  rows_.clear();
  for (const RaceSoundCommand& c : commands) {
    rows_.push_back({c.kind, c.byte_field, c.level, c.u64_field, c.rendering});
  }
  glue::pa_trace::trace_files::SoundGeometry g;
  g.listener = view.camera.eye;
  g.look = view.camera.target - view.camera.eye;
  if (view.own.vehicle != nullptr) {
    g.car = view.own.vehicle->position;
    g.car_forward = kvq_physics::column(view.own.vehicle->orientation, 2);
  }
  glue::pa_trace::trace_files::trace_sound_commands(view.tick, rows_, g);
  // Emptied once the rows are handed over, so this tick's commands are not carried into the next
  // trace.
  commands.clear();
}

bool AudioRaceSound::has_audio_dump() const {
  const auto& out = binding_.components().output;
  // Each link is tested before the next one is followed, so a missing output, handle or offline
  // part gives false.
  return out && out->handle && out->handle->offline && out->handle->offline->tick_clock;
}

void AudioRaceSound::dump_audio_tick() { binding_.dump_tick(app_.race.race_tick); }

void AudioRaceSound::stop_race_audio() { binding_.stop_race_audio(); }

void AudioRaceSound::pause_race_audio(bool paused, bool quit_to_results) {
  // With no player car the last field is false: progress is read only once the car is known to
  // exist.
  const auto& player = app_.race.player_car;
  binding_.pause_race_audio(audio::PauseInput{paused, quit_to_results, player && player->progress});
}

void AudioRaceSound::reopen_fe_sound() { binding_.reopen_fe_sound(); }

void AudioRaceSound::stop_music_song() { binding_.stop_music_song(); }

bool install_race_sound(state::AppState& app, RaceAudioComponents components, AudioLevels levels) {
  // Read before components is moved from. The service is installed either way, so false means no
  // output, not a failed install.
  const bool heard = components.output.has_value();
  app.services.sound = std::make_unique<AudioRaceSound>(app, RaceAudioBinding(std::move(components), levels));
  return heard;
}

bool AudioRaceSound::has_audio_output() const { return binding_.components().output.has_value(); }
bool AudioRaceSound::has_speech_player() const { return binding_.components().speech != nullptr; }
bool AudioRaceSound::has_music_player() const { return binding_.components().music.has_value(); }
bool AudioRaceSound::speech_busy() const { return binding_.speech_busy(); }
void AudioRaceSound::say_speech_id(std::uint32_t id) { binding_.say_speech_id(id); }
void AudioRaceSound::music_set_playlist(std::string_view pattern) { binding_.set_playlist(pattern, 1); }
// Tells only that a player exists; whether it is occupied is speech_busy()'s answer.
bool AudioRaceSound::speech_ready() const { return has_speech_player(); }
void AudioRaceSound::queue_speech(std::string_view bank, bool priority) { binding_.queue_speech(bank, priority); }

}  // namespace open_driftmoor::app::race_audio
