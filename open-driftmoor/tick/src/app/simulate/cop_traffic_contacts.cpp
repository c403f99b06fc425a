// The cops' and the traffic cars' contacts: walls, props, the racing cars
// and each other. Their state lives in their own records; each body is
// filled from its record before the tests and read back into every record a
// hit touched.
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace open_driftmoor::app::simulate {
namespace {

namespace wh = kvq_physics::vehicle::world_hits;
namespace ch = kvq_physics::vehicle::car_hits;
using kvq_game::police::CopState;
using kvq_physics::vehicle::Vehicle;

// The local velocity is not kept in the record: it is worked out here by turning the world
// velocity through the transposed orientation. Impact starts at zero so that nothing from an
// earlier tick is left in it.
void cop_to_body(CopState& cop, const state::AppState& app, const TickContext& ctx) {
  auto& v = cop.vehicle;
  v.tiny = race_tiny(app);
  v.derby = ctx.driving.derby;
  v.rally = ctx.driving.rally;
  v.position = cop.position;
  v.orientation = cop.orientation;
  v.frame = cop.orientation;
  v.velocity = cop.velocity;
  v.angular_velocity = cop.angular_velocity;
  v.accel_local = cop.accel_local;
  v.accel_world = cop.accel_world;
  v.half_extents = {cop.half_width, cop.height, cop.half_length};
  v.v_local = kvq_physics::mul_transposed(cop.orientation, cop.velocity);
  v.impact = 0.0f;
}

// Copies back only the motion that a hit can change; size and mass stay as the record has them.
void cop_from_body(CopState& cop) {
  const auto& v = cop.vehicle;
  cop.position = v.position;
  cop.orientation = v.orientation;
  cop.velocity = v.velocity;
  cop.angular_velocity = v.angular_velocity;
  cop.accel_local = v.accel_local;
  cop.accel_world = v.accel_world;
}

// A tiny race divides the mass by twelve, so 1200 weighs about 100.
float cop_weight(const state::AppState& app, const CopState& cop) {
  return race_tiny(app) ? cop.mass * (1.0f / 12.0f) : cop.mass;
}

float vec_length(kvq_physics::Vec3 v) { return std::sqrt(kvq_physics::dot(v, v)); }

// Works for one pass over borrowed state: the app, the context and the collision data must outlive
// it. The human's weight is computed once here and reused for every pair.
class Contacts {
 public:
  Contacts(state::AppState& app, TickContext& ctx, const CollisionData& data)
      : app_(app), ctx_(ctx), c_(app.race.contacts), data_(data), calls_(data),
        human_w_(human_weight(app, ctx.driving.heavy)) {}

  // The order of calls matters, since other_effects keeps only the last record of each body.
  void add(BodyKind kind, std::uint64_t index, std::uint8_t word, std::uint8_t cls, float mag, std::int32_t extra) {
    c_.records.push_back({kind, index, word, cls, mag, extra});
  }
  // The human's contact goes to its own slot and not into the records; a later hit in the pass
  // replaces an earlier one.
  void player_car_hit(float share) { set_player_contact(app_, ctx_, {kCarContact, 0, 0, 0, share, 0}); }

  // The wall test comes before the props, and each may add a record, so a prop hit in the same
  // tick is the one that is heard.
  void world(Vehicle& v, BodyKind kind, std::uint64_t index) {
    if (wh::car_wall_hits(v, data_.walls, *data_.tree, calls_.ground())) {
      add(kind, index, static_cast<std::uint8_t>(v.last_wall_scrape), v.last_wall_class, v.contact_mag, 0);
    }
    if (const auto w = world_contact(wh::car_world_hits(v, data_.knocks, *data_.tree, data_.tick))) {
      add(kind, index, static_cast<std::uint8_t>(kWorldContact + w->kind_bit), 0, w->magnitude, w->extra);
    }
  }

  // A against B with their far-test reaches, A's first; the weights are
  // pure, so a far pair never asks for them.
  template <class WeightB>
  ch::PairHit pair(Vehicle& a, float ra, float wa, Vehicle& b, float rb, WeightB&& wb) {
    // Counts each pair asked about, including those the far test then turns away.
    ++c_.pair_tests;
    if (ch::boxes_far(a.position, b.position, ra + rb)) return {};
    return ch::near_pair_collision(a, wa, b, wb(), calls_.world_hits());
  }

  // Each active cop is filled from its record, tested against the world, the human, the opponents
  // and the cops before it, then read back. The opponents' vehicles are changed in place and need
  // no read-back.
  void cops(bool car_tests) {
    auto& race = app_.race;
    auto& cops = race.police->cops;
    auto& player = race.player_car->vehicle;
    // Inactive cops leave their slot unset for this tick, so a reach may be read only after
    // checking that the cop is active.
    c_.cop_reach.resize(cops.size());
    for (std::uint64_t k = 0; k < cops.size(); ++k) {
      CopState& cop = cops[k];
      if (!cop.active) continue;
      cop_to_body(cop, app_, ctx_);
      const float r = ch::box_reach(cop.vehicle);
      c_.cop_reach[k] = r;
      world(cop.vehicle, BodyKind::Cop, k);
      const float w = cop_weight(app_, cop);
      if (car_tests) {
        const auto h = pair(cop.vehicle, r, w, player, human_reach(app_), [&] { return human_w_; });
        if (h.hit) {
          KVQ_DEBUG("player hit a cop", field("cop", k), field("player_share", h.impact_b),
                    field("cop_share", h.impact_a));
          add(BodyKind::Cop, k, kCarContact, 0, h.impact_a, 0);
          player_car_hit(h.impact_b);
        }
        // Needs car_reach and tick_factors to hold an entry for each opponent before the pass
        // starts.
        for (std::uint64_t j = 0; j < race.opponent_cars.size(); ++j) {
          auto& opp = race.opponent_cars[j].vehicle;
          const auto o =
              pair(cop.vehicle, r, w, opp, c_.car_reach[j], [&] { return opp.collision_mass * c_.tick_factors[j]; });
          if (!o.hit) continue;
          add(BodyKind::Opponent, j, kCarContact, 0, o.impact_b, 0);
          add(BodyKind::Cop, k, kCarContact, 0, o.impact_a, 0);
        }
        // Looking only at earlier cops tests each pair once: cop 2 meets 0 and 1, whose bodies and
        // reaches are already filled.
        for (std::uint64_t e = 0; e < k; ++e) {
          CopState& other = cops[e];
          if (!other.active) continue;
          const auto o =
              pair(cop.vehicle, r, w, other.vehicle, c_.cop_reach[e], [&] { return cop_weight(app_, other); });
          if (!o.hit) continue;
          // The other cop's record was written at the end of its own turn, so without this second
          // read-back the hit would be lost.
          cop_from_body(other);
          add(BodyKind::Cop, e, kCarContact, 0, o.impact_b, 0);
          add(BodyKind::Cop, k, kCarContact, 0, o.impact_a, 0);
        }
      }
      cop_from_body(cop);
    }
  }

  // Must run after cops(), whose filled bodies and kept reaches it uses without refilling them.
  void traffic(const TickContext& ctx) {
    auto& race = app_.race;
    auto& tr = *race.traffic;
    auto& player = race.player_car->vehicle;
    const bool network = !ctx.car_order.empty();
    const std::uint64_t tick = race.race_tick;
    auto& touched = c_.handled;
    // The cops' pass before this one kept each active cop's reach.
    auto* cops = race.police ? &race.police->cops : nullptr;
    c_.traffic_reach.resize(tr.cars.size());
    for (std::uint64_t t = 0; t < tr.cars.size(); ++t) {
      // There may be fewer bodies than car records; a car without a body is skipped.
      if (!tr.cars[t].active || t >= tr.bodies.size()) continue;
      kvq_game::traffic::traffic_state_to_body(tr, t);
      Vehicle& body = tr.bodies[t];
      const float r = ch::box_reach(body);
      c_.traffic_reach[t] = r;
      body.impact = 0.0f;
      world(body, BodyKind::Traffic, t);
      const float w = tr.cars[t].bulk;
      auto opponent = [&](std::uint64_t i) {
        // The seat order can name an index past the present opponents, so it is checked here.
        if (i >= race.opponent_cars.size()) return;
        auto& opp = race.opponent_cars[i].vehicle;
        const auto o = pair(body, r, w, opp, c_.car_reach[i], [&] { return opp.collision_mass * c_.tick_factors[i]; });
        if (!o.hit) return;
        add(BodyKind::Opponent, i, kCarContact, 0, o.impact_b, 0);
        add(BodyKind::Traffic, t, kCarContact, 0, o.impact_a, 0);
        ++tr.cars[t].hits;
        // A hit by an opponent stamps the tick only in a network race, while a hit by the human
        // always does.
        if (network) tr.cars[t].last_hit_tick = tick;
        if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kvq_log_target)) {
          const float effect = std::isnan(o.impact_a) ? o.impact_b : std::fmax(o.impact_b, o.impact_a);
          KVQ_DEBUG("opponent hit traffic", field("car", t), field("opponent", i), field("effect", effect));
        }
        if (network) {
          KVQ_INFO("an input-exchange race: a seat's car hit the traffic car", field("tick", tick), field("traffic", t),
                   field("seat", i), field("opponent_share", o.impact_b), field("traffic_share", o.impact_a));
        }
      };
      auto human = [&] {
        const auto h = pair(body, r, w, player, human_reach(app_), [&] { return human_w_; });
        if (!h.hit) return;
        add(BodyKind::Traffic, t, kCarContact, 0, h.impact_a, 0);
        tr.cars[t].last_hit_tick = tick;
        ++tr.cars[t].hits;
        KVQ_DEBUG("player hit traffic", field("car", t), field("player_share", h.impact_b),
                  field("traffic_share", h.impact_a), field("mass", w), field("speed", vec_length(player.velocity)));
        if (network) {
          KVQ_INFO("an input-exchange race: the local car hit the traffic car", field("tick", tick),
                   field("traffic", t), field("player_share", h.impact_b), field("traffic_share", h.impact_a));
        }
        player_car_hit(h.impact_b);
      };
      // Each hit changes the bodies that later tests see, so the order of pairs affects the
      // result. A network race follows the seats; otherwise the human goes first and the opponents
      // follow by index.
      if (network) {
        for (const auto& s : ctx.car_order) {
          if (s.racer) {
            opponent(*s.racer);
          } else {
            human();
          }
        }
      } else {
        human();
        for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) opponent(i);
      }
      if (cops) {
        for (std::uint64_t k = 0; k < cops->size(); ++k) {
          CopState& cop = (*cops)[k];
          if (!cop.active) continue;
          const auto o = pair(body, r, w, cop.vehicle, c_.cop_reach[k], [&] { return cop_weight(app_, cop); });
          if (!o.hit) continue;
          ++tr.cars[t].hits;
          // The cops' pass has already finished its read-backs, so the changed body must be
          // written to the record here.
          cop_from_body(cop);
          add(BodyKind::Cop, k, kCarContact, 0, o.impact_b, 0);
          add(BodyKind::Traffic, t, kCarContact, 0, o.impact_a, 0);
        }
      }
      // Emptied for each traffic car, so it lists only the earlier cars that this one hit.
      touched.clear();
      for (std::uint64_t u = 0; u < t; ++u) {
        if (!tr.cars[u].active || u >= tr.bodies.size()) continue;
        const auto o = pair(body, r, w, tr.bodies[u], c_.traffic_reach[u], [&] { return tr.cars[u].bulk; });
        if (!o.hit) continue;
        ++tr.cars[u].hits;
        ++tr.cars[t].hits;
        touched.push_back(u);
        add(BodyKind::Traffic, u, kCarContact, 0, o.impact_b, 0);
        add(BodyKind::Traffic, t, kCarContact, 0, o.impact_a, 0);
      }
      kvq_game::traffic::traffic_state_from_body(tr, t);
      // Those cars were read back in their own turn, before this hit, so their records are brought
      // up to date again.
      for (const std::uint64_t u : touched) traffic_record_from_body(tr, u);
    }
  }

 private:
  state::AppState& app_;
  TickContext& ctx_;
  ContactState& c_;
  const CollisionData& data_;
  ContactCallbacks calls_;
  float human_w_;
};

}  // namespace

