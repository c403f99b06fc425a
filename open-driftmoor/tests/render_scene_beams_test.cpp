/*
 * Places lighthouses in a fixture race, runs the beams phase and checks two results: the beam
 * block handed to the scene and the mark left on the title's own beam meshes. Each lighthouse is a
 * track section, a moving section and a beam record tied together by a shared key and the
 * section's index. The phase reads switch levels, the camera's eye and the clear colour from the
 * application state, so a test sets these first and runs the phase again after each change.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/render_scene/beams.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace render_scene_beams_test {
namespace {

namespace bm = open_driftmoor::app::render_scene::beams;
namespace es = kvq_game::enhanced::settings;
namespace ts = open_driftmoor::testing;
using Vec3 = kvq_base::geometry::Vec3;
using kvq_game::world::TrackWorld;

constexpr std::uint64_t kFirstKey = 900000;

void set_level(open_driftmoor::app::state::AppState& app, const char* id, std::uint8_t level) {
  // The lookup result is dereferenced unchecked, so the id must name an existing row.
  app.enhancements.level[*es::find_enhancement_row(id)] = level;
}

// An unrotated matrix with the translation in elements 12 to 14.
std::array<float, 16> placed_at(const Vec3& p) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p[0], p[1], p[2], 1}; }

// A lighthouse whose piece stands at `at`, its lantern 10 above it; its beam
// mesh is the section's second draw, and one slot points past the lists.
void add_lighthouse(TrackWorld& world, const Vec3& at) {
  // The index is taken before the section is appended, so it is the one the new section will get.
  // The key likewise counts up from 900000 and stays unique for each lighthouse.
  const std::uint64_t section = world.sections.size();
  const std::uint64_t key = kFirstKey + world.lighthouse_beams.size();
  kvq_game::world::records::TrackSection s;
  s.variants.push_back({0, std::vector<kvq_game::world::records::DrawItem>(2)});
  for (auto& item : s.variants[0].items) item.model = placed_at(at);
  world.sections.push_back(s);
  kvq_game::world::records::MovingSection m;
  m.has_section = 1;
  m.section = section;
  m.cull_group = key;
  m.pose = placed_at(at);
  world.moving_sections.push_back(m);
  kvq_game::world::hd_twins::LighthouseBeam b;
  b.articles = {key};
  // Each part is section, variant, item. Only the first exists: the section has no variant 3, and
  // its variant 0 has two items, so item 9 is past the end. The phase has to pass over both.
  b.parts = {{section, 0, 1}, {section, 3, 0}, {section, 0, 9}};
  b.apex = {0.0f, 10.0f, 0.0f};
  // The length of 2 is deliberate: the lantern's axis is expected back with length 1.
  b.axis = {2.0f, 0.0f, 0.0f};
  b.length = 25.0f;
  b.radius = 0.5f;
  b.spread = 0.1f;
  world.lighthouse_beams.push_back(b);
}

struct Race {
  open_driftmoor::app::state::AppState app;
  Race() {
    ts::build_race(app);
    app.scene_state.camera.eye = {0.0f, 0.0f, 0.0f};
    set_level(app, "E44", 1);
    set_level(app, "E7", 1);
  }
  TrackWorld& world() { return *app.race.track_world; }
  bool marked(std::size_t lighthouse) {
    // Part 0 is the only one that can be looked up here, since the others point outside the lists.
    const auto& at = world().lighthouse_beams[lighthouse].parts[0];
    return (world().sections[at[0]].variants[at[1]].items[at[2]].flags & bm::kBeamMark) != 0;
  }
};

TEST(RenderSceneBeams, SlotsReachAndBrightness) {
  struct Case {
    const char* what;
    std::vector<Vec3> lighthouses;
    std::uint8_t e5;
    std::array<double, 4> clear;
    std::uint8_t count;
    std::vector<float> first_x;  // the apexes' x in slot order
    float brightness;
  };
  // A height of -10 puts the lantern, 10 above its piece, level with the eye at the origin, so its
  // distance is exactly 1000 or 1100. Brightness falls as the clear colour rises: black gives 1,
  // half grey 0.5, and white still leaves 0.1.
  const std::vector<Case> cases = {
      {"three in reach: the first two in list order", {{600, 0, 0}, {500, 0, 0}, {10, 0, 0}}, 0, {0, 0, 0, 1}, 2,
       {600, 500}, 1.0f},
      {"+50 %: 1000 units in reach", {{1000, -10, 0}}, 2, {1, 1, 1, 1}, 1, {1000}, 0.1f},
      {"+50 %: 1100 units out of reach", {{1100, -10, 0}}, 2, {0, 0, 0, 1}, 0, {}, 0.0f},
      {"off: 1000 units out of reach", {{1000, 0, 0}, {20, 0, 0}}, 0, {0.5, 0.5, 0.5, 1}, 1, {20}, 0.5f},
  };
  for (const auto& c : cases) {
    Race r;
    for (const auto& at : c.lighthouses) add_lighthouse(r.world(), at);
    set_level(r.app, "E5", c.e5);
    r.app.scene_state.scene.clear_colour = c.clear;
    bm::beams_phase(r.app);
    const auto& block = r.app.scene_state.scene.lighthouse;
    // With no beam in reach the block is absent and not present with a count of 0, so this row's
    // brightness is never compared.
    if (c.count == 0) {
      EXPECT_FALSE(block.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(block.has_value()) << c.what;
    EXPECT_EQ(block->count, c.count) << c.what;
    for (std::size_t i = 0; i < c.first_x.size(); ++i) {
      EXPECT_FLOAT_EQ(block->beams[i].apex[0], c.first_x[i]) << c.what;
      // Slot i is paired with lighthouse i, although in the last case slot 0 holds lighthouse 1.
      // New rows must give such lighthouses the same height.
      EXPECT_FLOAT_EQ(block->beams[i].apex[1], c.lighthouses[i][1] + 10.0f) << c.what;
    }
    EXPECT_NEAR(block->extra_strength, c.brightness, 1e-5f) << c.what;
  }
}

TEST(RenderSceneBeams, TheSwitchesMarkTheTitlesBeamMeshes) {
  Race r;
  add_lighthouse(r.world(), {50, 0, 0});
  const auto plain = r.world().sections.back().variants[0].items[0].flags;
  bm::beams_phase(r.app);
  EXPECT_TRUE(r.marked(0));
  EXPECT_TRUE(r.app.scene_state.scene.lighthouse.has_value());
  EXPECT_EQ(r.world().sections.back().variants[0].items[0].flags, plain);  // not a beam slot

  set_level(r.app, "E44", 0);
  // The marks stay in the world between frames, so the phase must also clear the one it set
  // earlier.
  bm::beams_phase(r.app);
  EXPECT_FALSE(r.marked(0));
  EXPECT_FALSE(r.app.scene_state.scene.lighthouse.has_value());

  set_level(r.app, "E44", 1);
  bm::beams_phase(r.app);
  EXPECT_TRUE(r.marked(0));

  // HDR off turns the beams off with E44 still on.
  set_level(r.app, "E7", 0);
  bm::beams_phase(r.app);
  EXPECT_FALSE(r.marked(0));
  EXPECT_FALSE(r.app.scene_state.scene.lighthouse.has_value());
}

TEST(RenderSceneBeams, TheLanternFollowsItsPiece) {
  Race r;
  add_lighthouse(r.world(), {0, 0, 0});
  // The piece turned a quarter about y and moved: x goes to -z.
  const std::array<float, 16> turned{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 1, 7, 1};
  // Only the draw items move. The moving section keeps its old pose, so the result shows that the
  // lantern follows the items.
  for (auto& item : r.world().sections.back().variants[0].items) item.model = turned;
  const auto b = bm::lantern_beam(r.world(), r.world().lighthouse_beams.back());
  ASSERT_TRUE(b.has_value());
  // The apex (0, 10, 0) keeps its height under the turn and is shifted by (5, 1, 7) to (5, 11, 7).
  // The axis (2, 0, 0) turns to (0, 0, -2) and is scaled to length 1.
  EXPECT_EQ(b->apex, (Vec3{5, 11, 7}));
  EXPECT_EQ(b->axis, (Vec3{0, 0, -1}));
  EXPECT_FLOAT_EQ(b->length, 25.0f);
  EXPECT_FLOAT_EQ(b->spread, 0.1f);

  // A piece the world does not hold places no lantern.
  auto lost = r.world().lighthouse_beams.back();
  lost.articles = {kFirstKey + 77};
  EXPECT_FALSE(bm::lantern_beam(r.world(), lost).has_value());
}

}  // namespace
}  // namespace render_scene_beams_test
