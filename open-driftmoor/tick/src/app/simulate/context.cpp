/*
 * Fills the tick's shared context from the race, the network session, the front end's options and
 * the replay, before other phases read it. The input exchange is taken out of the race first,
 * because it decides how the cars are ordered. That order is built next, and the horn flags follow
 * because they are left empty when there is no order. The force-feedback levels go into the
 * application state, not the context. The smack-ram hook runs last, on a finished context.
 */
#include "open_driftmoor/app/simulate/context.hpp"

#include <limits>

#include "kvq_input/actions.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {
namespace {

using kvq_game::race::seat_order::kNoSeat;
using services::RemoteStateKind;

// A missing setting takes the default level; 4294967295 would become 2147483647 and not a negative
// number.
std::int32_t as_level(std::optional<std::uint32_t> value) {
  // The levels are kept signed; a value past the signed range is held at its top.
  const std::uint32_t v = value.value_or(kFfDefaultLevel);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// The input exchange's seats come first, then the session's. Otherwise the order stays empty,
// which the traffic pass reads as a race without a network.
void build_car_order(state::AppState& app, TickContext& ctx) {
  ctx.car_order.clear();
  const auto* session = app.services.net_session.get();
  if (ctx.input_exchange) {
    kvq_game::race::seat_order::seat_car_order(ctx.input_exchange->own_seat, ctx.input_exchange->seats,
                                               ctx.car_count, ctx.car_order);
    return;
  }
  if (session == nullptr || app.services.front_end->comms_positional() == 0 || ctx.car_count == 0) return;
  // An entry without a racer index stands for the local car. An opponent with no known seat gets
  // kNoSeat, so it still takes part in the sort.
  ctx.car_order.push_back({session->own_race_seat().value_or(0), std::nullopt});
  for (std::uint64_t i = 0; i < ctx.car_count; ++i) ctx.car_order.push_back({session->nth_remote_seat(i).value_or(kNoSeat), i});
  kvq_game::race::seat_order::sort_by_seat(ctx.car_order);
}

// Needs the car order built first. It pushes one flag per opponent, so flag i belongs to opponent
// i.
void build_horn_flags(state::AppState& app, TickContext& ctx) {
  ctx.horn_flags.clear();
  const auto* session = app.services.net_session.get();
  if (session == nullptr || ctx.car_order.empty()) return;
  const std::uint8_t local =
      ctx.playback ? app.services.replay->recorded_horn()
                   : static_cast<std::uint8_t>(
                         kvq_input::actions::action_key_held(app.input, kvq_input::bindings::action::C1_HORN));
  for (std::uint64_t i = 0; i < ctx.car_count; ++i) {
    const auto state = session->remote_car_state(i);
    switch (state.kind) {
      // With no remote state for the car, the local horn stands in, taken from the recording
      // during playback.
      case RemoteStateKind::none: ctx.horn_flags.push_back(local); break;
      case RemoteStateKind::flags: ctx.horn_flags.push_back(state.horn); break;
      // A removed car sounds no horn, like a full record.
      case RemoteStateKind::removed:
      case RemoteStateKind::full: ctx.horn_flags.push_back(0); break;
    }
  }
}

}  // namespace

void build_tick_context(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  ctx.input_exchange = std::move(race.input_exchange);
  // The move alone need not leave the source empty; the reset makes sure the same exchange is not
  // taken again next tick.
  race.input_exchange.reset();
  ctx.car_count = race.opponent_cars.size();

  build_car_order(app, ctx);
  build_horn_flags(app, ctx);
  ctx.camera_view = app.services.scene->current_camera_view();

  const auto fx = app.services.front_end->option_choice(kSpecialFxOption);
  // Unset is kept apart from low: no choice sets only this flag, a choice of 1 sets neither, and 2
  // or more sets only the high one.
  ctx.special_fx_unset = !fx.has_value();
  ctx.special_fx_high = fx.has_value() && *fx >= 2;

  const auto& fe = *app.services.front_end;
  app.ff_levels.total = as_level(fe.level_setting_value(kFfTotal));
  app.ff_levels.road = as_level(fe.level_setting_value(kFfRoad));
  app.ff_levels.engine = as_level(fe.level_setting_value(kFfEngine));
  app.ff_levels.collision = as_level(fe.level_setting_value(kFfCollision));
  app.ff_levels.grip = as_level(fe.level_setting_value(kFfRoadGrip));

  // The replay's camera mode is asked for only during playback; modes below 9 count.
  ctx.playback_camera = ctx.playback && app.services.replay->playback_camera_mode() < 9;
  ctx.contact_scratch_a.clear();
  ctx.contact_scratch_b.clear();
  ctx.contact_scratch_c.clear();
  ctx.scratch_kind = 2;
  ctx.scratch_flag = 0;

  if (race.player_car && race.track_world) smack_ram_hook(app, ctx);
}

}  // namespace open_driftmoor::app::simulate
