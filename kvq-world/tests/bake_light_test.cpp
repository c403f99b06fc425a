#include "kvq_world/bake_light.hpp"

#include <gtest/gtest.h>

#include "light_fixture.hpp"

namespace bake_light_test {

namespace {

namespace bl = kvq_game::bake_light;
namespace lf = light_fixture;
using bl::BakeSample;
using bl::Vec3;

// The fit reads the sun back from faces lit as a + b * max(n . L, 0).
TEST(BakeLight, FindsTheLightOfSyntheticMeshes) {
  struct Case {
    float azimuth, elevation, a, b;
  };
  for (const Case c : {Case{30, 45, 0.2f, 0.6f}, Case{-120, 20, 0.1f, 0.8f}, Case{90, 70, 0.3f, 0.5f},
                       Case{-171, 33, 0.25f, 0.4f}}) {
    SCOPED_TRACE(testing::Message() << c.azimuth << " " << c.elevation);
    const Vec3 l = lf::towards(c.azimuth, c.elevation);
    const std::vector<lf::track::TrackPart> meshes{lf::part_of({lf::lit_sphere(30000, l, c.a, c.b)})};
    const auto fit = bl::bake_fit_for_sun(meshes, {});
    ASSERT_TRUE(fit);
    EXPECT_LE(lf::angle_degrees({-fit->direction[0], -fit->direction[1], -fit->direction[2]}, l), 3.0f);
    EXPECT_GT(fit->r2, 0.9f);
    EXPECT_EQ(fit->faces, 30000u);
    EXPECT_NEAR(fit->slope, c.b, 0.1f);
    EXPECT_NEAR(fit->intercept, c.a, 0.05f);
    const auto light = bl::fit_bake_light(meshes, {});
    ASSERT_TRUE(light);
    EXPECT_LE(lf::angle_degrees(light->to_light, l), 3.0f);
    EXPECT_EQ(light->base, fit->intercept);
    EXPECT_EQ(light->gain, fit->slope);
    EXPECT_EQ(light->ground, 1.0f);  // no ground faces
  }
}

// The shadow decals never count; the ground and the normals' orientation.
TEST(BakeLight, SamplesSkipShadowDecalsAndOrientGround) {
  const std::vector<bl::TrackMaterial> materials{lf::material("sh80"), lf::material("road", 1),
                                                 lf::material("wall", 0x10)};
  const Vec3 down{0, -1, 0}, none{0, 0, 0};
  kvq_assets::mesh::MeshPart decal, ground_bare, ground_normals, wall_bare, unknown;
  decal.group = 0;
  ground_bare.group = ground_normals.group = 1;
  wall_bare.group = 2;   // flags 0x10: no ground bit among the low four
  unknown.group = 9;     // past the list: no name, not ground
  lf::add_face(decal, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 1.0f);
  lf::add_face(ground_bare, {0, 0, 0}, down, none, 0.5f);
  lf::add_face(ground_normals, {0, 0, 0}, down, down, 0.5f);
  lf::add_face(wall_bare, {0, 0, 0}, down, none, 0.5f);
  lf::add_face(unknown, {0, 0, 0}, down, {0, 0.0003f, 0}, 0.5f);  // too short a sum: winding's sign
  const std::vector<lf::track::TrackPart> meshes{lf::part_of({decal, ground_bare, ground_normals, wall_bare, unknown})};
  const auto s = bl::collect_bake_samples(meshes, materials);
  ASSERT_EQ(s.ground.size(), 2u);
  EXPECT_NEAR(s.ground[0].normal[1], 1.0f, 1e-6f);   // no usable normals on the ground: up
  EXPECT_NEAR(s.ground[1].normal[1], -1.0f, 1e-6f);  // the vertex normals decide
  ASSERT_EQ(s.other.size(), 2u);
  EXPECT_NEAR(s.other[0].normal[1], -1.0f, 1e-6f);
  EXPECT_NEAR(s.other[1].normal[1], -1.0f, 1e-6f);
  EXPECT_NEAR(s.other[0].luminance, 0.5f, 1e-6f);

  // A decal mesh on another part never counts either.
  std::vector<lf::track::TrackPart> more = meshes;
  more.push_back(lf::part_of({decal}));
  EXPECT_EQ(bl::collect_bake_samples(more, materials).other.size(), 2u);
}

// Indices past the vertex list, slivers and a trailing part triangle are passed over.
TEST(BakeLight, SamplesSkipBadTriangles) {
  kvq_assets::mesh::MeshPart sub;
  lf::add_face(sub, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 0.5f);
  sub.mesh.indices.insert(sub.mesh.indices.end(), {0, 1, 7});          // past the list
  sub.mesh.indices.insert(sub.mesh.indices.end(), {0, 0, 1});          // no area
  sub.mesh.indices.insert(sub.mesh.indices.end(), {0xFFFFFFFFu, 1, 2});
  sub.mesh.indices.insert(sub.mesh.indices.end(), {2, 1});             // incomplete
  lf::track::TrackPart part = lf::part_of({sub});
  part.transform[3] = {10, 20, 30, 1};
  const auto s = bl::collect_bake_samples(std::vector{part}, {});
  ASSERT_EQ(s.other.size(), 1u);
  EXPECT_NEAR(s.other[0].centroid[1], 20.0f, 1e-4f);  // placed by the part's matrix
}

// Samples in given bins: `count` faces each, luminance from the bin's index.
std::vector<BakeSample> binned(std::size_t bins, std::size_t count, std::size_t short_bin = ~std::size_t{0}) {
  std::vector<BakeSample> out;
  for (std::size_t b = 0; b < bins; ++b) {
    const float az = (static_cast<float>(b) - 12.0f + 0.5f) * 15.0f * std::numbers::pi_v<float> / 180.0f;
    const Vec3 n{0.8f * std::sin(az), 0.6f, 0.8f * std::cos(az)};
    const std::size_t k = b == short_bin ? 19 : count;
    for (std::size_t i = 0; i < k; ++i) out.push_back({n, 0.1f * static_cast<float>(b % 3), {}});
  }
  return out;
}

TEST(BakeLight, BinsNeedTwentyFacesAndTheFitTenBins) {
  EXPECT_EQ(bl::bake_fit(binned(10, 20), 0.5f)->bins, 10u);
  EXPECT_FALSE(bl::bake_fit(binned(10, 20, 3), 0.5f));  // 19 faces: dropped, nine bins left
  EXPECT_FALSE(bl::bake_fit(binned(9, 100), 0.5f));
  const auto fit = bl::bake_fit(binned(11, 20, 3), 0.5f);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->bins, 10u);
  EXPECT_EQ(fit->faces, 10u * 20u + 19u);
  EXPECT_FALSE(bl::bake_fit({}, 0.5f));
}

TEST(BakeLight, NothingCorrelatesGivesRSquaredZeroAtTheOrigin) {
  auto samples = binned(12, 25);
  for (auto& s : samples) s.luminance = 0.4f;  // no brightness variation at all
  const auto fit = bl::bake_fit(samples, 0.5f);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->r2, 0.0f);
  EXPECT_EQ(fit->azimuth, 0.0f);
  EXPECT_EQ(fit->elevation, 0.0f);
  EXPECT_EQ(fit->slope, 0.0f);
  EXPECT_EQ(fit->intercept, 0.0f);
  EXPECT_FLOAT_EQ(fit->direction[2], 1.0f);
  std::vector<lf::track::TrackPart> meshes{lf::part_of({lf::lit_sphere(20000, {0, 1, 0}, 0.4f, 0.0f)})};
  EXPECT_FALSE(bl::fit_bake_light(meshes, {}));  // slope 0: no light
}

