#pragma once

// The tick's player input (even ticks): the autopilot's driver set-up, the
// player car's flags, the start countdown, who drives the player's car, the
// scripted input and the command codes' option bits.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kvq_race/ai.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"
#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::simulate {

// The countdown words and the ticks that call them (4, 5, 6 and 7 s).
inline constexpr std::uint64_t kCountdownAt[4] = {256, 320, 384, 448};
inline constexpr std::string_view kCountdownBanks[4] = {"SOR-a-3.bnk", "SOR-a-2.bnk", "SOR-a-1.bnk", "SOR-a-Go.bnk"};

// How many countdown ticks the tick has reached, 0 to 4.
std::uint8_t countdown_index(std::uint64_t tick);

// The option bits after a pad word's command code (10-15; others change nothing).
std::uint8_t apply_command_code(std::uint8_t bits, std::uint8_t code);

// The scripted pad word at the tick: the entry with the greatest tick not
// above it; zero before the first. None for an empty table.
std::optional<std::uint64_t> scripted_pad_word(std::span<const glue::scripted::ScriptedInput> table,
                                               std::uint64_t tick);

// The autopilot's driver, as its set-up builds it.
struct AutopilotDriver {
  kvq_game::ai::AiCarState ai;
  std::string model;   // the AI data's name
  std::string family;  // the car's physics record name
};
using AutopilotBuild = std::function<std::expected<AutopilotDriver, std::string>(const state::AppState&)>;

// From the title's files: the car's physics record, its catalogue entry's AI
// data name and that AI data record.
std::expected<AutopilotDriver, std::string> build_autopilot_driver(const state::AppState& app);

// Builds the player's driver once per race when the application's autopilot
// is on and KVQ_AUTOPILOT is exactly "ai". A failed build is not tried again
// in the same race (one WARN).
void setup_autopilot(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches,
                     const AutopilotBuild& build = build_autopilot_driver);

// The phase body with the scripted input table given.
void player_input_with(state::AppState& app, TickContext& ctx, std::span<const glue::scripted::ScriptedInput> script);

}  // namespace open_driftmoor::app::simulate
