#pragma once

// The live enhancement change: after the enhancement levels changed, the
// resources built at load time (the track's and the sky's HD twins, the car
// models' twins) are brought in line without reloading the race. The
// application frame's call is budgeted (car rebuilds stop after 25 ms and go
// on next frame); the blocking race loop's does everything at once. The work
// resumes safely because every model says itself whether it still needs a
// rebuild. Main thread only; nothing here steps the race.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace kvq_game::world::car_model {
struct CarModel;
}

namespace open_driftmoor::app::render_scene::live_change {

inline constexpr std::chrono::milliseconds kFrameBudget{25};

struct ModelRebuild {
  std::function<bool()> due;      // the model still differs from the levels
  std::function<void()> rebuild;  // its twins built again
};

// What resides on the GPU once the queued work has run.
struct Residency {
  std::uint64_t textures = 0, textures_live = 0, texture_bytes = 0;
  std::uint64_t meshes = 0, meshes_live = 0, mesh_bytes = 0, arena_bytes = 0;
  std::uint64_t materials = 0;
};

struct LiveChangeWork {
  bool headless = false;          // a front without a GPU: nothing to rebuild yet
  std::function<void()> track_and_sky;  // each re-checks whether it is due
  std::vector<ModelRebuild> models;
  std::function<Residency()> finish;    // the queued commands run on the core
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Runs the pending change; true when it completed (`pending` cleared).
bool apply_enhancement_change(bool& pending, LiveChangeWork& work, bool budgeted, const Clock& now);

// The levels the resources are brought to: E41 on, and the E42 rounding.
struct WantedLevels {
  bool hd = false;
  std::uint8_t rounding = 0;
};

// A model with a twin state needs a rebuild when HD is wanted and it has
// none resident, or when a rounding is wanted that it was not built with.
bool model_rebuild_due(const kvq_game::world::car_model::CarModel& model, const WantedLevels& wanted);

// Every car model the application holds: the race's cars, traffic and
// police, the player's and the front-end room's.
std::vector<kvq_game::world::car_model::CarModel*> held_car_models(state::AppState& app);

// The application's change, pending while the enhancement view marks its
// levels changed. The window frame calls it budgeted, once a frame; the
// blocking race loop whole.
void apply_enhancement_change(state::AppState& app, bool budgeted, const Clock& now);
void apply_enhancement_change(state::AppState& app, bool budgeted);

}  // namespace open_driftmoor::app::render_scene::live_change
