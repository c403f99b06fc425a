#pragma once

// A career race handed to the race launch: the track, the car, the
// opponents with their colours and grid slots, the parts, the laps and the
// event's flags; and the starts of a tournament event and an era finale.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::career_ui {

using kvq_game::career::catalogues::CarDbEntry;
using kvq_game::career::catalogues::FactoryRecord;
using kvq_game::career::catalogues::PartRecord;
using kvq_game::career::catalogues::TournamentRecord;
using Rgb = std::array<std::uint8_t, 3>;

struct OpponentEntry {
  CarDbEntry car;
  std::string driver_name;
  std::vector<PartRecord> parts;
  bool has_slot = false;
  std::int32_t slot = 0;
  std::array<float, 8> factors{1, 1, 1, 1, 1, 1, 1, 1};
  Rgb body_colour{};
  std::uint16_t second_colour = 0;
  std::uint32_t trim = 0;
  std::uint16_t personality_id = 0;
  std::uint8_t decal = 0;
  std::uint8_t race_number = 255;  // 255: none
};

// A mission car's look: the first triple, the mission's colour value twice,
// the second triple and one more byte.
struct MissionColours {
  Rgb first{};
  Rgb value_a{};
  Rgb value_b{};
  Rgb second{};
  std::uint8_t extra = 0;
  friend bool operator==(const MissionColours&, const MissionColours&) = default;
};

struct CareerEventLaunch {
  std::string track_name;
  CarDbEntry car;
  std::vector<OpponentEntry> opponents;
  std::vector<PartRecord> parts;
  std::optional<FactoryRecord> mission;
  std::optional<std::string> mission_scene;  // the track's skill-test scene file
  std::size_t mission_index = 0;
  std::optional<MissionColours> mission_colours;
  std::optional<std::vector<std::uint16_t>> opponent_car_ids;
  std::uint32_t has_grid = 0;
  std::int32_t player_slot = 0;
  std::uint32_t is_mission_launch = 0;
  std::uint32_t laps = 1;
  std::uint32_t opponent_count = 0;
  std::uint8_t reverse = 0;
  std::uint8_t mirrored = 0;
  Rgb colour{};
  std::uint8_t car_class = 0;
};

// What the launch reads of the title's records in one place: an event's
// track id, laps, reverse and mirror bytes; a tournament's opponents-count
// class and class value; an opponent descriptor's fields.
struct EventFields {
  std::uint16_t track_id = 0;
  std::uint16_t laps = 0;
  std::uint8_t reverse = 0;
  std::uint8_t mirror = 0;
};
EventFields event_fields(const kvq_formats::career::TournamentEvent& e);
std::uint32_t opponents_count_class(const TournamentRecord& t);
std::uint32_t tournament_class_value(const TournamentRecord& t);
// 0, 2, 4, 8 for the classes 0, 1, 2, 3 and above.
std::uint32_t opponent_count_for_class(std::int64_t count_class);

struct OpponentDescriptor {
  std::uint16_t car_id = 0;
  std::uint16_t personality_id = 0;
  std::uint32_t colour = 0;
  std::uint16_t second_colour = 0;
  std::uint32_t trim = 0;
  std::uint8_t driver_number = 255;
  std::vector<std::uint16_t> part_ids;
};
OpponentDescriptor opponent_descriptor(const kvq_formats::career::TournamentOpponent& o);
// The descriptor's personality id alone, without copying its parts.
std::uint16_t opponent_personality_id(const kvq_formats::career::TournamentOpponent& o);

// The eight driving factors of a personality; 1.0 each without one.
std::array<float, 8> personality_factors(const GameCatalogues& c, std::uint16_t personality_id);
// The catalogue part records of the ids; unknown ids are left out.
std::vector<PartRecord> catalogue_parts(const GameCatalogues& c, std::span<const std::uint16_t> ids);

// None, with "UNKNOWN TRACK <id>" on the status line, when the event's
// track is not in the catalogue. Records the pending event.
std::optional<CareerEventLaunch> build_event_launch(CareerSession& s, const CarDbEntry& car,
                                                    const TournamentRecord& t, std::size_t event_index,
                                                    bool garage_car, std::size_t garage_row, bool finale,
                                                    bool keep_car_row);

// The selected tournament's next event in the garage car at the session's
// car row; refusals become notices 813, 857, 858 or a log line.
std::optional<CareerEventLaunch> start_tournament_event(CareerSession& s, std::size_t event_choice);
std::optional<CareerEventLaunch> start_era_finale(CareerSession& s);

// The race settings of a career race: the front end's, with the launch's
// opponents, grid, counts, laps, direction, class, colours and mission.
app::race_start::settings::RaceStartSettings career_race_settings(
    const CareerEventLaunch& launch, app::race_start::settings::RaceStartSettings current);

}  // namespace open_driftmoor::career_ui
