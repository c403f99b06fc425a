#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/voice_loop.hpp"
#include "kvq_base/error.hpp"
#include "kvq_formats/level_files.hpp"

// The race's effects from the collision bank: one-shots for hits, scrapes,
// landings and crashes, varied among neighbouring slots and thinned by a
// loudness gate, and the loops that follow a car (sirens, the drive loop,
// the road call and the cars' effect loops). One record holds both.
namespace kvq_audio::sfx {

using mixer::rt_cmd::SoundTicket;

enum class CollisionKind : std::uint8_t {
  WallHit = 0,
  WallScrape = 1,
  Car = 2,
  Smackable = 3,
  Prop = 4,
  Bush = 5,
  Ground = 6,
  Landing = 7,
  Crash = 8,
  Loop = 9,
};

// One event of a car's tick; which fields count depends on the kind (any
// other kind value counts as a bush).
struct CollisionEvent {
  std::uint8_t kind = 5;
  std::uint8_t channel = 0;  // WallHit, WallScrape: class; Loop: chan
  float value = 0.0f;        // mag, effect, impact, closing; Loop: v
  std::int32_t param = 0;    // Smackable: material; Prop: class; Ground: nibble
  std::uint64_t sample = 0;  // Loop: the sample key (its bank slot)
};

// Voices by car key, in insertion order; the storage is reserved at load so a
// race tick does not allocate.
template <class V>
struct KeyedVoices {
  std::vector<std::pair<std::uint64_t, V>> entries;
  V* find(std::uint64_t key) noexcept {
    for (auto& e : entries) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  void put(std::uint64_t key, V value) {
    if (V* v = find(key)) {
      *v = value;
    } else {
      entries.emplace_back(key, value);
    }
  }
  std::optional<V> take(std::uint64_t key) noexcept {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].first == key) {
        V v = entries[i].second;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        return v;
      }
    }
    return std::nullopt;
  }
};

inline constexpr std::uint32_t kVariantSeed = 0x2545F491u;

struct AuxVoice {
  bool active = false;
  SoundTicket ticket = 0;
};

struct RaceSfx {
  voice_loop::SlotBank coll;  // SND_coll.bnk, its bytes and its patch cache
  std::optional<std::uint32_t> low_pass;
  KeyedVoices<std::uint8_t> variant_memory;  // base slot -> variant last played
  std::uint32_t variant_seed = kVariantSeed;
  std::int32_t loudness_gate = 0;  // class of the last effect; the tick lowers it
  kvq_formats::level_files::SplLevels spl;
  std::int32_t collision_trim = 0;
  std::int32_t siren_trim = 0;
  std::int32_t road_trim = 0;
  std::int32_t drive_trim = 0;
  // Per-tick inputs.
  std::int32_t gain = 256;  // distance gain of the car being played
  std::int32_t muffle = 8;
  std::uint16_t loop_pan = 0;
  std::uint16_t shot_pan = 0;
  std::uint8_t sfxlevel = 127;
  std::uint8_t enginelevel = 127;
  // Loops.
  voice_loop::LoopVoice loop_a;
  voice_loop::LoopVoice loop_b;
  voice_loop::LoopVoice road_voice;
  voice_loop::LoopVoice drive_voice;
  voice_loop::LoopVoice wobble_voice;  // a loop of slot 31; the race never starts it
  KeyedVoices<SoundTicket> sirens;
  KeyedVoices<voice_loop::LoopVoice> ai_loops;
  AuxVoice aux_voice;
};

// `replay_active` picks the replay trims.
std::expected<RaceSfx, kvq_base::Error> load_collision_bank(const std::filesystem::path& sounds, bool replay_active);

// The player's events of the tick, last first.
void play_collision_sfx(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::span<const CollisionEvent> events,
                        std::uint16_t pan);
// Another car's queued events, at the gain of its distance.
void drain_ai_sfx(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::uint64_t car_key,
                  std::span<const CollisionEvent> events, float dist, bool far_listener, std::uint16_t pan);
void silence_race_voices(RaceSfx& sfx, const mixer::output::AudioOutput& audio);

// The steps of a one-shot.
std::uint64_t pick_variant(RaceSfx& sfx, std::uint64_t base);
void play_sfx_at_level(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::uint64_t slot, double level);
void play_material_sfx(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::int32_t material, double strength);

// The loops. A siren's step says what it did, for the race's sound trace.
struct SirenStep {
  enum class What : std::uint8_t { none, started, updated, released } what = What::none;
  std::uint64_t sample = 0;  // the effects bank slot it plays (when started)
  float level = 0.0f;        // the level it was set to (when updated), 0..1
};
SirenStep update_siren(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::uint64_t car_key, bool on,
                       float dist, std::uint32_t pitch, std::uint16_t pan, std::uint8_t volume);

struct DriveLoopInput {
  float boost = 0.0f;
  float rpm = 0.0f;
  float redline = 0.0f;
  std::uint8_t throttle_raw = 0;
  std::int32_t a = 0;  // the race's level factors
  std::int32_t b = 0;
  std::uint32_t pitch_factor = 0x10000;
  std::uint16_t pan = 0;
};
void update_sfx_loop(RaceSfx& sfx, const mixer::output::AudioOutput& audio, const DriveLoopInput& input);

struct RoadCallInput {
  float speed = 0.0f;        // the car's speed estimate
  std::uint64_t surface = 0;  // 0..15
  std::int32_t scale = 0;     // level scale from the race
  std::uint8_t shift = 0;     // 1 in the outside views
  std::uint32_t pitch = 0x10000;
  std::uint16_t pan = 0;
};
void play_road_call(RaceSfx& sfx, const mixer::output::AudioOutput& audio, const RoadCallInput& input);

// The wobble loop: with `on` false a playing voice fades out over 5 blocks
// and is marked stopped. The race only ever passes false, so the loop's
// start is not part of it.
void update_wobble_loop(RaceSfx& sfx, const mixer::output::AudioOutput& audio, bool on);
void release_ai_loop(RaceSfx& sfx, const mixer::output::AudioOutput& audio, std::uint64_t car_key);

}  // namespace kvq_audio::sfx
