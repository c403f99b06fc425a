#pragma once

// The environment of the program started as a child on a demo tree:
// headless on lavapipe, its folders under `dir`, none of the caller's own
// switches. Tests add or override entries on the map.

#include <filesystem>
#include <string>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/process.hpp"

namespace open_driftmoor::testing {

inline kvq_testkit::EnvChanges demo_child_env(const std::filesystem::path& dir, const std::filesystem::path& data,
                                              std::string shot_size = "640x480") {
  return {{"KVQ_NO_FOCUS", "1"},
          {"SDL_VIDEODRIVER", "dummy"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"WGPU_BACKEND", "vulkan"},
          {"NODEVICE_SELECT", "1"},
          {"XDG_RUNTIME_DIR", (dir / "run").string()},
          {"KVQ5_SAVE_DIR", (dir / "save").string()},
          {"HOME", (dir / "home").string()},
          {"XDG_DATA_HOME", (dir / "xdg").string()},
          {"KVQ5_GAME_PATH", data.string()},
          {"KVQ_DEFAULT_CAR", kvq_testkit::demo::kDemoCar},
          {"KVQ_SHOT_SIZE", std::move(shot_size)},
          {"KVQ_ENH", std::nullopt},
          {"KVQ_LOG", std::nullopt},
          {"KVQ_FE_SEQ", std::nullopt},
          {"KVQ_NO_LOG_FILE", "1"}};
}

}  // namespace open_driftmoor::testing
