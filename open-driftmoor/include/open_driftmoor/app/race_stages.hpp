#pragma once

// The race stages: from the race settings to the content of the race (the
// track data, the player's grid pose, the opponents with their cars and the
// racing line). Never fails: each stage that finds a file missing falls
// back or leaves its part out.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_world/world.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_renderer/front.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_stages {

using kvq_physics::Mat3;
using kvq_physics::Vec3;

// A grid pose without its frame: the slice, the position, and the offset in
// the slice's frame (lateral, 0.5, 0).
struct StartPose {
  std::uint64_t slice = 0;
  Vec3 position;
  Vec3 offset;
};

struct OpponentPlacement {
  std::uint64_t car = 0;  // index into the race's opponent cars
  StartPose pose;
};

struct RaceStages {
  std::optional<StartPose> start;  // present exactly when the track has race data
  std::optional<kvq_game::race::RaceTrack> track;
  Mat3 start_frame = kvq_physics::kIdentity;
  std::vector<OpponentPlacement> placements;
  // The player's race progress from the grid pose: the placement gives it
  // to a car it builds after the stages (the first launch of a run).
  std::optional<kvq_game::race_order::RaceProgress> player_progress;
};

using ChromeSettings = std::array<std::uint8_t, 28>;

struct StageInputs {
  const kvq_game::world::TrackWorld* scene = nullptr;  // its start position serves without race data
  ChromeSettings chrome{};
  bool mission = false;
  // The front the opponents' models go up through; none: no models.
  kvq_renderer::front::RendererFront* front = nullptr;
  // Car.Transmission gives an automatic gearbox (no choice list, or choice 1).
  bool transmission_auto = true;
};

// `seed` is the launch's random state; each opponent that gets a driver
// number advances it once.
RaceStages build_race_stages(state::AppState& app, const StageInputs& in, std::uint32_t& seed);

}  // namespace open_driftmoor::app::race_stages
