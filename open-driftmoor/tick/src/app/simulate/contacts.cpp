// The shared pieces of the contact phases: the world result's contact, the
// callbacks handed to the physics, the switches and the weights.
#include "open_driftmoor/app/simulate/contacts.hpp"

#include <functional>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/simulate/collision_weights.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {

namespace wh = kvq_physics::vehicle::world_hits;

// The first field is the kind bit that the cop and traffic pass adds to kWorldContact, which tells
// a bush from a solid hit. Only a solid hit carries its tag.
std::optional<WorldContact> world_contact(const wh::WorldHit& hit) {
  switch (hit.outcome) {
    case wh::WorldOutcome::Hit:
      return WorldContact{0, hit.impact, static_cast<std::int32_t>(hit.tag)};
    case wh::WorldOutcome::Bush:
      return WorldContact{1, hit.impact, 0};
    case wh::WorldOutcome::Nothing:
      break;
  }
  return std::nullopt;
}

// Empty without a track world. The tree and grid are pointers into that world, so the result must
// not outlive it.
std::optional<CollisionData> collision_data(state::AppState& app) {
  auto& race = app.race;
  if (!race.track_world) return std::nullopt;
  auto& w = *race.track_world;
  CollisionData d;
  d.walls = w.wall_grid.segments;
  d.tree = &w.track_tree;
  d.knocks = w.knock_records;
  d.grid = &w.collision_grid;
  d.tick = static_cast<std::uint32_t>(race.race_tick);
  return d;
}

std::optional<float> ContactCallbacks::GroundHeight::operator()(kvq_physics::Vec3 p,
                                                               kvq_physics::collision::GroundHint& hint) const {
  return kvq_physics::collision::grid_ground_height(*grid, p, hint);
}

void ContactCallbacks::WorldHits::operator()(kvq_physics::vehicle::Vehicle& body) const {
  wh::car_wall_hits(body, data->walls, *data->tree, *ground);
  wh::car_world_hits(body, data->knocks, *data->tree, data->tick);
}

// hits_fn_ keeps the address of ground_, and world_hits_ refers to hits_fn_, so the object has to
// stay in place while the callbacks are in use.
ContactCallbacks::ContactCallbacks(const CollisionData& data)
    : data_(data), ground_fn_{data_.grid}, hits_fn_{&data_, &ground_}, ground_(ground_fn_),
      world_hits_(std::cref(hits_fn_)) {}

bool car_tests_off(const state::AppState& app) {
  return app.race.car_car_pass_skipped ||
         kvq_game::enhanced::ensure_env_switches().is_set(kvq_game::enhanced::Switch::kvq_no_carcol);
}

// Opponents come first and the human car last: with 3 opponents the human's reach is at index 3,
// where human_reach looks for it. The number of opponents must not change between the two calls,
// and the player's car must exist.
void keep_racing_car_reaches(state::AppState& app) {
  namespace ch = kvq_physics::vehicle::car_hits;
  auto& reach = app.race.contacts.car_reach;
  reach.clear();
  for (const auto& car : app.race.opponent_cars) reach.push_back(ch::box_reach(car.vehicle));
  reach.push_back(ch::box_reach(app.race.player_car->vehicle));
}

float human_reach(const state::AppState& app) { return app.race.contacts.car_reach[app.race.opponent_cars.size()]; }

bool race_tiny(const state::AppState& app) { return (app.race.option_bits & 2u) != 0; }

// Heavy takes precedence over tiny, and the two factors are never combined. Without a player's car
// the weight is 0.
float human_weight(const state::AppState& app, bool heavy) {
  const float mass = app.race.player_car ? app.race.player_car->vehicle.collision_mass : 0.0f;
  if (heavy) return mass * kHeavyWeight;
  if (race_tiny(app)) return mass * kTinyWeight;
  return mass;
}

// One car's factor by the tick's rule, for a phase that runs without the
// collision pass's list.
float opponent_factor(const state::AppState& app, std::uint64_t i, bool heavy) {
  // An index past the opponents counts as not tiny instead of reading out of range.
  const bool tiny = i < app.race.opponent_cars.size() && app.race.opponent_cars[i].tiny;
  return collision_weight(tiny, i, heavy ? 1 : 0, app.race.remote_seats);
}

// The latest contact replaces the one before it and also drops a waiting ground one-shot, so
// human_effects will not see that sound.
void set_player_contact(state::AppState& app, TickContext& ctx, PlayerContact c) {
  app.race.contacts.player = c;
  ctx.player_ground_sound.reset();
}

}  // namespace open_driftmoor::app::simulate
