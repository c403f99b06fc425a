// The tick's player input: who drives the player's car this tick and the
// pad word it gets, which the player's step (and opponents without a driver
// of their own) use later in the tick.
#include "open_driftmoor/app/simulate/player_input.hpp"

#include <algorithm>
#include <cstring>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/simulate/resim_input.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace act = kvq_input::bindings::action;
namespace sv = services;
using kvq_physics::vehicle::CarRaceStatus;

// Pad words are laid out here as steer in the low 32 bits, throttle from bit 32, brake from bit
// 40, a command code from bit 48 and a flag byte from bit 56 that carries the handbrake. The casts
// in command_of and flag_of drop the higher bits, so no mask is needed.
constexpr std::uint8_t kCommandShift = 48;

std::uint8_t command_of(std::uint64_t word) { return static_cast<std::uint8_t>(word >> kCommandShift); }
std::uint8_t flag_of(std::uint64_t word) { return static_cast<std::uint8_t>(word >> 56); }

// Both lookups ignore case. When one finds nothing the literal spelling is used instead, so the
// returned path may not exist and the failure surfaces at the caller's read.
std::filesystem::path fe_data_file(const kvq_assets::GameDataRoot& root, std::string_view name) {
  const auto data = kvq_formats::files::find_file_nocase(kvq_assets::fe_data_dir(root), "Data");
  const std::filesystem::path folder = data ? *data : kvq_assets::fe_data_dir(root) / "Data";
  const auto file = kvq_formats::files::find_file_nocase(folder, name);
  return file ? *file : folder / std::string(name);
}

sv::ReplaySample sample_of(std::uint64_t word, std::uint32_t option_bytes) {
  const auto in = kvq_physics::vehicle::from_pad_word(word);
  return {in.steer, in.throttle, in.brake, in.shift, in.handbrake, option_bytes};
}

// Samples of the exchange's car order: the own word with the local option
// bytes, each remote seat's with none; a seat that sent nothing is left out.
void record_exchange(state::AppState& app, const TickContext& ctx, std::uint64_t tick) {
  auto& replay = *app.services.replay;
  // Nothing is recorded without a player stream or once the stream mode is 2 or more.
  if (!replay.player_stream() || replay.stream_mode() >= 2) return;
  const auto& ex = *ctx.input_exchange;
  for (const auto& entry : ctx.car_order) {
    if (!entry.racer) {
      replay.record_sample(sample_of(ex.local_word, kvq_input::actions::input_option_bytes(app.input)), tick);
      continue;
    }
    for (std::size_t k = 0; k < ex.seats.size(); ++k) {
      if (ex.seats[k].car != *entry.racer) continue;
      // seat_words can be shorter than seats, and a slot can be empty, so both are tested before
      // the word is read. The search then stops at the matching seat even when it sent nothing.
      if (k < ex.seat_words.size() && ex.seat_words[k]) replay.record_sample(sample_of(*ex.seat_words[k], 0), tick);
      break;
    }
  }
}

// Needs race.player_car to be set; player_input_with checks this first. It runs before the driving
// code, which is handed the same vehicle.
void set_player_flags(state::AppState& app, const TickContext& ctx, std::uint64_t tick) {
  auto& race = app.race;
  auto& player = *race.player_car;
  auto& car = player.vehicle;
  car.race_started = tick >= kCountdownTicks;
  car.game_tick = tick;
  car.rally = ctx.driving.rally;
  car.derby = ctx.driving.derby;
  car.tiny = player.tiny;
  car.keep_control = race.keep_control;
  const bool on_route = race.track && player.progress;
  // Being knocked out counts only with an input exchange, and it outranks a finish.
  if (ctx.input_exchange && player.knocked_out) {
    car.race_state = CarRaceStatus::Out;
  } else if (on_route && player.progress->finished) {
    car.race_state = CarRaceStatus::Finished;
  } else {
    car.race_state = CarRaceStatus::Racing;
  }
}

