/*
 * Assembles the sound for one race launch. take_kept_audio moves the reusable parts out of the
 * previous race's sound service and the front end; load_race_audio then takes that set, fills the
 * empty slots through the loaders it is given and returns it. Each launch loads the engine and
 * ambience anew, while the output, opponents' engines, collision effects, speech and music survive
 * from race to race. A load that fails is logged and leaves its slot empty, so the race still
 * starts with less sound. The process-wide flag from replay_level_flag remembers whether the last
 * launch was a playback.
 */
#include "open_driftmoor/app/race_start/audio.hpp"

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/level_files.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_stages");

// A scene element as the ambience loader takes it: its text as the label,
// its numeric rows one after another.
ka::ambience::AmbienceTrigger ambience_trigger(const kvq_formats::scn::ScnElement& e) {
  // Rows are flattened in order, so rows (1, 2) and (3, 4) become the values 1, 2, 3, 4 and the
  // row boundaries are lost. An element without text gets an empty label.
  ka::ambience::AmbienceTrigger t;
  t.label = e.text.value_or(std::string{});
  t.position = {e.position[0], e.position[1], e.position[2]};
  for (const auto& row : e.rows) t.values.insert(t.values.end(), row.begin(), row.end());
  return t;
}

}  // namespace

std::atomic<bool>& replay_level_flag() noexcept {
  // Starts false, so a first launch that is not a playback sees no change and drops nothing. A
  // function-local static gives every caller the same flag.
  static std::atomic<bool> flag{false};
  return flag;
}

// This and the loader members below pass their arguments straight to the sound library and hand
// its error back unlogged; load_race_audio decides what a failure means.
std::expected<ka::engine::EngineSound, Error> RaceAudioLoaders::engine(const std::filesystem::path& sounds,
                                                                       std::string_view set, std::string_view sim,
                                                                       bool replay) {
  return ka::engine::load_engine_sound(sounds, set, sim, replay);
}
std::expected<ka::ambience::TrackAmbience, Error> RaceAudioLoaders::ambience(
    const std::filesystem::path& sounds, std::span<const std::vector<ka::ambience::AmbienceTrigger>> scene,
    std::uint8_t ambient_level, bool replay) {
  return ka::ambience::load_ambience(sounds, scene, ambient_level, replay);
}
std::expected<ka::ai_engine::AiEngineSound, Error> RaceAudioLoaders::ai_engines(const std::filesystem::path& sounds,
                                                                                bool replay) {
  return ka::ai_engine::load_ai_engine_bank(sounds, replay);
}
std::expected<ka::sfx::RaceSfx, Error> RaceAudioLoaders::collisions(const std::filesystem::path& sounds, bool replay) {
  return ka::sfx::load_collision_bank(sounds, replay);
}
std::expected<std::unique_ptr<ka::speech::SpeechPlayer>, Error> RaceAudioLoaders::speech(
    const std::filesystem::path& dir, bool replay) {
  return ka::speech::load_speech_banks(dir, replay);
}
std::expected<ka::music::player::MusicPlayer, Error> RaceAudioLoaders::music(const std::filesystem::path& music,
                                                                             const std::filesystem::path& sounds,
                                                                             const ka::music::AudioSettings& settings,
                                                                             bool replay) {
  return ka::music::player::open_music_player(music, sounds, settings, replay);
}

std::expected<ka::mixer::output::AudioOutput, Error> EngineAudioLoaders::start_output() {
  // The last argument is off here, where DeviceAudioLoaders passes its re-simulation flag.
  return ka::mixer::output::start_audio_output(host_, env_, no_focus_, false);
}

RaceAudioComponents take_kept_audio(state::AppState& app) {
  RaceAudioComponents kept;
  // Only an AudioRaceSound has components to give up; with another sound service, or none, the set
  // starts empty and can still be filled from the front end below.
  if (auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get())) {
    auto& held = sound->binding().components();
    // The engine and the ambience are left behind on purpose of the launch order: load_race_audio
    // resets and reloads both, as they belong to one car and one track.
    kept.output = std::move(held.output);
    kept.ai_engine = std::move(held.ai_engine);
    kept.sfx = std::move(held.sfx);
    kept.speech = std::move(held.speech);
    kept.music = std::move(held.music);
  }
  // What the front end opened goes on into the race.
  app::audio::hand_fe_audio_to_race(app.fe_audio, kept);
  return kept;
}

