#pragma once

// The title's game databases (tracks, tournaments, parts, drivers, factory
// missions, cars) in one record with their texts, the lookups that turn ids
// into texts, and the tournament orders. Lookups take the first match: ids
// are not unique by contract. The field accessors below name what the
// career reads of the landed records.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/errors.hpp"

namespace kvq_game::career::catalogues {

using kvq_formats::career::CarDbEntry;
using kvq_formats::career::FactoryRecord;
using kvq_formats::career::PartRecord;
using kvq_formats::career::PersonalityRecord;
using kvq_formats::career::TournamentRecord;
using kvq_formats::career::TrackRecord;
using kvq_formats::fe_strings::FeStringTables;

struct GameCatalogues {
  std::vector<TrackRecord> tracks;             // kvq5.trk, file order
  std::vector<TournamentRecord> tournaments;   // kvq5.trn
  std::vector<PartRecord> parts;               // kvq5.prt
  std::vector<PersonalityRecord> personalities;  // kvq5.per
  std::vector<FactoryRecord> factories;        // kvq5.fac
  std::vector<CarDbEntry> cars;                // kvq5.car
  // The whole files as read; the save-file mapping copies records out.
  std::vector<std::uint8_t> car_bytes;
  std::vector<std::uint8_t> tournament_bytes;
  std::vector<std::uint8_t> factory_bytes;
  std::vector<std::uint8_t> part_bytes;
  FeStringTables texts;
  std::uint32_t package_count = 0;
  // Every part's position grouped by id, file order kept within a group:
  // the parts of id i are part_positions[part_group_starts[i + 32768] ..
  // part_group_starts[i + 32769]). Made by index_parts once parts is filled;
  // empty, or made over another count of parts, means the lookups scan.
  std::vector<std::uint32_t> part_group_starts;
  std::vector<std::uint32_t> part_positions;
};

// Fills the part groups from parts (load_game_catalogues does it).
void index_parts(GameCatalogues& c);

// The positions in parts of every part of this id, in file order, when the
// index matches parts; none when the lookups must scan.
std::optional<std::span<const std::uint32_t>> indexed_parts_of(const GameCatalogues& c, std::int16_t id);

struct TrackCatalogue {
  std::vector<TrackRecord> tracks;
  std::vector<TournamentRecord> tournaments;
};

// FEData/Data.
std::filesystem::path catalogue_dir(const kvq_assets::GameDataRoot& root);

// The file's bytes (found without regard to case), or "cannot read <path>: <error>".
std::expected<std::vector<std::uint8_t>, errors::CareerError> read_catalogue_file(const std::filesystem::path& folder,
                                                                                   std::string_view name);

// Reads kvq5.car, .trn, .fac, .prt, .trk; parses .trk, .trn, .prt; reads
// and parses .per; parses .fac and .car. The first fault ends the load.
std::expected<GameCatalogues, errors::CareerError> load_game_catalogues(const kvq_assets::GameDataRoot& root);

// Tracks and tournaments; a file that cannot be read or parsed leaves its list empty.
TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root);

// "track <id>" for an unknown track, empty for text id 0, "Not Found" for a
// text the tables lack.
std::string catalogue_entry_text(const GameCatalogues& c, std::uint16_t track_id);
// The same over the drivers, with "Driver <id>".
std::string driver_name_text(const GameCatalogues& c, std::uint16_t personality_id);

// Key -1: the first tournament; else the era's finale; else the first.
const TournamentRecord* tournament_for_key(const GameCatalogues& c, std::int8_t key);
// The career tournaments (kind 0) of the era, finale last, then by id.
std::vector<const TournamentRecord*> era_tournaments(const GameCatalogues& c, std::uint8_t era);
// The other tournaments (kind 1, not a finale) by era, then id.
std::vector<const TournamentRecord*> ordered_tournaments(const GameCatalogues& c);
// The same two into `out`, reusing its storage (nothing is allocated once it
// has grown): for lists rebuilt every frame.
void era_tournaments(const GameCatalogues& c, std::uint8_t era, std::vector<const TournamentRecord*>& out);
void ordered_tournaments(const GameCatalogues& c, std::vector<const TournamentRecord*>& out);
std::vector<const TournamentRecord*> ordered_tournaments_in_era(const GameCatalogues& c, std::uint8_t era);

// ---- what the career reads of the records ----

