// Even ticks: which cars go back on the road. A car goes back when its
// driver asks (the request) or when it has lain tipped or off the collision
// grid too long (the crash countdown). One counter step is one even tick.

#include <cmath>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/police/driving.hpp"
#include "kvq_race/traffic/driving.hpp"
#include "open_driftmoor/app/simulate/car_reset.hpp"
#include "open_driftmoor/app/simulate/car_rules.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace rs = race_start::race_state;
using kvq_physics::vehicle::Vehicle;

// The request is the value 5 in bits 48 to 55: 0x0005000000000000 asks for a reset,
// 0x0006000000000000 does not.
bool requests_reset(std::uint64_t word) { return ((word >> 48) & 0xFFu) == 5u; }

bool is_skidpad(const rs::RaceState& race) {
  return race.course_mode && kvq_formats::text::equals_ascii_nocase(*race.course_mode, "skidpad");
}

// The full word of the ground triangle under the car's centre (0 when none),
// searched from the car's centre hint: the hint is checked before it is
// taken, so it changes only the time the search takes.
std::uint32_t ground_word_under(Vehicle& car, const kvq_physics::collision::CollisionGrid& grid) {
  if (grid.triangles.empty()) return 0;
  const auto at = kvq_physics::collision::grid_surface_at(grid, car.position, car.ground_hints[8]);
  return at ? at->word : 0;
}

void start_countdown(Vehicle& car, const rs::RaceState& race, std::uint64_t slice) {
  // A running countdown is left alone, so a car that stays tipped does not get its full time back
  // on every step.
  if (car.reset_countdown > 0 || !race.track) return;
  bool start = !race.track_world || ground_word_under(car, race.track_world->collision_grid) == 0;
  if (!start && slice < race.track->slices.size()) {
    // The second column of the orientation is the car's own up direction. It is compared with the
    // up of the road slice and not with the world's, so a steep bank alone does not count as
    // tipped.
    const kvq_physics::Vec3 up{car.orientation[0][1], car.orientation[1][1], car.orientation[2][1]};
    kvq_physics::Vec3 n = race.track->slices[slice].up;
    const float len = std::sqrt(kvq_physics::dot(n, n));
    if (len > 0.0f) n = n * (1.0f / len);
    // A cosine below 0.1 means the car leans more than about 84 degrees from the road. A slice
    // whose up vector is zero gives 0 and so starts the countdown as well.
    start = kvq_physics::dot(up, n) < 0.1f;
  }
  if (start) car.reset_countdown = kCrashCountdownSteps;
}

}  // namespace

// Estimates the length of the x and z parts without a square root, as the larger plus a quarter of
// the smaller: 3 and 4 give 4.75 where the exact value is 5. Height is ignored. If one part is
// NaN, the other takes both places; if both are, the result is NaN.
float planar_speed(const kvq_physics::Vec3& v) {
  const float ax = std::fabs(v.x), az = std::fabs(v.z);
  if (std::isnan(ax)) return az + 0.25f * az;
  if (std::isnan(az)) return ax + 0.25f * ax;
  return (ax > az ? ax : az) + 0.25f * (ax > az ? az : ax);
}

bool crash_countdown_step(Vehicle& car, const kvq_physics::collision::CollisionGrid& grid) {
  if (car.reset_countdown < 1) return false;
  // Off the collision grid the time runs nine times as fast: 20 goes to 11, 2 and -7, and fires on
  // the third step.
  car.reset_countdown -= ground_word_under(car, grid) == 0 ? 9 : 1;
  // A car back on its wheels with a live engine cancels the countdown, even on the step that would
  // have fired.
  if (car.cos_tilt > 0.75f && car.engine_alive != 0) {
    car.reset_countdown = 0;
    return false;
  }
  // Once fired, the value is zero or less, so the next call returns at the top and the reset is
  // not reported twice.
  return car.reset_countdown <= 0;
}

