/*
 * Prepares a tick's input, effect volume and driving modes. Scripted actions leave a queue when
 * their tick is due and become key bits, HUD keys or pause requests. The fade keeps the player's
 * effect level in the app state between calls, and the vehicle step's pedal and slope switches are
 * set from the network and replay state.
 */
#include "open_driftmoor/app/simulate/tick_start.hpp"

#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

using glue::scripted::RaceActionKind;
using glue::scripted::ScriptedRaceAction;

// The remainder keeps the shift within 64 bits, so argument 65 means bit 1.
std::uint64_t action_bit(std::uint8_t argument) { return std::uint64_t{1} << (argument % 64u); }

void key_down(kvq_input::bindings::ActionInput& input, std::uint64_t bit) {
  // A key that is already held makes no new press.
  if ((input.held_actions & bit) != 0) return;
  input.held_actions |= bit;
  input.pressed_actions |= bit;
}

// Kinds 3 outside a network game, 4 and 5; only before the result is made.
void pause_race(state::AppState& app, RaceActionKind kind) {
  auto& race = app.race;
  if (race.result_stored) return;
  race.pause.paused = true;
  app.services.scene->reset_camera_for_pause();
  app.services.replay->reset_bar_for_pause();
  race.pause.pause_requested = true;
  // Both requests are written each time, so a plain pause clears them.
  race.pause.restart_requested = kind == RaceActionKind::pause_restart;
  race.pause.quit_requested = kind == RaceActionKind::pause_quit;
}

void run_action(state::AppState& app, const ScriptedRaceAction& a) {
  auto& input = app.input;
  switch (a.kind) {
    case RaceActionKind::key_up: input.held_actions &= ~action_bit(a.argument); break;
    case RaceActionKind::key_down: key_down(input, action_bit(a.argument)); break;
    case RaceActionKind::hud_key: run_hud_key(app, a.argument); break;
    case RaceActionKind::pause:
      if (live_network_game(app)) {
        if (network_pause_action(app, a.argument)) app.race.pause.network_pause_requested = true;
      } else {
        pause_race(app, a.kind);
      }
      break;
    case RaceActionKind::pause_restart:
    case RaceActionKind::pause_quit: pause_race(app, a.kind); break;
    case RaceActionKind::key_tap:
      key_down(input, action_bit(a.argument));
      // A tap leaves the press but not the hold.
      input.held_actions &= ~action_bit(a.argument);
      break;
  }
}

}  // namespace

bool live_network_game(const state::AppState& app) {
  const auto& fe = *app.services.front_end;
  return fe.network_flag() == 1 && fe.network_state() == 3;
}

void set_vehicle_step_values(state::AppState& app) {
  const bool live = live_network_game(app);
  const bool network = live || app.services.replay->network_replay_loaded();
  // A loaded network replay needs the same pedal mode as a live game; the slope switch below
  // applies only to a live game with a session, and is otherwise put back to 0.
  kvq_physics::vehicle::set_pedal_mode(network ? static_cast<std::int32_t>(kNetworkPedalMode) : 0);
  const bool positional = live && app.services.net_session != nullptr;
  kvq_physics::vehicle::set_slope_force_switch(positional ? app.services.front_end->comms_positional() : 0);
}

std::optional<std::uint8_t> faded_sfx_level(std::uint64_t tick, std::uint8_t saved) {
  if (tick <= kFadeStartTick || tick > kFadeStartTick + kFadeTicks) return std::nullopt;
  // Unsigned 32-bit: (tick - 16) x saved stays below 2^15.
  const auto steps = static_cast<std::uint32_t>(tick - kFadeStartTick);
  // Rises in equal steps, rounded down, and reaches exactly the saved level on the last fade tick.
  return static_cast<std::uint8_t>(steps * saved / static_cast<std::uint32_t>(kFadeTicks));
}

void fade_in_sfx(state::AppState& app) {
  const std::uint64_t tick = app.race.race_tick;
  // Tick 0 must pass through here, since it stores the level the fade climbs back to. Once the
  // fade is over the level is left alone.
  if (tick == 0) {
    app.saved_sfx_level = app.audio_levels.sfx_level;
    app.audio_levels.sfx_level = 0;
    return;
  }
  if (const auto level = faded_sfx_level(tick, app.saved_sfx_level)) app.audio_levels.sfx_level = *level;
}

void run_scripted_actions(state::AppState& app) {
  auto& queue = app.race.scripted_actions;
  // Only the front is looked at, so the queue has to be ordered by tick. Overdue actions run as
  // well, and a pause drops the due actions behind it.
  while (!queue.empty() && queue.front().tick <= app.race.race_tick) {
    const ScriptedRaceAction a = queue.front();
    queue.pop_front();
    // Lost without a human car or while paused.
    if (!app.race.player_car || app.race.pause.paused) continue;
    run_action(app, a);
  }
}

DrivingFlags driving_flags(const race_start::race_state::RaceState& race) {
  // When present, these flags replace the option bits entirely; the two are not merged.
  if (race.driving_flags) {
    const auto& f = *race.driving_flags;
    return {f[0] != 0, f[1] != 0, f[2] != 0};
  }
  return {(race.option_bits & kOptionRally) != 0, (race.option_bits & kOptionHeavy) != 0,
          (race.option_bits & kOptionDerby) != 0};
}

}  // namespace open_driftmoor::app::simulate
