/*
 * Runs the race one tick at a time. step_race wraps a tick: it writes the physics trace, applies a
 * forced finish, publishes the tick number, calls race_tick and then raises the counter. race_tick
 * runs the phases in a fixed order through run_phase, which lets an observer see both edges, and
 * passes what the phases share in the tick context kept in the race state. Housekeeping and the
 * network exchange come first, the driving and contact phases follow on even ticks only, and
 * movement, marks, camera and audio close the tick if there is a track world and a player car.
 */
#include "open_driftmoor/app/simulate.hpp"

#include <array>
#include <atomic>

#include "kvq_race/race/slices.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/tick_start.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

using services::PhaseEdge;

// Relaxed order is enough for the number itself, but a reader on another thread must not take it
// as a sign that other race data of that tick is visible.
std::atomic<std::uint64_t> g_current_game_tick{0};

// The entry at index k names the phase with the value k + 1, so a new phase needs its name at the
// matching position.
constexpr std::array<std::string_view, kPhaseCount> kPhaseNames = {
    "vehicle_step_values", "sfx_fade",       "scripted_actions",     "net_teleport",
    "speedhack",           "race_place",     "race_over_check",      "result_page_step",
    "hud_progress_list",   "track_effects",  "weather_setup",        "drawing_copies",
    "network_exchange",    "tick_context",   "player_input",         "opponents",
    "police",              "traffic",        "seat_cars",            "checkpoints",
    "collision_pass",      "cop_traffic_contacts", "smackable_contacts", "contact_effects",
    "car_resets",          "race_order",     "laps",                 "join_point",
    "police_traffic_movement", "skid_marks", "camera_and_audio",
};

// Runs one phase between the observer's two calls.
template <class F>
void run_phase(state::AppState& app, Phase phase, F&& body) {
  auto* observer = app.services.observer.get();
  if (observer != nullptr) observer->phase(phase, PhaseEdge::start);
  body();
  if (observer != nullptr) observer->phase(phase, PhaseEdge::end);
}

}  // namespace

std::string_view phase_name(Phase phase) noexcept {
  const auto i = static_cast<std::size_t>(phase);
  // Phase values start at 1. Zero and values above kPhaseCount give "?" instead of an index
  // outside the table.
  return i >= 1 && i <= kPhaseCount ? kPhaseNames[i - 1] : std::string_view("?");
}

std::uint64_t current_game_tick() noexcept { return g_current_game_tick.load(std::memory_order_relaxed); }

void apply_forced_finish(race_start::race_state::RaceState& race,
                         const std::optional<glue::scripted::PaFinish>& request) {
  if (!request || !race.player_car || !race.player_car->progress) return;
  // The match is exact, so the request takes effect on one tick only; if that tick has passed, it
  // is never applied.
  if (race.race_tick != request->tick) return;
  auto& p = *race.player_car->progress;
  // A value of 0 stands for the full distance: in a race of 3 laps it gives 3 and finishes the
  // car, while a value of 2 only records a lap.
  const std::uint32_t lap = request->value == 0 ? race.laps : request->value;
  // Without a track, or in another lap mode, only the lap count changes: no lap time is stored and
  // the car is not marked as finished.
  if (!race.track || p.lap_mode != 0) {
    p.laps = lap;
    return;
  }
  if (p.finished) return;
  const std::uint64_t tick = race.race_tick;
  p.laps = lap;
  // The lap lasts from the previous crossing to now: 5000 after 1800 stores 3200. The comparison
  // keeps the unsigned subtraction from wrapping when the last crossing lies ahead.
  p.lap_ticks.push_back(tick >= p.last_lap_tick ? tick - p.last_lap_tick : 0);
  p.last_lap_tick = tick;
  if (lap >= race.laps) {
    p.finished = true;
    p.progress = kvq_game::race::slice_lap_fraction(*race.track, p.slice) + static_cast<float>(lap);
    p.slice_changed_tick = tick;  // the finish tick
  }
}

void step_race(state::AppState& app) {
  auto& race = app.race;
  // The state here is still the result of the tick before, hence the number less one. The signed
  // type lets the first call, at tick 0, write -1.
  if (race.player_car) write_physics_trace(app, static_cast<std::int64_t>(race.race_tick) - 1);
  // This comes before the phases, so they see the forced finish within the same tick.
  apply_forced_finish(race, glue::scripted::pa_finish_setting());
  g_current_game_tick.store(race.race_tick, std::memory_order_relaxed);
  race_tick(app);
  // The counter rises only after race_tick has returned, so the phases of a tick all read the same
  // number.
  race.race_tick += 1;
  if (app.services.sound->has_audio_dump()) app.services.sound->dump_audio_tick();
}

void end_replay_recording(state::AppState& app, const TickContext& ctx) {
  const auto& race = app.race;
  if (ctx.playback || !race.player_car) return;
  const auto& progress = race.player_car->progress;
  const bool ended = (progress && progress->finished) || race.player_out != 0;
  // The race stays ended on later ticks too; the test of recording_finished keeps the recording
  // from being closed again.
  if (ended && !app.services.replay->recording_finished()) app.services.replay->finish_replay_recording();
}

