// The cops' start places at the launch.
#include "common.hpp"
#include "kvq_race/police/state.hpp"

namespace kvq_game::police {

void place_police_cars(PoliceState& police, const RaceTrack& track, const kvq_physics::collision::CollisionGrid* grid,
                       std::uint64_t tick) {
  if (!police.placement || track.slices.empty() || grid == nullptr) return;
  // The start list counts along the route like the traffic's; a point-to-point
  // grid does not wrap.
  const bool open_road = police.placement->no_shift != 0;
  for (std::size_t i = 0; i < police.cops.size(); ++i) {
    CopState& cop = police.cops[i];
    const traffic::StartSlot slot = traffic::start_slot(track, open_road, *police.placement, i);
    cop.slice = slot.slice;
    const std::uint64_t kept = cop.vehicle.game_tick;
    cop.vehicle.game_tick = tick;
    detail::place_cop(cop, track, *grid, slot.slice, {slot.across, 0.5f, 0.0f}, 0x10000u);
    cop.vehicle.game_tick = kept;
    detail::take_slice_frame(cop, lanes::slice_clamped(track, slot.slice));
  }
}

}  // namespace kvq_game::police