std::vector<kvq_game::race::cameras::CameraTrigger> audio_scene_triggers(
    std::span<const kvq_formats::scn::ScnElement> scene) {
  // Keeps scene order and skips the elements that do not parse as a trigger, so an index here is
  // not an index into the scene.
  std::vector<kvq_game::race::cameras::CameraTrigger> out;
  for (const auto& e : scene) {
    if (auto t = kvq_game::race::cameras::parse_camera_trigger(kvq_game::race::cameras::camera_scene_record(e), 4, 9))
      out.push_back(*t);
  }
  return out;
}

std::optional<std::uint64_t> register_train_sound(ka::ambience::TrackAmbience& ambience,
                                                  kvq_game::world::train_sound::TrainSound& train) {
  // Appends the train to the ambience's moving list and records its index in train.registered. The
  // index is only good for this ambience object, which is why load_race_audio registers again
  // after each ambience load.
  auto& list = ambience.moving_elements;
  ka::ambience::AmbienceElement e;
  e.label = train.label;
  // Taken before the push, so it equals the index the element will have: with three elements in
  // the list both this and train.registered become 3.
  e.element = list.size();
  e.kind = 0;
  e.radius = train.params[0];
  e.inner_radius = train.params[1];
  e.repeat_interval = train.values[0];
  e.repeat_random = train.values[1];
  e.replay_count = train.values[2];
  e.replay_random = train.values[3];
  e.volume_percent = train.fifth;
  e.next_time = 0;
  e.voice_slot = -1;
  e.patch = train.patch;
  list.push_back(std::move(e));
  train.registered = list.size() - 1;
  KVQ_INFO("autobahn train ambience registered", field("label", train.label), field("patch", train.patch));
  return train.registered;
}

