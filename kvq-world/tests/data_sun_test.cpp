/*
 * Tests how a sun direction is drawn from a track's own data: from shadow decals lying beside
 * objects, and from the light baked into the faces. decal_scene builds rows of object and decal
 * pairs, decal_sun_of runs the finder on them directly, and input_of with switch_of feeds such
 * scenes to set_data_sun, where the sky's sun, the KVQ_DATA_SUN text, the decals and the bake
 * compete. Log lines are checked too, so a LogCapture has to exist before the call.
 */
#include "kvq_world/data_sun.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "kvq_testkit/log_capture.hpp"
#include "kvq_world/decal_sun.hpp"
#include "kvq_world/world/light_services.hpp"
#include "light_fixture.hpp"

namespace data_sun_test {

namespace {

namespace ds = kvq_game::data_sun;
namespace dc = kvq_game::decal_sun;
namespace lf = light_fixture;
namespace track = kvq_assets::track;
using kvq_game::bake_light::Vec3;

// Material 0 the shadow decals, 1 the objects, 2 the ground under them.
const std::vector<lf::TrackMaterial> kMaterials{lf::material("sh80"), lf::material("pole"), lf::material("road", 1)};

void add_point(kvq_assets::mesh::MeshPart& sub, float x, float y, float z) {
  kvq_assets::mesh::MeshVertex v;
  v.position = {x, y, z};
  sub.mesh.vertices.push_back(v);
}

void add_box(kvq_assets::mesh::MeshPart& sub, Vec3 min, Vec3 max) {
  // The three low bits of i pick the corner: i = 5 is max x, min y, max z.
  for (int i = 0; i < 8; ++i) add_point(sub, (i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]);
}

// A box's top and bottom with points a unit apart, so its cells join up.
void add_solid(kvq_assets::mesh::MeshPart& sub, Vec3 min, Vec3 max) {
  // The loops run up to a unit past max and std::min pulls the overshoot back, so the far side
  // gets points too: a width of 2.9 gives 0, 1, 2 and 2.9.
  for (float x = min[0]; x < max[0] + 1; x += 1) {
    for (float z = min[2]; z < max[2] + 1; z += 1) {
      add_point(sub, std::min(x, max[0]), min[1], std::min(z, max[2]));
      add_point(sub, std::min(x, max[0]), max[1], std::min(z, max[2]));
    }
  }
}

// An object `width` wide and `height` tall with its decal `dx`, `dz` off its middle.
struct Pair {
  float dx = 2, dz = 0;
  float height = 5, width = 1;
};

struct Scene {
  std::vector<track::TrackPart> meshes;
  std::vector<track::PlacedObject> props;
  std::vector<track::TrackPart> models;
};

// Pairs 60 units apart on one ground sheet; objects as meshes, or as placed
// props of one model one unit tall.
Scene decal_scene(const std::vector<Pair>& pairs, bool objects_as_props = false) {
  Scene s;
  kvq_assets::mesh::MeshPart decals, objects, ground;
  decals.group = 0;
  objects.group = 1;
  ground.group = 2;
  add_box(ground, {-30, -0.1f, -30}, {60.0f * static_cast<float>(pairs.size()), 0, 30});
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    const float x0 = 60.0f * static_cast<float>(i);
    // The decal's middle: the first default pair has its object around (0.5, 0.5) and its decal
    // around (2.5, 0.5), an offset of (2, 0).
    const float cx = x0 + 0.5f * p.width + p.dx, cz = 0.5f * p.width + p.dz;
    add_box(decals, {cx - 0.5f, 0, cz - 0.5f}, {cx + 0.5f, 0, cz + 0.5f});
    if (!objects_as_props) {
      add_solid(objects, {x0, 0, 0}, {x0 + p.width, p.height, p.width});
    } else {
      track::PlacedObject o;
      // Has to equal the key given to the unit box below, as that links a prop to its model.
      o.number = 7;
      o.transform[3] = {x0, 0, 0, 1};
      o.scale = {p.width, p.height, p.width};
      s.props.push_back(o);
    }
  }
  // Each decal its own sub-mesh, as the title's data has them.
  std::vector<kvq_assets::mesh::MeshPart> subs{objects, ground};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    kvq_assets::mesh::MeshPart one;
    one.group = 0;
    one.mesh.vertices.assign(decals.mesh.vertices.begin() + static_cast<std::ptrdiff_t>(8 * i),
                             decals.mesh.vertices.begin() + static_cast<std::ptrdiff_t>(8 * i + 8));
    subs.push_back(one);
  }
  // The objects come first in subs, and AnimatedPartsTakeTheirFirstPose reaches them as sub-mesh
  // 0.
  s.meshes.push_back(lf::part_of(subs));
  kvq_assets::mesh::MeshPart unit_box;
  unit_box.group = 1;
  add_box(unit_box, {0, 0, 0}, {1, 1, 1});
  s.models.push_back(lf::part_of({unit_box}));
  s.models.back().key = 7;
  return s;
}