void traffic_record_from_body(kvq_game::traffic::TrafficState& tr, std::uint64_t u) {
  const Vehicle& b = tr.bodies[u];
  auto& r = tr.cars[u];
  r.position = b.position;
  r.orientation = b.orientation;
  r.velocity = b.velocity;
  r.angular_velocity = b.angular_velocity;
  r.crash_countdown = b.reset_countdown;
  // Any nonzero engine value is reduced to 1.
  r.alive = b.engine_alive != 0 ? 1 : 0;
  r.cos_tilt = b.cos_tilt;
  // Only the low four bits count: a word of 32 has none of them set and gives 1, while 33 gives 0.
  r.off_surface = (b.tracker.word & 15u) == 0 ? 1 : 0;
  const auto n = b.tracker.normal;
  // An all-zero normal is no direction, so the record keeps its last one.
  if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f) r.ground_normal = n;
}

// Does nothing without a player's car or a track world. With the car tests off, the cops still
// meet walls and props, but the traffic pass is left out whole.
void cop_traffic_contacts(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  const auto data = collision_data(app);
  if (!race.player_car || !data) return;
  const bool car_tests = !car_tests_off(app);
  // The racing cars' half sizes stay through the pass.
  keep_racing_car_reaches(app);
  Contacts contacts(app, ctx, *data);
  // The cops go first because the traffic pass reads their reaches.
  if (race.police && !race.police->cops.empty()) contacts.cops(car_tests);
  if (race.traffic && car_tests) contacts.traffic(ctx);
}

}  // namespace open_driftmoor::app::simulate