bool accept_request(Vehicle& car, bool request, std::uint64_t tick) {
  // The request counts only when the hold is zero. A car that is too fast is refused without
  // starting a hold, so the driver may ask again on the next step.
  if (request && car.race_state == kvq_physics::vehicle::CarRaceStatus::Racing && tick >= kEarliestResetTick &&
      car.reset_hold == 0) {
    if (planar_speed(car.velocity) < kResetSpeedLimit) {
      car.reset_hold = kResetHoldSteps;
      return true;
    }
    return false;
  }
  // The hold runs down with or without a request, so this function has to be called on every step
  // for every car, not just when someone asks.
  if (car.reset_hold != 0) --car.reset_hold;
  return false;
}

std::uint8_t take_pending_reset(rs::OpponentCar& car) {
  // The byte is cleared as it is read, so one notice causes at most one reset. Having fallen
  // behind overrides its value with 1.
  std::uint8_t pending = car.pending_reset;
  car.pending_reset = 0;
  if (car.progress && car.progress->fell_behind) {
    car.progress->fell_behind = false;
    pending = 1;
  }
  return pending;
}

void car_resets(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  const std::uint64_t tick = race.race_tick;
  const bool skidpad = is_skidpad(race);
  const bool playback = ctx.playback;

  // The player: the stuck counter, then the request of the tick.
  bool stuck_out = false;
  // The counter measures an unbroken stretch: one step at a speed of 2 or more, or before the
  // start, puts it back to zero. It must pass kResetHoldSteps, not just reach it.
  if (race.player_car && race.stuck_reset &&
      !kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_pa_input)) {
    const auto& v = race.player_car->vehicle;
    if (v.race_started && std::sqrt(kvq_physics::dot(v.velocity, v.velocity)) < 2.0f)
      ++race.stuck_count;
    else
      race.stuck_count = 0;
    if (race.stuck_count > kResetHoldSteps) {
      race.stuck_count = 0;
      stuck_out = true;
    }
  }
  // In an input exchange only the exchanged word counts; the local stuck counter is left out of
  // it. Elsewhere the counter may ask too, except during playback.
  if (ctx.input_exchange)
    race.player_reset_request = requests_reset(ctx.input_exchange->local_word);
  else
    race.player_reset_request = requests_reset(race.racers.player_word) || (stuck_out && !playback);

  const kvq_physics::collision::CollisionGrid* grid = race.track_world ? &race.track_world->collision_grid : nullptr;
  if (race.player_car) {
    auto& player = *race.player_car;
    bool fired = false;
    if (grid) fired = crash_countdown_step(player.vehicle, *grid);
    // accept_request stands on the left of the "or" so that it runs even when the countdown has
    // fired; swapped round, the hold would miss a step.
    fired = accept_request(player.vehicle, race.player_reset_request, tick) || fired;
    // The byte is taken before the conditions are tested, so on a skidpad it is used up and does
    // not wait for a later step.
    const std::uint8_t pending = take_pending_reset(player);
    if (player.progress && race.track && grid && !skidpad && (fired || pending != 0)) {
      ResetContext rc{player.specs, *grid, *race.track, {player.progress->slice, player.progress->second_slice},
                      race};
      // The pending byte picks the start slice, whatever fired the reset.
      reset_car_to_track(player.vehicle, rc, pending != 0 ? 1u : 0u);
      ++player.reset_count;
    }
    start_countdown(player.vehicle, race, player.progress ? player.progress->slice : 0);
  }

  // Every opponent and remote car.
  if (grid && race.track) {
    for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
      auto& car = race.opponent_cars[i];
      bool request = false;
      bool human = false;
      std::optional<std::string_view> reason;
      if (ctx.input_exchange) {
        for (const auto& s : race.racers.seat_inputs) {
          // A car with an entry here counts as human even if it asks for nothing, which keeps the
          // AI notice below from resetting it.
          if (s.car == i) {
            human = true;
            request = request || requests_reset(s.word);
          }
        }
      } else {
        for (const auto key : ctx.remote_car_keys) {
          if (key == i) {
            human = true;
            // Outside an exchange, a car in the remote list follows the player's request worked
            // out above.
            request = race.player_reset_request;
          }
        }
      }
      if (!human && car.ai_kind == 2 && car.ai && car.ai->notice_flag == 1) {
        car.ai->notice_flag = 0;
        request = true;
        reason = car.ai->notice;
      }
      // All three calls are made before the test, since each moves a counter or clears a flag;
      // short-circuiting them would leave some of that undone.
      const bool fired = crash_countdown_step(car.vehicle, *grid);
      const bool accepted = accept_request(car.vehicle, request, tick);
      const std::uint8_t pending = take_pending_reset(car);
      if (fired || accepted || pending != 0) {
        // A car without progress has only its own slice, which then serves as both start points.
        const std::uint64_t current = car.progress ? car.progress->slice : car.slice;
        const std::uint64_t second = car.progress ? car.progress->second_slice : car.slice;
        const std::uint64_t from = pending != 0 ? second : current;
        ResetContext rc{car.specs, *grid, *race.track, {current, second}, race};
        // The event tells the car as it was found, before it is put back.
        const kvq_physics::Vec3 found_at = car.vehicle.position;
        const kvq_physics::Vec3 found_velocity = car.vehicle.velocity;
        const std::uint32_t engine = car.vehicle.engine_alive;
        const auto killed_by = car.vehicle.engine_kill;
        const auto gear = car.vehicle.gear;
        std::uint32_t down = 0;
        // The wheels are counted now because the reset marks them all as grounded.
        for (const auto& w : car.vehicle.wheels) down += w.airborne ? 0u : 1u;
        const std::uint64_t to = reset_car_to_track(car.vehicle, rc, pending != 0 ? 1u : 0u);
        // The reset would revive a stopped engine. A car without a human driver gets its old value
        // back, so one that was dead at 0 stays dead.
        if (!human) car.vehicle.engine_alive = engine;
        // This replaces the 1 that the reset gives a car with a manual gearbox.
        car.vehicle.gear = 2;
        if (car.ai) {
          car.ai->stuck_ticks = 0;
          car.ai->steering_raw = 0.0f;
          car.ai->recovery_offset = 0.0f;
        }
        ++car.reset_count;
        if (kvq_base::log::enabled(kvq_base::log::Level::Debug, kvq_log_target)) {
          std::string_view why = !accepted ? "crash countdown" : (reason ? *reason : "reset request");
          // The factor turns metres per second into km/h: 10 gives 36.
          const float kmh = 3.6f * std::sqrt(kvq_physics::dot(found_velocity, found_velocity));
          KVQ_LOG_DEBUG(kvq_log_target, "opponent reset", field("opponent", i), field("why", why),
                        field("from_slice", from), field("to_slice", to),
                        field("pos", fmt::format("({}, {}, {})", found_at.x, found_at.y, found_at.z)),
                        field("kmh", kmh), field("engine", engine), field("killed_by", killed_by),
                        field("wheels_down", down), field("gear", gear));
        }
      }
      start_countdown(car.vehicle, race, car.progress ? car.progress->slice : car.slice);
    }
  }

  // The cops' and the traffic's own countdowns.
  if (race.track) {
    // The resets above use this same list as scratch, so it can only be filled once the car loop
    // is over.
    auto& blocked = race.racers.excluded;
    blocked.clear();
    if (race.player_car && race.player_car->progress) blocked.push_back(race.player_car->progress->slice);
    for (const auto& car : race.opponent_cars)
      if (car.knocked_out == 0 && car.progress) blocked.push_back(car.progress->slice);
    // The cops are stepped even without a track world and then get a null grid; the traffic is
    // skipped in that case.
    if (race.police) kvq_game::police::cop_crash_countdown(*race.police, *race.track, grid, blocked);
    if (race.traffic && grid) kvq_game::traffic::traffic_crash_countdown(*race.traffic, *race.track, grid, blocked);
  }
}

}  // namespace open_driftmoor::app::simulate