inline std::int16_t part_id(const PartRecord& p) { return static_cast<std::int16_t>(p.part_id); }
inline std::int16_t part_category(const PartRecord& p) { return static_cast<std::int16_t>(p.part_type); }
inline std::uint32_t part_base_price(const PartRecord& p) { return p.word_92; }
inline std::uint16_t part_year(const PartRecord& p) { return p.first_year; }
inline float part_initial_state(const PartRecord& p) { return p.default_state; }
// The name of the car the part is made for (the label at 8).
inline std::string_view part_label(const PartRecord& p) { return p.name; }
// The ten damage-zone flags (bytes 72..81).
inline const std::array<std::uint8_t, 10>& part_zone_flags(const PartRecord& p) { return p.raw_72; }
// The wear rating (the float at 96): wear scales by 1.5 - 0.005 x it.
float part_wear_value(const PartRecord& p);
// Category 10 named exactly "Body".
inline bool is_body_kit(const PartRecord& p) { return part_category(p) == 10 && p.type_name == "Body"; }

inline std::int16_t tournament_id(const TournamentRecord& t) { return static_cast<std::int16_t>(t.word_0); }
inline std::uint8_t tournament_kind(const TournamentRecord& t) { return t.type_row ? 1 : 0; }
inline std::uint8_t tournament_era(const TournamentRecord& t) { return t.type_column; }
// 2 marks the era's finale (the word at 228).
std::uint16_t tournament_status(const TournamentRecord& t);

// The tournament's name and description texts (the words at 220 and 272), 0 for none.
inline std::uint32_t tournament_name_text_id(const TournamentRecord& t) { return t.word_220; }
inline std::uint32_t tournament_description_text_id(const TournamentRecord& t) { return t.word_272; }
// A part's name text (the word at 4), 0 for none.
inline std::uint32_t part_name_text_id(const PartRecord& p) { return p.word_4; }

// A factory mission's fields, read here for the career screen and the
// mission start alike: its short name (63), its text (the word at 12; the
// title is the next id), its promotion text (0), the track (8), the car (16),
// the laps (34) and the category of its presenter (the signed word at 112).
inline std::string_view mission_name(const FactoryRecord& f) { return f.code; }
inline std::uint32_t mission_text_id(const FactoryRecord& f) { return f.word_12; }
inline std::uint32_t mission_promotion_text_id(const FactoryRecord& f) { return f.word_0; }
inline std::uint16_t mission_track_id(const FactoryRecord& f) { return f.word_8; }
inline std::int16_t mission_category(const FactoryRecord& f) { return static_cast<std::int16_t>(f.word_112); }
inline std::uint16_t mission_laps(const FactoryRecord& f) { return f.word_34; }
inline std::uint16_t mission_car_id(const FactoryRecord& f) { return f.word_16; }
// The goal words at 88: each goal a flag and its value.
struct MissionGoalFields {
  std::uint16_t time_flag = 0;
  std::uint16_t time_seconds = 0;
  std::uint16_t damage_flag = 0;
  std::uint16_t damage_percent = 0;
  std::uint16_t place_flag = 0;
  std::uint16_t place = 0;
  std::uint16_t cone_rule = 0;  // odd: seconds added per cone; 2: cones not counted; else a cone limit
  std::uint16_t cone_value = 0;
  friend bool operator==(const MissionGoalFields&, const MissionGoalFields&) = default;
};
MissionGoalFields mission_goal_fields(const FactoryRecord& f);

std::uint16_t track_id(const TrackRecord& t);
// The name text id (bytes 4..7 of the record's head), 0 for none.
std::uint32_t track_name_text_id(const TrackRecord& t);

// Record places the landed car reader leaves unnamed, read here in one spot:
// the percent of the list price for a car one year old (the float at 528,
// just before the 51 by-age percents) and the two list-order numbers (the
// signed words at 760 and 764).
float car_one_year_percent(const CarDbEntry& car);
std::pair<std::int32_t, std::int32_t> car_list_orders(const CarDbEntry& car);
// Kinds 2 and 3 are never sold at the dealer.
inline std::uint16_t car_kind(const CarDbEntry& car) { return car.car_class; }
// Non-zero keeps the car out of the dealer's and the market's lists.
inline bool car_not_for_sale(const CarDbEntry& car) { return car.unlisted != 0; }

const PartRecord* find_part(const GameCatalogues& c, std::int16_t id);
const TrackRecord* find_track(const GameCatalogues& c, std::uint16_t track_id);
const PersonalityRecord* find_personality(const GameCatalogues& c, std::uint16_t personality_id);
const CarDbEntry* find_car(const GameCatalogues& c, std::uint16_t id);

}  // namespace kvq_game::career::catalogues
