#pragma once

// The program entry and the main run: the command line, the start-up guard,
// the title's data, the settings and the process-wide start-up flags.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_settings/enhanced/settings.hpp"

namespace open_driftmoor::main {

// The start-up options, parsed once. Texts are the argument bytes as given.
struct CommandLineOptions {
  std::vector<std::string> positional;
  std::vector<std::string> overrides;  // fe.txt override lines
  std::optional<std::string> replay;
  std::optional<std::string> resim;
  std::optional<std::string> resim_out;
  std::optional<std::string> resim_package;  // where a race writes its re-simulation package
  std::optional<std::int16_t> career;
  bool mission = false;
  bool autotest = false;
  std::optional<float> autotest_seconds;
  bool follow = false;
  std::optional<std::uint32_t> opponents;
  std::optional<std::uint32_t> laps;
  bool quick_knockout = false;
  std::optional<std::string> record;
  bool backwards = false;
  bool mirror = false;
  std::optional<std::string> screenshot;
  std::optional<std::uint32_t> perf_bench;
  bool layout_sweep = false;
  std::optional<std::string> fe_screen;
  bool debug_menu = false;
  bool layout = false;
  std::optional<std::string> layout_name;
  bool net = false;
  std::optional<std::string> net_address;
  std::optional<std::string> net_name;
  bool net_browse = false;
  std::optional<float> net_browse_seconds;
  bool no_focus = false;
  bool help = false;  // --help: the option list, and nothing started

  friend bool operator==(const CommandLineOptions&, const CommandLineOptions&) = default;
};

// `args` are the arguments after the program's own path. Never fails.
CommandLineOptions parse_command_line(std::span<const std::string> args);
// The process's arguments as the entry stored them.
CommandLineOptions parse_command_line();
// The --help text: the arguments and every option the program takes.
std::string usage_text();
// Keeps argv[1..] for parse_command_line.
void store_process_arguments(int argc, char** argv);

// Process-wide start-up flags: written once on the main thread before any
// thread that reads them exists.
extern std::atomic<bool> HEADLESS_NO_AUDIO;
extern std::atomic<bool> HEADLESS_NO_SKY;
extern std::atomic<bool> NO_TEXTURE_FILTERING;
extern std::atomic<bool> NO_FOCUS;
extern std::atomic<bool> PLAY_INTRO;
extern std::atomic<std::uint32_t> PERF_BENCH_VALUE;
// The title's own look for the whole run; only the first store counts.
void set_original_look(bool original_look);
bool original_look();

// What the enhancement step hands on to the application state.
struct StartupEnhancements {
  kvq_game::enhanced::settings::EnhancementLevels levels;  // the live levels
  bool hard_original = false;
  // The levels that the original-look view of the last run hid.
  std::optional<kvq_game::enhanced::settings::EnhancementLevels> kept_levels;
};

// Settles this start's enhancement levels from the settings file, KVQ_ENH,
// the safe mode and the last run's view; publishes and reports them.
// `hd_pack_lookup` tells whether the data root has an HD texture pack.
StartupEnhancements settle_enhancement_levels(
    const kvq_game::enhanced::settings::SettingsEnvironment& env,
    const std::function<bool()>& hd_pack_lookup);

using MainRun = std::function<std::expected<void, kvq_base::Error>()>;

// The main run's steps in order; at most one error, with its causes.
std::expected<void, kvq_base::Error> main_run();

// Log set-up, the main run, the guard's end, the fatal report and the log's
// closing line; returns the exit code: 0, 1 after the fatal report, or 128 +
// the signal when a stop signal ended the run.
int user_main(const MainRun& run);
int user_main();

// The process entry: keeps the arguments for parse_command_line, answers
// --help, installs the stop-signal handlers and runs user_main; a panic of
// the main thread (already reported) gives 101.
int process_entry(int argc, char** argv);
int process_entry(int argc, char** argv, const MainRun& run);

}  // namespace open_driftmoor::main
