/*
 * Moves a HUD tray through hidden, sliding in, shown and sliding out, timed by the ticks since its
 * last slide began.
 */
#include "open_driftmoor/hud/race/panel_frame.hpp"

#include <algorithm>

namespace open_driftmoor::hud::race {

std::uint32_t tray_step_count(const geometry::HudTray& tray, std::uint64_t now) {
  return static_cast<std::uint32_t>(now > tray.since ? std::min<std::uint64_t>(now - tray.since, 1048576) : 0);
}

void step_switched_tray(geometry::HudTray& t, std::uint64_t race_tick, std::uint64_t now, bool race_over, bool on,
                        bool replay) {
  if (race_tick < 449) {
    t.state = geometry::kTrayHidden;
    return;
  }
  if (race_over && t.state == geometry::kTrayShown) {
    t = {geometry::kTraySlidingOut, now};
  } else if (on && !replay && !race_over && t.state == geometry::kTrayHidden) {
    // A slide settles once more than 10 ticks have passed: begun at 500, it ends at 511. A race
    // ending mid-slide lets the tray reach shown first, then slides it out.
    t = {geometry::kTraySlidingIn, now};
  } else if (tray_step_count(t, now) > 10) {
    if (t.state == geometry::kTraySlidingIn) t.state = geometry::kTrayShown;
    else if (t.state == geometry::kTraySlidingOut) t.state = geometry::kTrayHidden;
  }
}

}  // namespace open_driftmoor::hud::race