// Queues the newest announcement that is due. While speech is not ready countdown_said stays put,
// so a later tick tries again. If the count has by then gone from 1 to 3, only the third bank is
// queued and the second is skipped. An index of 0 returns early, which keeps n - 1 from running
// below the table.
void say_countdown(state::AppState& app, std::uint64_t tick) {
  const std::uint8_t n = countdown_index(tick);
  if (n <= app.race.countdown_said || !app.services.sound->speech_ready()) return;
  app.race.countdown_said = n;
  app.services.sound->queue_speech(kCountdownBanks[n - 1], true);
}

// Picks the word by priority: the exchanged word returns at once without touching the local
// controls, then the recorded one, then the autopilot's, then the pad's. All but the exchanged
// word pass through package_pad_word and, with a player stream, through the replay, whose return
// value replaces the word.
std::uint64_t drive_player(state::AppState& app, const TickContext& ctx, std::uint64_t tick) {
  auto& race = app.race;
  auto& player = *race.player_car;
  if (ctx.input_exchange) {
    record_exchange(app, ctx, tick);
    return ctx.input_exchange->local_word;
  }
  std::uint64_t word = 0;
  // ---- re-simulation: the recorded input drives the followed seat ----
  const auto recorded = app.resim ? resim_pad_word(app, app.resim->local_index, tick) : std::nullopt;
  // ---- end of the re-simulation block ----
  // The autopilot runs under a recorded input too, so that its side effects
  // (traction control, its draws) are the recorded race's; the recorded word
  // then drives.
  if (race.track && player.progress && race.player_driver) {
    const float margin = player.vehicle.half_extents.x;
    word = kvq_game::ai::ai_drive(*race.player_driver, *race.track, {}, *player.progress, player.vehicle, player.specs,
                                  tick, {}, margin)
               .word;
    player.vehicle.traction_control = true;
    player.vehicle.ai_driven = true;
    // The draw is handed to the car and cleared on the driver, so one draw is not used on two
    // ticks.
    player.vehicle.shift_roll = race.player_driver->random_draw;
    race.player_driver->random_draw.reset();
  } else if (!recorded) {
    word = read_player_controls(app.input, race.settings.race.mirror, app.autopilot,
                                race.track ? &*race.track : nullptr, player.progress ? &*player.progress : nullptr,
                                player.vehicle);
  }
  if (recorded) word = *recorded;
  word = glue::scripted::package_pad_word(app, word, tick);
  if (app.services.replay->player_stream()) {
    const bool horn = kvq_input::actions::action_key_held(app.input, act::C1_HORN);
    word = app.services.replay->pad_word(word, horn ? 1 : 0, kvq_input::actions::input_option_bytes(app.input), tick);
  }
  return word;
}

// With another seat in the exchange the horn is the one this machine's seat
// sent (bit 1 of its exchanged word), so every peer keeps the same byte.
bool control_horn(const state::AppState& app, const TickContext& ctx) {
  // An exchange without seats falls through to the local key.
  if (ctx.input_exchange && !ctx.input_exchange->seats.empty()) return (ctx.input_exchange->local_raw & 2u) != 0;
  return kvq_input::actions::action_key_held(app.input, act::C1_HORN);
}

void apply_commands_to_opponents(state::AppState& app, const TickContext& ctx, std::uint8_t player_command) {
  auto& cars = app.race.opponent_cars;
  if (ctx.input_exchange) {
    const auto& ex = *ctx.input_exchange;
    for (std::size_t k = 0; k < ex.seats.size(); ++k) {
      const std::uint64_t i = ex.seats[k].car;
      // A seat may name a car outside the opponent list or have sent no word this tick; its option
      // bits then stay as they are.
      if (i >= cars.size() || k >= ex.seat_words.size() || !ex.seat_words[k]) continue;
      cars[i].option_bits = apply_command_code(cars[i].option_bits, command_of(*ex.seat_words[k]));
    }
    return;
  }
  if (app.services.net_session == nullptr) return;
  for (const std::uint64_t i : ctx.remote_car_keys) {
    if (i < cars.size()) cars[i].option_bits = apply_command_code(cars[i].option_bits, player_command);
  }
}

}  // namespace

