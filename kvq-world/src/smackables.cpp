/*
 * Runs the track props that cars can knock about. The first smackables_tick with a grid turns the
 * input's props into bodies, and later ticks keep using those. Each tick finds the ground under
 * the props, settles and steps them, then resolves contacts of awake props with cars and with each
 * other. Bodies, owners and slices share one index per prop, while `awake` has its own shorter
 * numbering that leads back to it through awake.index.
 */
#include "kvq_world/smackables.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_race/race/slices.hpp"

KVQ_LOG_TARGET("kvq_game::smackables");

namespace kvq_game::smackables {

namespace {

namespace sm = kvq_physics::smackable;
using kvq_physics::Vec3;

std::string vec_text(Vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

std::string owner_text(const SmackablesState& state, std::size_t i) {
  if (i >= state.owners.size()) return "None";
  return fmt::format("[{}, {}]", state.owners[i][0], state.owners[i][1]);
}

// Runs once, as `spawned` is never cleared here, and needs a grid. Owners are filled in the order
// of in.props, so owners[i] belongs to bodies[i].
void spawn(SmackablesState& state, const SmackablesInput& in) {
  state.spawned = 1;
  state.bodies = collect_smackable_bodies(in.props, *in.grid, in.first_id);
  state.owners.clear();
  std::uint64_t track = 0;
  for (const auto& p : in.props) {
    state.owners.push_back({p.source, p.id});
    track += p.source;
  }
  KVQ_INFO("smackables spawned", field("props", state.bodies.size()), field("track", track));
}

}  // namespace

std::vector<SmackableBody> collect_smackable_bodies(std::span<const world::smackables::SmackableProp> props,
                                                    const kvq_physics::collision::CollisionGrid& grid,
                                                    std::uint64_t first_id) {
  std::vector<SmackableBody> out;
  out.reserve(props.size());
  for (std::size_t i = 0; i < props.size(); ++i) {
    const auto& p = props[i];
    SmackableBody body = sm::smackable_vehicle(p.position, p.rotation, p.hull, p.weight, p.audio_kind, grid);
    // Phases run on from first_id by prop: with first_id 100, prop 3 gets 103.
    body.phase = first_id + i;
    out.push_back(std::move(body));
  }
  return out;
}

// The returned span looks into state.hits, so it holds only until the next tick clears them.
std::span<const SmackableHit> smackables_tick(SmackablesState& state, const SmackablesInput& in) {
  state.hits.clear();
  if (in.grid == nullptr) return {};  // no track loaded
  if (state.spawned == 0) spawn(state, in);
  auto& bodies = state.bodies;
  if (bodies.empty()) return {};
  const auto& grid = *in.grid;

  auto& cars = state.car_positions;
  cars.clear();
  // Room for twice the cars of the first tick, for both car lists, so the
  // cops and traffic cars turning active later seldom grow them (a caller
  // that knows every car that can take part reserves more).
  if (cars.capacity() < in.cars.size()) cars.reserve(2 * in.cars.size());
  if (state.car_far.reach.capacity() < cars.capacity()) state.car_far.reserve(cars.capacity());
  for (const auto& c : in.cars) cars.push_back(c.car->position);
  // The racers must come first in in.cars. The count is capped in case it is larger than the list.
  const std::span<const Vec3> racers(cars.data(), std::min<std::size_t>(in.racers, cars.size()));

  // Filled when a track is first given. After that only props that move look up their slice again,
  // handing in their last one.
  if (in.track != nullptr && state.slices.size() != bodies.size()) {
    state.slices.resize(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      state.slices[i] = race::nearest_track_slice(*in.track, bodies[i].body.position, 0);
    }
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const bool moving = sm::track_smackable_ground(bodies[i], grid, racers);
    if (moving && in.track != nullptr && i < state.slices.size()) {
      state.slices[i] = race::nearest_track_slice(*in.track, bodies[i].body.position, state.slices[i]);
    }
  }
  for (auto& b : bodies) {
    sm::settle_smackable(b, cars);
    sm::step_smackable(b, grid, in.tick);
  }

  // Static, so the reference taken below stays valid when the input brings no action.
  static const kvq_physics::vehicle::car_hits::BodyAction kNoAction;
  const auto& action = in.world_hits ? *in.world_hits : kNoAction;
  namespace ch = kvq_physics::vehicle::car_hits;
  // Nothing below changes a half size or a resting flag: the reaches of the
  // far tests are worked out once, and the cars' and the awake props'
  // positions kept side by side, refreshed wherever a contact may have moved
  // one.
  state.car_far.clear();
  for (const auto& c : in.cars) state.car_far.push(ch::box_reach(*c.car), c.car->position);
  auto& awake = state.awake;
  auto& far = awake.far;
  awake.index.clear();
  far.reach.clear();
  if (awake.index.capacity() < bodies.size()) {
    far.reserve(bodies.size());
    awake.index.reserve(bodies.size());
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i].resting) continue;
    awake.index.push_back(i);
    far.reach.push_back(ch::box_reach(bodies[i].body));
  }
  // Sized here but filled one by one as the loop reaches each prop. Entries past `own` may hold
  // old positions, which is why the pair search must stay below `own`.
  far.x.resize(awake.index.size());
  far.y.resize(awake.index.size());
  far.z.resize(awake.index.size());
  // Resting props touch nothing: only the awake are visited, in body order.
  for (std::size_t own = 0; own < awake.index.size(); ++own) {
    const std::size_t j = awake.index[own];
    const std::size_t first = state.hits.size();
    sm::smackable_hits_cars(bodies[j], in.cars, state.car_far, action, state.hits);
    for (std::size_t h = first; h < state.hits.size(); ++h) {
      KVQ_DEBUG("car hit a smackable (0x498FF0: the prop is A)", field("prop", j),
                field("owner", display(owner_text(state, j))), field("car", state.hits[h].car),
                field("effect", state.hits[h].impact));
    }
    auto& pa = bodies[j].body;
    // Stored only after the car contacts, which may have moved the prop.
    far.keep(own, pa.position);
    // Each awake pair is tested once, by its later member: with props 4, 7 and 9 awake, 9 looks at
    // 4 and 7. The search resumes from m + 1 with pa's position as the last contact left it.
    for (std::size_t m = sm::first_near(far, 0, own, pa.position, far.reach[own]); m < own;
         m = sm::first_near(far, m + 1, own, pa.position, far.reach[own])) {
      auto& pb = bodies[awake.index[m]].body;
      ch::near_pair_collision(pa, pa.collision_mass, pb, pb.collision_mass, action);
      far.keep(own, pa.position);
      far.keep(m, pb.position);
    }
  }
  // Cleared only after all contacts have run, so the next tick starts from zero.
  for (const std::size_t i : awake.index) bodies[i].body.impact = 0.0f;
  // True on every 32nd tick: 0, 32, 64.
  if ((in.tick & 31u) == 0) {
    for (const std::size_t i : awake.index) {
      const auto& b = bodies[i];
      KVQ_TRACE("smackable awake", field("prop", i), field("owner", display(owner_text(state, i))),
                field("pos", display(vec_text(b.body.position))), field("vel", display(vec_text(b.body.velocity))),
                field("spin", display(vec_text(b.body.angular_velocity))), field("h", b.body.body_height));
    }
  }
  return state.hits;
}

}  // namespace kvq_game::smackables
