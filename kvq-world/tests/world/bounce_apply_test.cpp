#include "kvq_world/world/bounce_apply.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace world_bounce_apply_test {

namespace {

namespace en = kvq_game::world::enhance;
namespace rf = kvq_renderer::front;
using kvq_assets::mesh::MeshVertex;
using kvq_game::gi::GiSample;

constexpr const char* kApplied = "ENHANCEMENT E32: bounce light applied";

kvq_game::gi::ReceivingSubMesh part(std::uint64_t item, std::uint32_t base, std::vector<std::uint32_t> receivers) {
  kvq_game::gi::ReceivingSubMesh r;
  r.item = item;
  r.unlit_mesh = base;
  r.part.receivers = std::move(receivers);
  r.part.vertices.resize(3, MeshVertex{{}, {0, 1, 0}, {}, {0.5f, 0.5f, 0.5f, 1.0f}});
  r.part.indices = {0, 1, 2};
  return r;
}

// Two receiving parts on items 0 and 1 of one section; item 2 receives none.
kvq_game::world::TrackWorld lit_world() {
  kvq_game::world::TrackWorld w;
  w.sections.resize(1);
  w.sections[0].variants.resize(1);
  w.sections[0].variants[0].items.resize(3);
  for (std::uint32_t i = 0; i < 3; ++i) w.sections[0].variants[0].items[i].mesh = 40 + i;
  w.mesh_points[40] = {1, 2, 3};
  kvq_game::world::BounceLight b;
  b.bake.receiving.push_back(part(0, 40, {0, 1, 2}));
  b.bake.receiving.push_back(part(1, 41, {1, 99, 3}));  // 99: outside the samples; 3 breaks the rule
  const float nan = std::numeric_limits<float>::quiet_NaN();
  b.bake.samples = std::vector<GiSample>{{0.9f, 0.2f, 0.1f, 0.8f, 1.0f},
                                         {0.1f, 0.8f, 0.3f, 0.5f, 0.0f},
                                         {0.4f, 0.4f, 0.9f, 1.0f, 0.5f},
                                         {nan, nan, nan, nan, nan}};
  w.bounce_light = std::move(b);
  return w;
}

std::vector<std::uint32_t> shown(const kvq_game::world::TrackWorld& w) {
  std::vector<std::uint32_t> ids;
  for (const auto& item : w.sections[0].variants[0].items) ids.push_back(item.mesh);
  return ids;
}

std::array<float, 4> colour_of(const std::vector<std::uint8_t>& bytes, std::size_t vertex) {
  MeshVertex v;
  std::memcpy(&v, bytes.data() + vertex * sizeof(MeshVertex), sizeof(MeshVertex));
  return v.colour;
}

// Off at the first frame does nothing; on builds the copies once and shows
// them; a level change recolours in place; off restores every base mesh; the
// same level again shows the copies without recolouring.
TEST(BounceApply, LevelStateMachine) {
  auto w = lit_world();
  auto front = rf::new_headless_front(8, 8);
  kvq_testkit::LogCapture log;
  en::apply_bounce_light(w, front, 0);
  EXPECT_EQ(shown(w), (std::vector<std::uint32_t>{40, 41, 42}));
  EXPECT_EQ(log.count(kApplied), 0u);

  en::apply_bounce_light(w, front, 1);
  const auto& r = w.bounce_light->bake.receiving;
  ASSERT_TRUE(r[0].lit_mesh && r[1].lit_mesh);
  const std::vector<std::uint32_t> lit{*r[0].lit_mesh, *r[1].lit_mesh, 42};
  EXPECT_EQ(shown(w), lit);
  EXPECT_EQ(w.mesh_points.at(*r[0].lit_mesh), w.mesh_points.at(40));
  EXPECT_FALSE(w.mesh_points.contains(*r[1].lit_mesh));
  EXPECT_EQ(log.count({kApplied, "level=1", "parts=2", "ms="}), 1u);

  en::apply_bounce_light(w, front, 1);  // unchanged
  en::apply_bounce_light(w, front, 2);
  EXPECT_EQ(shown(w), lit);
  EXPECT_EQ(front.mesh_slots[lit[0]].version, 1u);
  EXPECT_EQ(log.count(kApplied), 2u);

  en::apply_bounce_light(w, front, 0);
  EXPECT_EQ(shown(w), (std::vector<std::uint32_t>{40, 41, 42}));
  en::apply_bounce_light(w, front, 2);
  EXPECT_EQ(shown(w), lit);
  EXPECT_EQ(front.mesh_slots[lit[0]].version, 1u);
  EXPECT_EQ(log.count(kApplied), 2u);
}

// No samples yet keeps the base meshes; a world without the state ignores
// every call.
TEST(BounceApply, NoSamplesOrNoState) {
  auto w = lit_world();
  w.bounce_light->bake.samples.reset();
  auto front = rf::new_headless_front(8, 8);
  en::apply_bounce_light(w, front, 2);
  EXPECT_EQ(shown(w), (std::vector<std::uint32_t>{40, 41, 42}));
  EXPECT_FALSE(w.bounce_light->bake.receiving[0].lit_mesh);

  kvq_game::world::TrackWorld bare;
  for (const std::uint8_t level : {0, 1, 2, 1, 0}) en::apply_bounce_light(bare, front, level);
  EXPECT_TRUE(front.mesh_slots.empty());
}

// Receivers outside the samples, and samples the rule turns into non-numbers,
// keep the vertex's own colour; a copy whose GPU size differs keeps its data.
TEST(BounceApply, BadSamplesKeepColoursAndResizedCopiesStay) {
  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  auto* core = owned.get();
  auto front = rf::front_with_core(std::move(owned), 1, 1);
  auto w = lit_world();
  en::apply_bounce_light(w, front, 2);
  auto& r = w.bounce_light->bake.receiving;
  const auto& base = r[1].part.vertices;
  const auto& bytes = core->meshes.at(*r[1].lit_mesh).vertex_bytes;
  EXPECT_NE(colour_of(core->meshes.at(*r[0].lit_mesh).vertex_bytes, 0), r[0].part.vertices[0].colour);
  EXPECT_NE(colour_of(bytes, 0), base[0].colour);
  EXPECT_EQ(colour_of(bytes, 1), base[1].colour);
  EXPECT_EQ(colour_of(bytes, 2), base[2].colour);

  r[1].part.vertices.push_back(r[1].part.vertices.back());
  en::apply_bounce_light(w, front, 1);
  EXPECT_EQ(front.mesh_slots[*r[0].lit_mesh].version, 1u);
  EXPECT_EQ(front.mesh_slots[*r[1].lit_mesh].version, 0u);
}

}  // namespace

}  // namespace world_bounce_apply_test
