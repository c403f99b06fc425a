#pragma once

// The settings of one race: the record a start fills and hands over, the
// rest of what the launch reads, and the "racecfg" trace of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"

namespace open_driftmoor::app::race_start::settings {

using Rgb24 = std::array<std::uint8_t, 3>;

// An opponent fixed by a career event, a knockout round or the debug menu;
// the opponent draw owns the rest of its fields.
struct OpponentEntry {
  std::string driver_name;
  std::string car_name;  // its car record's name
  std::uint32_t grid = 0;
  // ---- the opponent draw's fields ----
  kvq_formats::career::CarDbEntry car;    // the car record
  std::vector<std::uint16_t> parts;       // own part ids; empty when drawn
  std::optional<std::uint32_t> grid_slot; // 0-based; none: behind the fixed ones
  std::array<float, 8> driving{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  std::optional<std::uint32_t> package;
  std::array<Rgb24, 3> paint{};  // body, first stripe, second stripe
  Rgb24 interior{};
  float scale = 1.0f;
  std::int32_t extra = -1;         // the race number; -1 none
  std::uint16_t personality = 0;   // 0: no personality used
  Rgb24 main_colour{};
  // ---- end of the opponent draw's fields ----
  friend bool operator==(const OpponentEntry&, const OpponentEntry&) = default;
};

struct GaragePaint {
  std::uint32_t present = 0;
  std::uint32_t package = 0;
  Rgb24 exterior{};
  Rgb24 stripe1{};
  Rgb24 stripe2{};
  Rgb24 interior{};
  std::uint8_t owned_car = 0;
  std::uint8_t race_number = 0;
  friend bool operator==(const GaragePaint&, const GaragePaint&) = default;
};

// What a start fills; field order as the starts copy it.
struct RaceSettings {
  std::optional<std::vector<std::uint16_t>> traffic_ids;  // none: the track's own list
  std::optional<std::vector<OpponentEntry>> career_opponents;  // none: drawn
  std::optional<std::uint32_t> grid;
  std::optional<GaragePaint> garage_paint;
  Rgb24 paint{};
  std::uint32_t opponents = 0;
  std::uint32_t laps = 0;
  std::uint32_t traffic = 0;
  std::uint32_t cop_count = 0;
  bool backwards = false;
  bool mirror = false;
  bool cops = false;
  bool cops_race = false;
  bool damage = false;
  bool quick_knockout = false;
  std::uint8_t skill = 0;
  friend bool operator==(const RaceSettings&, const RaceSettings&) = default;
};

// The mission of a race as far as the settings and the recording need it.
struct MissionRef {
  std::uint32_t kind = 0;
  std::uint16_t number = 0;
  // The goal values and limits, kept as the mission record holds them; the
  // recording's header copies them.
  std::array<std::uint8_t, 24> values{};
  std::optional<std::uint16_t> first_limit{};
  std::optional<std::uint16_t> second_limit{};
  // A limit of one of two kinds: which slot of the header it takes.
  std::optional<std::uint16_t> third_limit{};
  bool third_of_second_kind = false;
  std::int16_t signed_value = 0;
  std::optional<std::uint16_t> fourth_limit{};
  friend bool operator==(const MissionRef&, const MissionRef&) = default;
};

// The race settings in the application state: the record's fields plus what
// the starts write directly and the launch reads.
struct RaceStartSettings {
  RaceSettings race;
  std::optional<std::uint8_t> game_type;
  std::uint8_t fe_game_type = 0;
  std::string track;
  std::string car;  // the player car's model name
  std::optional<std::uint16_t> car_id;
  std::string sound_set;
  std::string sim_name;
  std::optional<std::array<std::uint8_t, 36>> dials;
  std::vector<std::array<std::uint8_t, 8>> net_seat_grids;
  std::vector<std::array<std::uint8_t, 56>> net_traffic;
  bool knockout = false;
  std::optional<MissionRef> mission;
  bool skill_test = false;  // a skill-test scene is set
  std::uint32_t opponent_car_rule = 0;  // 0 to 4
  std::vector<std::uint16_t> camera_cycle;
  std::uint32_t seed = 0;
  bool keep = false;
  std::uint32_t cheat_bits = 0;
  bool fetxt_car = false;  // take driver, colours and plate from fe.txt's car[0]
};

// The header values the trace prints beside the settings.
struct TraceHeader {
  bool playback = false;
  std::optional<std::uint8_t> game_type;  // the recording's, in playback
  std::uint32_t race_type = 0;
};

// One INFO event, target "racecfg"; built only when that event passes the filter.
void trace_race_settings(const RaceStartSettings& s, const TraceHeader& header);

}  // namespace open_driftmoor::app::race_start::settings