std::optional<dc::DecalSun> decal_sun_of(const Scene& s) {
  return dc::find_decal_sun(s.meshes, kMaterials, s.props, s.models);
}

std::vector<Pair> repeat(std::size_t n, Pair p) { return std::vector<Pair>(n, p); }

std::vector<Pair> join(std::vector<Pair> a, const std::vector<Pair>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DecalSun, OffsetsFromObjectsToDecals) {
  const auto sun = decal_sun_of(decal_scene(repeat(8, {})));
  ASSERT_TRUE(sun);
  // Azimuth runs from +z towards +x, so an offset along +x is 90. The direction is the way the
  // light travels: x = cos 41 = 0.7547, y = -sin 41 = -0.6561.
  EXPECT_NEAR(sun->azimuth, 90.0f, 1e-4f);
  EXPECT_EQ(sun->elevation, 41.0f);
  EXPECT_EQ(sun->decals, 8u);
  EXPECT_NEAR(sun->concentration, 1.0f, 1e-6f);
  EXPECT_NEAR(sun->direction[0], 0.7547096f, 1e-6f);
  EXPECT_NEAR(sun->direction[1], -0.656059f, 1e-6f);
  EXPECT_NEAR(sun->direction[2], 0.0f, 1e-6f);

  // Six pairs one way and two across: the mean of the unit offsets decides.
  const auto mixed = decal_sun_of(decal_scene(join(repeat(6, {}), repeat(2, {0, 2}))));
  ASSERT_TRUE(mixed);
  // Six of eight unit offsets along +x average to 0.75 and two along +z to 0.25. The length of
  // that mean, about 0.79, is the concentration, and its angle is about 71.6 degrees.
  EXPECT_NEAR(mixed->concentration, std::hypot(0.75f, 0.25f), 1e-5f);
  EXPECT_NEAR(mixed->azimuth, std::atan2(0.75f, 0.25f) * 180.0f / std::numbers::pi_v<float>, 1e-3f);

  // Placed props stand as objects too, scaled per axis.
  const auto props = decal_sun_of(decal_scene(repeat(8, {}), true));
  ASSERT_TRUE(props);
  EXPECT_EQ(props->decals, 8u);
}

TEST(DecalSun, NoSun) {
  struct Case {
    const char* what;
    std::vector<Pair> pairs;
    bool sun;
  };
  // Several rows sit on the two sides of a limit: 29 units tall passes and 30 doesn't, seven
  // footprint cells pass and eight don't. In the last row the eighth decal is only 0.1 from its
  // object's middle, which leaves seven pairs, one too few.
  const std::vector<Case> cases{
      {"seven decals", repeat(7, {}), false},
      {"objects under their decals", repeat(8, {0.2f, 0.2f}), false},
      {"pairs that cancel", join(repeat(4, {}), repeat(4, {-2, 0})), false},
      {"30 units tall", repeat(8, {2, 0, 30}), false},
      {"29 units tall", repeat(8, {2, 0, 29}), true},
      {"under 3 units tall", repeat(8, {2, 0, 2.9f}), false},
      {"a footprint of 8 cells", repeat(8, {8, 0, 5, 10.6f}), false},
      {"a footprint of 7 cells", repeat(8, {8, 0, 5, 9}), true},
      {"seven pairs of eight decals", join(repeat(7, {}), repeat(1, {0.1f, 0})), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decal_sun_of(decal_scene(c.pairs)).has_value(), c.sun) << c.what;
  }
}

// The pose at time 0 places an animated part whose matrix is the identity.
TEST(DecalSun, AnimatedPartsTakeTheirFirstPose) {
  Scene s = decal_scene(repeat(8, {}));
  // The objects' sub-mesh moves 1000 units away by its key track: no pairs left.
  track::TrackPart moved = lf::part_of({s.meshes[0].lods[0].meshes[0]});
  // Emptied here so that the objects exist only in the moved part.
  s.meshes[0].lods[0].meshes[0].mesh.vertices.clear();
  kvq_formats::crp::AnqtItem key{};
  const std::array<float, 10> words{0, 0, 0, 1, 1000, 0, 0, 1, 1, 1};
  for (std::size_t i = 0; i < 10; ++i) key.words[i] = std::bit_cast<std::uint32_t>(words[i]);
  moved.anqt = std::vector{key, key};
  s.meshes.push_back(moved);
  EXPECT_FALSE(decal_sun_of(s));
  // Too small a shift to part the pairs, yet enough that the matrix is no longer the identity.
  s.meshes.back().transform[3][2] = 0.001f;  // a placement of its own: the keys are not asked
  EXPECT_TRUE(decal_sun_of(s));
}

