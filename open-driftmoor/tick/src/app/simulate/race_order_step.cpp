// Even ticks, after the resets: the police's measure of the player, the
// traffic's order among the racers, the order of the field by progress, and
// the knock-out and derby rules.

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_race/race/seat_order.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_race/traffic/behaviour.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace rs = race_start::race_state;

void knock_out(kvq_game::race_order::RaceProgress& p, std::uint64_t tick) {
  p.finished = true;
  p.progress -= 0.01f;
  p.slice_changed_tick = tick;
}

bool wrecked(const kvq_physics::vehicle::Vehicle& v) {
  for (std::size_t i = 0; i < 8; ++i)
    if (!(v.damage[i] > 30.0f)) return false;
  return true;
}

// The derby's racers: the tick's seat list; in a network race without one,
// this machine's seat as the player, then the cars of the other seats, by
// seat; otherwise none.
const std::vector<SeatedCar>& derby_racers(state::AppState& app, const TickContext& ctx) {
  if (!ctx.car_order.empty()) return ctx.car_order;
  auto& list = app.race.derby_racers;
  list.clear();
  const auto* session = app.services.net_session.get();
  if (session == nullptr) return list;
  list.push_back({session->own_race_seat().value_or(0), std::nullopt});
  for (std::uint64_t i = 0; i < app.race.opponent_cars.size(); ++i) {
    if (const auto seat = session->nth_remote_seat(i)) list.push_back({*seat, i});
  }
  kvq_game::race::seat_order::sort_by_seat(list);
  return list;
}

// A wrecked racer, or the last one standing, ends its race.
void derby_rule(state::AppState& app, const TickContext& ctx) {
  auto& race = app.race;
  auto* session = app.services.net_session.get();
  const auto& list = derby_racers(app, ctx);
  if (list.empty()) return;
  std::size_t out = race.player_out != 0 ? 1 : 0;
  for (const auto& car : race.opponent_cars) out += car.knocked_out != 0 ? 1 : 0;
  for (const auto& entry : list) {
    kvq_game::race_order::RaceProgress* p = nullptr;
    const kvq_physics::vehicle::Vehicle* body = nullptr;
    std::uint8_t* out_byte = nullptr;
    if (!entry.racer) {
      if (!race.player_car->progress) continue;
      p = &*race.player_car->progress;
      body = &race.player_car->vehicle;
      out_byte = &race.player_out;
    } else {
      if (*entry.racer >= race.opponent_cars.size()) continue;
      auto& car = race.opponent_cars[*entry.racer];
      if (!car.progress) continue;
      p = &*car.progress;
      body = &car.vehicle;
      out_byte = &car.knocked_out;
    }
    if (p->finished) continue;
    const bool is_wrecked = wrecked(*body);
    if (!is_wrecked && out + 1 < list.size()) continue;
    p->finished = true;
    p->slice_changed_tick = race.race_tick;
    *out_byte = is_wrecked ? 1 : 0;
    KVQ_LOG_INFO(kvq_log_target, "DERBY: a racer ends its race (0x416407…0x41646A)",
                 field("h", entry.racer ? *entry.racer + 1 : 0), field("tick", race.race_tick),
                 field("out", is_wrecked));
    if (session) session->send_own_finish(race.race_tick > 448 ? race.race_tick - 448 : 0, race.race_tick);
    if (is_wrecked) ++out;
  }
}

// The police's record of the player against the player's place now.
void remeasure_police_player(rs::RaceState& race) {
  auto& rec = race.slice_tracker;
  if (!race.player_car || !rec.valid) return;
  const auto& body = race.player_car->vehicle;
  rec.lateral = kvq_physics::dot(body.position - rec.slice_centre, rec.ref_lateral);
  rec.along_speed = kvq_physics::dot(body.velocity, rec.ref_forward);
}

// The racers' keys (the first n + 1, the player's first) in seat-list order:
// racer k's key goes to the place of the seat entry that names it; a racer
// the list misses keeps its own place. Entries past the racers are skipped.
void seat_list_order(std::vector<float>& keys, std::vector<float>& before, std::size_t racers,
                     const std::vector<SeatedCar>& seats) {
  if (seats.empty()) return;
  before.assign(keys.begin(), keys.end());
  for (std::size_t p = 0; p < seats.size() && p < racers; ++p) {
    const std::size_t k = seats[p].racer ? *seats[p].racer + 1 : 0;
    if (k < racers) keys[p] = before[k];
  }
}

float progress_of(const rs::OpponentCar& car) { return car.progress ? car.progress->progress : 0.0f; }

