#pragma once

// A synthetic track folder loaded as the race launch loads it, for the
// track scene build's tests.

#include <stdexcept>
#include <string>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_formats/scn.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_testkit/track.hpp"

namespace scene_fixture {

struct LoadedTrack {
  explicit LoadedTrack(const kvq_testkit::track::TrackFolderOptions& options = {}) {
    kvq_testkit::track::write_track_folder(dir.path(), options);
    auto r = kvq_assets::track::load_track(kvq_assets::GameDataRoot{dir.path()}, options.name);
    if (!r) throw std::runtime_error(r.error().message());
    assets = std::move(*r);
  }
  kvq_testkit::TempDir dir;
  kvq_assets::track::TrackAssets assets;
};

// The mission scene added as the race set-up adds it.
inline void add_mission(kvq_assets::track::TrackAssets& assets, std::size_t count, std::uint32_t number) {
  auto scene = kvq_formats::scn::parse_scn(kvq_testkit::track::mission_scene(count, number));
  if (!scene) throw std::runtime_error("mission scene");
  assets.extra_scenes.push_back(std::move(*scene));
}

// The build's lines (message and fields, without time and level), in order.
inline std::vector<std::string> build_lines(const kvq_testkit::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    const auto at = line.find("kvq_game::world");
    if (at == std::string::npos) continue;
    std::string s = line.substr(at);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  return out;
}

}  // namespace scene_fixture
