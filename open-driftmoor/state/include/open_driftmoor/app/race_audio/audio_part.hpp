#pragma once

// The application state's audio part as the race audio uses it: the audio
// settings, the race's sound components (each may be absent), and what
// lasts from one race audio tick to the next.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/ambience.hpp"
#include "kvq_audio/engine.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/music.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_audio/slots.hpp"
#include "kvq_audio/speech.hpp"
#include "open_driftmoor/app/race_audio/tyre_loops.hpp"

namespace open_driftmoor::app::race_audio {

// 0..127 each, and the audio quality 0, 1 or 2.
struct AudioLevels {
  std::uint8_t musiclevel = 127;
  std::uint8_t sfxlevel = 127;
  std::uint8_t enginelevel = 127;
  std::uint8_t speechlevel = 127;
  std::uint8_t ambientlevel = 127;
  std::uint8_t audioquality = 0;
};

// The fe.txt levels (as read, 0..255) held to 0..127.
AudioLevels audio_levels_of(const kvq_audio::music::AudioSettings& settings) noexcept;

struct RaceAudioComponents {
  std::optional<kvq_audio::mixer::output::AudioOutput> output;
  std::optional<kvq_audio::engine::EngineSound> engine;
  std::optional<kvq_audio::sfx::RaceSfx> sfx;
  std::optional<kvq_audio::ai_engine::AiEngineSound> ai_engine;
  std::optional<kvq_audio::ambience::TrackAmbience> ambience;
  std::unique_ptr<kvq_audio::speech::SpeechPlayer> speech;
  std::optional<kvq_audio::music::player::MusicPlayer> music;
};

inline constexpr std::size_t kSlotTableLength = kvq_audio::slots::kMaxSlots;

// One of a tick's race sound commands as the loops trace reads them: kind 9
// is a sound loop (its byte, level and 64-bit fields), any other kind a
// one-shot written by its rendering.
inline constexpr std::uint32_t kRaceSoundLoop = 9;
inline constexpr std::uint32_t kRaceSoundOneShot = 0;
struct RaceSoundCommand {
  std::uint32_t kind = kRaceSoundOneShot;
  std::uint8_t byte_field = 0;
  float level = 0.0f;  // 0..1
  std::uint64_t u64_field = 0;
  std::string rendering;
};

struct RaceAudioState {
  AudioLevels levels;
  std::vector<kvq_audio::slots::CarSoundSlot> slot_table = std::vector<kvq_audio::slots::CarSoundSlot>(kSlotTableLength);
  CarSfxQueue own_queue;
  SfxQueueMap queues;
  std::uint8_t engine_duck = 128;
  // The music's own draws: whether music plays never touches a race generator.
  kvq_audio::music::player::MusicRandom music_random;
  // Working lists of one tick, kept so that a tick allocates nothing once
  // they have grown.
  std::vector<kvq_audio::slots::SoundCandidate> candidates;
  std::vector<kvq_audio::slots::HeldSlot> held_before;
  std::vector<kvq_audio::slots::HeldSlot> held_now;
  std::vector<kvq_audio::slots::SlotRelease> releases;

  // The in-race mute hotkey's flag and the four levels it saved (effects,
  // engine, speech, ambience).
  bool muted = false;
  std::array<std::uint8_t, 4> saved_levels{};
  // The pause state applied last; the once-flag and start-up quality of the
  // first reopen.
  bool pause_applied = false;
  bool reopened_once = false;
  std::uint8_t startup_quality = 0;
  // The reverb: level 0..100 and its send; `reverb_changed` once it was set.
  std::int32_t reverb_level = 0;
  std::int32_t reverb_send = 0;
  bool reverb_changed = false;
  // Ticks driven against the slice direction.
  std::uint32_t wrong_way = 0;
  // The own car's effect levels: the master level of the effects, the road
  // call's gain outside the TV view, the boost loop's level by view (in-car,
  // bumper, outside) and the loop's cutoff value.
  std::uint32_t sfx_master = 127;
  std::int32_t road_call_gain = 128;
  std::int32_t boost_in_car = 8;
  std::int32_t boost_bumper = 128;
  std::int32_t boost_outside = 128;
  std::int32_t loop_cutoff = 127;
  // The tick's race sound commands, kept only while `trace_sounds` is set
  // (the loops trace is open); the tick's caller writes and clears them.
  bool trace_sounds = false;
  std::vector<RaceSoundCommand> sound_commands;
};

}  // namespace open_driftmoor::app::race_audio