// Counts the thresholds already reached, with a tick equal to a threshold included, so the result
// runs from 0 to the table's length.
std::uint8_t countdown_index(std::uint64_t tick) {
  std::uint8_t n = 0;
  for (std::uint64_t at : kCountdownAt) n = static_cast<std::uint8_t>(n + (tick >= at ? 1 : 0));
  return n;
}

// Codes 10 and 11 each toggle one of the bits 0x08 and 0x10 and clear the other: with 0x10 set,
// code 10 gives 0x08, and a second 10 gives 0. Code 12 sets both unless both are already set, so
// 0x08 becomes 0x18 and then 0. Code 13 flips the two low bits together, turning 0x01 into 0x02.
// Other bits are kept, and unlisted codes change nothing.
std::uint8_t apply_command_code(std::uint8_t o, std::uint8_t code) {
  switch (code) {
    case 10: return (o & 0x10) ? static_cast<std::uint8_t>((o & ~0x10) | 0x08) : static_cast<std::uint8_t>(o ^ 0x08);
    case 11: return (o & 0x08) ? static_cast<std::uint8_t>((o & ~0x08) | 0x10) : static_cast<std::uint8_t>(o ^ 0x10);
    case 12: return (o & 0x18) == 0x18 ? static_cast<std::uint8_t>(o & ~0x18) : static_cast<std::uint8_t>(o | 0x18);
    case 13: return static_cast<std::uint8_t>(o ^ 0x03);
    case 15: return static_cast<std::uint8_t>(o ^ 0x04);
    default: return o;
  }
}

// An empty table yields no value, which leaves the player's word in force. A filled table whose
// first entry is still ahead yields 0, which does replace it. Each entry holds until the next one
// is reached, and of entries sharing a tick the last wins.
std::optional<std::uint64_t> scripted_pad_word(std::span<const glue::scripted::ScriptedInput> table,
                                               std::uint64_t tick) {
  if (table.empty()) return std::nullopt;
  const glue::scripted::ScriptedInput* found = nullptr;
  for (const auto& e : table) {
    // A negative tick counts as already reached; it is tested before the cast, which would turn it
    // into a huge unsigned number.
    if (e.tick < 0 || static_cast<std::uint64_t>(e.tick) <= tick) found = &e;
    else break;  // sorted by tick
  }
  if (found == nullptr) return 0;
  // Table values are doubled, so a throttle of 100 becomes 200, and values must stay at or below
  // 127 to fit the byte. Steer goes through a 32-bit unsigned cast so that a negative value does
  // not spread sign bits over throttle and brake: -5 becomes 0xFFFFFFF6.
  const std::int32_t steer = 2 * std::int32_t{found->steer};
  const auto throttle = static_cast<std::uint8_t>(2u * found->throttle);
  const auto brake = static_cast<std::uint8_t>(2u * found->brake);
  return std::uint64_t{static_cast<std::uint32_t>(steer)} | std::uint64_t{throttle} << 32 | std::uint64_t{brake} << 40 |
         std::uint64_t{found->handbrake ? 1u : 0u} << 56;
}

