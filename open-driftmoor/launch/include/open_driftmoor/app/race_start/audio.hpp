#pragma once

// The launch's audio phase: an output when there is none, the level set of
// a replay or a live race, the track's audio triggers, and the race's sound
// sets, loading only what its slot lacks. Every failure is one WARN; nothing
// waits for the audio callback.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_audio/voicechat/capture.hpp"
#include "kvq_base/error.hpp"
#include "kvq_race/race/cameras.hpp"
#include "kvq_world/world/train_sound.hpp"
#include "kvq_platform/audio.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::audio {

using kvq_base::Error;
using race_audio::RaceAudioComponents;
namespace ka = kvq_audio;

// Set while the replay's sound levels are in force; the audio loaders get it
// as their replay parameter. Process-wide, exchanged atomically.
std::atomic<bool>& replay_level_flag() noexcept;

// The loaders the phase calls, in its order; the default ones are the audio
// engine's, tests count or refuse them.
class RaceAudioLoaders {
 public:
  virtual ~RaceAudioLoaders() = default;
  virtual std::expected<ka::mixer::output::AudioOutput, Error> start_output() = 0;
  virtual std::expected<ka::engine::EngineSound, Error> engine(const std::filesystem::path& sounds,
                                                               std::string_view set, std::string_view sim,
                                                               bool replay);
  virtual std::expected<ka::ambience::TrackAmbience, Error> ambience(
      const std::filesystem::path& sounds, std::span<const std::vector<ka::ambience::AmbienceTrigger>> scene,
      std::uint8_t ambient_level, bool replay);
  virtual std::expected<ka::ai_engine::AiEngineSound, Error> ai_engines(const std::filesystem::path& sounds, bool replay);
  virtual std::expected<ka::sfx::RaceSfx, Error> collisions(const std::filesystem::path& sounds, bool replay);
  virtual std::expected<std::unique_ptr<ka::speech::SpeechPlayer>, Error> speech(const std::filesystem::path& dir,
                                                                                 bool replay);
  virtual std::expected<ka::music::player::MusicPlayer, Error> music(const std::filesystem::path& music,
                                                                     const std::filesystem::path& sounds,
                                                                     const ka::music::AudioSettings& settings,
                                                                     bool replay);
  // The microphone for the voice chat; none by default (tests, a muted run).
  virtual std::optional<ka::voicechat::capture::VoiceCapture> voice_capture() { return std::nullopt; }
};

// start_audio_output over a host and the environment's audio switches.
class EngineAudioLoaders : public RaceAudioLoaders {
 public:
  EngineAudioLoaders(kvq_platform::audio::AudioHost& host, const kvq_platform::env::Environment& env, bool no_focus)
      : host_(host), env_(env), no_focus_(no_focus) {}
  std::expected<ka::mixer::output::AudioOutput, Error> start_output() override;

 private:
  kvq_platform::audio::AudioHost& host_;
  const kvq_platform::env::Environment& env_;
  bool no_focus_;
};

struct AudioPhaseInputs {
  bool playback = false;     // a replay recorder in playback
  bool run_pending = false;  // an automated run of seconds or scripted frames
  // CDPlayer.Options' choice; none: the option is absent.
  std::optional<std::uint32_t> random_playlist_choice;
};

// The components kept from the race sound installed before (the output, AI
// engines, collision effects, speech and music survive a race); empty when
// none is installed.
RaceAudioComponents take_kept_audio(state::AppState& app);

// The phase over the kept components; the result is the race's. Fills the
// race's audio triggers and empties the remembered music names.
RaceAudioComponents load_race_audio(state::AppState& app, RaceAudioComponents kept, RaceAudioLoaders& loaders,
                                    const AudioPhaseInputs& in);

// The track world's train as one more element of the ambience's moving list,
// made as a scene element is (kind 0, at the origin, no slot); the train is
// marked registered with the element's index, which is also the result.
std::optional<std::uint64_t> register_train_sound(ka::ambience::TrackAmbience& ambience,
                                                  kvq_game::world::train_sound::TrainSound& train);

// The kind-4 triggers of an audio scene, in scene order.
std::vector<kvq_game::race::cameras::CameraTrigger> audio_scene_triggers(
    std::span<const kvq_formats::scn::ScnElement> scene);

}  // namespace open_driftmoor::app::race_start::audio
