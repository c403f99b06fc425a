#pragma once

// The settings a profile keeps beside the career: the title's named rows
// (audio levels, race options, the user name, axis ranges, bindings, rows
// the front end keeps for itself) and the Personalities, Knockout and
// CDPlayer sections; and build_sav_rows, which makes the whole .sav of a
// profile from its career and its settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/standings.hpp"
#include "kvq_input/bindings.hpp"

namespace kvq_game::career::sav_settings {

inline constexpr std::size_t kAxisCount = 8;
inline constexpr std::array<std::string_view, kAxisCount> kAxisNames{"XAxis", "YAxis", "ZAxis", "XRot",
                                                                    "YRot",  "ZRot",  "SliderA", "SliderB"};
inline constexpr std::size_t kBindingSlots = 19;

struct AxisBounds {
  std::int32_t minimum = 0;
  std::int32_t maximum = 127;
  friend bool operator==(const AxisBounds&, const AxisBounds&) = default;
};

struct BindingSlot {
  std::string accessor;  // the controller action's accessor name
  kvq_input::bindings::Binding binding;
  friend bool operator==(const BindingSlot&, const BindingSlot&) = default;
};

struct ProfileSettings {
  std::vector<std::int32_t> cd_playlist;
  std::vector<std::pair<std::string, std::int32_t>> kept_value_rows;
  std::optional<std::vector<std::string>> ip_list;
  std::int32_t ip_list_index = 0;
  std::array<AxisBounds, kAxisCount> axis_bounds{};
  std::array<std::optional<BindingSlot>, kBindingSlots> bindings{};
  std::int32_t laps = 2;              // 1..8
  std::int32_t num_opponents = 4;     // 0..7
  std::int32_t traffic = 0;           // 0..3
  std::int32_t num_ko_opponents = 4;  // 1..7
  std::uint8_t music_level = 127, sfx_level = 127, engine_level = 127, speech_level = 127, ambient_level = 127;
  std::uint8_t audio_quality = 0;  // 0..3
  std::uint8_t view_distance = 3;  // 0..3
  std::string user_name;
  std::optional<standings::KnockoutSeries> knockout;
  std::optional<std::vector<std::uint16_t>> personality_ids;
  std::int32_t opponent_car_value = 0;
  std::optional<std::vector<kvq_formats::sav::SavCarRecord>> opponent_cars;
  sav_career::TournamentWords tournament_words = sav_career::kDefaultTournamentWords;
  std::int32_t selected_car = 0;
  friend bool operator==(const ProfileSettings&, const ProfileSettings&) = default;
};

ProfileSettings read_settings_rows(const kvq_formats::sav::SavFile& file);

// The whole .sav: the career's sections, then the settings' rows and
// sections. Never fails.
kvq_formats::sav::SavFile build_sav_rows(const record::Career& career, const catalogues::GameCatalogues& c,
                                         const save_folder::ProfileId& profile, const ProfileSettings& settings);
kvq_formats::sav::SavFile build_default_sav_rows(const record::Career& career, const catalogues::GameCatalogues& c,
                                                 const save_folder::ProfileId& profile);

// The settings half alone: the rows and the Personalities, Knockout and
// CDPlayer sections, and the TrackRecords marker.
void build_settings_rows(const ProfileSettings& settings, const record::Career& career,
                         kvq_formats::sav::SavFile& out);

}  // namespace kvq_game::career::sav_settings
