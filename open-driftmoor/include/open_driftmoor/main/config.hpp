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

#include "kvq_formats/fetxt.hpp"
#include "kvq_game/enhanced.hpp"
#include "kvq_game/replay/record.hpp"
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
};

struct ConfigInputs {
  const CommandLineOptions* options = nullptr;
  const kvq_game::replay::ReplayRecord* replay = nullptr;
  bool front_end_start = false;
  // fe.txt of the data root, with the override lines applied.
  const kvq_formats::fetxt::FeTextTable* fe_txt = nullptr;
  const kvq_game::enhanced::EnvSwitches* switches = nullptr;
};

// Never fails: missing keys take their defaults, an uncreatable trace file
// gives none.
RaceConfig build_race_config(const ConfigInputs& in);

}  // namespace open_driftmoor::main::config