void race_tick(state::AppState& app) {
  auto& race = app.race;
  // The context lives in the race state and outlasts the tick, so what must not carry over, such
  // as the remote keys, is cleared here.
  TickContext& ctx = race.tick_context;
  const std::uint64_t tick = race.race_tick;
  const bool even = (tick & 1u) == 0;

  // Fixed for the whole tick.
  ctx.driving = driving_flags(race);
  ctx.playback = app.services.replay->stream_mode() >= 2;
  ctx.remote_car_keys.clear();

  run_phase(app, Phase::vehicle_step_values, [&] { set_vehicle_step_values(app); });
  run_phase(app, Phase::sfx_fade, [&] { fade_in_sfx(app); });
  // Only the front entry is looked at, so the list has to be in tick order. An entry whose tick
  // has passed still runs.
  if (!race.scripted_actions.empty() && race.scripted_actions.front().tick <= tick) {
    run_phase(app, Phase::scripted_actions, [&] { run_scripted_actions(app); });
  }
  if (kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_net_teleport)) {
    run_phase(app, Phase::net_teleport, [&] { net_teleport_hook(app); });
  }
  if (const auto hack = glue::scripted::speedhack_setting();
      hack && app.services.net_session != nullptr && tick >= hack->tick) {
    run_phase(app, Phase::speedhack, [&] { speedhack_hook(app); });
  }
  if (const auto place = glue::scripted::race_place_setting();
      place && place->tick && tick >= *place->tick && !ctx.playback) {
    run_phase(app, Phase::race_place, [&] { race_place_hook(app); });
  }
  if (!even) run_phase(app, Phase::race_over_check, [&] { race_over_check(app); });
  if (race.result_stored) run_phase(app, Phase::result_page_step, [&] { result_page_step(app); });
  const bool has_cars = race.player_car.has_value() || !race.opponent_cars.empty();
  // This is true on ticks 1, 65, 129 and so on. They are all odd, so the list is never rebuilt on
  // a tick that also steps the cars.
  if (tick % 64 == 1 && has_cars && race.track) {
    run_phase(app, Phase::hud_progress_list, [&] { hud_progress_list(app); });
  }
  bool effects_started = false;
  run_phase(app, Phase::track_effects, [&] { effects_started = track_effects(app); });
  if (effects_started) run_phase(app, Phase::weather_setup, [&] { weather_setup(app); });
  run_phase(app, Phase::drawing_copies, [&] { drawing_copies(app); });
  if (app.services.net_session != nullptr || app.services.replay->network_replay_loaded()) {
    run_phase(app, Phase::network_exchange, [&] {
      // Out of the application state for the exchange, back at its end.
      auto session = std::move(app.services.net_session);
      network_exchange(app, session.get(), ctx);
      app.services.net_session = std::move(session);
    });
  }
  // This follows the exchange and precedes the even block, whose phases take the context it
  // builds.
  run_phase(app, Phase::tick_context, [&] { build_tick_context(app, ctx); });

  // The game counts 64 ticks to the second, so these phases run 32 times a second, and counters
  // stepped in them count in units of two ticks.
  if (even) {
    run_phase(app, Phase::player_input, [&] { player_input(app, ctx); });
    run_phase(app, Phase::opponents, [&] { step_opponents(app, ctx); });
    run_phase(app, Phase::police, [&] { police_step(app, ctx); });
    run_phase(app, Phase::traffic, [&] { traffic_step(app, ctx); });
    run_phase(app, Phase::seat_cars, [&] { seat_cars_and_player(app, ctx); });
    run_phase(app, Phase::checkpoints, [&] { checkpoints(app, ctx); });
    run_phase(app, Phase::collision_pass, [&] { collision_pass(app, ctx); });
    run_phase(app, Phase::cop_traffic_contacts, [&] { cop_traffic_contacts(app, ctx); });
    run_phase(app, Phase::smackable_contacts, [&] { smackable_contacts(app, ctx); });
    run_phase(app, Phase::contact_effects, [&] { contact_effects(app, ctx); });
    run_phase(app, Phase::car_resets, [&] { car_resets(app, ctx); });
    run_phase(app, Phase::race_order, [&] { race_order_step(app, ctx); });
    run_phase(app, Phase::laps, [&] { laps_and_finish(app, ctx); });
  }

  bool go_on = false;
  // The phases below rely on both a track world and a player car, so without either the tick ends
  // here.
  run_phase(app, Phase::join_point, [&] { go_on = race.track_world.has_value() && race.player_car.has_value(); });
  if (!go_on) return;

  run_phase(app, Phase::police_traffic_movement, [&] { police_traffic_movement(app, ctx); });
  run_phase(app, Phase::skid_marks, [&] {
    skid_marks(app, ctx);
    smackable_orientations(app);
  });
  run_phase(app, Phase::camera_and_audio, [&] { end_of_tick(app, ctx); });
}

}  // namespace open_driftmoor::app::simulate