ds::DataSunInput input_of(const Scene& s) {
  ds::DataSunInput in;
  in.meshes = s.meshes;
  in.materials = kMaterials;
  in.props = s.props;
  in.models = s.models;
  // Straight down counts as no sun from the sky, so set_data_sun goes on to look for one.
  in.track_sun = {0, -1, 0};
  return in;
}

kvq_game::enhanced::EnvSwitches switch_of(const char* value) {
  if (value == nullptr) return {};
  return kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_DATA_SUN", value}});
}

std::size_t data_sun_lines(const kvq_testkit::LogCapture& log) { return log.count("kvq_game::data_sun"); }

TEST(DataSun, TheSkysOwnSunWins) {
  const Scene s = decal_scene(repeat(8, {}));
  auto in = input_of(s);
  // A sideways part of 0.002 is enough for the sky's sun to count; then even a valid switch is
  // ignored and nothing is logged.
  in.track_sun = {0.0f, -0.9f, 0.002f};
  kvq_testkit::LogCapture log;
  EXPECT_FALSE(ds::set_data_sun(in, switch_of("90,30")));
  EXPECT_EQ(data_sun_lines(log), 0u);
}

TEST(DataSun, FromTheDecals) {
  const Scene s = decal_scene(repeat(8, {}));
  struct Case {
    const char* value;
    Vec3 direction;
  };
  // The decals' own answer, expected whenever the switch text is unset or malformed. The text
  // 90,30 gives x = cos 30 = 0.866 and y = -sin 30 = -0.5.
  const Vec3 decal{0.7547096f, -0.656059f, 0};
  for (const Case& c : {Case{nullptr, decal}, Case{"90,30", {0.866025f, -0.5f, 0}}, Case{" 90 ,\t30 ", {0.866025f, -0.5f, 0}},
                        Case{"90;30", decal}, Case{"abc,30", decal}, Case{"90,", decal}}) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    kvq_testkit::LogCapture log;
    const auto sun = ds::set_data_sun(input_of(s), switch_of(c.value));
    ASSERT_TRUE(sun);
    // The source and frame come from the decals even when the switch replaces the direction, and
    // the logged decal sun keeps its own 0.75.
    EXPECT_EQ(sun->source, ds::DataSunSource::Decals);
    EXPECT_EQ(sun->full, (ds::SunFrame{ds::Small{15.0f, 8.0f}}));
    EXPECT_EQ(sun->baked_gate, ds::SunGate::Relative);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(sun->direction[j], c.direction[j], 1e-5f);
    // No bake fit: the decals' line and the frame's.
    EXPECT_EQ(data_sun_lines(log), 2u);
    EXPECT_EQ(log.count({"INFO", "the decals' sun (ENHANCEMENT E51)", "m=Some(DecalSun { direction: [0.75",
                         ", 0.0], azimuth: 90.0, elevation: 41.0, decals: 8, concentration: 1.0 })"}),
              1u);
    EXPECT_EQ(log.count({"the data sun's frame (ENHANCEMENT E9 full / E51 cars-only)", "source=Decals",
                         "full=Some(Small { radius: 15.0, height: 8.0 })", "baked_gate=Relative"}),
              1u);
  }
}

