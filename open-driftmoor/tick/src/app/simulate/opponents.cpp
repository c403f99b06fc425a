// The tick's opponents: who drives each one, the network chase correction
// for remote cars, draft and wet road, then the physics step. AI cars get
// only the bare step here; their ground contact follows the player's step.
#include "open_driftmoor/app/simulate/opponents.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_race/race/seat_order.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_world/world/frame_services.hpp"
#include "kvq_physics/frame.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/resim_input.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");
constexpr std::string_view kNetTarget = "netplay";

namespace rs = race_start::race_state;
namespace sv = services;
using kvq_game::race::seat_order::kNoSeat;
using kvq_game::race::seat_order::SeatedCar;
using kvq_physics::Vec3;
using kvq_physics::vehicle::CarRaceStatus;

constexpr std::uint8_t kDriverStopped = 1;
constexpr std::uint8_t kDriverAi = 2;

std::uint64_t make_word(std::int32_t steer, std::uint32_t throttle, std::uint32_t brake, std::uint32_t command,
                        std::uint32_t flags) {
  return std::uint64_t{static_cast<std::uint32_t>(steer)} | std::uint64_t{throttle & 0xFFu} << 32 |
         std::uint64_t{brake & 0xFFu} << 40 | std::uint64_t{command & 0xFFu} << 48 |
         std::uint64_t{flags & 0xFFu} << 56;
}

std::optional<std::uint64_t> route_of(const rs::OpponentCar& car) { return car.ai ? car.ai->segment : std::nullopt; }

bool in_list(std::span<const std::uint64_t> list, std::uint64_t i) {
  return std::find(list.begin(), list.end(), i) != list.end();
}

std::uint64_t player_word(const rs::RaceState& race) { return race.racers.player_word; }

// The race order's entry of car `number` (0 the player, i + 1 opponent i).
// A network race ranks its racers in seat order, so a number is first
// found among the seats: the player holds a different seat on each machine.
std::uint64_t order_entry(std::span<const SeatedCar> car_order, std::uint64_t number) {
  if (car_order.empty()) return number;
  for (std::uint64_t p = 0; p < car_order.size(); ++p) {
    const auto& r = car_order[p].racer;
    if (number == 0 ? !r : (r && *r + 1 == number)) return p;
  }
  return number;
}

