/*
 * Finds where a race starts and ends on a track and sets a car's progress to match. Start markers
 * are drawn from the scene chosen for the driving direction, the finish trigger is searched among
 * those markers, and its position becomes a lap fraction that can serve as the threshold of a
 * linear race. The functions share no state and work only from their arguments.
 */
#include "open_driftmoor/app/race_stages/track_grid.hpp"

#include <cmath>
#include <variant>

#include "kvq_race/opponents.hpp"
#include "kvq_race/race/slices.hpp"

namespace open_driftmoor::app::race_stages::track_grid {

// A backward race without its own scene uses the forward one. The pointer refers into track and is
// valid only while track lives; null means neither scene exists.
const kvq_assets::track::ScnFile* start_scene(const kvq_assets::track::TrackAssets& track, bool backwards) {
  if (backwards && track.start_scene_backward) return &*track.start_scene_backward;
  if (track.start_scene_forward) return &*track.start_scene_forward;
  return nullptr;
}

std::vector<kvq_game::race::StartMarker> start_markers(const kvq_assets::track::ScnFile* scene) {
  std::vector<kvq_game::race::StartMarker> out;
  if (scene == nullptr) return out;
  for (const auto& e : *scene) {
    if (!std::holds_alternative<kvq_formats::scn::Trigger>(e.kind)) continue;
    // The first value of the first row is read below, so triggers without one are left out.
    if (e.rows.empty() || e.rows.front().empty()) continue;
    out.push_back({{e.position[0], e.position[1], e.position[2]}, e.rows.front().front()});
  }
  return out;
}

// The first marker whose parameter has the whole part 1 wins: 1.0 and 1.7 match, 0.9 and 2.0 do
// not.
std::optional<Vec3> first_finish_trigger(std::span<const kvq_game::race::StartMarker> markers) {
  for (const auto& m : markers)
    if (std::isfinite(m.first_parameter) && std::trunc(m.first_parameter) == 1.0f) return m.position;
  return std::nullopt;
}

// The result is counted from 0 and lies within the field. The grid value is already counted from
// 0, while startingpos counts from 1. With 6 cars, "3" gives slot 2 and "9" is cut from 8 to the
// last slot, 5. Without either, the player starts at the back.
std::uint32_t player_grid_slot(const SlotInputs& in) {
  const std::uint64_t cars = in.cars == 0 ? 1 : in.cars;
  const std::uint64_t back = cars - 1;
  std::uint64_t slot = back;
  if (in.grid) {
    slot = *in.grid;
  } else if (in.pa_fe0) {
    const auto v = in.startingpos ? kvq_game::opponents::parse_u32_decimal(*in.startingpos) : std::nullopt;
    // 0 or unreadable names no position.
    slot = v && *v > 0 ? std::uint64_t{*v} - 1 : back;
  }
  if (slot > back) slot = back;
  return static_cast<std::uint32_t>(slot);
}

void reset_progress(kvq_game::race_order::RaceProgress& p, const kvq_game::race::RaceTrack& track,
                    std::uint64_t slice, bool linear, float finish) {
  const float fraction = kvq_game::race::slice_lap_fraction(track, slice);
  // Everything is cleared first, so in a lap race both thresholds keep their defaults.
  p = {};
  p.slice = slice;
  p.second_slice = slice;
  p.last_lap_tick = 448;
  p.lap_mode = linear ? 1u : 0u;
  if (linear) {
    p.lap_threshold = finish;
    // Slightly below the starting fraction: a start at 0.100 gives 0.095.
    p.low_threshold = fraction - 0.005f;
  }
  p.progress = fraction;
  p.last_progress = fraction;
}

// Without a finish trigger or slices the line is taken at 98 percent of the lap.
float finish_fraction(const kvq_game::race::RaceTrack& track, const std::optional<Vec3>& finish) {
  if (!finish || track.slices.empty()) return 0.98f;
  return kvq_game::race::slice_lap_fraction(track, kvq_game::race::nearest_track_slice(track, *finish, 0));
}

std::optional<kvq_assets::track::RacerWorkFile> read_racing_line(const kvq_assets::GameDataRoot& root,
                                                                 std::string_view track, bool backwards) {
  return kvq_assets::track::load_track_racer_work(track, backwards ? 1 : 0, root);
}

}  // namespace open_driftmoor::app::race_stages::track_grid
