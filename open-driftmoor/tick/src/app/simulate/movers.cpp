#include "open_driftmoor/app/simulate/movers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "kvq_race/race/pose.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/police_step.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace pose = kvq_game::race::pose;
using services::SeatLag;

constexpr float kStep = 1.0f / 64.0f;  // seconds
constexpr float kTwoPi = 6.2831855f;

bool is_remote(const TickContext& ctx, std::uint64_t car) {
  return std::find(ctx.remote_car_keys.begin(), ctx.remote_car_keys.end(), car) != ctx.remote_car_keys.end();
}

// A remote car's received state onto its body, unless its seat lags too far
// behind; the pose it then holds becomes its network points.
void put_remote_state(state::AppState& app, services::NetRaceSession& session, std::uint64_t i) {
  auto& race = app.race;
  auto& car = race.opponent_cars[i];
  const std::uint64_t tick = race.race_tick;
  if (const auto seat = session.nth_remote_seat(i)) {
    const auto lag = session.seat_lag_class(*seat, tick);
    if (static_cast<std::uint8_t>(lag) > static_cast<std::uint8_t>(SeatLag::very_late)) return;
  }
  const std::uint64_t slice = car_slice(car);
  std::optional<kvq_physics::Vec3> at;
  if (race.track && slice < race.track->slices.size()) at = race.track->slices[slice].position;
  const services::RemoteApplyInput input{at, car.specs, race.track_world->collision_grid, slice, tick};
  const auto applied = session.apply_remote_car_state(i, car.vehicle, input);
  if (applied == kvq_physics::placement::RemoteApply::Refused) return;
  trace_remote_car(app, tick, i, car.vehicle, session);
  car.vehicle.net_points = std::pair(car.vehicle.position, car.vehicle.orientation);
}

// Mover poses appended to a list, their rotations turned four at a time
// (the same bits as mover_pose gives one at a time).
class PoseBatch {
 public:
  explicit PoseBatch(std::vector<pose::MoverPose>& out) : out_(out) {}
  // The frame is read when the batch is full or flushed.
  void add(kvq_physics::Vec3 position, const kvq_physics::Mat3& orientation, float lift) {
    out_.push_back({pose::mover_point(position, orientation, lift), {}});
    frames_[held_++] = &orientation;
    if (held_ == frames_.size()) flush();
  }
  void flush() {
    if (held_ == 0) return;
    for (std::size_t k = held_; k < frames_.size(); ++k) frames_[k] = &kvq_physics::kIdentity;
    const auto turns = pose::orientation_quaternions(frames_);
    const std::size_t first = out_.size() - held_;
    for (std::size_t k = 0; k < held_; ++k) out_[first + k].rotation = turns[k];
    held_ = 0;
  }

 private:
  std::vector<pose::MoverPose>& out_;
  std::array<const kvq_physics::Mat3*, 4> frames_{};
  std::size_t held_ = 0;
};

}  // namespace

float advance_wheel_angle(float angle, float speed) {
  float a = angle + kStep * speed / kWheelRadius;
  // One step rarely turns a wheel further than a turn; fmod for the rest.
  if (a >= kTwoPi) {
    a -= kTwoPi;
  } else if (a < 0.0f) {
    a += kTwoPi;
  }
  if (!(a >= 0.0f && a < kTwoPi)) a = std::fmod(a, kTwoPi);
  if (a < 0.0f) a += kTwoPi;
  // A tiny negative angle rounds up to 2 pi itself.
  if (a >= kTwoPi) a = 0.0f;
  return a;
}

void police_traffic_movement(state::AppState& app, TickContext& ctx) {
  police_traffic_movement(app, ctx, MoverCalls{});
}

void police_traffic_movement(state::AppState& app, TickContext& ctx, const MoverCalls& calls) {
  auto& race = app.race;
  if (!race.track_world || !race.player_car) return;
  const auto& grid = race.track_world->collision_grid;
  const auto low = static_cast<std::uint8_t>(race.race_tick & 0xFFu);

  // 1. Cops: last tick's poses, then their progress.
  if (race.police && race.track) {
    race.cop_poses.clear();
    PoseBatch poses(race.cop_poses);
    for (const auto& c : race.police->cops) poses.add(c.position, c.orientation, c.vehicle.body_lift);
    poses.flush();
    calls.cop_progress(*race.police, *race.track, kStep, true, true, low);
  }

  // 2. Traffic: last tick's poses, then the move along the lanes.
  if (race.traffic && race.track) {
    auto& t = *race.traffic;
    race.traffic_poses.clear();
    PoseBatch poses(race.traffic_poses);
    for (std::size_t k = 0; k < t.cars.size(); ++k) {
      const auto& car = t.cars[k];
      const float lift = k < t.bodies.size() ? t.bodies[k].body_lift : car.half_extents.y;
      poses.add(car.position, car.orientation, lift);
    }
    poses.flush();
    calls.traffic_move(t, *race.track, kStep, &grid, true, low);
  }

  // 3. The traffic's wheel angles, a slot per car.
  auto& angles = race.traffic_wheel_angles;
  const std::size_t n = race.traffic ? race.traffic->cars.size() : 0;
  angles.resize(n, 0.0f);
  for (std::size_t k = 0; k < n; ++k) {
    const auto& car = race.traffic->cars[k];
    angles[k] = car.active != 0 ? advance_wheel_angle(angles[k], car.speed) : 0.0f;
  }

  // 4-5. Every race car's bookkeeping; remote cars take their states.
  auto& player = *race.player_car;
  kvq_physics::vehicle::advance_car_tick(player.vehicle, player.specs);
  auto* session = app.services.net_session.get();
  const bool states_apply =
      session != nullptr && !(session->input_exchange_race() && !session->positional_mode());
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
    auto& car = race.opponent_cars[i];
    kvq_physics::vehicle::advance_car_tick(car.vehicle, car.specs);
    if (states_apply && is_remote(ctx, i)) put_remote_state(app, *session, i);
  }
}

void smackable_orientations(state::AppState& app) {
  if (!app.race.track_world || !app.race.player_car) return;
  // The awake props eight at a time, their turns taken together.
  std::array<kvq_physics::vehicle::Vehicle*, 8> batch{};
  std::size_t n = 0;
  for (auto& s : app.race.smackables.bodies) {
    if (s.resting) continue;
    batch[n++] = &s.body;
    if (n == batch.size()) {
      kvq_physics::vehicle::integrate_orientations(batch);
      n = 0;
    }
  }
  kvq_physics::vehicle::integrate_orientations(std::span(batch.data(), n));
}

}  // namespace open_driftmoor::app::simulate