// The racer list, sorted by race order: the player (on a route), every
// opponent, the active cops and traffic cars.
void build_racer_list(rs::RaceState& race, std::span<const SeatedCar> car_order) {
  auto& list = race.racers.racers;
  list.clear();
  // Room for every car that can take part, so a cop or traffic car turning
  // active later allocates nothing.
  const std::size_t most = 1 + race.opponent_cars.size() + (race.police ? race.police->cops.size() : 0) +
                           (race.traffic ? race.traffic->cars.size() : 0);
  if (list.capacity() < most) list.reserve(most);
  const auto key_of = [&](std::uint64_t number) {
    const auto& place = race.race_order.place;
    const std::uint64_t at = number <= race.opponent_cars.size() ? order_entry(car_order, number) : number;
    return at < place.size() ? place[at] : number;
  };
  // Each entry written in place: one made aside and copied in stalls on
  // its own fresh stores.
  const auto add = [&](std::uint8_t kind, std::uint64_t index, std::uint64_t slice, Vec3 position, float speed,
                       float half_width, std::uint8_t player, std::uint64_t key) {
    RacerEntry& e = list.emplace_back();
    e.kind = kind;
    e.index = index;
    e.index_after = index + 1;
    e.slice = slice;
    e.position = position;
    e.speed = speed;
    e.half_width = half_width;
    e.player = player;
    e.key = key;
  };
  if (race.player_car && race.player_car->progress) {
    const auto& v = race.player_car->vehicle;
    add(0, 0, race.player_car->progress->slice, v.position, v.v_local.z, v.half_extents.x, 1, key_of(0));
  }
  const std::uint64_t n = race.opponent_cars.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto& car = race.opponent_cars[i];
    const auto& v = car.vehicle;
    add(1, i, car.progress ? car.progress->slice : 0, v.position, v.v_local.z, v.half_extents.x, 0, key_of(i + 1));
  }
  // Cops and traffic cars go by their number in the race order: the cops
  // after the racers, then the traffic cars, inactive ones counted too.
  std::uint64_t next = n + 1;
  if (race.police) {
    for (const auto& cop : race.police->cops) {
      const std::uint64_t number = next++;
      if (cop.active == 0) continue;
      const auto& v = cop.vehicle;
      add(0, number, cop.slice, v.position, v.v_local.z, v.half_extents.x, 0, key_of(number));
    }
  }
  if (race.traffic) {
    const auto& t = *race.traffic;
    for (std::size_t k = 0; k < t.cars.size(); ++k) {
      const std::uint64_t number = next++;
      const auto& c = t.cars[k];
      if (c.active == 0) continue;
      add(0, number, c.slice, c.position, c.speed, k < t.bodies.size() ? t.bodies[k].half_extents.x : 0.0f, 0,
          key_of(number));
    }
  }
  // Stable and in place (std::stable_sort takes a buffer): a short list. An
  // entry out of order is lifted out once and the entries it passes shift up
  // one each, rather than swapped past them pair by pair.
  for (std::size_t k = 1; k < list.size(); ++k) {
    if (!(list[k].key < list[k - 1].key)) continue;
    const RacerEntry lifted = list[k];
    std::size_t j = k;
    for (; j > 0 && lifted.key < list[j - 1].key; --j) list[j] = list[j - 1];
    list[j] = lifted;
  }
}

// The (at most two) racers after the car in race order.
void nearby_racers(rs::RaceState& race, std::uint64_t i) {
  auto& L = race.racers;
  L.nearby.clear();
  const auto it = std::find_if(L.racers.begin(), L.racers.end(),
                               [&](const RacerEntry& e) { return e.kind == 1 && e.index == i; });
  if (it == L.racers.end()) return;
  for (auto next = it + 1; next != L.racers.end() && L.nearby.size() < 2; ++next) {
    const bool moved = next->kind == 1 && next->index < L.positions.size();
    kvq_game::ai::AvoidCar& a = L.nearby.emplace_back();  // written in place, as the racer list's entries
    a.lead = next->index;
    a.last = static_cast<std::uint32_t>(next->index_after);
    a.radius = next->half_width;
    a.position = moved ? L.positions[next->index] : next->position;
    a.speed = moved ? L.speeds[next->index] : next->speed;
  }
}

void fill_start_positions(rs::RaceState& race) {
  auto& L = race.racers;
  L.start_positions.clear();
  L.positions.clear();
  L.speeds.clear();
  if (race.player_car) L.start_positions.push_back(race.player_car->vehicle.position);
  for (const auto& car : race.opponent_cars) {
    L.start_positions.push_back(car.vehicle.position);
    L.positions.push_back(car.vehicle.position);
    L.speeds.push_back(car.vehicle.v_local.z);
  }
}

// The draft of opponent i against the player's and the other opponents'
// start positions.
double opponent_draft(rs::RaceState& race, std::uint64_t i) {
  auto& L = race.racers;
  const auto& all = L.start_positions;
  // Every start position but the car's own, in their order: the run before
  // it and the run after it, each copied whole.
  const std::size_t own = std::min((race.player_car ? 1 : 0) + i, all.size());
  L.others.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(own));
  if (own < all.size()) L.others.insert(L.others.end(), all.begin() + static_cast<std::ptrdiff_t>(own) + 1, all.end());
  return car_draft(race.opponent_cars[i].vehicle, L.others);
}

