// Phase 31: the camera target and its feed record, the network state dump,
// on odd ticks the listener camera (built one tick ahead) and the race
// audio with the racers in seat order, then the replay stop.
#include <algorithm>

#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

namespace rs = race_start::race_state;
using kvq_game::race::seat_order::kNoSeat;

std::optional<std::span<const std::int32_t>> viewer_seats(const rs::RaceState& race) {
  if (!race.seat_table) return std::nullopt;
  return std::span<const std::int32_t>(race.seat_table->seats);
}

std::uint32_t as_seat(std::int32_t s) { return s == -1 ? kNoSeat : static_cast<std::uint32_t>(s); }

}  // namespace

void camera_target(state::AppState& app, TickContext&) {
  auto& race = app.race;
  if (!race.player_car) return;
  const auto& player = race.player_car->vehicle;
  const RacerPose own = racer_pose(player);
  race.camera_target = {own.reference, own.orientation};
  race.viewpoint = {player.position, own.orientation};

  const kvq_physics::vehicle::Vehicle* target = &player;
  const auto viewed =
      net::race::viewed_car(viewer_seats(race), race.seat_table ? race.seat_table->own_seat : 0, race.view_index);
  if (viewed.other && viewed.index < race.opponent_cars.size()) {
    target = &race.opponent_cars[viewed.index].vehicle;
    const RacerPose other = racer_pose(*target);
    race.camera_target = {other.reference, other.orientation};
  }

  const auto& progress = race.player_car->progress;
  camera::CameraFeedRecord sample;
  sample.orientation = race.camera_target.orientation;
  sample.tick = race.race_tick + 1;
  sample.slice = progress ? progress->slice : 0;
  sample.position = race.camera_target.reference + kvq_physics::column(target->orientation, 1) * target->body_lift;
  sample.local_velocity = player.v_local;
  sample.half_height = player.half_extents.z;
  sample.velocity = player.velocity;
  sample.tilt = player.cos_tilt;
  sample.on_route = progress && progress->wrong_way_ticks != 0 ? 1 : 0;
  // Both feeds hold at most 64 records: a run without frames never prunes
  // the race camera's.
  race.camera_context.feed.push_back(sample);
  if (race.listener_camera) race.listener_camera->feed.push_back(sample);
  // A hard hit of the viewed car kicks the camera shake (drawing only).
  camera::shake::raise_kick(app.shake, target->impact);
}

void listener_camera(state::AppState& app, TickContext&) {
  auto& race = app.race;
  auto& feed = race.camera_context.feed;
  if (!race.player_car || feed.empty() || feed.back().tick != race.race_tick + 1) return;
  const camera::CameraFeedRecord newest = feed.back();
  if (!race.listener_camera) race.listener_camera = race.camera_context;  // first use: a copy
  const bool look_back = kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::I_LOOKBEHIND);

  std::swap(*race.listener_camera, race.camera_context);
  race.race_tick += 1;
  app.services.scene->build_camera(race, newest.position, newest.orientation, look_back, true, 1.0f);
  race.race_tick -= 1;
  const camera::EyeRecord built = race.camera_context.eye;
  std::swap(*race.listener_camera, race.camera_context);

  race.camera_context.eye.eye = built.eye;
  race.camera_context.eye.look = built.look;
}

void seat_ordered_racers(state::AppState& app, std::vector<SeatedCar>& out) {
  out.clear();
  const auto& race = app.race;
  const auto* session = app.services.net_session.get();
  if (race.seat_table) {
    out.push_back({as_seat(race.seat_table->own_seat), std::nullopt});
    for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
      const auto& seats = race.seat_table->seats;
      out.push_back({i < seats.size() ? as_seat(seats[i]) : kNoSeat, i});
    }
  } else if (session != nullptr) {
    const auto clock = session->race_clock();
    if (!clock.input_exchange || clock.positional) return;
    out.push_back({session->own_race_seat().value_or(kNoSeat), std::nullopt});
    for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
      out.push_back({session->nth_remote_seat(i).value_or(kNoSeat), i});
    }
  } else {
    return;
  }
  // Unsigned and stable: cars without a seat come last, in index order.
  kvq_game::race::seat_order::sort_by_seat(out);
}

void end_of_tick(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  camera_target(app, ctx);
  network_dump(app, ctx);
  if ((race.race_tick & 1u) != 0) {
    const camera::EyeRecord saved = race.camera_context.eye;
    listener_camera(app, ctx);
    seat_ordered_racers(app, race.audio_racers);
    app.services.sound->hand_race_audio(race.race_tick, ctx.camera_view, race.audio_racers);
    // The listener's eye lives only through the race audio.
    race.camera_context.eye = saved;
  }
  end_replay_recording(app, ctx);
}

}  // namespace open_driftmoor::app::simulate