// Missing sim data, an unreadable kvq5.car or missing AI data is returned as an error.
std::expected<AutopilotDriver, std::string> build_autopilot_driver(const state::AppState& app) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  const std::string& name = app.race.settings.car;
  auto sim = kvq_assets::car::load_car_sim_data(root, name.empty() ? std::string_view("default") : name);
  if (!sim) return std::unexpected(sim.error().message());

  const std::uint16_t car_id = app.race.settings.car_id.value_or(app.selected_car_id);
  std::string ai_name;
  if (auto bytes = kvq_formats::files::read_file(fe_data_file(root, "kvq5.car"))) {
    // A database that does not parse, or has no entry for the car, is no error here: ai_name stays
    // empty and is passed on to the AI data lookup.
    if (const auto db = kvq_formats::career::parse_car_db(*bytes)) {
      const auto it = std::find_if(db->begin(), db->end(), [&](const auto& e) { return e.car_id == car_id; });
      if (it != db->end()) ai_name = std::string(catalogue::ai_name(*it));
    }
  } else {
    return std::unexpected(bytes.error().message());
  }
  auto ai = kvq_assets::car::load_ai_car_data(root, ai_name);
  if (!ai) return std::unexpected(ai.error().message());

  // The AI data record holds the look-ahead table (24 floats from byte 32)
  // and the bend speeds (its 40 floats), as an opponent's driver takes them.
  kvq_game::ai::AiSetup setup;
  // The size comes from the destination table, so raw_32 must hold at least that many bytes.
  std::memcpy(setup.lookahead_by_speed.data(), ai->raw_32.data(), sizeof setup.lookahead_by_speed);
  setup.speed_by_bend = ai->floats;
  AutopilotDriver out{kvq_game::ai::new_ai_car_state(setup), ai->name, sim->name};
  kvq_game::ai::car_family_tuning(out.ai, app.race.settings.track, app.race.settings.race.backwards, ai_name);
  return out;
}

// Runs every tick but does its work once: an existing driver or an earlier failure returns at
// once, so a failed load neither rereads the files nor repeats its warning.
void setup_autopilot(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches,
                     const AutopilotBuild& build) {
  auto& race = app.race;
  if (race.player_driver || race.autopilot_setup_failed) return;
  // A re-simulated race that the opponents' driver drove is driven by it
  // again, whatever this start's switch says.
  const bool recorded = app.resim && app.resim->ai_autopilot;
  if (!recorded && (!app.autopilot || !switches.equals(kvq_game::enhanced::Switch::kvq_autopilot, "ai"))) return;
  auto driver = build(app);
  if (!driver) {
    race.autopilot_setup_failed = true;
    KVQ_LOG_WARN(kvq_log_target, "KVQ_AUTOPILOT=ai: no driver for the player's car; the pad drives it",
                 field("error", driver.error()));
    return;
  }
  KVQ_LOG_INFO(kvq_log_target, "KVQ_AUTOPILOT=ai: the opponents' driver drives the player's car",
               field("model", driver->model), field("family", driver->family));
  race.player_driver = std::move(driver->ai);
}

// The flags are set before the word is chosen, and the word is stored before its command code is
// applied to the player and the opponents.
void player_input_with(state::AppState& app, TickContext& ctx, std::span<const glue::scripted::ScriptedInput> script) {
  auto& race = app.race;
  const std::uint64_t tick = race.race_tick;
  setup_autopilot(app, kvq_game::enhanced::ensure_env_switches());
  if (!race.player_car) return;

  set_player_flags(app, ctx, tick);
  say_countdown(app, tick);
  std::uint64_t word = drive_player(app, ctx, tick);
  // The script replaces the word only after drive_player has run, so the side effects of driving
  // and recording still take place.
  if (const auto scripted = scripted_pad_word(script, tick)) word = glue::scripted::package_pad_word(app, *scripted, tick);
  race.racers.player_word = word;

  const std::uint8_t c = command_of(word);
  race.player_option_bits = apply_command_code(race.player_option_bits, c);
  const std::uint32_t horn = control_horn(app, ctx) ? 2u : 0u;
  // Command code times 8 plus the flag byte, cut to 8 bits, with the horn in bit 1. Code 10 with
  // flag 1 gives 81, or 0x51, and the horn makes it 0x53.
  race.control_byte = static_cast<std::uint8_t>(((c * 8u + flag_of(word)) & 255u) | horn);
  apply_commands_to_opponents(app, ctx, c);
}

void player_input(state::AppState& app, TickContext& ctx) {
  player_input_with(app, ctx, glue::scripted::scripted_inputs());
}

}  // namespace open_driftmoor::app::simulate
