#pragma once

// Whether the start loads the career, the names of the track and the
// player's car, and the track itself.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_assets/game_data.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_base/error.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_replay/replay/record.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::main::race_choice {

inline constexpr std::string_view kDefaultTrack = "alps";
// The built-in car folder is title data not given: no car is named, so the
// car loader's not-found error ends such a start, unless the setting
// KVQ_DEFAULT_CAR names one of the data's car folders (a front-end start
// takes the car catalogue's first car instead).
inline constexpr std::string_view kDefaultCar = "";
// KVQ_DEFAULT_CAR trimmed, when it is valid text and not blank; else kDefaultCar.
std::string default_car_name(const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// No positional arguments, no --career or --mission, no replay, and
// --autotest absent or KVQ_FE_PLAYGAME / KVQ_FE_KEYS present.
bool front_end_start(const CommandLineOptions& options, bool has_replay,
                     const kvq_game::enhanced::EnvSwitches& switches);
bool career_wanted(const CommandLineOptions& options, bool front_end_start);

struct RaceNames {
  std::string track;
  std::string car;
  friend bool operator==(const RaceNames&, const RaceNames&) = default;
};
// Replay set-up, then the started event, then positional arguments, then
// the defaults; an empty text counts as a name.
RaceNames choose_race_names(const kvq_game::replay::ReplayRecord* replay,
                            const career_ui::CareerEventLaunch* event,
                            std::span<const std::string> positional,
                            std::string_view default_car = kDefaultCar);

// A track's or car's load error as the player reads it: a name the install
// does not have becomes `no car "abc" in FOLDER` (kind "car" or "track"),
// an empty name says that none was given; any other error is kept.
kvq_base::Error not_installed_error(std::string_view kind, std::string_view name,
                                    const kvq_assets::AssetError& error);

// The replay's recorded skill-test scene number, when its flag is set.
std::optional<std::int16_t> replay_skill_test(const kvq_game::replay::ReplayRecord& replay);

struct RaceChoice {
  bool front_end_start = false;
  std::unique_ptr<career_ui::ProgramCareer> career;
  std::optional<career_ui::CareerEventLaunch> event;
  RaceNames names;
  std::chrono::steady_clock::time_point start_time;
  kvq_assets::track::TrackAssets track;
};

// The career (when wanted), the mission or tournament event, the names, the
// track and its skill-test scenes. The start's fatal failures come back as
// the error.
std::expected<RaceChoice, kvq_base::Error> choose_race(
    const CommandLineOptions& options, const kvq_game::replay::ReplayRecord* replay,
    const kvq_assets::GameDataRoot& root, const kvq_game::enhanced::EnvSwitches& switches,
    career_ui::CareerService& careers = career_ui::career_service());

}  // namespace open_driftmoor::main::race_choice
