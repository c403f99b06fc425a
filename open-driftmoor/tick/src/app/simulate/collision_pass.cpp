// The collision pass of the racing cars: the police and traffic steer and
// find the ground, then every racing car meets the walls and the props, and
// every pair of racing cars is resolved once. An input-exchange tick takes
// the cars in seat order so that every peer resolves the same pairs in the
// same order; any other tick takes them in index order.
#include <algorithm>
#include <utility>

#include "kvq_race/police/driving.hpp"
#include "kvq_race/police/tracking.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/collision_weights.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace rs = race_start::race_state;
namespace wh = kvq_physics::vehicle::world_hits;
namespace ch = kvq_physics::vehicle::car_hits;
using kvq_physics::vehicle::Vehicle;

void occupied_slices(const rs::RaceState& race, bool with_traffic, bool with_cops, std::vector<std::uint64_t>& out) {
  out.clear();
  if (race.player_car && race.player_car->progress) out.push_back(race.player_car->progress->slice);
  for (const auto& car : race.opponent_cars) {
    if (!car.knocked_out) out.push_back(car.slice);
  }
  if (with_traffic && race.traffic) {
    for (const auto& t : race.traffic->cars) out.push_back(t.slice);
  }
  if (with_cops && race.police) {
    for (const auto& c : race.police->cops) {
      if (c.active) out.push_back(c.slice);
    }
  }
  // The smackables step's slices, one per prop it has measured.
  const std::size_t props = std::min(race.smackables.slices.size(), race.smackables.bodies.size());
  out.insert(out.end(), race.smackables.slices.begin(), race.smackables.slices.begin() + static_cast<std::ptrdiff_t>(props));
}

void steer_police_and_traffic(state::AppState& app, const TickContext& ctx, const CollisionData& data) {
  auto& race = app.race;
  if (!race.track) return;
  auto& occupied = race.police_traffic_scratch.occupied;
  if (race.police) {
    occupied_slices(race, true, false, occupied);
    kvq_game::police::cop_drive(*race.police, *race.track, race.race_tick, {data.grid, occupied});
    kvq_game::police::cop_ground(*race.police, *data.grid, race.race_tick);
  }
  const auto& viewer = race.police_traffic_scratch.viewer;
  if (race.traffic && !ctx.no_traffic && viewer) {
    occupied_slices(race, false, true, occupied);
    kvq_game::traffic::traffic_drive(*race.traffic, *race.track, race.race_tick, *viewer, data.grid, occupied);
    kvq_game::traffic::traffic_ground(*race.traffic, data.grid, race.race_tick);
  }
}

class Pass {
 public:
  Pass(state::AppState& app, TickContext& ctx, const CollisionData& data, bool car_tests)
      : app_(app), ctx_(ctx), c_(app.race.contacts), data_(data), calls_(data), car_tests_(car_tests),
        human_weight_(human_weight(app, ctx.driving.heavy)) {}

  Vehicle& body(std::uint64_t e) {
    return e == kHumanEntry ? app_.race.player_car->vehicle : app_.race.opponent_cars[e].vehicle;
  }
  float reach(std::uint64_t e) const {
    return e == kHumanEntry ? human_reach(app_) : c_.car_reach[e];
  }
  float weight(std::uint64_t e) const {
    return e == kHumanEntry ? human_weight_ : app_.race.opponent_cars[e].vehicle.collision_mass * c_.tick_factors[e];
  }

  void record(std::uint64_t e, std::uint8_t word, std::uint8_t cls, float mag, std::int32_t extra) {
    if (e == kHumanEntry) {
      set_player_contact(app_, ctx_, {word, cls, 0, 0, mag, static_cast<std::uint64_t>(static_cast<std::uint32_t>(extra))});
    } else {
      c_.records.push_back({BodyKind::Opponent, e, word, cls, mag, extra});
    }
  }

