#pragma once

// The race audio's view of the race state, gathered on each odd tick. The
// store keeps the per-car records the view points into, so that gathering
// allocates nothing once the race's lists have been seen.
//
// What the race state does not hold is left at the view's default: the
// engine sound names of every car (so slotted engines stay silent), the cops'
// siren flags, the traffic cars' state byte and horn flag word, the listener
// camera's eye and target, `viewed_car`, the fast-replay flag, the weather's
// lightning, the network session's horn view, the replay flags, the mission
// flag, the audio triggers with their probe.

#include <cstdint>
#include <string>
#include <vector>

#include "open_driftmoor/app/race_audio/view.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::race_audio {

struct RaceAudioViewStore {
  std::vector<AudioCar> cars;
  std::vector<AudioCop> cops;
  std::vector<CarSpecs> cop_specs;
  std::vector<std::string> cop_engine_names;
  std::vector<AudioTrafficCar> traffic_cars;
  std::vector<std::string> traffic_engine_names;
  PoliceView police;
  TrafficView traffic;
};

// The view of `race` at its current tick; it points into `race` and `store`,
// so it lives only while neither changes.
RaceAudioView race_audio_view(const race_start::race_state::RaceState& race, RaceAudioViewStore& store);

// The tick's racers in seat order as the tyre list: the own car as kind 0,
// race car i as kind 1 with index i. Empty outside a seated race.
void seated_tyre_list(std::span<const kvq_game::race::seat_order::SeatedCar> car_order,
                      std::vector<TyreListEntry>& out);

}  // namespace open_driftmoor::app::race_audio
