#pragma once

// The even-tick rules of the racers: resets and crash countdowns, the race
// order with the knock-out rule, laps and the lap speech.

#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq_race/race/cameras.hpp"

#include "kvq_physics/collision.hpp"
#include "kvq_physics/vehicle.hpp"

namespace kvq_game::race {
struct GameRandom;
}
namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::race_start::race_state {
struct OpponentCar;
}

namespace open_driftmoor::app::simulate {

inline constexpr float kResetSpeedLimit = 27.6f;
inline constexpr std::uint32_t kResetHoldSteps = 159;
inline constexpr std::uint64_t kEarliestResetTick = 769;
inline constexpr std::int32_t kCrashCountdownSteps = 192;

// max(|vx|, |vz|) + 0.25 min(|vx|, |vz|); a NaN component takes the other's value.
float planar_speed(const kvq_physics::Vec3& v);
// One countdown step; true when it fires.
bool crash_countdown_step(kvq_physics::vehicle::Vehicle& car, const kvq_physics::collision::CollisionGrid& grid);
// A request taken (hold started) or, without one, the hold run down.
bool accept_request(kvq_physics::vehicle::Vehicle& car, bool request, std::uint64_t tick);
// The car's pending reset, read and cleared: its own byte, or its progress
// record's fell-behind mark (a point-to-point car gone back past its start),
// which the progress update leaves for the reset to the second slice.
std::uint8_t take_pending_reset(race_start::race_state::OpponentCar& car);

// The knock-out test: place P = L - lap + 2, in signed 64 bits.
bool knockout_place_decides(std::uint64_t place, std::uint32_t laps, std::uint32_t lap);
// The player out: finished, 0.01 behind, and "KO-eliminated.bnk" queued.
void knock_out_player(state::AppState& app);

// What the lap speech reads of a completed lap.
struct LapSpeechInput {
  std::uint32_t lap = 0;           // the player's lap count
  std::uint64_t place = 1;         // P
  std::uint64_t opponents = 0;
  float speed = 0.0f;              // |velocity|
  float lap_length = 0.0f;         // 6 x the lap's slice count
  float player_progress = 0.0f;
  float leader_progress = 0.0f;    // highest of all cars and the player
  float opponent_progress = 0.0f;  // the only opponent's, with one
  std::uint32_t race_laps = 0;
  const std::uint64_t* lap_ticks = nullptr;
  std::size_t lap_count = 0;
};
// The ids in saying order, with their draws; returns how many (at most 6).
std::size_t lap_speech_ids(const LapSpeechInput& in, kvq_game::race::GameRandom& random, std::uint32_t (&ids)[6]);

// The trackside cameras' and the event triggers' probe of the human car.
kvq_game::race::cameras::TriggerProbe car_probe(const kvq_physics::vehicle::Vehicle& car);
// KVQ_PA_FINISH: a tick, optionally ":" and a second number; else none.
std::optional<std::uint64_t> parse_pa_finish(std::string_view text);
// The chime's volume before the division by 127.
std::uint32_t chime_level(std::uint8_t level, std::uint32_t volume);

}  // namespace open_driftmoor::app::simulate
