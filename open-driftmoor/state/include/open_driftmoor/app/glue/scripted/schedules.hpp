#pragma once

// The schedules of automated and diagnostic runs, read leniently from their
// switches: the race's scripted key actions, the replay bar's presses and
// pointer positions, the tick-by-tick input script and the opponent-car
// number. Pieces that do not parse are dropped without a message.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_settings/enhanced.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_platform/env.hpp"

namespace open_driftmoor::app::glue::scripted {

enum class RaceActionKind : std::uint8_t {
  key_up = 0,
  key_down = 1,
  hud_key = 2,
  pause = 3,
  pause_restart = 4,
  pause_quit = 5,
  key_tap = 6,  // down and up in one tick
};

// HUD key numbers of the scripted HUD keys.
inline constexpr std::uint8_t kHudKey2 = 32;
inline constexpr std::uint8_t kHudKeyF5 = 25;
inline constexpr std::uint8_t kHudKeyF6 = 26;
inline constexpr std::uint8_t kHudKeyF7 = 27;
inline constexpr std::uint8_t kHudKeyF8 = 28;

struct ScriptedRaceAction {
  std::uint64_t tick = 0;  // due tick
  RaceActionKind kind = RaceActionKind::key_up;
  std::uint8_t argument = 0;  // action index or HUD key number; 0 for the pauses
  friend bool operator==(const ScriptedRaceAction&, const ScriptedRaceAction&) = default;
};

struct ReplayPressEvent {
  std::uint64_t tick = 0;    // the item's first number
  std::uint64_t button = 0;  // its second
  friend bool operator==(const ReplayPressEvent&, const ReplayPressEvent&) = default;
};

struct ReplayHoverEvent {
  std::uint64_t tick = 0;
  std::optional<std::uint64_t> value;  // none: "off"
  friend bool operator==(const ReplayHoverEvent&, const ReplayHoverEvent&) = default;
};

struct ScriptedInput {
  std::int64_t tick = 0;      // as read: a negative tick stays negative, so it sorts first
  std::uint8_t throttle = 0;  // 0 to 126
  std::uint8_t brake = 0;     // 0 to 126
  std::int8_t steer = 0;      // -63 to 63
  bool handbrake = false;     // the flag byte
  friend bool operator==(const ScriptedInput&, const ScriptedInput&) = default;
};

using ScheduleText = std::optional<std::string_view>;

// One item or line each; none when it does not parse.
std::optional<ScriptedRaceAction> parse_race_action(std::string_view item);
std::optional<ReplayPressEvent> parse_replay_press(std::string_view item);
std::optional<ReplayHoverEvent> parse_replay_hover(std::string_view item);
std::optional<ScriptedInput> parse_input_line(std::string_view line);

// A switch's text split at every comma, each piece through its parser, in
// text order; none gives an empty list.
std::vector<ScriptedRaceAction> race_actions_from(ScheduleText text);
std::vector<ReplayPressEvent> replay_presses_from(ScheduleText text);
std::vector<ReplayHoverEvent> replay_hovers_from(ScheduleText text);

// The input script's text split at line feeds, sorted by tick (equal ticks
// keep their text order).
std::vector<ScriptedInput> input_script_from(std::string_view text);

// At most this much of an input script file is read.
inline constexpr std::uintmax_t kInputScriptLimit = 64u << 20;
// The file's script; an unreadable file counts as empty, a longer one is cut
// at the limit with one WARN.
std::vector<ScriptedInput> read_input_script(const std::filesystem::path& file,
                                             std::uintmax_t limit = kInputScriptLimit);

// KVQ_OPPCAR as an unsigned number (optional "+", digits only), 0 when
// unset, not a number or out of range.
std::uint8_t parse_oppcar_u8(ScheduleText text);
std::uint32_t parse_oppcar_u32(ScheduleText text);
std::uint8_t oppcar_u8(const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());
std::uint32_t oppcar_u32(const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

// The scripted actions of race `race` (1 the first of a run): KVQ_HUD_KEYS_1
// from the switch record for the first, the process variable
// "KVQ_HUD_KEYS_" and the number for later ones, else KVQ_HUD_KEYS.
std::vector<ScriptedRaceAction> race_action_schedule(
    std::uint32_t race, const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process(),
    const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches());

}  // namespace open_driftmoor::app::glue::scripted
