#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/error.hpp"
#include "kvq_base/geometry.hpp"

// The track's ambience: sound sources placed along the course share 16
// voices by distance, with level by distance, pan by direction and pitch by
// Doppler; one-shots repeat on schedules, triggered sources play once per
// trigger, a readiness queue paces each sample's first use, and thunder
// follows lightning.
namespace kvq_audio::ambience {

using mixer::rt_cmd::SoundTicket;
using Vec3 = kvq_base::geometry::Vec3;  // x, y (height), z

inline constexpr std::size_t kAmbienceSlots = 16;
inline constexpr std::size_t kReadinessEntries = 32;
inline constexpr std::uint32_t kAmbienceSeed = 0x12345678u;

// One audio trigger of the track as the race launch hands it over.
struct AmbienceTrigger {
  std::string label;
  Vec3 position{};
  std::vector<float> values;  // more than 10 make an element
};

struct AmbienceElement {
  std::string label;
  std::uint64_t element = 0;  // running number
  Vec3 position{};
  std::int32_t kind = 0;  // 1 triggered, 2 centred, 3/4 one side, 6/7 level like 1, else positional
  float radius = 0.0f;
  float inner_radius = 0.0f;
  std::int32_t repeat_interval = 0;  // units of 8 ticks
  std::int32_t repeat_random = 0;
  std::int32_t replay_count = 0;
  std::int32_t replay_random = 0;
  std::int32_t volume_percent = 0;
  std::int32_t next_time = 0;
  std::int32_t voice_slot = -1;
  Vec3 velocity{};         // units per second
  std::int16_t patch = -1;  // negative: silent
  std::uint8_t pending = 0;
};

struct AmbienceSlot {
  bool active = false;
  SoundTicket ticket = 0;
  std::uint8_t list = 2;  // 0 or 1; 2 = free
  std::uint64_t index = 0;
  std::int32_t replays = 0;
  std::uint16_t slot_patch = 0;
};

struct ReadinessEntry {
  std::uint64_t stamp = 0;
  std::int16_t patch = 0;
  std::uint8_t state = 2;  // 0 queued, 1 ready, 2 free
};

// A few sample requests at a time, in order; never more than six.
struct ReadinessQueue {
  std::array<ReadinessEntry, kReadinessEntries> table{};
  std::array<std::int16_t, 8> queued{};
  std::size_t queued_count = 0;
  std::array<std::int16_t, 8> in_flight{};
  std::size_t in_flight_count = 0;
};

struct Listener {
  Vec3 position{};
  Vec3 axis_a{};  // pan's first axis
  Vec3 axis_b{};
  std::uint16_t angle = 0;
};

struct TrackAmbience {
  std::vector<AmbienceElement> elements;         // list 0: the track's
  std::vector<AmbienceElement> moving_elements;  // list 1: moved by the race
  std::vector<std::uint8_t> archive;             // track.viv
  mixer::patch::BankIndex banks;
  mixer::patch::AmbiencePatchCache patch_cache;
  ReadinessQueue readiness;
  std::array<AmbienceSlot, kAmbienceSlots> slots{};
  std::optional<std::uint32_t> low_pass;
  std::uint64_t tick = 0;
  std::uint32_t random_seed = kAmbienceSeed;
  std::int32_t ambient_trim = 0;
  std::uint8_t ambient_level = 0;
  // Armed by the race when lightning strikes.
  std::int32_t thunder_delay = 0;
  std::int32_t thunder_patch = -1;
  std::int32_t thunder_pan = 0;
};

// The patch id of a bank entry's name: the three characters before the last
// four, as digits or a plus sign and two digits.
std::optional<std::uint16_t> ambience_bank_id(std::string_view name);
// None when the trigger has 10 values or fewer.
std::optional<AmbienceElement> element_from_trigger(const AmbienceTrigger& trigger, std::uint64_t number);

// `replay_active` picks the replay trims.
std::expected<TrackAmbience, kvq_base::Error> load_ambience(const std::filesystem::path& sounds,
                                                            std::span<const std::vector<AmbienceTrigger>> groups,
                                                            std::uint8_t ambientlevel, bool replay_active);

bool request_ambience_patch(ReadinessQueue& queue, std::int16_t patch, std::uint64_t tick);
void next_bank_preload(ReadinessQueue& queue);
void preload_track_banks(TrackAmbience& amb, float x, float z);

void ambience_tick_quarter(TrackAmbience& amb, const mixer::output::AudioOutput& audio, std::uint64_t tick,
                           const Listener& listener);
void ambience_tick_all(TrackAmbience& amb, const mixer::output::AudioOutput& audio, std::uint64_t tick,
                       const Listener& listener);

void release_ambience_slot(TrackAmbience& amb, const mixer::output::AudioOutput& audio, std::size_t slot);
void stop_all_ambience(TrackAmbience& amb, const mixer::output::AudioOutput& audio);
void play_thunder(TrackAmbience& amb, const mixer::output::AudioOutput& audio);

}  // namespace kvq_audio::ambience