RaceAudioComponents load_race_audio(state::AppState& app, RaceAudioComponents kept, RaceAudioLoaders& loaders,
                                    const AudioPhaseInputs& in) {
  // The numbered steps depend on each other: the output comes first because later steps are
  // skipped without one, and the playback check comes before the kept slots are refilled because
  // it empties some of them.
  RaceAudioComponents a = std::move(kept);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const auto data = kvq_assets::game_data_dir(root);
  const auto sounds = data / "Sounds";
  const auto& settings = app.prepared.config.audio;

  // 1. An output, tried again at every launch that has none.
  if (!a.output) {
    if (auto out = loaders.start_output()) {
      a.output = std::move(*out);
    } else {
      KVQ_WARN("audio disabled", field("error", out.error().message()));
    }
  }
  // 2. The output follows the configured quality.
  {
    // Only the levels and the startup quality are filled in; the rest of this temporary state
    // keeps its defaults. The call is made even when no output could be started.
    race_audio::RaceAudioState reopen;
    reopen.levels = race_audio::audio_levels_of(settings);
    reopen.startup_quality = reopen.levels.audioquality;
    app::audio::reopen_fe_sound(reopen, a);
  }
  // 3. The level set: entering or leaving playback reloads what depends on it.
  const bool replay = in.playback;
  // exchange stores the new mode and returns the old one in one step, so the reload happens only
  // on a change: normal to playback or back, not between two playbacks. The emptied slots are
  // loaded again further down with the new replay value. Music is kept and only has its level read
  // again.
  if (replay_level_flag().exchange(replay) != replay) {
    a.sfx.reset();
    a.ai_engine.reset();
    if (a.music) {
      const auto levels = kvq_formats::level_files::read_spl_levels(sounds, replay);
      // The level is clamped before narrowing to a byte: 300 becomes 255, where a bare cast would
      // give 44.
      a.music->music_level = static_cast<std::uint8_t>(std::min<std::uint32_t>(levels.levels[0], 255));
    }
  }
  // 4. The audio scene and its triggers.
  std::vector<kvq_formats::scn::ScnElement> scene;
  bool have_scene = false;
  // Two outcomes leave the scene empty: a read error, which is logged, and a track with no such
  // file, which is not. Either way the launch goes on.
  if (auto scn = kvq_assets::track::load_track_scn(app.prepared.track, "_audio.scn")) {
    if (*scn) {
      scene = std::move(**scn);
      have_scene = true;
    }
  } else {
    KVQ_WARN("audio scene unreadable", field("error", scn.error().message()));
  }
  // Assigned even for an empty scene, so the triggers of the previous race do not linger.
  app.race.audio_triggers = audio_scene_triggers(scene);
  if (!app.race.audio_triggers.empty())
    KVQ_INFO("type-4 audio triggers loaded", field("triggers", app.race.audio_triggers.size()));

  if (a.output) {
    // 5, 6. The car's engine and the track's ambience, every launch.
    a.engine.reset();
    // The slot was emptied first, so a failed load leaves the car without an engine sound instead
    // of with the last car's.
    if (auto e = loaders.engine(sounds, app.race.settings.sound_set, app.race.settings.sim_name, replay)) {
      a.engine = std::move(*e);
    } else {
      KVQ_WARN("engine sound unavailable", field("error", e.error().message()));
    }
    a.ambience.reset();
    std::vector<std::vector<ka::ambience::AmbienceTrigger>> groups;
    // A scene that was read but holds no elements still gives one empty group, while a missing
    // scene gives no group at all.
    if (have_scene) {
      auto& g = groups.emplace_back();
      for (const auto& e : scene) g.push_back(ambience_trigger(e));
    }
    if (auto amb = loaders.ambience(sounds, groups, settings.ambient, replay)) {
      a.ambience = std::move(*amb);
      // The track's train moves with the race: one element of the moving list.
      auto& world = app.race.track_world;
      // Has to follow the move into a.ambience, since the train is added to the list that the race
      // will keep.
      if (world && world->train_sound) register_train_sound(*a.ambience, *world->train_sound);
    } else {
      KVQ_WARN("ambience unavailable", field("error", amb.error().message()));
    }
    // 7-9. The kept slots, loaded when empty.
    if (!a.ai_engine) {
      if (auto ai = loaders.ai_engines(sounds, replay)) {
        a.ai_engine = std::move(*ai);
      } else {
        KVQ_WARN("AI engine banks unavailable", field("error", ai.error().message()));
      }
    }
    if (!a.sfx) {
      if (auto sfx = loaders.collisions(sounds, replay)) {
        a.sfx = std::move(*sfx);
      } else {
        KVQ_WARN("collision sfx unavailable", field("error", sfx.error().message()));
      }
    }
    if (!a.speech) {
      if (auto sp = loaders.speech(data / "Speech", replay)) {
        a.speech = std::move(*sp);
      } else {
        KVQ_WARN("speech unavailable", field("error", sp.error().message()));
      }
    }
    // Applies to a kept player as well as a new one, so speech from the previous race is not
    // carried into this one.
    if (a.speech) ka::speech::speech_stop(*a.speech, *a.output);
  }
  // 10. The race's sound counters.
  app.race.countdown_said = 0;
  app.race.fe_music_names = {};
  // The counters above are reset first because the race needs them fresh with or without sound.
  if (!a.output) return a;

  // 11, 12. Music, unless a blocking run is pending; no song in playback.
  if (in.run_pending) return a;
  if (!a.music) {
    if (auto m = loaders.music(data / "Music", sounds, settings, replay)) {
      a.music = std::move(*m);
    } else {
      KVQ_WARN("music unavailable", field("error", m.error().message()));
      // Leaves here because everything below dereferences a.music.
      return a;
    }
  }
  // A missing choice and a choice of 0 both turn the random setting off.
  a.music->random_setting = in.random_playlist_choice && *in.random_playlist_choice != 0;
  a.music->shuffle_override = false;
  // The fade comes before a new song is started; in playback it is the last thing done to the
  // music.
  ka::music::player::music_fade(*a.music, *a.output, 1500);
  if (!in.playback) {
    ka::music::player::MusicRandom random;
    ka::music::player::music_play_all(*a.music, *a.output, random);
  }
  return a;
}

}  // namespace open_driftmoor::app::race_start::audio
