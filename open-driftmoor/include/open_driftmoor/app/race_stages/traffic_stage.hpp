#pragma once

// The traffic stage: how many traffic cars the race gets, which catalogue
// cars they are, their models, bodies and physics, and the race's traffic
// state. The launch puts them on the road afterwards.

#include <cstdint>
#include <span>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_race/traffic/state.hpp"
#include "open_driftmoor/app/race_stages.hpp"

namespace open_driftmoor::app::race_stages::traffic_stage {

// What the builder hands both the traffic and the police stage.
struct StageContext {
  const kvq_game::race::RaceTrack* track = nullptr;
  std::span<const kvq_formats::career::CarDbEntry> catalogue;
  // The start grid: its slice, spread flag and divisor, point-to-point flag
  // and car count; the stages fill the start list.
  kvq_game::traffic::TrafficPlacement grid;
  bool linear = false;
  bool audit = false;  // the fe.txt audit
};

// min(traffic, 9 - (opponents + 1 + cops)), 0 once the sum passes 9; in 64 bits.
std::uint64_t traffic_count(std::uint64_t traffic, std::uint64_t opponents, bool cops, std::uint64_t cop_count);

// 0 for the player, then the opponents' personality ids; under the audit
// the nine fe.txt personalities.
std::vector<std::uint32_t> racer_personalities(const state::AppState& app, bool audit);

void run_traffic_stage(state::AppState& app, const StageInputs& in, const StageContext& ctx);

}  // namespace open_driftmoor::app::race_stages::traffic_stage
