#include "kvq_world/smackables.hpp"

#include <algorithm>
#include <bit>
#include <string>

#include <fmt/format.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first awake prop in [from, end) that car_car_collision's far test
// does not rule out against the prop at `a` with reach `reach` (A); `end`
// when none. Four at a time: the same differences, magnitudes and compares
// as the one-at-a-time test.
std::size_t first_near(const SmackablesState::AwakeProps& awake, std::size_t from, std::size_t end, Vec3 a,
                       float reach) {
  std::size_t m = from;
#if defined(__SSE2__)
  const __m128 ax = _mm_set1_ps(a.x), ay = _mm_set1_ps(a.y), az = _mm_set1_ps(a.z);
  const __m128 ar = _mm_set1_ps(reach);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; m + 4 <= end; m += 4) {
    const __m128 r = _mm_add_ps(ar, _mm_loadu_ps(&awake.reach[m]));
    const __m128 dx = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&awake.x[m]), ax));
    const __m128 dy = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&awake.y[m]), ay));
    const __m128 dz = _mm_andnot_ps(sign, _mm_sub_ps(_mm_loadu_ps(&awake.z[m]), az));
    const __m128 within = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(dx, r), _mm_cmplt_ps(dy, r)), _mm_cmplt_ps(dz, r));
    const int bits = _mm_movemask_ps(within);
    if (bits != 0) return m + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bits)));
  }
#endif
  for (; m < end; ++m) {
    if (!kvq_physics::vehicle::car_hits::boxes_far(a, {awake.x[m], awake.y[m], awake.z[m]}, reach + awake.reach[m])) {
      return m;
    }
  }
  return end;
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
    body.phase = first_id + i;
    out.push_back(std::move(body));
  }
  return out;
}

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
  if (state.car_reach.capacity() < cars.capacity()) state.car_reach.reserve(cars.capacity());
  for (const auto& c : in.cars) cars.push_back(c.car->position);
  const std::span<const Vec3> racers(cars.data(), std::min<std::size_t>(in.racers, cars.size()));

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

  static const kvq_physics::vehicle::car_hits::BodyAction kNoAction;
  const auto& action = in.world_hits ? *in.world_hits : kNoAction;
  namespace ch = kvq_physics::vehicle::car_hits;
  // Nothing below changes a half size or a resting flag: the reaches of the
  // far tests are worked out once, and the awake props' positions kept side
  // by side, refreshed wherever a contact may have moved one.
  state.car_reach.clear();
  for (const auto& c : in.cars) state.car_reach.push_back(ch::box_reach(*c.car));
  auto& awake = state.awake;
  awake.index.clear();
  awake.reach.clear();
  if (awake.index.capacity() < bodies.size()) {
    for (auto* v : {&awake.reach, &awake.x, &awake.y, &awake.z}) v->reserve(bodies.size());
    awake.index.reserve(bodies.size());
  }
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (bodies[i].resting) continue;
    awake.index.push_back(i);
    awake.reach.push_back(ch::box_reach(bodies[i].body));
  }
  awake.x.resize(awake.index.size());
  awake.y.resize(awake.index.size());
  awake.z.resize(awake.index.size());
  const auto keep = [&](std::size_t m, Vec3 p) {
    awake.x[m] = p.x;
    awake.y[m] = p.y;
    awake.z[m] = p.z;
  };
  std::size_t next = 0;  // j's place among the awake
  for (std::size_t j = 0; j < bodies.size(); ++j) {
    const std::size_t first = state.hits.size();
    sm::smackable_hits_cars(bodies[j], in.cars, state.car_reach, action, state.hits);
    for (std::size_t h = first; h < state.hits.size(); ++h) {
      KVQ_DEBUG("car hit a smackable (0x498FF0: the prop is A)", field("prop", j),
                field("owner", display(owner_text(state, j))), field("car", state.hits[h].car),
                field("effect", state.hits[h].impact));
    }
    if (bodies[j].resting) continue;
    const std::size_t own = next++;
    auto& pa = bodies[j].body;
    keep(own, pa.position);
    for (std::size_t m = first_near(awake, 0, own, pa.position, awake.reach[own]); m < own;
         m = first_near(awake, m + 1, own, pa.position, awake.reach[own])) {
      auto& pb = bodies[awake.index[m]].body;
      ch::near_pair_collision(pa, pa.collision_mass, pb, pb.collision_mass, action);
      keep(own, pa.position);
      keep(m, pb.position);
    }
  }
  for (auto& b : bodies) {
    if (!b.resting) b.body.impact = 0.0f;
  }
  if ((in.tick & 31u) == 0) {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const auto& b = bodies[i];
      if (b.resting) continue;
      KVQ_TRACE("smackable awake", field("prop", i), field("owner", display(owner_text(state, i))),
                field("pos", display(vec_text(b.body.position))), field("vel", display(vec_text(b.body.velocity))),
                field("spin", display(vec_text(b.body.angular_velocity))), field("h", b.body.body_height));
    }
  }
  return state.hits;
}

}  // namespace kvq_game::smackables
