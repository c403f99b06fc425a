/*
 * Loads a track, builds its scene on a 640 x 480 headless front end and prints the build lines
 * taken from the captured log. The capture starts before the build, and a failed build stops the
 * test before anything is printed.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "kvq_game/world.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "scene_fixture.hpp"

namespace {

using kvq_game::world::build_track_scene;
using kvq_game::world::TrackWorld;

TEST(SceneBuild, DumpLines) {
  scene_fixture::LoadedTrack t;
  kvq_testkit::LogCapture log;
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto world = build_track_scene(front, t.assets);
  ASSERT_TRUE(world) << world.error().message();
  for (const auto& l : scene_fixture::build_lines(log)) std::printf("%s\n", l.c_str());
}

}  // namespace
