/*
 * Flattens the state of a running race into one view for the audio side. race_audio_view points
 * straight into the race for vehicles, specs and track data, and builds the cop and traffic lists
 * in the caller's store, to which the view also points. Race and store must therefore both outlive
 * the view, and another call with the same store replaces what an earlier view showed.
 * seated_tyre_list works separately, turning a seat order into tyre list entries.
 */
#include "open_driftmoor/app/race_audio/race_view.hpp"

#include <algorithm>

namespace open_driftmoor::app::race_audio {

namespace rs = race_start::race_state;
using kvq_physics::column;

RaceAudioView race_audio_view(const rs::RaceState& race, RaceAudioViewStore& store) {
  RaceAudioView v;
  if (race.player_car) v.own = AudioCar{&race.player_car->vehicle, &race.player_car->specs, {}};

  store.cars.clear();
  for (const rs::OpponentCar& car : race.opponent_cars) store.cars.push_back(AudioCar{&car.vehicle, &car.specs, {}});
  v.cars = store.cars;

  // Without police v.police is left unset, although store.cops may still hold entries from an
  // earlier call, so readers must go through the view and not the store.
  if (race.police) {
    const auto& cops = race.police->cops;
    store.cops.clear();
    // Assigned in place, so that the specs' own lists keep their storage.
    store.cop_specs.resize(cops.size());
    // Inactive cops are copied too, with their flag. That keeps index k the same cop in
    // store.cops, store.cop_specs and the engine names.
    for (std::size_t k = 0; k < cops.size(); ++k) {
      const auto& cop = cops[k];
      AudioCop c;
      c.active = cop.active;
      c.position = cop.position;
      c.velocity = cop.velocity;
      c.forward = column(cop.orientation, 2);
      c.direction = cop.direction;
      c.forward_speed = cop.speed;
      c.nearest = cop.race_car_distance;
      c.vehicle = &cop.vehicle;
      store.cops.push_back(c);
      store.cop_specs[k] = cop.specs;
    }
    // No engine names: the cops are not heard through the slots yet.
    store.cop_engine_names.resize(cops.size());
    store.police = PoliceView{store.cops, store.cop_specs, store.cop_engine_names};
    v.police = &store.police;
  }

  if (race.traffic) {
    const auto& t = *race.traffic;
    store.traffic_cars.clear();
    for (const auto& car : t.cars) {
      AudioTrafficCar c;
      c.active = car.active;
      // Tick 0 stands for not struck: a last hit at tick 340 gives struck with struck_tick 340.
      c.struck = car.last_hit_tick != 0;
      c.struck_tick = car.last_hit_tick;
      c.position = car.position;
      c.velocity = car.velocity;
      c.forward = column(car.orientation, 2);
      c.direction = car.direction;
      c.forward_speed = car.speed;
      c.nearest = car.racer_distance;
      store.traffic_cars.push_back(c);
    }
    store.traffic_engine_names.resize(t.cars.size());
    // The default specs are optional, so the view carries a null pointer when the traffic has
    // none.
    store.traffic = TrafficView{store.traffic_cars, t.bodies, t.specs,
                                t.default_specs ? &*t.default_specs : nullptr, store.traffic_engine_names};
    v.traffic = &store.traffic;
  }

  v.has_track_world = race.track_world.has_value();
  if (race.track_world) {
    const auto& world = *race.track_world;
    v.collision_grid = &world.collision_grid;
    // The sound path is passed on only when it exists and bit 0 of its flags is set: flags 3 pass,
    // flags 2 do not.
    if (world.sound_path && (world.sound_path_flags & 1u) != 0) {
      v.sound_path = &*world.sound_path;
      v.sound_path_element = world.sound_path_element;
    }
  }
  if (race.player_car) {
    const auto& player = *race.player_car;
    v.own_race.tiny_cars = player.tiny;
    // The test for empty slices also guards the clamp below, where size() - 1 would wrap round on
    // an empty list.
    if (player.progress && race.track && !race.track->slices.empty()) {
      const auto& slices = race.track->slices;
      v.own_race.progress_state = player.progress->wrong_way_mode;
      // A slice index past the end reads the last slice: with 200 slices, index 250 reads slice
      // 199.
      v.own_race.slice_direction = slices[std::min<std::uint64_t>(player.progress->slice, slices.size() - 1)].forward;
      v.own_race.finished = player.progress->finished;
    }
  }
  v.track_name = race.settings.track;
  v.mirror = race.settings.race.mirror;
  v.cops_race = race.settings.race.cops_race;
  v.tick = race.race_tick;
  return v;
}

void seated_tyre_list(std::span<const kvq_game::race::seat_order::SeatedCar> car_order,
                      std::vector<TyreListEntry>& out) {
  out.clear();
  for (const auto& seated : car_order) {
    // One entry goes out for each seat, in seat order. Racer 0 gives {1, 0} and a seat without a
    // racer {0, 0}, so the first value must be tested before the second is used.
    out.push_back(seated.racer ? TyreListEntry{1, *seated.racer} : TyreListEntry{0, 0});
  }
}

}  // namespace open_driftmoor::app::race_audio
