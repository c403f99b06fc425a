/*
 * Resolves the options of a race from several sources that may each be missing. Most values follow
 * a fixed order of preference, such as an environment switch, then a host value or front-end
 * option, then a text table or a default. The functions only read their sources, except for the
 * few that take the app state by mutable reference and store the camera, view codes, display
 * options or driver name in it.
 */
#include "open_driftmoor/app/race_start/options.hpp"

#include <algorithm>

#include "kvq_race/race/random.hpp"
#include "kvq_base/log.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/random.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::options {
namespace {

using kvq_game::enhanced::Switch;
using kvq_game::replay::StreamState;

std::string_view trim_blank(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  // For " Bob " the first kept index is 1 and the last is 3, so the length is 3 - 1 + 1 = 3. Text
  // that is all blank returns early, as the subtraction needs a valid index. The result is a view
  // into the input.
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

template <std::unsigned_integral U>
std::optional<U> switch_number(const kvq_game::enhanced::EnvSwitches& switches, Switch s) {
  // An unset switch and one whose text does not parse both give nothing, so a mistyped value falls
  // through to the caller's next source.
  const auto text = switches.text(s);
  if (!text) return std::nullopt;
  return detail::parse_unsigned<U>(*text);
}

std::optional<std::uint32_t> fetxt_u32(const kvq_formats::fetxt::FeTextTable& fe_text, std::string_view key) {
  const auto v = kvq_formats::fetxt::fetxt_get(fe_text, key);
  if (!v) return std::nullopt;
  return detail::parse_unsigned<std::uint32_t>(*v);
}

}  // namespace

bool playing_recording(const state::AppState& app) {
  // Relies on the order of the stream states: Playing and those declared after it count.
  // in_playback below accepts Playing alone.
  return app.race.recorder && app.race.recorder->state >= StreamState::Playing;
}

bool in_playback(const state::AppState& app) {
  return app.race.recorder && app.race.recorder->state == StreamState::Playing;
}

bool transmission_option_auto(const launch_services::LaunchServices& services) {
  const auto choice = services.option_choice("Car.Transmission");
  // No choice means automatic, as does 1; any other choice means manual.
  return !choice || *choice == 1;
}

bool automatic_gearbox(const state::AppState& app, const launch_services::LaunchServices& services) {
  const bool manual_mission = app.race.settings.mission && app.race.settings.mission->kind == header::kManualMissionKind;
  // For a recording, a header value of 2 means undecided and passes the question on. The order is
  // the first header value, the manual mission, the second header value, then the option: with
  // values 2 and 0 and no such mission the result is manual. A first value of 1 gives automatic
  // even in a manual mission.
  if (playing_recording(app) && app.race.header) {
    const auto& h = *app.race.header;
    if (h.gearbox_first != 2) return h.gearbox_first != 0;
    if (manual_mission) return false;
    if (h.gearbox_second != 2) return h.gearbox_second != 0;
    return transmission_option_auto(services);
  }
  if (manual_mission) return false;
  return transmission_option_auto(services);
}

std::optional<std::string> resolve_driver_name(const state::AppState& app,
                                               const launch_services::LaunchServices& services) {
  std::optional<std::string> name;
  // A recorded name is used only during playback and only if not empty; otherwise the profile's
  // name is the starting point.
  if (in_playback(app) && app.race.header && !app.race.header->driver_name.empty()) {
    name = app.race.header->driver_name;
  } else if (const auto profile = services.profile()) {
    name = profile->driver_name;
  }
  // The text table has the last word when this setting is on, but a missing or blank entry leaves
  // the name found above.
  if (app.race.settings.fetxt_car) {
    if (const auto v = kvq_formats::fetxt::fetxt_get(app.fe_text, "car[0].drivername")) {
      const auto trimmed = trim_blank(*v);
      if (!trimmed.empty()) name = std::string(trimmed);
    }
  }
  return name;
}

void apply_driver_name(state::AppState& app, const launch_services::LaunchServices& services) {
  auto name = resolve_driver_name(app, services);
  // With no name from any source, both the car's tuning and the stored name stay as they are.
  if (!name) return;
  const bool gearbox = automatic_gearbox(app, services);
  // The name can change the car's tuning, so it is applied before the string is moved away in the
  // next step.
  if (app.prepared.car) kvq_physics::specs::apply_cheat_code_tuning(app.prepared.car->specs, *name, gearbox);
  app.race.driver_name = std::move(*name);
}

std::optional<std::uint8_t> camera_view_switch(const kvq_game::enhanced::EnvSwitches& switches) {
  return switch_number<std::uint8_t>(switches, Switch::kvq_camera);
}

void reset_race_camera(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches) {
  app.race.race_camera = {};
  const auto view = camera_view_switch(switches);
  // A set switch fixes the view and turns the pick off: 3 gives view 3 and no pick. Without it the
  // view is 0 and the pick is on.
  app.race.camera_anim_pick = !view.has_value();
  app.race.camera_view = view.value_or(0);
}

// ---- race rules: the codes the view key cycles ----
void set_view_codes(state::AppState& app) {
  auto& race = app.race;
  // A race header, when present, replaces the settings as the source of the cycle.
  const auto& cycle = race.header ? race.header->camera_cycle : race.settings.camera_cycle;
  constexpr std::size_t kMaxViewCodes = 4;
  // Copies at most four codes: six are cut to the first four, and two stay two, since the smaller
  // size keeps the end iterator within the cycle.
  race.view_codes.assign(cycle.begin(), cycle.begin() + static_cast<std::ptrdiff_t>(std::min(cycle.size(), kMaxViewCodes)));
}
// ---- end of the race rules block ----

void apply_hud_options(state::AppState& app, const launch_services::LaunchServices& services) {
  hud::HudDisplayState hud;
  hud.map_mode = static_cast<std::uint8_t>(services.option_choice("Display.Map").value_or(1));
  const auto scale = services.option_choice("Display.MapScale");
  // Choices 0 to 3 are kept as they are; a missing choice or one of 4 and above becomes 4.
  hud.map_scale = static_cast<float>(scale && *scale < 4 ? *scale : 4);
  const auto rear = services.option_choice("Display.RearView");
  hud.rear_view = rear && *rear != 0;
  const auto translucency = services.option_choice("Display.Translucency");
  // The sense is inverted against the rear view: a choice of 0, or none, turns translucency on,
  // while the rear view needs a non-zero choice.
  hud.translucent = !translucency || *translucency == 0;
  app.race.hud_display = hud;
  // The race clock then starts from the tick counter alone; the state keeps
  // one frame accumulator (seconds).
  app.race.race_clock_offset = -std::chrono::duration<double>(app.tick_accumulator).count();
}

std::uint32_t resolve_seed(const kvq_game::enhanced::EnvSwitches& switches, std::optional<std::uint32_t> host_seed,
                           const kvq_formats::fetxt::FeTextTable& fe_text) {
  // The switch beats the host's seed, which beats the text table. A seed of 0 from the switch
  // still counts as set and does not fall through.
  if (const auto s = switch_number<std::uint32_t>(switches, Switch::kvq_traffic_seed)) return *s;
  if (host_seed) return *host_seed;
  return fetxt_u32(fe_text, "rand_seed").value_or(0);
}

std::uint32_t time_of_day(std::optional<std::uint32_t> host_time, const kvq_formats::fetxt::FeTextTable& fe_text) {
  // The same order as the seed but with no switch to override it.
  if (host_time) return *host_time;
  return fetxt_u32(fe_text, "time").value_or(0);
}

void trace_network_options(std::uint32_t seed, std::uint32_t time, bool car_car_pass_skipped) {
  KVQ_LOG_INFO("netplay",
               "network race: the option values in force (0x414EE9 RAND_SEED, TIME; WEATHER is stored 0 by "
               "0x414DF9; 0x498FF0's car-car half skipped when COMMSPOSITIONAL && NOCOLLISION)",
               field("rand_seed", seed), field("time", time), field("weather", 0u),
               field("car_car_pass_skipped", car_car_pass_skipped));
}

std::uint32_t shared_generator_state(std::uint32_t seed) {
  // Steps the generator from its fixed start seed % 500 times, so equal seeds give equal states.
  // Seed 1234 takes 234 steps; seeds 0 and 500 take none and share the start state.
  std::uint32_t state = kvq_physics::random::kStartState;
  for (std::uint32_t i = 0; i < seed % 500; ++i) state = kvq_physics::random::step_random(state).state;
  return state;
}

std::uint32_t cosmetic_base(const kvq_game::enhanced::EnvSwitches& switches, std::int64_t clock_seconds) {
  if (const auto v = switch_number<std::uint32_t>(switches, Switch::kvq_fe_time)) return *v;
  // A clock before the epoch counts as 0. Larger values keep their low 32 bits, so 4294967301
  // becomes 5.
  if (clock_seconds < 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(clock_seconds));
}

std::array<std::uint32_t, 6> cosmetic_state(std::uint32_t base) {
  // The same six words as every fresh game generator.
  return kvq_game::race::seed_game_random(base).s;
}

std::uint32_t sky_level(const kvq_game::enhanced::EnvSwitches& switches,
                        const launch_services::LaunchServices& services) {
  // The switch replaces the front end's choice; with neither the level is 0.
  if (const auto v = switch_number<std::uint32_t>(switches, Switch::kvq_sky_level)) return *v;
  return services.option_choice("Graphics.SkyRendering").value_or(0);
}

}  // namespace open_driftmoor::app::race_start::options
