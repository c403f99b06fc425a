// The seat cars and the player's step: every machine steps the network
// seats' cars and its own in the same seat order, then gives the AI cars
// their ground contact and progress.
#include "open_driftmoor/app/simulate/seat_cars.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_race/race/seat_order.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/opponents.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace rs = race_start::race_state;
using kvq_game::race::seat_order::kNoSeat;
using kvq_physics::Vec3;

// Installed parts that feed the force feedback, by kind (the low 16 bits of
// their ids 131081 and 196609).
constexpr std::array<std::uint16_t, 1> kTyrePartKinds{9};
constexpr std::array<std::uint16_t, 1> kEnginePartKinds{1};
constexpr std::uint8_t kLandingEvent = 7;
constexpr std::uint8_t kCrashEvent = 8;
// Compared strictly: a landing of exactly 6.0 makes no event.
constexpr float kLandingThreshold = 6.0f;

void sort_seats(std::vector<SeatStep>& v) {
  // Stable and in place (std::stable_sort takes a buffer); at most a few seats.
  for (std::size_t k = 1; k < v.size(); ++k) {
    // The strict comparison leaves entries of equal seat in the order they came; seats 2, 0, 1 end
    // as 0, 1, 2.
    for (std::size_t j = k; j > 0 && v[j].seat < v[j - 1].seat; --j) std::swap(v[j], v[j - 1]);
  }
}

// The player's slice from where the car stands, marked as refreshed.
void refresh_slice(rs::OpponentCar& car, const kvq_game::race::RaceTrack& track) {
  if (!car.progress) return;
  const std::uint64_t before = car.progress->slice;
  // The old slice goes in as the starting point for the route lookup, together with the AI segment
  // when the car has one.
  car.progress->slice = kvq_game::race::car_slice_on_route(track, car.vehicle.position, before,
                                                           car.ai ? car.ai->segment : std::nullopt);
  // Only the first refresh stores the old slice; while refreshed_slice is set, a further refresh
  // leaves it alone.
  if (!car.refreshed_slice) car.refreshed_slice = before;
}

// Every car's position but the one being stepped: the player (when present)
// then the opponents.
void other_positions(const rs::RaceState& race, std::optional<std::uint64_t> skip, std::vector<Vec3>& out) {
  out.clear();
  // An empty skip means the player is the car being stepped, so only opponents are listed;
  // otherwise skip names the opponent to leave out.
  if (skip && race.player_car) out.push_back(race.player_car->vehicle.position);
  for (std::uint64_t k = 0; k < race.opponent_cars.size(); ++k) {
    if (!skip || k != *skip) out.push_back(race.opponent_cars[k].vehicle.position);
  }
}

// Needs player_car and track_world to be set; seat_cars_and_player checks both before it gets
// here.
void step_player(state::AppState& app, const TickContext& ctx) {
  auto& race = app.race;
  auto& player = *race.player_car;
  auto& v = player.vehicle;
  const auto& world = *race.track_world;
  other_positions(race, std::nullopt, race.racers.others);
  v.draft = car_draft(v, race.racers.others);
  v.wet_track = autobahn_track(race.settings.track) && open_sky(world, v.position);
  if (app.pads) {
    const auto& lv = app.ff_levels;
    const force_feedback::FfTick tick{race.race_tick, {lv.total, lv.road, lv.engine, lv.collision, lv.grip},
                                      ctx.playback, ctx.driving.derby};
    // Runs ahead of the body's step, so the pads are driven by the speed, surface and damage the
    // car had before this tick moved it.
    force_feedback::ff_state_commands({race.ff_state, race.ff_enabled}, *app.pads, tick, player_ff_state(app));
  }
  kvq_physics::vehicle::ground::step_vehicle_on_track(v, kvq_physics::vehicle::from_pad_word(race.racers.player_word),
                                                       player.specs, world.collision_grid);
}

void write_trace_row(state::AppState& app) {
  // The --record file the start opened, unless a writer of the state's own
  // takes the rows.
  std::ostream* out = app.record_writer.get();
  // A writer held by the state wins over the configured trace; with neither, the row is not even
  // formatted.
  if (out == nullptr && app.prepared.config.trace) out = &app.prepared.config.trace->stream();
  if (out == nullptr) return;
  const auto& race = app.race;
  const auto& player = *race.player_car;
  const std::string row =
      trace_row(race.race_tick, race.racers.player_word, player.vehicle, player.progress ? player.progress->slice : 0);
  // A failed write is dropped; the race goes on.
  out->write(row.data(), static_cast<std::streamsize>(row.size()));
  // Clearing the stream's error bits lets the next tick try its row again; a stream left in a
  // failed state would refuse every later write.
  out->clear();
}

