#pragma once

// The race header of the recording: what setting the same race up again
// needs. Written at every launch that is not a playback; in playback the
// loaded replay's header is read instead.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_replay/replay/record.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::header {

// The player's car as the replay rebuilds it: only outside network play,
// for a car with parts or a set-up.
struct PlayerCarRecord {
  std::uint16_t car_id = 0;
  settings::Rgb24 paint{};
  std::string driver_name;
  std::vector<std::uint16_t> part_ids;
  std::array<float, 10> carried_damage{};  // the body's ten zone values, written later in the launch
  std::int32_t marker = -1;
  friend bool operator==(const PlayerCarRecord&, const PlayerCarRecord&) = default;
};

struct RaceHeader {
  std::string track;
  std::string model;
  std::string sim_name;
  std::string driver_name;
  std::vector<std::uint16_t> camera_cycle;
  std::optional<PlayerCarRecord> player_car;
  std::uint32_t mission_present = 0;
  std::array<std::uint8_t, 24> mission_values{};
  std::array<std::int32_t, 6> mission_limits{};
  std::uint16_t mark = 1;
  std::uint16_t mission_number = 0;
  std::uint32_t laps = 0;
  std::uint32_t opponents = 0;
  std::uint32_t traffic_class = 0;
  std::uint32_t seed = 0;
  std::optional<std::uint8_t> race_type;
  std::optional<std::uint8_t> game_type;
  std::uint16_t car_id = 0;
  bool cops = false;
  bool damage = false;
  bool backwards = false;
  bool mirror = false;
  std::uint8_t open_ended = 0;
  bool car_car_pass_skipped = false;
  std::uint8_t gearbox_first = 2;   // 0, 1, or 2 for absent
  std::uint8_t gearbox_second = 2;
  settings::Rgb24 paint{};
  std::uint8_t skill = 0;
  // ---- the race stages: the opponents a playback of this race launches ----
  // One per opponent of a live race that is neither a network race nor the
  // replay of one; none when not written.
  std::optional<std::vector<kvq_game::replay::ReplayCarRecord>> opponent_records;
  // ---- end of the race stages block ----
  friend bool operator==(const RaceHeader&, const RaceHeader&) = default;
};

inline constexpr std::uint32_t kManualMissionKind = 29;

// The header's six limit words of a mission: the first and second limits
// (-1 when absent), the two-kind limit in the third or the fourth slot (the
// other -1), the signed value, the fourth limit (0 when absent).
std::array<std::int32_t, 6> mission_limits(const settings::MissionRef& mission);

// 2 gives 1, 5 gives 2, 7 gives 3; every other value 0.
std::uint32_t traffic_class(std::uint32_t traffic);

struct RaceTypes {
  std::uint8_t race_type = 0;
  std::uint8_t game_type = 0;
  friend bool operator==(const RaceTypes&, const RaceTypes&) = default;
};
// `recorded`: the playing recording's game type, when it has one.
RaceTypes race_types(const settings::RaceStartSettings& s, std::optional<std::uint8_t> recorded);

// The recorded gearbox bytes of a playing recording (none: not playing).
struct RecordedGearbox {
  std::uint8_t first = 2;
  std::uint8_t second = 2;
};
// `transmission_auto`: the Car.Transmission rule (absent or choice 1).
std::array<std::uint8_t, 2> gearbox_values(std::optional<RecordedGearbox> recorded, bool manual_mission,
                                           bool transmission_auto);

// The header of this launch, replacing the previous one.
void write_race_header(state::AppState& app, bool transmission_auto);

}  // namespace open_driftmoor::app::race_start::header
