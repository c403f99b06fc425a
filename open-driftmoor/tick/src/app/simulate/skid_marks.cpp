// Skid marks of every body, four store slots per body in a fixed order: the
// player, the opponents, every cop (fed only while active), every traffic
// car (fed only while active), so a body's slots keep their index.
#include "kvq_world/skidmarks.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {

void skid_marks(state::AppState& app, TickContext& ctx) {
  if (!ctx.special_fx_unset && !ctx.special_fx_high) return;
  auto& race = app.race;
  auto& store = race.contacts.skidmarks;
  auto* fx = app.services.effects.get();
  const auto feed = [&](std::uint64_t first, const kvq_physics::vehicle::Vehicle& body, float width) {
    kvq_game::skidmarks::set_body_wheels(store, first, width);
    if (fx) fx->add_body_skidmarks(store, first, body);
  };
  const float player_width = race.player_car ? race.player_car->specs.tyre_width_mm : 0.0f;
  // Room for every body's slots from the first tick: a cop or traffic car
  // fed for the first time later grows the wheels without allocating.
  const std::size_t bodies = 1 + race.opponent_cars.size() + (race.police ? race.police->cops.size() : 0) +
                             (race.traffic ? race.traffic->cars.size() : 0);
  if (store.wheels.capacity() < 4 * bodies) store.wheels.reserve(4 * bodies);
  std::uint64_t slot = 0;
  if (race.player_car) feed(slot, race.player_car->vehicle, player_width);
  slot += 4;
  for (const auto& car : race.opponent_cars) {
    feed(slot, car.vehicle, car.specs.tyre_width_mm);
    slot += 4;
  }
  if (race.police) {
    for (const auto& cop : race.police->cops) {
      if (cop.active) feed(slot, cop.vehicle, cop.specs.tyre_width_mm);
      slot += 4;
    }
  }
  if (race.traffic) {
    const auto& tr = *race.traffic;
    const std::size_t n = tr.cars.size() < tr.bodies.size() ? tr.cars.size() : tr.bodies.size();
    for (std::size_t t = 0; t < n; ++t) {
      if (tr.cars[t].active) feed(slot, tr.bodies[t], player_width);
      slot += 4;
    }
  }
}

}  // namespace open_driftmoor::app::simulate
