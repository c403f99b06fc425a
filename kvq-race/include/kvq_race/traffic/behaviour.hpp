#pragma once

// What a traffic car on the road does at its turn: it stops or pulls over
// for a nearby cop, steps its script and is offered the triggers race cars
// cause, may honk at an oncoming race car, chooses its lane and sets the
// lateral target and speed that the driving then follows. Also the
// overtaking bookkeeping whose pass partners feed the triggers.

#include <cstdint>
#include <span>

#include "kvq_race/ai.hpp"
#include "kvq_race/lanes.hpp"
#include "kvq_race/traffic/state.hpp"

namespace kvq_game::traffic {

struct BehaviourInputs {
  const RaceTrack& track;
  std::uint64_t tick = 0;
  const TrafficViewer& viewer;
  std::span<const lanes::LaneOccupant> occupants;  // the race cars
  ai::DrawSource random;
};

// The references as a list: the fleet's, or one made from the viewer.
std::span<const TrafficReference> reference_list(TrafficState& state, const TrafficViewer& viewer);

// A car that stayed on the road runs the cop check first; a spawned one does not.
void traffic_behaviour(TrafficState& state, const BehaviourInputs& in, std::uint64_t car, std::uint32_t step,
                       bool cop_check);

// keys: one per tracked car, the race cars first, then the traffic from key_offset on.
void reorder_traffic_by_key(TrafficState& state, std::span<const float> keys, std::uint64_t tick,
                            std::uint64_t key_offset);

}  // namespace kvq_game::traffic