TEST(DataSun, FromTheBakeOrTheSwitch) {
  const Vec3 l = lf::towards(-60, 25);
  // No decals here: one lit sphere of material 1, so without the switch only the bake can answer.
  const std::vector<track::TrackPart> lit{lf::part_of({lf::lit_sphere(30000, l, 0.2f, 0.6f, 1)})};
  ds::DataSunInput in;
  in.meshes = lit;
  in.materials = kMaterials;
  in.track_sun = {0, 0, 0};
  {
    kvq_testkit::LogCapture log;
    const auto sun = ds::set_data_sun(in, switch_of(nullptr));
    ASSERT_TRUE(sun);
    EXPECT_EQ(sun->source, ds::DataSunSource::Bake);
    EXPECT_EQ(sun->full, ds::SunFrame{ds::Shape{}});
    EXPECT_LE(lf::angle_degrees({-sun->direction[0], -sun->direction[1], -sun->direction[2]}, l), 3.0f);
    EXPECT_EQ(log.count({"the decals' sun (ENHANCEMENT E51)", "m=None"}), 1u);
    EXPECT_EQ(log.count({"the bake's light (ENHANCEMENT E51)", "b=Some(BakeFit { direction: [", "bins: "}), 1u);
    EXPECT_EQ(log.count({"source=Bake", "full=Some(Shape)", "baked_gate=Relative"}), 1u);
  }
  // A night track has no fit: only the switch gives a sun, then.
  in.night = true;
  {
    kvq_testkit::LogCapture log;
    EXPECT_FALSE(ds::set_data_sun(in, switch_of(nullptr)));
    EXPECT_EQ(log.count({"the bake's light (ENHANCEMENT E51)", "b=None"}), 1u);
    EXPECT_EQ(log.count("the data sun's frame"), 0u);
    EXPECT_EQ(data_sun_lines(log), 2u);
  }
  const auto sun = ds::set_data_sun(in, switch_of("0,45"));
  ASSERT_TRUE(sun);
  // With neither decals nor a fit the switch's sun is filed under Bake. The text 0,45 points along
  // +z and down, each 0.7071.
  EXPECT_EQ(sun->source, ds::DataSunSource::Bake);
  EXPECT_EQ(sun->full, ds::SunFrame{ds::Shape{}});
  EXPECT_NEAR(sun->direction[1], -0.7071068f, 1e-6f);
  EXPECT_NEAR(sun->direction[2], 0.7071068f, 1e-6f);
}

TEST(DataSun, TheFitsGate) {
  struct Case {
    float r2, r2_overhead;
    bool passes;
  };
  // Two conditions are met together: r2 itself must be high enough (0.59 fails, 0.65 passes) and
  // it must lead r2_overhead by enough (0.25 fails, 0.35 passes). The last row has a perfect r2
  // and still fails on its lead.
  for (const Case c : {Case{0.65f, 0.4f, false}, Case{0.65f, 0.3f, true}, Case{0.59f, 0.0f, false},
                       Case{0.9f, 0.5f, true}, Case{1.0f, 0.75f, false}}) {
    kvq_game::bake_light::BakeFit fit;
    fit.r2 = c.r2;
    fit.r2_overhead = c.r2_overhead;
    EXPECT_EQ(ds::fit_passes_gate(fit), c.passes) << c.r2 << " " << c.r2_overhead;
  }
}

TEST(DataSun, SwitchText) {
  struct Case {
    const char* text;
    bool parses;
  };
  // Two numbers and one comma are needed. Signs, exponents and outer spaces, Unicode ones
  // included, are accepted.
  for (const Case c : {Case{"90,30", true}, Case{"+90,-30", true}, Case{"\u00a090,30\u3000", true}, Case{"90", false},
                       Case{"90;30", false}, Case{"ninety,30", false}, Case{"90,30,1", false}, Case{",", false},
                       Case{"1e1,2.5", true}}) {
    EXPECT_EQ(ds::parse_data_sun(c.text).has_value(), c.parses) << c.text;
  }
}

// The game's services hand the world the data sun and the bake light.
TEST(DataSun, TrackLightServices) {
  const Scene s = decal_scene(repeat(8, {}));
  track::TrackMeshSet set;
  set.fixed_parts = s.meshes;
  std::vector<kvq_formats::crp::CrpMaterial> materials(3);
  for (std::size_t i = 0; i < 3; ++i) {
    // Packs the four letters of a name with the first in the lowest byte: sh80 becomes 0x30386873.
    materials[i].head_12 = std::uint32_t{kMaterials[i].name[0]} | std::uint32_t{kMaterials[i].name[1]} << 8 |
                           std::uint32_t{kMaterials[i].name[2]} << 16 | std::uint32_t{kMaterials[i].name[3]} << 24;
    materials[i].head_0[0] = kMaterials[i].flags;
  }
  EXPECT_EQ(kvq_game::bake_light::track_materials(materials), kMaterials);
  const auto& services = kvq_game::world::light_services::track_light_services();
  const track::TrackAssets assets;  // no sky: the sun is straight down
  const auto sun = services.set_data_sun(assets, set, materials);
  ASSERT_TRUE(sun);
  EXPECT_NEAR(sun->direction[0], 0.7547096f, 1e-6f);
  EXPECT_FALSE(services.fit_bake_light(set, materials));  // too few faces to fit
}

}  // namespace

}  // namespace data_sun_test
