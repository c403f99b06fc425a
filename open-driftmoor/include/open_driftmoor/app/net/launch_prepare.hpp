#pragma once

// The network half of the menus' race start: outside a network game it does
// nothing; in one it settles the event's options (on the deciding side),
// builds this machine's car record, runs the launch exchange (barrier, option
// records, the set-up text, seeds, barrier) and parks the agreed plan for the
// race start. The builders are plain functions of their inputs.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_net/options.hpp"
#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::launch {

struct TrafficCarEntry {
  std::string key;
  std::string name;
  std::uint32_t colour = 0;
  friend bool operator==(const TrafficCarEntry&, const TrafficCarEntry&) = default;
};

// The event's options as the deciding side writes them.
struct EventOptions {
  std::vector<std::uint32_t> play_list;
  std::string track_name;
  std::vector<TrafficCarEntry> traffic_cars;  // at most one
  std::vector<kvq_net::options::OptionRecord> option_records;
  std::uint32_t room_byte = 0;
  std::uint32_t direction = 0;  // backward + 2 x mirror
  std::uint32_t lap_index = 0;
  std::uint32_t track_number = 0;
  std::uint32_t traffic_level = 0;  // 0..3
  std::uint32_t difficulty = 0;     // 0..2
  std::uint32_t damage = 0;
  std::uint32_t laps = 1;
  std::uint32_t traffic_density = 0;  // 0, 2, 5 or 7
  std::uint32_t player_count = 1;
  std::uint8_t track_flag = 0;
  std::uint8_t collisions = 0;
  std::uint8_t skid_pad = 0;
  std::uint8_t code_bit0 = 0;
  std::uint8_t code_bit8 = 0;
  friend bool operator==(const EventOptions&, const EventOptions&) = default;
};

struct EventInputs {
  std::vector<std::uint32_t> play_list;
  std::string track_name;
  const kvq_formats::career::TrackRecord* track = nullptr;  // the catalogue's entry of the name
  std::span<const std::string> lap_tracks;
  std::uint32_t laps = 0;
  std::uint32_t traffic = 0;
  std::uint32_t difficulty = 0;
  std::uint8_t damage = 0;
  bool backwards = false;
  bool mirror = false;
  std::uint32_t room_byte = 0;
  std::uint32_t players = 0;
  std::optional<std::uint32_t> collision_choice;  // Comms.Collision
  std::uint32_t player_code_flags = 0;
};

inline constexpr std::uint32_t kSkidPadBit = 1u << 7;

// Fills the event's options (without the traffic car); "skidpad" under
// player-code bit 7.
EventOptions build_event_options(const EventInputs& in);

// The traffic car of a traffic level above 0: the first model of the
// track's list, its catalogue car, and a colour of four draws of the
// game's generator (high byte first). None for level 0, no model or no car.
std::optional<TrafficCarEntry> traffic_car_entry(std::uint32_t traffic_level, std::span<const std::uint16_t> models,
                                                 std::span<const kvq_formats::career::CarDbEntry> cars,
                                                 kvq_game::race::GameRandom& random);
// The track's seven traffic model numbers, zeros skipped.
std::vector<std::uint16_t> track_traffic_models(const kvq_formats::career::TrackRecord& track);

// One step (x * 214013 + 2531011), or two when the traffic density is not 0.
std::uint32_t advance_launch_seed(std::uint32_t seed, std::uint32_t traffic_density) noexcept;

// A set-up value in 16.16: truncated, saturating, NaN 0.
std::int32_t fixed_16_16(float value) noexcept;
// KVQ_TEST_OWN_PARTS: taken only when every item is a 16-bit number.
std::optional<std::vector<std::int32_t>> parse_test_parts(std::string_view text);
// KVQ_TEST_OWN_SETUP: taken only with exactly 17 values.
std::optional<std::array<std::int32_t, 17>> parse_test_setup(std::string_view text);

// The four colours (paint, second, third, interior) as 0xFF000000 | BGR.
struct CarColours {
  std::array<std::uint32_t, 4> colours{};
  friend bool operator==(const CarColours&, const CarColours&) = default;
};
// `custom`: the set-up's custom colour (0xRRGGBB) in custom-colour mode.
CarColours car_record_colours(const kvq_formats::career::CarDbEntry& car, std::uint64_t colour_index,
                              std::optional<std::uint32_t> custom);

// This machine's car as the launch exchange carries it to the others.
struct PlayerCarRecord {
  std::string player_name;
  std::string car_name;     // the shown name
  std::string key_text;     // the text another install finds the car by
  std::string model_text;   // the car's model folder
  std::string short_model;
  std::string last_text;
  std::vector<std::int32_t> parts;
  std::array<std::uint32_t, 4> car_words{};
  CarColours colours;       // paint, second, third, interior
  std::array<std::uint8_t, 16> car_group{};
  std::uint32_t player_byte = 8;
  std::uint32_t automatic = 0;
  std::uint32_t paint_colour = 0;  // ARGB
  std::uint32_t reserved = 0;
  std::int32_t decal = -1;
  std::array<std::int32_t, 17> setup{};  // 16.16
  std::uint32_t abs = 0;
  std::uint32_t traction = 0;
  std::uint32_t roof = 0;
  std::uint16_t car_word = 0;
  std::uint8_t event_kind_14 = 0;
  std::uint8_t code_bit1 = 0;
  std::uint8_t code_bit2 = 0;
  friend bool operator==(const PlayerCarRecord&, const PlayerCarRecord&) = default;
};

// The car "zMergedList.Car" shows with its paint, parts, set-up and options;
// none without a race set-up or a car.
std::optional<PlayerCarRecord> build_player_car_record(const state::AppState& app);

// The record as the per-seat options the other machines' race reads (the
// words after the seat): model, key and driver texts, colours, parts,
// gearbox, set-up, assists and the car model's four values.
kvq_net::options::OptionMap car_record_options(const PlayerCarRecord& record);

// Whether this machine decides the event: no session joined, or the host.
struct DecidingInputs {
  bool session = false;
  bool joined = false;
  bool room_link = false;
  std::int32_t own_id = -1;
  std::optional<std::int32_t> first_player_id;
};
bool deciding_side(const DecidingInputs& in) noexcept;

// The event's options as option records (the set-up builder's form).
std::vector<kvq_net::options::OptionRecord> event_option_records(const EventOptions& options);

// What the agreed plan is built from: the session's option set after the
// exchange, the seat map, and this machine's own choices as the fallback.
struct PlanInputs {
  const kvq_net::options::OptionStore* options = nullptr;
  std::span<const std::pair<std::int32_t, std::uint32_t>> seat_map;  // player id, seat
  std::int32_t own_id = -1;
  const EventOptions* event = nullptr;  // the deciding side's own
  std::optional<std::uint32_t> setup_laps;
  std::uint32_t players = 1;
};
// The plan (kept as the launch record the race start takes). The launch
// keys are "rand_seed", "time", "weather" and "fog" from options 37, 33, 30
// and 31 when they hold a value.
NetLaunchRecord build_launch_plan(const PlanInputs& in);

void prepare_fe_race(state::AppState& app);
// The same with the barriers' clock and abandon check (the one above waits
// on the steady clock and is never abandoned).
void prepare_fe_race(state::AppState& app, const services::LaunchWait& wait);

}  // namespace open_driftmoor::app::net::launch
