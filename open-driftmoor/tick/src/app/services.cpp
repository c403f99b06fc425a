/*
 * Sets up the race's default services and holds base behaviour for the scene and career ones.
 * Effects and career start with working objects and the rest with null ones, so each pointer set
 * here is valid from construction.
 */
#include "open_driftmoor/app/services.hpp"

#include <algorithm>
#include <vector>

#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"
#include "open_driftmoor/app/services/game_effects.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::services {

RaceServices::RaceServices()
    : scene(std::make_unique<NullRaceScene>()),
      effects(std::make_unique<GameRaceEffects>()),
      replay(std::make_unique<NullRaceReplay>()),
      career(std::make_unique<career_ui::SessionRaceCareer>()),
      front_end(std::make_unique<NullFrontEnd>()),
      sound(std::make_unique<NullRaceSound>()) {}

RaceServices::~RaceServices() = default;

// Without a scene nothing is built; the feed is still pruned as a build
// prunes it, so it holds only the ticks not yet built.
void RaceScene::build_camera(race_start::race_state::RaceState& race, kvq_physics::Vec3,
                             const kvq_physics::vehicle::world_hits::Quat&, bool, bool, float) {
  // Relies on the feed being in tick order, oldest first. At race tick 5, a feed of 4, 5 and 6
  // keeps 6.
  auto& feed = race.camera_context.feed;
  while (!feed.empty() && feed.front().tick <= race.race_tick) feed.pop_front();
}

void RaceCareer::file_knockout_round(kvq_game::career::standings::KnockoutSeries& series,
                                     const std::array<std::uint32_t, 9>& positions, std::uint32_t opponents) {
  namespace st = kvq_game::career::standings;
  // The highest racer number, counted from 0: 3 opponents give racers 0 to 3. kKnockoutRacers must
  // not exceed the 9 entries of positions.
  const std::int32_t m = static_cast<std::int32_t>(std::min<std::uint32_t>(opponents, st::kKnockoutRacers - 1));
  std::vector<std::int32_t> racer_places;
  for (std::int32_t i = 0; i <= m; ++i) {
    const auto r = static_cast<std::size_t>(i);
    // Racers no longer in the series add nothing, so an index into racer_places is not a racer
    // number. Places are capped at kNoPosition.
    if (r < series.in_series.size() && series.in_series[r])
      racer_places.push_back(static_cast<std::int32_t>(std::min<std::uint32_t>(positions[r], st::kNoPosition)));
  }
  st::file_knockout_race(series, racer_places, m);
}

std::expected<void, std::string> RaceCareer::flush_track_records_save() {
  // Only the message of a failed flush is passed on.
  if (auto flushed = kvq_game::career::track_records::flush_track_records_save(); !flushed)
    return std::unexpected(flushed.error().message());
  return {};
}

}  // namespace open_driftmoor::app::services