// The progress the AI's rubber band follows: the player's, but in a network
// race the first seat's, so that every machine's AI follows the same car.
const kvq_game::race_order::RaceProgress* reference_progress(const rs::RaceState& race,
                                                              std::span<const SeatedCar> car_order) {
  if (!car_order.empty() && car_order.front().racer) {
    const std::uint64_t i = *car_order.front().racer;
    return i < race.opponent_cars.size() && race.opponent_cars[i].progress ? &*race.opponent_cars[i].progress
                                                                             : nullptr;
  }
  return race.player_car && race.player_car->progress ? &*race.player_car->progress : nullptr;
}

float reference_pace(const kvq_game::race_order::RaceProgress* p, const rs::RaceState& race, std::uint64_t tick) {
  if (tick == 0 || p == nullptr || !race.track) return 0.0f;
  // Progress is counted from 0 at the start.
  return p->progress * 640000.0f / static_cast<float>(tick);
}

struct RemoteSeat {
  bool full = false;
  sv::RemoteSample sample;
};

// A remote seat that this tick drives from the network (a full record) goes
// on like any car; the rest are listed for the seat step and refreshed.
bool remote_seat(state::AppState& app, const TickContext& ctx, std::uint64_t i, RemoteSeat& out) {
  auto& race = app.race;
  auto& car = race.opponent_cars[i];
  const auto tick = race.race_tick;
  const auto* session = app.services.net_session.get();
  const sv::RemoteCarState st = session != nullptr ? session->remote_car_state(i) : sv::RemoteCarState{};
  std::uint64_t word = 0;
  if (st.kind == sv::RemoteStateKind::full) {
    car.vehicle.traction_control = true;
    car.vehicle.ai_driven = true;
    out.full = true;
    out.sample = st.sample;
    return true;
  }
  if (st.kind == sv::RemoteStateKind::flags) {
    // Peer values are held to the pad word's ranges before they enter it.
    const std::int32_t steer = std::clamp(st.steer, -126, 126);
    const auto command = static_cast<std::uint8_t>(player_word(race) >> 48);
    word = make_word(steer, car.vehicle.throttle_raw, st.brake & 0xFFu, command, st.flags & 0xFFu);
  } else {
    word = player_word(race);
    if ((tick & 63u) == 0) {
      const auto in = kvq_physics::vehicle::from_pad_word(word);
      const Vec3 p = car.vehicle.position;
      KVQ_LOG_DEBUG(kNetTarget, "remote seat before its first block: driven by the local pad (0x4992CF)",
                    field("seat", i), field("tick", tick), field("pos", fmt::format("({}, {}, {})", p.x, p.y, p.z)),
                    field("throttle", in.throttle), field("steer", in.steer));
    }
  }
  car.vehicle.traction_control = false;
  car.vehicle.ai_driven = false;
  const std::uint32_t seat = session != nullptr ? session->nth_remote_seat(i).value_or(kNoSeat) : kNoSeat;
  race.racers.seat_inputs.push_back({i, seat, word});
  if (race.track && car.progress) refresh_car_progress(race, i, car.progress->slice, tick);
  (void)ctx;
  return false;
}

