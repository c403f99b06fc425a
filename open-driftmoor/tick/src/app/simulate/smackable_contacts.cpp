// Smackable contacts: every car body with its weight handed to the
// smackables step, its reports turned into contacts, the touched cops' and
// traffic cars' records read back from their bodies.
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace open_driftmoor::app::simulate {

namespace {
// A mass of 1280 is handed over as 10.
constexpr float kSmackScale = 0.0078125f;  // 1 / 128
// Lies outside the kinds that are cast to BodyKind below (0 opponent, 1 traffic, 2 cop), so the
// player's entry has to be handled before that cast.
constexpr std::int64_t kHumanKind = -1;

// An opponent's place in the network car order; missing: its own position.
std::uint64_t network_place(const TickContext& ctx, std::uint64_t opponent, std::uint64_t own) {
  for (std::uint64_t p = 0; p < ctx.car_order.size(); ++p) {
    if (ctx.car_order[p].racer == opponent) return p;
  }
  return own;
}
}  // namespace

// Builds two parallel lists, kinds and bodies: entry k of one describes entry k of the other.
// Reports name a body by its place in the list, so every push, swap and sort must treat both
// alike. Without a player car or collision data nothing is touched.
void smackable_contacts(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  auto& c = race.contacts;
  if (!race.player_car) return;
  const auto data = collision_data(app);
  if (!data) return;
  auto& kinds = c.smack_kinds;
  auto& bodies = c.smack_bodies;
  kinds.clear();
  bodies.clear();
  // Room for every body that can take part, so a cop or traffic car turning
  // active mid-race grows none of the lists.
  const std::size_t most = 1 + race.opponent_cars.size() + (race.police ? race.police->cops.size() : 0) +
                           (race.traffic ? race.traffic->cars.size() : 0);
  // The second pair of lists gets the same room because the sort below swaps buffers with the
  // first pair.
  if (kinds.capacity() < most) {
    for (auto* list : {&kinds, &c.smack_kinds_b}) list->reserve(most);
    for (auto* list : {&bodies, &c.smack_bodies_b}) list->reserve(most);
    race.smackables.car_positions.reserve(most);
  }
  kinds.push_back({kHumanKind, 0});
  bodies.push_back({&race.player_car->vehicle, human_weight(app, ctx.driving.heavy) * kSmackScale});
  const std::uint64_t n = race.opponent_cars.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    auto& v = race.opponent_cars[i].vehicle;
    // The factor worked out earlier in the tick is preferred; an opponent beyond that list has its
    // own computed here.
    const float factor = i < c.tick_factors.size() ? c.tick_factors[i] : opponent_factor(app, i, ctx.driving.heavy);
    kinds.push_back({0, i});
    bodies.push_back({&v, v.collision_mass * factor * kSmackScale});
  }
  if (!ctx.car_order.empty()) {
    // Stable insertion by (is an opponent, place); the human car stays first.
    auto& k2 = c.smack_kinds_b;
    auto& b2 = c.smack_bodies_b;
    k2.assign(kinds.begin(), kinds.end());
    b2.assign(bodies.begin(), bodies.end());
    // The human's key {0, 0} sorts below every opponent's {1, place}. With opponents 0, 1, 2 and a
    // car order of racers 2, 0, 1, the list becomes human, 2, 0, 1.
    auto key = [&](std::size_t pos) -> std::pair<int, std::uint64_t> {
      if (k2[pos].first == kHumanKind) return {0, 0};
      return {1, network_place(ctx, k2[pos].second, pos)};
    };
    for (std::size_t a = 1; a < k2.size(); ++a) {
      for (std::size_t j = a; j > 0 && key(j) < key(j - 1); --j) {
        std::swap(k2[j], k2[j - 1]);
        std::swap(b2[j], b2[j - 1]);
      }
    }
    // Swapping hands over the sorted lists without copying; the old ones stay behind as scratch
    // for the next tick.
    kinds.swap(k2);
    bodies.swap(b2);
  }
  const std::uint64_t cop_count = race.police ? race.police->cops.size() : 0;
  if (race.police) {
    // Cops and traffic join after the sort, so they follow the racers in index order.
    for (std::uint64_t k = 0; k < cop_count; ++k) {
      auto& cop = race.police->cops[k];
      if (!cop.active) continue;
      kinds.push_back({2, k});
      // In a tiny race a cop weighs a twelfth: mass 1536 becomes 128, handed over as 1.
      bodies.push_back({&cop.vehicle, (race_tiny(app) ? cop.mass / 12.0f : cop.mass) * kSmackScale});
    }
  }
  std::uint64_t traffic_count = 0;
  if (race.traffic) {
    auto& tr = *race.traffic;
    traffic_count = tr.cars.size();
    for (std::uint64_t t = 0; t < tr.cars.size() && t < tr.bodies.size(); ++t) {
      if (!tr.cars[t].active) continue;
      bool taken = false;
      // Compares addresses, so a body already in the list is not entered a second time.
      for (const auto& b : bodies) taken = taken || b.body == &tr.bodies[t];
      if (taken) continue;
      kinds.push_back({1, t});
      bodies.push_back({&tr.bodies[t], tr.cars[t].bulk * kSmackScale});
    }
  }
  auto* fx = app.services.effects.get();
  if (!fx) return;
  const ContactCallbacks calls(*data);
  services::SmackablesCall call;
  if (race.track_world) call.props = race.track_world->smackable_props;
  call.grid = data->grid;
  call.track = race.track ? &*race.track : nullptr;
  call.tick = race.race_tick;
  // Counts inactive cops and traffic too, unlike the bodies list: 3 opponents, 2 cops and 4
  // traffic cars give 10 however many are active.
  call.body_count = n + cop_count + traffic_count + 1;
  call.racers = n + 1;
  call.bodies = bodies;
  call.world_hits = &calls.world_hits();
  const auto reports = fx->smackables_tick(race.smackables, call);
  for (const auto& r : reports) {
    // This check must precede both lookups below, since the index comes from the report.
    if (r.body >= bodies.size()) continue;  // not one of ours
    const auto material = static_cast<std::uint8_t>(bodies[r.body].body->pair_event);
    const auto [kind, index] = kinds[r.body];
    if (kind == kHumanKind) {
      KVQ_DEBUG("smackable contact: the player's CarBody x smackable one-shot", field("effect", r.effect),
                field("material", material));
      // The player's contact goes through its own path and leaves no entry in the records.
      set_player_contact(app, ctx, {kSmackableContact, 0, 0, 0, r.effect, material});
      continue;
    }
    // The index is the car's place in its own store, not its place in the bodies list.
    c.records.push_back({static_cast<BodyKind>(kind), index, kSmackableContact, 0, r.effect, material});
    if (kind == 2) {
      // A cop keeps a second copy of its motion beside the body; without this copy back, the
      // record would still hold the state from before the hit.
      auto& cop = race.police->cops[index];
      cop.position = cop.vehicle.position;
      cop.orientation = cop.vehicle.orientation;
      cop.velocity = cop.vehicle.velocity;
      cop.angular_velocity = cop.vehicle.angular_velocity;
    } else if (kind == 1) {
      traffic_record_from_body(*race.traffic, index);
    }
  }
}

}  // namespace open_driftmoor::app::simulate