  // Walls, then the world's props.
  void world(std::uint64_t e) {
    Vehicle& v = body(e);
    v.impact = 0.0f;
    if (wh::car_wall_hits(v, data_.walls, *data_.tree, calls_.ground())) {
      if (e == kHumanEntry) {
        ++c_.player_wall_hits;
      } else {
        ++c_.opponent_wall_hits[e];
      }
      record(e, static_cast<std::uint8_t>(v.last_wall_scrape), v.last_wall_class, v.contact_mag, 0);
      if (e == kHumanEntry) v.impact = 0.0f;
    }
    if (const auto w = world_contact(wh::car_world_hits(v, data_.knocks, *data_.tree, data_.tick))) {
      record(e, static_cast<std::uint8_t>(kWorldContact + w->kind_bit), 0, w->magnitude, w->extra);
    }
  }

  // The current car A against an earlier car B.
  void pair(std::uint64_t a, std::uint64_t b) {
    ++c_.pair_tests;
    c_.pair_log.emplace_back(a, b);
    Vehicle& va = body(a);
    Vehicle& vb = body(b);
    if (ch::boxes_far(va.position, vb.position, reach(a) + reach(b))) return;
    const auto hit = ch::near_pair_collision(va, weight(a), vb, weight(b), calls_.world_hits());
    if (!hit.hit) return;
    record(b, kCarContact, 0, hit.impact_b, 0);
    record(a, kCarContact, 0, hit.impact_a, 0);
  }

  void run_seat_order(const InputExchangeRecord& x) {
    auto& order = c_.order;
    auto& keys = c_.handled;  // keys first, then reused as the handled list
    order.clear();
    keys.clear();
    order.push_back(kHumanEntry);
    keys.push_back(x.own_seat);
    const std::uint64_t n = app_.race.opponent_cars.size();
    for (const auto& s : x.seats) {
      if (s.car >= n) continue;  // not a car of this race
      order.push_back(s.car);
      keys.push_back(s.seat);
    }
    // Stable insertion sort by key; a few seats at most and no buffer.
    for (std::size_t k = 1; k < order.size(); ++k) {
      for (std::size_t j = k; j > 0 && keys[j] < keys[j - 1]; --j) {
        std::swap(keys[j], keys[j - 1]);
        std::swap(order[j], order[j - 1]);
      }
    }
    const std::size_t listed = order.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      bool present = false;
      for (std::size_t k = 0; k < listed; ++k) present = present || order[k] == i;
      if (!present) order.push_back(i);
    }
    keys.clear();
    for (const std::uint64_t e : order) {
      world(e);
      if (car_tests_) {
        for (const std::uint64_t b : keys) pair(e, b);
      }
      keys.push_back(e);
    }
  }

  void run_index_order() {
    world(kHumanEntry);
    const std::uint64_t n = app_.race.opponent_cars.size();
    for (std::uint64_t i = 0; i < n; ++i) {
      world(i);
      if (!car_tests_) continue;
      pair(i, kHumanEntry);
      for (std::uint64_t j = 0; j < i; ++j) pair(i, j);
    }
  }

 private:
  state::AppState& app_;
  TickContext& ctx_;
  ContactState& c_;
  const CollisionData& data_;
  ContactCallbacks calls_;
  bool car_tests_;
  float human_weight_;
};

}  // namespace

void collision_pass(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  auto& c = race.contacts;
  c.pair_tests = 0;
  c.pair_log.clear();
  const auto data = collision_data(app);
  if (data) steer_police_and_traffic(app, ctx, *data);

  const std::uint64_t n = race.opponent_cars.size();
  // Once a tick, before the car loop; the list keeps its storage.
  c.tick_factors.clear();
  collision_weights(race.opponent_cars, 0, ctx.driving.heavy ? 1 : 0, race.remote_seats, c.tick_factors);
  if (c.opponent_wall_hits.size() < n) c.opponent_wall_hits.resize(n, 0);
  const bool car_tests = !car_tests_off(app);

  if (!race.player_car || !data) return;
  // Neither the walls, the world's props nor a pair changes a half size.
  keep_racing_car_reaches(app);
  Pass pass(app, ctx, *data, car_tests);
  if (ctx.input_exchange) {
    pass.run_seat_order(*ctx.input_exchange);
  } else {
    pass.run_index_order();
  }
}

}  // namespace open_driftmoor::app::simulate