// A stale remote car follows its sample: a brake byte or a new place on the road.
void chase(state::AppState& app, std::uint64_t i, const sv::RemoteSample& sample, std::uint64_t& word) {
  auto& race = app.race;
  auto& car = race.opponent_cars[i];
  const auto tick = race.race_tick;
  if (!race.track || !car.progress) return;
  const auto lap_fraction = static_cast<double>(car.progress->progress) - static_cast<double>(car.progress->laps);
  const auto r = kvq_game::ai::chase_progress_target(
      *race.track, {sample.stamp, sample.position, sample.velocity}, static_cast<std::uint32_t>(tick),
      car.progress->slice, route_of(car), car.vehicle.velocity, lap_fraction);
  using Kind = kvq_game::ai::ChaseCorrection::Kind;
  if (r.kind == Kind::Brake) {
    word = (word & ~(0xFFFFull << 32)) | std::uint64_t{r.brake} << 40;
    KVQ_LOG_DEBUG(kNetTarget, "stale remote car: 0x4A0680's brake rule", field("seat", i), field("tick", tick),
                  field("brake", r.brake));
  } else if (r.kind == Kind::Heading) {
    if (!std::isfinite(r.speed) || !kvq_physics::is_finite(r.heading) || !kvq_physics::is_finite(sample.position)) {
      KVQ_LOG_DEBUG(kNetTarget, "stale remote car: a sample that is not finite; the car stays", field("seat", i),
                    field("tick", tick));
      return;
    }
    auto& v = car.vehicle;
    v.net_car = true;
    v.angular_velocity = {};
    v.velocity = r.heading * r.speed;
    for (int row = 0; row < 3; ++row) v.orientation[row][2] = row == 0 ? r.heading.x : row == 1 ? r.heading.y : r.heading.z;
    v.position = sample.position;
    kvq_physics::placement::reground_car(v, race.track_world->collision_grid, car.specs);
    if (car.ai) {
      car.ai->node.reset();
      car.ai->link.reset();
      car.ai->segment.reset();
    }
    KVQ_LOG_INFO(kNetTarget, "stale remote car put on the road (0x4A0680)", field("seat", i), field("tick", tick),
                 field("slice", car.progress->slice));
  }
}

void drive_opponent(state::AppState& app, const TickContext& ctx, std::uint64_t i) {
  auto& race = app.race;
  auto& car = race.opponent_cars[i];
  auto& v = car.vehicle;
  const auto tick = race.race_tick;
  const auto& world = *race.track_world;
  const auto& grid = world.collision_grid;

  v.race_started = tick >= kCountdownTicks;
  v.race_state = opponent_race_state(car);
  v.game_tick = tick;
  v.rally = ctx.driving.rally;
  v.derby = ctx.driving.derby;
  v.tiny = car.tiny;

  // ---- re-simulation: a recorded seat is driven by its samples ----
  if (const auto index = resim_car_index(app, i)) {
    if (const auto word = resim_pad_word(app, *index, tick)) {
      v.traction_control = false;
      v.ai_driven = false;
      race.racers.seat_inputs.push_back({i, *index, *word});
      if (race.track && car.progress) refresh_car_progress(race, i, car.progress->slice, tick);
      return;
    }
  }
  // ---- end of the re-simulation block ----
  RemoteSeat remote;
  if (in_list(race.remote_seats, i)) {
    if (ctx.input_exchange) return;  // stepped from the exchange's entries later
    if (!remote_seat(app, ctx, i, remote)) return;
  } else if (tick == 0) {
    race.racers.deferred_ground.push_back({i, car.progress ? car.progress->slice : 0});
    return;
  }

  if (race.track && car.progress) {
    if (!car.refreshed_slice) {
      car.progress->slice = kvq_game::race::car_slice_on_route(*race.track, v.position, car.progress->slice, route_of(car));
    }
  }
  car.refreshed_slice.reset();
  kvq_physics::collision::point_in_triangle(v.tracker, grid, v.position);

  const bool autobahn = autobahn_track(race.settings.track);
  if (car.ai_kind == kDriverAi && car.ai) {
    auto& ai = *car.ai;
    ai.mode = std::min<std::uint8_t>(race.settings.race.skill, 2);
    ai.rubber_band = 1;
    const auto* reference = reference_progress(race, ctx.car_order);
    ai.reference_progress = reference != nullptr ? reference->progress : 0.0f;
    ai.reference_pace = reference_pace(reference, race, tick);
    ai.grip_table = autobahn && open_sky(world, v.position) ? 1 : 0;
  }

  std::uint64_t word = player_word(race);
  if (car.ai_kind == kDriverStopped || (car.ai_kind == kDriverAi && (!car.ai || !car.progress || !race.track))) {
    const bool finished = car.progress && car.progress->finished;
    word = make_word(0, 0, finished ? 255 : 254, 0, 0);
  } else if (car.ai_kind == kDriverAi) {
    nearby_racers(race, i);
    word = kvq_game::ai::ai_drive(*car.ai, *race.track, {}, *car.progress, v, car.specs, tick, race.racers.nearby,
                                  v.half_extents.x)
               .word;
  }
  if (remote.full) chase(app, i, remote.sample, word);
  if (car.ai_kind == kDriverAi && car.ai) {
    v.shift_roll = car.ai->random_draw;
    car.ai->random_draw.reset();
  }
  v.draft = opponent_draft(race, i);
  v.wet_track = autobahn && open_sky(world, v.position);

  const auto input = kvq_physics::vehicle::from_pad_word(word);
  const std::uint64_t slice_before = car.progress ? car.progress->slice : 0;
  if (remote.full) {
    kvq_physics::vehicle::ground::step_vehicle_on_track(v, input, car.specs, grid);
  } else {
    kvq_physics::vehicle::vehicle_step(v, input, car.specs);
  }
  race.racers.positions[i] = v.position;
  race.racers.speeds[i] = v.v_local.z;
  if (remote.full) {
    if (race.track && car.progress) refresh_car_progress(race, i, slice_before, tick);
  } else {
    race.racers.deferred_ground.push_back({i, slice_before});
  }
}

}  // namespace

