#pragma once

// What the race tick asks of the race scene and its cameras.

#include <cstdint>

#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::services {

class RaceScene {
 public:
  virtual ~RaceScene() = default;
  // The camera view kind in force.
  virtual std::uint16_t current_camera_view() const = 0;
  // A pause sets the race camera's two pause values to 0, as the pause key does.
  virtual void reset_camera_for_pause() = 0;

  // ---- The race end's calls ----
  // Whether the track runs point to point.
  virtual bool track_is_linear() const = 0;
  // Replaces the frame description with the default scene.
  virtual void reset_frame_description() = 0;
  virtual bool has_window() const = 0;
  virtual void request_window_size(std::uint32_t width, std::uint32_t height) = 0;

  // ---- the race camera build of the tick ----
  // Builds the race camera context in `race` (eye record, feed) from the
  // target pose; prunes the feed records that are not after the race tick.
  virtual void build_camera(race_start::race_state::RaceState& race, kvq_physics::Vec3 position,
                            const kvq_physics::vehicle::world_hits::Quat& orientation, bool look_back, bool from_tick,
                            float alpha);
  // ---- end of the race camera block ----
  // ---- race rules ----
  // Whether the race camera holds a forced view (the view key is ignored then).
  virtual bool has_forced_view() const { return false; }
  // ---- end of the race rules block ----
};

// No scene: view 0, nothing to reset, no eye change (the feed is pruned).
class NullRaceScene final : public RaceScene {
 public:
  std::uint16_t current_camera_view() const override { return 0; }
  void reset_camera_for_pause() override {}
  bool track_is_linear() const override { return false; }
  void reset_frame_description() override {}
  bool has_window() const override { return false; }
  void request_window_size(std::uint32_t, std::uint32_t) override {}
};

}  // namespace open_driftmoor::app::services
