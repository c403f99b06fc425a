#pragma once

// The race and front-end values the start hands to the application state:
// start screen, cameras, run length, race counts, direction, seed, damage,
// the per-tick trace file, traffic and police.

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_audio/music.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_replay/replay/record.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::main::config {

inline constexpr std::string_view kTraceHeader = "tick,throttle,brake,steer,handbrake,x,y,z,vx,vy,vz,rpm,gear,slice";
inline constexpr std::array<std::uint32_t, 4> kTrafficLevels{0, 2, 5, 7};
// The traffic cars of a level; levels above 3 count as 3.
std::uint32_t traffic_for_level(std::uint32_t level);

// The --record file: created (truncated), 8192-byte buffer, header first.
// Closing it (at race end or exit) flushes what is buffered.
class TraceFile {
 public:
  static std::unique_ptr<TraceFile> create(const std::string& path);
  std::ostream& stream() { return out_; }
  void flush() { out_.flush(); }

 private:
  TraceFile() = default;
  std::array<char, 8192> buffer_{};
  std::ofstream out_;
};

struct RaceConfig {
  std::optional<std::string> fe_start_screen;
  std::vector<std::uint16_t> camera_cycle;
  std::uint8_t start_camera = 0;
  std::optional<float> run_seconds;
  std::uint32_t opponents = 0;
  std::uint32_t laps = 2;
  std::uint32_t race_count = 2;
  bool backwards = false;
  bool mirror = false;
  std::uint32_t seed = 0;
  bool damage = true;
  std::unique_ptr<TraceFile> trace;
  kvq_formats::fetxt::RaceOptions race_options;
  std::uint32_t traffic_level = 0;  // as read; see traffic_for_level
  bool police = false;
  bool knockout = false;
  bool kind_one = false;
  std::uint32_t replay_mode = 4;

  // The career's and the front end's share.
  career_ui::TrackRecords track_records;
  career_ui::TrackCatalogue track_catalogue;
  career_ui::OfferedTracks offered_tracks;
  std::optional<app::race_setup::RaceSetupState> race_setup;
  std::optional<career_ui::MissionHud> replay_mission_hud;
  // Audio, texts and music.
  kvq_audio::music::AudioSettings audio;
  std::uint8_t audio_first_level = 127;  // the music level as read
  std::uint8_t audio_quality = 0;        // the byte after the levels, as read
  kvq_formats::fe_strings::FeStringTables texts;
  std::vector<std::string> songs;
  std::vector<std::uint32_t> song_lengths;
  // The owned car's colours and the byte after its colour indices.
  std::optional<kvq_assets::car::CarColours> car_colours;
  std::uint8_t car_colour_byte = 0;
};

// The replay's event flags as the configuration reads them.
struct ReplayFlags {
  bool event = false;
  std::uint8_t kind = 0;
  bool second_event = false;
  std::uint8_t sub_kind = 0;
  std::uint32_t traffic = 0;
  bool police = false;
  bool mission = false;
};
ReplayFlags replay_flags(const kvq_game::replay::ReplayRecord& replay);

struct ConfigInputs {
  const CommandLineOptions* options = nullptr;
  const kvq_game::replay::ReplayRecord* replay = nullptr;
  bool front_end_start = false;
  // fe.txt of the data root, with the override lines applied.
  const kvq_formats::fetxt::FeTextTable* fe_txt = nullptr;
  const kvq_game::enhanced::EnvSwitches* switches = nullptr;
  // The rest of the start; all optional.
  const kvq_assets::GameDataRoot* root = nullptr;
  const career_ui::CareerEventLaunch* event = nullptr;
  career_ui::ProgramCareer* career = nullptr;
  std::span<const kvq_formats::career::CarDbEntry> car_db;
  // The catalogue entry of the player's car (the owned car's colour table).
  const kvq_formats::career::CarDbEntry* car_entry = nullptr;
  bool original_look = false;
  // The re-simulation plan's recorded tick count, when a plan exists.
  std::optional<std::uint64_t> resim_ticks;
};

struct ConfigServices {
  career_ui::CareerService* careers = &career_ui::career_service();
};

// Never fails: missing keys take their defaults, an uncreatable trace file
// gives none, missing audio, texts or music leave them empty.
RaceConfig build_race_config(const ConfigInputs& in, const ConfigServices& services = {});

}  // namespace open_driftmoor::main::config
