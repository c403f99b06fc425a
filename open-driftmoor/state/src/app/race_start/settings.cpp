/*
 * Writes the settings of a race to the log as one record and changes nothing, with small helpers
 * that reduce the optional lists and the mission to values that can be logged.
 */
#include "open_driftmoor/app/race_start/settings.hpp"

#include <tuple>

#include <fmt/ranges.h>

#include "kvq_base/log.hpp"

namespace open_driftmoor::app::race_start::settings {
namespace {

// An absent list gives nullopt and an empty one gives 0, so the log shows which of the two it was.
template <class T>
std::optional<std::size_t> count_of(const std::optional<std::vector<T>>& list) {
  if (!list) return std::nullopt;
  return list->size();
}

// Plain tuples of driver, car and grid can be printed through fmt/ranges.h, which knows nothing of
// OpponentEntry. As above, an absent list stays absent.
std::optional<std::vector<std::tuple<std::string, std::string, std::uint32_t>>> opponent_cars(
    const std::optional<std::vector<OpponentEntry>>& list) {
  if (!list) return std::nullopt;
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> out;
  out.reserve(list->size());
  for (const auto& o : *list) out.emplace_back(o.driver_name, o.car_name, o.grid);
  return out;
}

std::optional<std::uint32_t> mission_kind(const std::optional<MissionRef>& m) {
  if (!m) return std::nullopt;
  return m->kind;
}

}  // namespace

void trace_race_settings(const RaceStartSettings& s, const TraceHeader& header) {
  const RaceSettings& r = s.race;
  // game_type is logged as set. block_game_type further down is the header's type during playback,
  // if it has one, and otherwise the same value as game_type.
  KVQ_LOG_INFO("racecfg", "race settings", field("game_type", s.game_type),
               field("fe_game_type", s.fe_game_type), field("track", s.track), field("car", s.car),
               field("car_id", s.car_id), field("sound_set", s.sound_set), field("dials", s.dials),
               field("laps", r.laps), field("opponents", r.opponents),
               field("career_opponents", count_of(r.career_opponents)),
               field("career_opponent_cars", opponent_cars(r.career_opponents)),
               field("net_seat_grids", s.net_seat_grids), field("net_traffic", s.net_traffic.size()),
               field("grid", r.grid), field("backwards", r.backwards), field("mirror", r.mirror),
               field("traffic", r.traffic), field("traffic_ids", count_of(r.traffic_ids)),
               field("cops", r.cops), field("cop_count", r.cop_count), field("cops_race", r.cops_race),
               field("damage", r.damage), field("skill", r.skill),
               field("quick_knockout", r.quick_knockout), field("mission", mission_kind(s.mission)),
               field("skill_test", s.skill_test), field("camera_cycle", s.camera_cycle),
               field("block_game_type",
                     header.playback && header.game_type ? header.game_type : s.game_type),
               field("setup_race_type", header.race_type), field("paint", r.paint),
               field("seed", s.seed));
}

}  // namespace open_driftmoor::app::race_start::settings