// Finishes the cars whose ground work was put off until the seats and the player had moved. The
// contact is measured first because the alignment takes its mean height, and progress comes last
// so that it sees the aligned body.
void deferred_ground(state::AppState& app) {
  auto& race = app.race;
  if (!race.track_world || !race.track) return;
  const auto& grid = race.track_world->collision_grid;
  for (const DeferredGround& d : race.racers.deferred_ground) {
    if (d.car >= race.opponent_cars.size()) continue;
    auto& car = race.opponent_cars[d.car];
    auto& v = car.vehicle;
    const auto contact = kvq_physics::vehicle::ground::wheel_ground_contact(v, grid, car.specs, false, v.position);
    kvq_physics::vehicle::ground::align_car_to_ground(v, contact.mean_height, up_axis(v), grid, car.specs, 32.0f, 1,
                                                      true);
    // Progress is measured from the slice noted when the work was deferred, not from the car's
    // current one.
    refresh_car_progress(race, d.car, d.slice_before, race.race_tick);
  }
}

}  // namespace

// Divides the entries around the machine's own seat, so that stepping before, the player, then
// after gives one ascending seat order. With own seat 1 and entries 3, 0, 2, before holds 0 and
// after holds 2, 3. Without an own seat everything lands in after and the player steps first.
void split_seats(std::span<const SeatStep> entries, std::optional<std::uint32_t> own_seat,
                 std::vector<SeatStep>& before, std::vector<SeatStep>& after) {
  before.clear();
  after.clear();
  for (const SeatStep& e : entries) {
    if (own_seat && e.seat < *own_seat) {
      before.push_back(e);
    } else {
      after.push_back(e);
    }
  }
  sort_seats(before);
  sort_seats(after);
}

// Steps the given cars one by one in list order. The order matters: each car's draft is worked out
// from where the others stand at that moment, including those already moved this tick.
void step_seat_cars(state::AppState& app, const TickContext& ctx, std::span<const SeatStep> entries) {
  auto& race = app.race;
  if (!race.track_world) return;
  const auto& world = *race.track_world;
  const auto tick = race.race_tick;
  for (const SeatStep& e : entries) {
    // An entry for a car that does not exist is skipped and the rest still step.
    if (e.car >= race.opponent_cars.size()) continue;
    auto& car = race.opponent_cars[e.car];
    auto& v = car.vehicle;
    // False up to and including tick 447, true from 448 on.
    v.race_started = tick > 447;
    v.game_tick = tick;
    v.rally = ctx.driving.rally;
    v.derby = ctx.driving.derby;
    v.tiny = car.tiny;
    v.race_state = opponent_race_state(car);
    // Gathered anew for each car, since the car stepped just before has moved. The scratch list is
    // shared with step_player and holds good only until the next call.
    other_positions(race, e.car, race.racers.others);
    v.draft = car_draft(v, race.racers.others);
    v.wet_track = autobahn_track(race.settings.track) && open_sky(world, v.position);
    kvq_physics::vehicle::ground::step_vehicle_on_track(v, kvq_physics::vehicle::from_pad_word(e.word), car.specs,
                                                        world.collision_grid);
  }
}

// Collects the force feedback inputs from the player's body without changing it. The caller must
// make sure that player_car is set.
kvq_physics::ff::FfCarState player_ff_state(const state::AppState& app) {
  const auto& race = app.race;
  const auto& player = *race.player_car;
  const auto& v = player.vehicle;
  kvq_physics::ff::FfCarState s;
  s.speed = v.speed_est;
  s.body_height = v.body_height;
  // The surface is the low four bits of the tracker word, so 0 to 15; a rally turns surfaces 1 and
  // 10 into 2.
  std::uint32_t surface = v.tracker.word & 0xFu;
  if (race.tick_context.driving.rally && (surface == 1 || surface == 10)) surface = 2;
  s.surface = surface;
  s.tyre_wear = static_cast<float>(kvq_physics::vehicle::sum_part_zone_effects(v, player.specs, kTyrePartKinds, 0.0).sum);
  const auto engine = kvq_physics::vehicle::sum_part_zone_effects(v, player.specs, kEnginePartKinds, 0.0);
  // Averages the body's own damage with the engine parts' effects. Damage 0.5 and one part of 0.3
  // give (0.5 + 0.3) / 2 = 0.4; with a count of zero the body's damage stands alone, and the added
  // 1 rules out a division by zero.
  s.engine_damage = static_cast<float>((static_cast<double>(v.damage[1]) + engine.sum) /
                                       (static_cast<double>(engine.count) + 1.0));
  s.rpm = v.rpm;
  s.yaw = v.w_local.x;
  s.spring_shift = 0.0f;
  s.spring_a = v.ff_words[0];
  s.spring_b = v.ff_words[1];
  s.spring_c = v.ff_words[2];
  s.airborne_count = v.airborne_count;
  s.engine_dead = v.engine_alive == 0;
  return s;
}