bool autobahn_track(std::string_view name) {
  constexpr std::string_view kAutobahn = "autobahn";
  if (name.size() != kAutobahn.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kAutobahn[k]) return false;
  }
  return true;
}

bool open_sky(const kvq_game::world::TrackWorld& world, Vec3 p) {
  return kvq_game::world::frame_services::surface_above(world, p.x, p.y, p.z) == 0;
}

CarRaceStatus opponent_race_state(const rs::OpponentCar& car) {
  if (car.knocked_out) return CarRaceStatus::Out;
  return car.progress && car.progress->finished ? CarRaceStatus::Finished : CarRaceStatus::Racing;
}

double car_draft(const kvq_physics::vehicle::Vehicle& car, std::span<const Vec3> others) {
  return kvq_physics::frame::draft_factor(car.position, forward_axis(car), car.v_local.z, others);
}

void refresh_car_progress(rs::RaceState& race, std::uint64_t i, std::uint64_t slice_before, std::uint64_t tick) {
  auto& car = race.opponent_cars[i];
  if (!race.track || !car.progress) return;
  auto& p = *car.progress;
  p.slice = kvq_game::race::car_slice_on_route(*race.track, car.vehicle.position, slice_before, route_of(car));
  if (!kvq_game::race_order::update_car_race_progress(p, *race.track, slice_before, forward_axis(car.vehicle), tick,
                                                      race.laps)) {
    return;
  }
  KVQ_LOG_INFO(kvq_log_target, "opponent lap", field("opponent", i), field("lap", p.laps), field("tick", tick),
               field("finished", p.finished));
  if (!car.knocked_out && p.laps <= race.laps) race.racers.laps.push_back({i, p.laps});
}

void step_opponents(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  auto& L = race.racers;
  L.deferred_ground.clear();
  L.seat_inputs.clear();
  L.laps.clear();
  if (L.laps.capacity() < race.opponent_cars.size()) L.laps.reserve(race.opponent_cars.size());
  L.progress_snapshot.clear();
  for (const auto& car : race.opponent_cars) {
    L.progress_snapshot.push_back(car.progress ? car.progress->progress - static_cast<float>(car.progress->laps) : 0.0f);
  }
  if (!race.player_car || !race.track_world) return;
  build_racer_list(race, ctx.car_order);
  fill_start_positions(race);
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) drive_opponent(app, ctx, i);
}

}  // namespace open_driftmoor::app::simulate