// Bins facing straight up or down light alike from every azimuth: the first
// azimuth met keeps the best score.
TEST(BakeLight, EqualScoresKeepTheFirstDirection) {
  std::vector<BakeSample> samples;
  for (int b = 0; b < 12; ++b) {
    const float az = (static_cast<float>(b) + 0.5f) * 15.0f * std::numbers::pi_v<float> / 180.0f;
    const bool up = b % 2 == 0;
    const Vec3 n{0.01f * std::sin(az), up ? 1.05f : -1.05f, 0.01f * std::cos(az)};
    for (int i = 0; i < 20; ++i) samples.push_back({n, up ? 0.9f : 0.2f, {}});
  }
  const auto fit = bl::bake_fit(samples, 0.5f);
  ASSERT_TRUE(fit);
  EXPECT_GT(fit->r2, 0.99f);
  EXPECT_EQ(fit->azimuth, -180.0f);
}

// The ratio of the ground faces to the fitted light, at least 0.5.
TEST(BakeLight, GroundRatio) {
  const Vec3 l = lf::towards(40, 50);
  struct Case {
    float ground_colour;
    float ground;
  };
  for (const Case c : {Case{0.01f, 0.5f}, Case{-1.0f, 0.0f}}) {
    auto sphere = lf::lit_sphere(30000, l, 0.2f, 0.6f);
    auto ground = c.ground_colour >= 0 ? lf::lit_sphere(2000, l, 0.01f, 0.0f, 1)
                                       : lf::lit_sphere(2000, l, 0.2f, 1.2f, 1);
    std::vector<lf::track::TrackPart> meshes{lf::part_of({sphere, ground})};
    const std::vector<bl::TrackMaterial> materials{lf::material("rock"), lf::material("road", 2)};
    const auto light = bl::fit_bake_light(meshes, materials);
    ASSERT_TRUE(light);
    if (c.ground_colour >= 0) {
      EXPECT_EQ(light->ground, 0.5f);  // every ratio far below 0.5
    } else {
      EXPECT_GT(light->ground, 1.2f);  // ground twice as bright in the light
      EXPECT_LT(light->ground, 2.5f);
    }
  }
}

}  // namespace

}  // namespace bake_light_test
