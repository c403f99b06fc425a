#pragma once

// What the race tick asks of the race scene and its cameras.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_physics/maths.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"

namespace open_driftmoor::app::race_start::race_state {
struct RaceState;
}

namespace open_driftmoor::app::services {

// The race camera's two field-of-view values: frame builds write them, tick
// builds and the trackside cameras read them. Each scene keeps its own.
struct FieldOfView {
  float base_half_angle = 37.5f;  // degrees
  float aspect = 1.3333334f;
};

class RaceScene {
 public:
  virtual ~RaceScene() = default;
  FieldOfView& field_of_view() { return field_of_view_; }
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

  // ---- the blocking race loop's frames (null: a headless renderer draws nothing) ----
  // Draws one race frame; `live` marks a full live frame.
  virtual void render_frame(bool /*live*/) {}
  // The interpolation alpha of the next frames; none clears it.
  virtual void set_frame_alpha(std::optional<float> /*alpha*/) {}
  // Advances the cars' model state by the race time given.
  virtual void update_car_models(std::uint64_t /*milliseconds*/) {}
  // Prepares a scene of the given size for the bench target.
  virtual void prepare_scene_frame(std::uint32_t /*width*/, std::uint32_t /*height*/) {}
  virtual bool has_bench_target() const { return false; }
  // Renders to the bench target and waits for its read-backs.
  virtual void render_bench_target() {}
  virtual void poll_readbacks() {}
  enum class Still : std::uint8_t { not_drawn = 0, written = 1, failed = 2 };
  // A still of the current frame into `path`: written, or not drawn by a
  // renderer that draws nothing; the error says why no still was written.
  virtual std::expected<Still, kvq_base::Error> capture_scripted_still(const std::filesystem::path& /*path*/) {
    return Still::not_drawn;
  }
  // A frame of the given size rendered, read back and written into `path`.
  virtual Still write_frame_pixels(const std::filesystem::path& /*path*/, std::uint32_t /*width*/,
                                   std::uint32_t /*height*/) {
    return Still::not_drawn;
  }
  // One tick of the in-race panel's scripted sequence.
  virtual void race_panel_script_step() {}
  // Applies a changed enhancement setting to the renderer.
  virtual void apply_enhancement_change() {}
  // ---- end of the blocking race loop's block ----

 private:
  FieldOfView field_of_view_;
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
