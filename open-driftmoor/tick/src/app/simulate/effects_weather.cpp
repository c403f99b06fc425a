// Phases 9 to 11: the HUD's progress list, the trackside effects' start and
// advance, and the weather set-up that comes with the start. On the start
// tick the order is: the record is built (10), the weather is set up from
// the record's random state (11), then the new emitters advance once.
#include <algorithm>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_game/track_particle_elements.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/weather_amounts.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");
constexpr std::size_t kSnowChannel = 7;
constexpr std::size_t kRainChannel = 5;

std::int32_t progress_distance(const std::optional<kvq_game::race_order::RaceProgress>& p, float laps, float length) {
  if (!p) return 0;
  const float d = std::min(p->progress, laps) * length * 6.0f;
  return kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(d));
}

// The track's weather amounts at time 0 over the slice count.
std::pair<float, float> weather_amounts(const race_start::race_state::RaceState& race) {
  if (!race.sky || !race.track) return {0.0f, 0.0f};
  return precipitation_amounts(*race.sky, 0, weather_period(race));
}

// A NaN always differs, so it clears the layer.
void set_amount(kvq_game::weather::PrecipitationLayer& layer, float amount) {
  if (layer.amount == amount) return;
  layer.amount = amount;
  layer.target = kvq_game::weather::layer_target_count(amount, layer.config.density);
}

void advance_effects(state::AppState& app, services::TrackEffects& fx) {
  app.services.effects->tick_track_particles(fx, app.scene_state.sprite_far);
}

}  // namespace

std::pair<float, float> precipitation_amounts(const kvq_formats::sky::SkyBin& sky, std::int32_t time,
                                              std::int32_t period) {
  return {kvq_formats::sky::sky_keyframe_sample(sky, kSnowChannel, time, period),
          kvq_formats::sky::sky_keyframe_sample(sky, kRainChannel, time, period)};
}

std::int32_t weather_period(const race_start::race_state::RaceState& race) {
  if (!race.track) return 0;
  return static_cast<std::int32_t>(
      std::min<std::size_t>(race.track->slices.size(), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t special_fx_choice(const services::FrontEnd& fe) {
  return std::min<std::uint32_t>(fe.option_choice(kSpecialFxOption).value_or(3), 3);
}

std::uint32_t special_fx_level(std::uint32_t choice) {
  constexpr std::uint32_t kLevels[4] = {0, 100, 200, 256};
  return kLevels[std::min<std::uint32_t>(choice, 3)];
}

void hud_progress_list(state::AppState& app) {
  auto& race = app.race;
  if (!race.track) return;
  const auto laps = static_cast<float>(race.laps);
  const auto length = static_cast<float>(race.track->route_length);
  race.hud_progress.clear();
  const std::optional<kvq_game::race_order::RaceProgress> none;
  race.hud_progress.push_back(progress_distance(race.player_car ? race.player_car->progress : none, laps, length));
  for (const auto& car : race.opponent_cars) race.hud_progress.push_back(progress_distance(car.progress, laps, length));
}

bool track_effects(state::AppState& app) {
  auto& race = app.race;
  if (race.track_effects) {
    advance_effects(app, *race.track_effects);
    return false;
  }
  const auto& visuals = race.visuals;
  if (visuals.particle_records.empty() || !race.track_world) return false;
  const std::uint32_t level = special_fx_level(special_fx_choice(*app.services.front_end));
  const auto elements = kvq_game::track_particles::scene_particle_elements(app.prepared.track, *race.track_world);
  services::TrackEffects fx = app.services.effects->start_track_effects(
      visuals.particle_records, visuals.carpart_records, elements, race.settings.seed, level);
  fx.flares = std::move(race.pending_flares);
  race.pending_flares.clear();
  KVQ_INFO("track effects", field("emitters", elements.size()), field("systems", fx.particles.emitters.size()),
           field("flares", fx.flares.size()));
  race.track_effects = std::move(fx);
  // The weather comes next (phase 11), then the new emitters' first advance.
  return true;
}

void weather_setup(state::AppState& app) {
  auto& race = app.race;
  const auto [snow, rain] = weather_amounts(race);
  std::uint32_t scratch_random = 0;
  std::uint32_t& random = race.track_effects ? race.track_effects->particles.random_state : scratch_random;
  // The weather's own draws are frame-side: they never reach the race.
  auto& frame_random = app.scene_state.frame_rng;
  auto& effects = *app.services.effects;
  if (race.prepared_weather) {
    race.weather = std::move(race.prepared_weather);
    race.prepared_weather.reset();
    auto& weather = *race.weather;
    weather.tick_stamp = 0;
    set_amount(weather.snow, snow);
    effects.weather_respawn_drops(weather.snow, random, frame_random);
    set_amount(weather.rain, rain);
    effects.weather_respawn_drops(weather.rain, random, frame_random);
    effects.weather_clear_splashes(weather.drops, rain, snow, frame_random);
  } else {
    race.weather = effects.weather_tick(special_fx_choice(*app.services.front_end), snow, rain, random, frame_random);
  }
  KVQ_INFO("weather", field("snow", snow), field("rain", rain), field("snow_n", race.weather->snow.target),
           field("rain_n", race.weather->rain.target));
  // The record just started advances in its own tick, after the weather.
  if (race.track_effects) advance_effects(app, *race.track_effects);
}

}  // namespace open_driftmoor::app::simulate
