#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A network game's set-up as the title's numbered options: each option one
// record of 32-bit words (the first its id), many records in one option
// message 0xBC, words little-endian.
namespace kvq_net::options {

// A record's words; the first is the option id.
using OptionRecord = std::vector<std::uint32_t>;
// Option id to the words after the id (or after the car index).
using OptionMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// A record's layout follows from its id alone.
enum class OptionForm : std::uint8_t {
  Value,    // id, value
  Text,     // id, text words
  CarText,  // id, car index, text words
  List,     // id, count, values
  CarList,  // id, car index, count, values
  CarValue, // id, car index, value
};
constexpr OptionForm option_form(std::uint32_t id) {
  if (id < 270) return OptionForm::Value;
  if (id < 314) return OptionForm::Text;
  if (id < 322) return OptionForm::CarText;
  if (id < 327) return OptionForm::List;
  if (id < 334) return OptionForm::CarList;
  if (id < 542) return OptionForm::Value;
  return OptionForm::CarValue;
}
constexpr bool has_car_index(OptionForm f) {
  return f == OptionForm::CarText || f == OptionForm::CarList || f == OptionForm::CarValue;
}

// Where a received option is kept; an id may have several.
enum OptionUse : std::uint16_t {
  kUseField = 1,          // a field of OptionStore
  kUseDropped = 2,        // accepted, nothing kept
  kUseTrackName = 4,
  kUsePlaylist = 8,
  kUseCarValueMap = 16,   // .STARTINGPOS, .LOADINGAMOUNT
  kUseGeneral = 32,       // the general map
  kUseCarName = 64,       // a CarNameRecord of a car that is not a player's
  kUseBand = 128,         // a player's car option map
  kUsePlayerCar = 256,    // the PlayerCarChoice table
};

struct OptionId {
  std::uint32_t id;
  std::string_view key;
  OptionForm form;
  std::uint16_t uses;
};

// Every option id handled here, by id.
std::span<const OptionId> option_ids();
// The row of an id, or none when it is not handled here.
const OptionId* find_option(std::uint32_t id);
// The id of a key name, as the table spells it.
std::optional<std::uint32_t> option_id_of(std::string_view key);

// Ids the builders and queries name.
inline constexpr std::uint32_t kTrackLocaleId0 = 12, kTrackDirection0 = 13, kTrackTraffic0 = 14,
                               kTrackLaps0 = 15, kRaceType = 16, kNumLaps = 17, kSkill = 18,
                               kCommMode = 19, kCommsPositional = 20, kCops = 21, kRally = 25,
                               kHeavy = 26, kDerby = 27, kSceneNumber = 28, kLinearTrack = 29,
                               kDamage = 32, kMirror = 34, kReverse = 35, kNumCars = 38,
                               kNumPlayerRaceCars = 39, kNumOpponentRaceCars = 40, kNoCollision = 41,
                               kTrackName = 271, kPlaylist = 323, kFileName = 317,
                               kFeMultiplayerCarName = 321, kPartIndex = 331, kType = 543,
                               kClass = 544, kColour = 549, kFeMultiplayerCarId = 0x226, kAbs = 570,
                               kTraction = 571, kStartingPos = 583, kCabrioDown = 587, kReady = 597,
                               kLoadingAmount = 598;

// Car indexes at or above this are taken by no apply function: a race has
// at most nine network cars, and a peer must not grow the car maps.
inline constexpr std::uint32_t kMaxCarIndex = 256;

struct CarNameRecord {
  std::string file_name;                  // .FILENAME, read as Latin-1
  std::vector<std::uint8_t> car_name;     // .FEMULTIPLAYERCARNAME, as sent
  std::uint32_t colour = 0;               // .COLOUR
  friend bool operator==(const CarNameRecord&, const CarNameRecord&) = default;
};

// What a machine has filed of the set-up records it received.
struct OptionStore {
  std::optional<std::uint32_t> track_locale_id, track_direction, track_traffic, track_laps;
  std::optional<std::uint32_t> race_type, num_laps, skill, comm_mode, comms_positional, cops;
  std::optional<std::uint32_t> rally, heavy, derby, linear_track;
  std::optional<std::uint32_t> damage, mirror, reverse;
  std::optional<std::uint32_t> num_cars, num_player_race_cars, num_opponent_race_cars, no_collision;
  std::optional<std::string> track_name;
  std::optional<std::vector<std::uint32_t>> playlist;
  std::map<std::uint32_t, std::uint32_t> starting_positions;  // car index -> value
  std::map<std::uint32_t, std::uint32_t> loading_amounts;     // car index -> value
  std::map<std::uint32_t, CarNameRecord> car_names;           // car index -> record
  std::map<std::uint32_t, OptionMap> car_options;             // car index -> its options
  OptionMap general;
};

// The store's field of a value id, or null for an id without one.
std::optional<std::uint32_t>* option_field(OptionStore& store, std::uint32_t id);

// One row per car index 0-7.
struct PlayerCarRow {
  std::vector<std::uint8_t> car_name;  // at most 63 bytes
  std::uint32_t car_id = 0;
  std::uint32_t colour = 0;
  bool ready = false;
  friend bool operator==(const PlayerCarRow&, const PlayerCarRow&) = default;
};
using PlayerCarChoice = std::array<PlayerCarRow, 8>;

// Splits an option message (header included) into its records; a malformed
// record ends the list, keeping those before it.
std::vector<OptionRecord> split_option_message(std::span<const std::uint8_t> message);
// The header word 0xBC and the record's words, little-endian.
std::vector<std::uint8_t> encode_option_message(std::span<const std::uint32_t> words);

// Receiving order: apply_text_option, apply_band_option,
// apply_player_car_record, apply_option_record; the first that takes the
// record ends it. Before a race start only the last two are offered.
bool apply_option_record(OptionStore& store, std::span<const std::uint32_t> record);
bool apply_text_option(OptionStore& store, std::span<const std::uint32_t> record, std::uint32_t players);
bool apply_band_option(OptionStore& store, std::span<const std::uint32_t> record, std::uint32_t players);
bool apply_player_car_record(PlayerCarChoice& table, std::span<const std::uint32_t> record);
void clear_player_car_record(PlayerCarChoice& table, std::uint32_t car_index);

// Queries.
std::optional<std::uint32_t> state_option_int(const OptionStore& store, std::uint32_t id);
std::optional<std::uint32_t> option_int(const OptionMap& map, std::uint32_t id);
std::optional<std::vector<std::uint32_t>> option_int_list(const OptionMap& map, std::uint32_t id);
std::vector<std::uint32_t> option_part_ids(const OptionMap& car_options);

// .FRONTDOWNFORCE, .REARDOWNFORCE, .BRAKEBIAS, .RIDEHEIGHT, .SUSPENSIONTRAVEL,
// .STEERINGTOE, .SHOCKRATE, .FRONTTIREPRESSURE, .REARTIREPRESSURE,
// .REVERSERATIO, .FIRSTRATIO to .SIXTHRATIO, .FINALRATIO, each 16.16 fixed.
using CarSetup = std::array<float, 17>;
std::optional<CarSetup> option_car_setup(const OptionMap& car_options);

// Builders.
struct ExtraCar {
  std::string file_name;
  std::string car_name;
  std::uint32_t colour = 0;
};

// What the host publishes.
struct HostSetup {
  std::vector<std::uint32_t> playlist;
  std::string track_name;
  std::vector<ExtraCar> extra_cars;
  std::vector<OptionRecord> further_records;
  std::uint32_t comms_positional = 0;
  std::uint32_t track_direction = 0;  // bit 0 reverse, bit 1 mirror
  std::uint32_t track_laps = 0;
  std::uint32_t track_locale_id = 0;
  std::uint32_t track_traffic = 0;
  std::uint32_t skill = 0;
  std::uint32_t damage = 0;
  std::uint32_t num_laps = 0;
  std::uint32_t extra_car_flag = 0;  // 0: none
  std::uint32_t extra_car_index = 0;
  std::uint8_t linear_track = 0;
  std::uint8_t no_collision = 0;
  std::uint8_t derby = 0;
  std::uint8_t rally = 0;
  std::uint8_t heavy = 0;
};

struct CarAssists {
  std::uint32_t abs = 0;
  std::uint32_t cabrio_down = 0;
  std::uint32_t traction = 0;
};

std::vector<OptionRecord> build_setup_records(const HostSetup& setup);
// Without every record that a later one of the same id (and, for the car
// forms, the same car index) supersedes; the later one keeps its place.
std::vector<OptionRecord> drop_superseded_records(std::vector<OptionRecord> records);
// The id and the bytes up to their first zero byte as text words.
OptionRecord text_record(std::uint32_t id, std::span<const std::uint8_t> bytes);
// The id, the car index and at most 63 bytes of the text as text words.
OptionRecord car_text_record(std::uint32_t id, std::uint32_t car_index, std::span<const std::uint8_t> bytes);
std::vector<OptionRecord> assist_records(std::uint32_t car_index, const CarAssists& assists);
// .FEMULTIPLAYERCARID, .FEMULTIPLAYERCARNAME, .COLOUR.
std::vector<OptionRecord> player_car_records(std::uint32_t car_index, std::uint32_t car_id,
                                             std::span<const std::uint8_t> car_name, std::uint32_t colour);
OptionRecord ready_record(std::uint32_t car_index, std::uint32_t flag);
// The host's shuffled slot order for a launch: `count` items (0x247, k,
// value), the values a permutation of 0..count-1 drawn with the generator
// state * 214013 + 2531011, written back after each draw.
std::vector<OptionRecord> slot_order_records(std::uint32_t count, std::uint32_t& state);
// The text of a TRACK_NAME-style record, read as UTF-8.
std::string read_text_record(std::span<const std::uint32_t> record);

}  // namespace kvq_net::options
