#pragma once

// The per-tick lists of the racers' driving phases (player input, opponents,
// seat cars and the player's step). Kept in the race state so that their
// storage survives from tick to tick: cleared, never freed.

#include <cstdint>
#include <vector>

#include "kvq_race/ai.hpp"
#include "kvq_physics/maths.hpp"

namespace open_driftmoor::app::simulate {

// A car stepped from a seat's input: an opponent index, its network seat
// (kNoSeat when none) and the pad word.
struct SeatStep {
  std::uint64_t car = 0;
  std::uint32_t seat = 0xFFFFFFFFu;
  std::uint64_t word = 0;
  friend bool operator==(const SeatStep&, const SeatStep&) = default;
};

// An opponent stepped by the bare physics step, whose ground contact and
// progress follow after the player's step.
struct DeferredGround {
  std::uint64_t car = 0;
  std::uint64_t slice_before = 0;
  friend bool operator==(const DeferredGround&, const DeferredGround&) = default;
};

// A car that completed a lap this tick, for the knock-out rule.
struct LapEntry {
  std::uint64_t car = 0;
  std::uint32_t lap = 0;
  friend bool operator==(const LapEntry&, const LapEntry&) = default;
};

// One racer of the opponents' racer list.
struct RacerEntry {
  std::uint8_t kind = 0;  // 1 an opponent, 0 anything else
  std::uint64_t index = 0;
  std::uint64_t index_after = 1;  // index + 1
  std::uint64_t slice = 0;
  kvq_physics::Vec3 position;
  float speed = 0.0f;       // forward speed (local z), units per second
  float half_width = 0.0f;  // units
  std::uint8_t player = 0;  // 1 for the player's entry
  std::uint64_t key = 0;    // place in the race order, else the index
};

// A race audio event of the tick: 7 landing (strength), 8 crash (no value).
struct RaceAudioEvent {
  std::uint8_t kind = 0;
  float value = 0.0f;
  friend bool operator==(const RaceAudioEvent&, const RaceAudioEvent&) = default;
};
inline constexpr std::size_t kMaxRaceAudioEvents = 7;

struct RacerLists {
  std::uint64_t player_word = 0;           // the player's pad word of the tick
  std::vector<float> progress_snapshot;    // per opponent: progress less laps, before the loop
  std::vector<RacerEntry> racers;          // sorted by race order
  std::vector<kvq_physics::Vec3> positions;  // per opponent, refreshed after its step
  std::vector<float> speeds;               // per opponent, forward speed
  std::vector<kvq_physics::Vec3> start_positions;  // player (when present) then every opponent
  std::vector<DeferredGround> deferred_ground;
  std::vector<SeatStep> seat_inputs;
  std::vector<LapEntry> laps;
  std::vector<RaceAudioEvent> audio_events;  // at most 7; consumed by the race audio
  // Scratch of the phases.
  std::vector<kvq_game::ai::AvoidCar> nearby;
  std::vector<kvq_physics::Vec3> others;
  std::vector<SeatStep> seats_before;
  std::vector<SeatStep> seats_after;
  std::vector<std::uint64_t> excluded;
};

}  // namespace open_driftmoor::app::simulate