// The traffic's order among the racers, cops and traffic cars.
void traffic_order(rs::RaceState& race, const TickContext& ctx) {
  if (!race.track_world || !race.traffic || !race.track) return;
  auto& keys = race.order_keys;
  keys.clear();
  keys.push_back(race.player_car ? progress_of(*race.player_car) : 0.0f);
  for (const auto& car : race.opponent_cars) keys.push_back(progress_of(car));
  seat_list_order(keys, race.order_keys_in, race.opponent_cars.size() + 1, ctx.car_order);
  std::uint64_t cops = 0;
  if (race.police) {
    cops = race.police->cops.size();
    for (const auto& cop : race.police->cops) keys.push_back(cop.active ? cop.lap_fraction : 0.0f);
  }
  for (const auto& car : race.traffic->cars) keys.push_back(car.lap_fraction);
  kvq_game::traffic::reorder_traffic_by_key(*race.traffic, keys, race.race_tick,
                                            race.opponent_cars.size() + cops + 1);
}

}  // namespace

bool knockout_place_decides(std::uint64_t place, std::uint32_t laps, std::uint32_t lap) {
  return static_cast<std::int64_t>(place) ==
         static_cast<std::int64_t>(laps) - static_cast<std::int64_t>(lap) + 2;
}

void knock_out_player(state::AppState& app) {
  auto& race = app.race;
  auto& p = *race.player_car->progress;
  race.player_out = 1;
  knock_out(p, race.race_tick);
  if (race.speech_setting != -2 && app.services.sound && app.services.sound->has_speech_player())
    app.services.sound->queue_speech("KO-eliminated.bnk", false);
}

void race_order_step(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  const bool player_progress = race.player_car && race.player_car->progress;

  remeasure_police_player(race);
  traffic_order(race, ctx);

  if (race.track) {
    auto& keys = race.order_keys;
    keys.clear();
    keys.push_back(player_progress ? race.player_car->progress->progress -
                                         static_cast<float>(race.player_car->progress->lap_ticks.size())
                                   : 0.0f);
    for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
      const auto& car = race.opponent_cars[i];
      if (i < race.racers.progress_snapshot.size())
        keys.push_back(race.racers.progress_snapshot[i]);
      else
        keys.push_back(car.progress ? car.progress->progress - static_cast<float>(car.progress->lap_ticks.size())
                                    : 0.0f);
    }
    seat_list_order(keys, race.order_keys_in, race.opponent_cars.size() + 1, ctx.car_order);
    // The cops and traffic cars follow the racers, so the race order also
    // ranks them (the opponents' racer list sorts them by it).
    if (race.police)
      for (const auto& cop : race.police->cops) keys.push_back(cop.active ? cop.lap_fraction : 0.0f);
    if (race.traffic)
      for (const auto& car : race.traffic->cars) keys.push_back(car.active ? car.lap_fraction : 0.0f);
    kvq_game::race_order::update_race_order(race.race_order, keys);
  }

  if (race.settings.knockout && !race.racers.laps.empty()) {
    auto& standings = race.standings;
    standings.clear();
    for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
      const auto& car = race.opponent_cars[i];
      standings.emplace_back(i + 1, car.progress ? car.progress->progress : 0.0f);
    }
    if (player_progress) standings.emplace_back(0, race.player_car->progress->progress);
    std::stable_sort(standings.begin(), standings.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& entry : race.racers.laps) {
      std::uint64_t place = 99;
      for (std::size_t s = 0; s < standings.size(); ++s)
        if (standings[s].first == entry.car + 1) place = s + 1;
      if (!knockout_place_decides(place, race.laps, entry.lap)) continue;
      for (std::size_t s = place - 1; s < standings.size(); ++s) {
        const std::uint64_t id = standings[s].first;
        if (id == 0) {
          if (!race.player_car->progress->finished) knock_out_player(app);
          continue;
        }
        auto& car = race.opponent_cars[id - 1];
        if (car.knocked_out != 0 || !car.progress) continue;
        car.knocked_out = 1;
        knock_out(*car.progress, race.race_tick);
        // Both arms a view: a string arm would make a temporary the view outlives.
        const std::string_view name =
            id - 1 < race.opponent_names.size() ? std::string_view(race.opponent_names[id - 1]) : std::string_view{};
        KVQ_LOG_INFO(kvq_log_target, "knocked out", field("opponent", name), field("lap", entry.lap));
      }
    }
  }

  if (ctx.driving.derby && race.player_car) derby_rule(app, ctx);
}

}  // namespace open_driftmoor::app::simulate
