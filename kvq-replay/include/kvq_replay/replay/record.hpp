#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A saved race: its set-up in the title's terms, the cars, the launch records
// of a network race, the recorded stream and the tick recording ended at.
// Texts are UTF-8.
namespace kvq_game::replay {

// Callers read replay files through kvq_formats::files::read_file with this
// cap: own files are about 110 KB and title files 118,312 bytes, so anything
// larger is not a replay.
inline constexpr std::uint64_t kMaxReplayFileBytes = std::uint64_t{4} << 20;

using Rgb = std::array<std::uint8_t, 3>;  // red, green, blue

// Three further colours and a value of a car; own files of version 4 only.
struct ExtraColours {
  std::array<Rgb, 3> colours{};
  std::uint32_t value = 0;
  friend bool operator==(const ExtraColours&, const ExtraColours&) = default;
};

// One car of a race; the comments name the title's per-car options.
struct ReplayCarRecord {
  std::string driver_name;                       // .DRIVERNAME
  std::vector<std::int32_t> part_damage;         // .PARTDAMAGE, one per part id
  std::optional<std::vector<std::int16_t>> part_ids;  // .PARTINDEX, the non-zero ids
  std::optional<std::uint32_t> starting_pos;     // .STARTINGPOS minus one
  // .FRONTDOWNFORCE, .REARDOWNFORCE, .BRAKEBIAS, .RIDEHEIGHT, .SUSPENSIONTRAVEL,
  // .STEERINGTOE, .SHOCKRATE, .FRONTTIREPRESSURE, .REARTIREPRESSURE,
  // .REVERSERATIO, .FIRSTRATIO to .SIXTHRATIO, .FINALRATIO.
  std::optional<std::array<float, 17>> car_setup;
  std::array<float, 10> damage_zones{};          // .DAMAGEZONES
  // (skill, range) for slow, medium, fast and default.
  std::optional<std::array<float, 8>> skills;
  std::optional<ExtraColours> extra_colours;
  std::uint32_t race_number = 0;                 // .RACENUMBER
  float skill_scale = 1.0f;  // applied to the four skills (not the ranges) in a title file
  std::int16_t car_type = 0;                     // .TYPE, the catalogue car number
  std::int16_t personality = 0;                  // .PERSONALITY
  Rgb colour{};                                  // .COLOUR

  friend bool operator==(const ReplayCarRecord&, const ReplayCarRecord&) = default;
};

// One per-car option record: its option id and its values.
struct OptionValues {
  std::uint32_t id = 0;
  std::vector<std::int32_t> values;
  friend bool operator==(const OptionValues&, const OptionValues&) = default;
};

// One seat of a network race other than the local player's.
struct LaunchSeat {
  std::string name;
  std::vector<OptionValues> options;
  std::optional<std::uint32_t> starting_pos;  // .STARTINGPOS minus one
  std::uint32_t slot = 0;                     // the seat's player slot (its race index)
  friend bool operator==(const LaunchSeat&, const LaunchSeat&) = default;
};

// A further car of the host's records (traffic of a network race).
struct LaunchExtraCar {
  std::string file_name;                       // .FILENAME
  std::vector<std::uint8_t> multiplayer_name;  // .FEMULTIPLAYERCARNAME as sent
  std::uint32_t colour = 0;                    // .COLOUR
  friend bool operator==(const LaunchExtraCar&, const LaunchExtraCar&) = default;
};

// A named race value: "weather", "time" or "fog".
struct NamedValue {
  std::string name;
  std::int32_t value = 0;
  friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// The launch records of a network race.
struct LaunchStream {
  std::vector<LaunchSeat> seats;
  std::vector<LaunchExtraCar> extra_cars;
  std::vector<OptionValues> local_options;
  std::vector<NamedValue> environment;
  std::optional<std::vector<std::int32_t>> camera_words;  // .CAMERA of seat slot 0
  std::optional<std::uint32_t> local_starting_pos;
  std::uint32_t local_slot = 0;  // 0-8
  friend bool operator==(const LaunchStream&, const LaunchStream&) = default;
};

// A whole replay. Tri-states are optional booleans.
struct ReplayRecord {
  std::string track_name;
  std::string car_file_name;  // the local car's .FILENAME
  std::string car_spec_name;  // the local car's .SPECNAME
  std::string driver_name;    // the local car's .DRIVERNAME
  std::optional<LaunchStream> launch;
  std::optional<std::vector<std::int32_t>> camera_list;  // the local car's .CAMERA words
  std::optional<ReplayCarRecord> local_car;
  std::optional<std::vector<ReplayCarRecord>> opponent_cars;  // in slot order
  std::optional<std::array<std::int32_t, 12>> mission;  // skill-test race (game type 9)
  std::optional<std::int16_t> setup_half_2200;
  std::uint32_t laps = 0;
  std::uint32_t opponent_count = 0;
  std::uint32_t setup_word_48 = 0;
  std::uint32_t rand_seed = 0;
  std::optional<std::uint8_t> race_type;
  std::optional<std::uint8_t> fegame_type;
  std::int16_t local_car_type = 0;
  bool setup_flag_44 = false;
  bool damage = false;
  bool reverse = false;
  bool mirror = false;
  std::optional<bool> setup_choice_24;
  std::optional<bool> setup_choice_36;
  std::optional<bool> local_transmission;
  std::optional<bool> opponent_transmission;
  Rgb car_colour{};
  std::uint8_t skill = 0;
  std::vector<std::uint8_t> stream;  // the written part of the stream buffer
  std::uint64_t end_tick = 0;        // the stream's stop tick

  friend bool operator==(const ReplayRecord&, const ReplayRecord&) = default;
};

}  // namespace kvq_game::replay