std::string trace_row(std::uint64_t tick, std::uint64_t word, const kvq_physics::vehicle::Vehicle& car,
                      std::uint64_t slice) {
  const auto in = kvq_physics::vehicle::from_pad_word(word);
  const Vec3 p = car.position;
  const Vec3 u = car.velocity;
  // Fourteen comma-separated columns; positions and velocities are rounded to four decimals and
  // rpm to one, so smaller differences do not show in the row.
  return fmt::format("{},{},{},{},{},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.4f},{:.1f},{},{}\n", tick, in.throttle,
                     in.brake, in.steer, in.handbrake, p.x, p.y, p.z, u.x, u.y, u.z, car.rpm, car.gear, slice);
}

void landing_and_crash_events(state::AppState& app) {
  auto& race = app.race;
  auto& v = race.player_car->vehicle;
  auto& events = race.racers.audio_events;
  // Reserved once up to the limit, so pushing never reallocates; events beyond the limit are
  // dropped.
  if (events.capacity() < kMaxRaceAudioEvents) events.reserve(kMaxRaceAudioEvents);
  const auto push = [&](RaceAudioEvent e) {
    if (events.size() < kMaxRaceAudioEvents) events.push_back(e);
  };
  const auto landing = v.landing_sound;
  // The body's sound marks are taken and cleared here even when no event follows, so one mark is
  // not heard again on the next tick.
  v.landing_sound.reset();
  if (landing && *landing > kLandingThreshold) push({kLandingEvent, *landing});
  const bool crash = v.crash_sound;
  const bool rollover = v.rollover_sound;
  v.crash_sound = false;
  v.rollover_sound = false;
  // True only when both marks are down, which releases the latch.
  if (crash == rollover && !crash) {
    race.crash_latch = false;
    return;
  }
  // The latch gives a lasting rollover a single event: the first tick pushes and latches, later
  // rollover ticks stay silent. A crash alone leaves the latch open, so another crash on the next
  // tick is heard too.
  if (!race.crash_latch) push({kCrashEvent, 0.0f});
  race.crash_latch = rollover;
}

void seat_cars_and_player(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  if (!race.track_world) return;
  auto& L = race.racers;
  if (race.player_car) {
    if (race.track && race.player_car->progress) {
      // The player's and the exchanged seats' slices are refreshed before any of these cars moves,
      // so they belong to the positions at the start of the tick.
      refresh_slice(*race.player_car, *race.track);
      if (ctx.input_exchange) {
        for (const auto& s : ctx.input_exchange->seats) {
          if (s.car < race.opponent_cars.size()) refresh_slice(race.opponent_cars[s.car], *race.track);
        }
      }
    }
    std::optional<std::uint32_t> own;
    if (ctx.input_exchange) {
      const auto& ex = *ctx.input_exchange;
      L.seat_inputs.clear();
      for (std::size_t k = 0; k < ex.seats.size(); ++k) {
        // A seat without a word this tick is left out, so its car is not stepped. Without an input
        // exchange, seat_inputs is used as it already stands.
        if (k < ex.seat_words.size() && ex.seat_words[k]) L.seat_inputs.push_back({ex.seats[k].car, ex.seats[k].seat, *ex.seat_words[k]});
      }
      own = ex.own_seat;
    } else if (app.services.net_session != nullptr) {
      own = app.services.net_session->own_race_seat();
    } else if (app.resim) {
      own = app.resim->local_index;  // the recorded seats by race index
    }
    split_seats(L.seat_inputs, own, L.seats_before, L.seats_after);
    step_seat_cars(app, ctx, L.seats_before);
    step_player(app, ctx);
    step_seat_cars(app, ctx, L.seats_after);
    write_trace_row(app);
  }
  // Runs even without a player car, as opponents may still have ground work waiting.
  deferred_ground(app);
  if (race.player_car) {
    landing_and_crash_events(app);
    // The ground sound is handed to the tick context and cleared on the body, so it counts for one
    // tick only.
    ctx.player_ground_sound = race.player_car->vehicle.ground_sound;
    race.player_car->vehicle.ground_sound.reset();
  }
}

}  // namespace open_driftmoor::app::simulate
