#pragma once

// The race audio's view of the race state, gathered on each odd tick. The
// store keeps the per-car records the view points into, so that gathering
// allocates nothing once the race's lists have been seen.
//
// Each car's engine sound is its catalogue short name (the player's sound
// set, the opponents', traffic cars' and cops' names the stages keep); a
// traffic car asks for its honk pattern on the ticks its honk was decided.
// The listener is the race camera's eye; before any camera was built (both
// points still at the origin) it rides on the own car, looking along it.
// A cop's siren sounds while it chases. The sky's flash event becomes the
// lightning strike the thunder follows; taking it clears it, so each flash
// is heard once. The network session's horn view comes from the session the
// race pumps. The traffic model keeps no state byte or held-horn bit: those
// stay at the view's default (no held horn).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_game/sky.hpp"
#include "open_driftmoor/app/race_audio/view.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"
#include "open_driftmoor/app/services/net_session.hpp"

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
  AudioTriggersView triggers;
  Lightning lightning;
  std::vector<RemoteHorn> remote_horns;
  std::vector<std::uint64_t> remote_keys;
  NetHornView network;
};

// What the view takes from the application beyond the race state.
struct RaceAudioFlags {
  bool replay_playing = false;  // the recording plays back
  bool fast_replay = false;     // ... at double speed
  bool network_replay = false;  // a network replay is loaded
  std::optional<std::int32_t> sky_clock;  // the drawn sky's clock; none: not set
};

// The view of `race` at its current tick; it points into `race` and `store`,
// so it lives only while neither changes.
RaceAudioView race_audio_view(const race_start::race_state::RaceState& race, RaceAudioViewStore& store,
                              const RaceAudioFlags& flags = {});

// Moves a pending flash event of the sky into `out` as a strike (delay the
// event's strength, angle its direction) and clears it; false when none
// was pending.
bool take_flash_strike(kvq_game::sky::SkyModel& sky, Lightning& out);

// The horns of the race cars as the network session reports them, for
// `car_count` race cars; the view points into `store`.
const NetHornView& network_horn_view(const services::NetRaceSession& session, std::size_t car_count,
                                     std::uint32_t sent_car_flags, RaceAudioViewStore& store);

// The tick's racers in seat order as the tyre list: the own car as kind 0,
// race car i as kind 1 with index i. Empty outside a seated race.
void seated_tyre_list(std::span<const kvq_game::race::seat_order::SeatedCar> car_order,
                      std::vector<TyreListEntry>& out);

}  // namespace open_driftmoor::app::race_audio
