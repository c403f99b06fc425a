#pragma once

// Test-run switches that change a race at a chosen tick: move the human car
// along the track, raise its speed, flag it finished, or set a smackable in
// front of it. The phases read the process's switches; these functions take
// the values read, so that tests give their own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/race_start/race_state.hpp"

namespace open_driftmoor::app::simulate::diagnostic_hooks {

// One KVQ_NET_TELEPORT item: at `tick`, `slices` slices ahead (behind when
// negative).
struct TeleportItem {
  std::uint64_t tick = 0;
  std::int32_t slices = 0;
  friend bool operator==(const TeleportItem&, const TeleportItem&) = default;
};
// Items separated by ","; an item that does not parse is skipped.
std::vector<TeleportItem> parse_teleport_items(std::string_view text);

struct SmackRam {
  std::uint64_t index = 0;
  std::uint64_t tick = 0;
  float angle_degrees = 0.0f;
  friend bool operator==(const SmackRam&, const SmackRam&) = default;
};
// "index@tick@angle"; anything else is none.
std::optional<SmackRam> parse_smack_ram(std::string_view text);

// Each item of this tick, in order; `turn` also turns the car and its velocity.
void apply_teleport(race_start::race_state::RaceState& race, const std::vector<TeleportItem>& items, bool turn);
// Raises a car moving faster than 1 to `speed`; never slows it.
void apply_speedhack(race_start::race_state::RaceState& race, float speed);
// Flags the player finished at the current tick, once.
void apply_race_place(race_start::race_state::RaceState& race);
// Sets the smackable 6 ahead of the human car and drives the car at it at
// 12 per second, on the switch's tick.
void apply_smack_ram(race_start::race_state::RaceState& race, const SmackRam& ram);

}  // namespace open_driftmoor::app::simulate::diagnostic_hooks
