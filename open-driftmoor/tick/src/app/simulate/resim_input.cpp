/*
 * Feeds a re-run race from recorded input. A car's pad word is found by race index and tick, and
 * the roster turns a car slot into its race index. Both lookups answer empty while no resim is
 * loaded.
 */
#include "open_driftmoor/app/simulate/resim_input.hpp"

#include <cstdint>

#include "kvq_replay/replay/stream.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::simulate {

std::uint64_t mirrored_pad_word(std::uint64_t word) {
  auto in = kvq_physics::vehicle::from_pad_word(word);
  in.steer = mirrored_steer(in.steer);
  return kvq_physics::vehicle::to_pad_word(in);
}

std::optional<std::uint64_t> resim_pad_word(const state::AppState& app, std::uint32_t race_index,
                                            std::uint64_t tick) {
  if (!app.resim) return std::nullopt;
  const auto& lists = app.resim->pad_words;
  const auto it = lists.find(race_index);
  if (it == lists.end()) return std::nullopt;
  // One sample covers two ticks: ticks 6 and 7 both read sample 3.
  const std::uint64_t at = tick / 2;
  // Past the end of its list a car gets a default sample, so empty is kept for a race index that
  // has no list.
  const kvq_game::replay::ReplaySample sample = at < it->second.size() ? it->second[at] : kvq_game::replay::ReplaySample{};
  const std::uint64_t word = kvq_physics::vehicle::to_pad_word(kvq_game::replay::unpack_replay_sample(sample).input);
  return app.race.settings.race.mirror ? mirrored_pad_word(word) : word;
}

std::optional<std::uint32_t> resim_car_index(const state::AppState& app, std::uint64_t car) {
  if (!app.resim || car >= app.resim->roster.size()) return std::nullopt;
  return app.resim->roster[car];
}

}  // namespace open_driftmoor::app::simulate
