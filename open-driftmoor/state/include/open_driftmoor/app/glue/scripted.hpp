#pragma once

// Typed values of a few debug switches, and small routines of scripted and
// automated runs. Every reader takes the process-wide switch record; the
// parse_* functions are the same rules on given texts.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"

namespace open_driftmoor::app::glue::scripted {

using kvq_game::enhanced::ensure_env_switches;
using kvq_game::enhanced::EnvSwitches;

struct ShotSize {
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
  float scale = 1.0f;
  friend bool operator==(const ShotSize&, const ShotSize&) = default;
};

struct SceneKey {
  std::string name;
  std::uint32_t value = 0;
};

struct Speedhack {
  float factor = 0;
  std::uint64_t tick = 0;
  friend bool operator==(const Speedhack&, const Speedhack&) = default;
};
struct PaFinish {
  std::uint64_t tick = 0;
  std::uint32_t value = 1;  // 0: the race step's own default
  friend bool operator==(const PaFinish&, const PaFinish&) = default;
};
struct RacePlace {
  std::uint64_t place = 0;
  std::optional<std::uint64_t> tick;
  friend bool operator==(const RacePlace&, const RacePlace&) = default;
};

using Text = std::optional<std::string_view>;

// The rules on the switches' texts (none: the switch is absent).
ShotSize parse_shot_size(Text size, Text scale);
std::optional<std::uint32_t> parse_whole_u32(Text value);
std::vector<std::uint64_t> parse_shot_tick_list(Text value);
std::optional<bool> parse_cops(Text value);
std::optional<Speedhack> parse_speedhack(Text value);
std::optional<PaFinish> parse_pa_finish(Text value);
std::optional<std::uint64_t> parse_refl_live(Text value);
std::optional<RacePlace> parse_race_place(Text value);
// The input script rule (input_script_from).
std::vector<ScriptedInput> parse_scripted_inputs(std::string_view text);

// The readers of the switch record.
ShotSize env_shot_size();
std::optional<std::uint32_t> env_traffic();
std::optional<std::uint32_t> env_traffic_seed();
std::vector<std::uint64_t> env_shot_tick_list();
std::optional<bool> env_cops();
// Read once per process.
std::optional<Speedhack> speedhack_setting();
std::optional<PaFinish> pa_finish_setting();
std::optional<std::uint64_t> refl_live_tick();
std::optional<RacePlace> race_place_setting();
const std::vector<ScriptedInput>& scripted_inputs();

// The monotonic instant of the first call.
std::chrono::steady_clock::time_point network_epoch();

// One of the title front end's network mode words, ASCII case ignored.
bool is_network_mode_word(std::string_view word);

// 1 for an empty list or a name not in it; else the count, at least 1.
std::uint32_t count_if_listed(std::span<const std::string> names, std::string_view name,
                              std::uint32_t count);

// A car's result at race end.
struct CarResult {
  std::uint32_t place = 0;  // 1 = first
  std::int32_t time = 0;
  friend bool operator==(const CarResult&, const CarResult&) = default;
};
// Moves car 0 to `place` (1 = first, 0 also first, past the end last) in the
// finishing order, then hands out places and the sorted times in the new
// order. `records` is indexed by car; `count` cars have records.
void force_player_place(std::vector<std::uint64_t>& order, std::span<CarResult> records,
                        std::size_t count, std::uint64_t place);

// The "weather", "time" and "fog" keys; a later pair wins.
std::map<std::string, std::uint32_t> collect_scene_keys(std::span<const SceneKey> keys);

// One labelled duration of a recorded frame.
using StageTime = std::pair<std::string, double>;
// "name=median" with 3 decimals for each stage name.
std::vector<std::string> stage_medians(std::span<const std::string> names,
                                       std::span<const std::vector<StageTime>> frames);

}  // namespace open_driftmoor::app::glue::scripted
