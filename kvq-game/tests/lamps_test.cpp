/*
 * Checks how lamps are found for a track: bulbs painted on tunnel walls are located from texture
 * coordinates, and flare entries become street lamps with a colour, a height and a cover flag. The
 * first tests feed small generated meshes to the painted lamp search. The later ones fill a Scene,
 * whose place() hands everything to place_street_lamps, or call merge_lamp_heads directly with
 * hand-made heads. The log is checked as well, because the totals of a run are reported there.
 */
#include "kvq_game/lamps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "kvq_formats/crp.hpp"
#include "kvq_testkit/crp_meshes.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

namespace lamps = kvq_game::lamps;
namespace meshes = kvq_testkit::crp_meshes;
using kvq_renderer::scene::CoverBox;
using lamps::name_code;

kvq_assets::track::TrackAssets assets_of(std::vector<std::uint8_t> bytes) {
  kvq_assets::track::TrackAssets a;
  a.crp_bytes = std::move(bytes);
  auto crp = kvq_formats::crp::parse_crp_header(a.crp_bytes);
  // A fatal ASSERT can't be used in a function that returns a value, so a failed parse is recorded
  // here and the header is left at its default.
  EXPECT_TRUE(crp.has_value());
  if (crp) a.crp = *crp;
  return a;
}

kvq_assets::track::TrackAssets walls(std::vector<meshes::MeshArticlePlan> articles,
                                     std::vector<std::string> textures = {"ttm1"},
                                     std::vector<std::uint32_t> rmth = {}) {
  return assets_of(meshes::mesh_crp({std::move(textures), std::move(articles), std::move(rmth)}));
}

void expect_near(const lamps::Vec3& got, const lamps::Vec3& want, const char* what) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " axis " << i;
}

// ---- painted tunnel lamps ----

TEST(PaintedTunnelLamps, StripCases) {
  struct Case {
    const char* what;
    meshes::MeshArticlePlan wall;
    std::vector<lamps::Vec3> bulbs;
  };
  auto tall = meshes::wall_strip(0, 10, 5, 0, 10, 0, 1);
  tall.uvs = {{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.25f}};
  auto collinear = meshes::wall_strip(0, 10, 5, 0, 10, 0, 1);
  // The four corners lie on one line in texture space, so the triangles have no area there and a
  // texture point can't be traced back to one place on the wall.
  collinear.uvs = {{0, 0}, {1, 0.1f}, {2, 0.2f}, {3, 0.3f}};
  auto library = meshes::wall_strip(0, 30, 5, 0, 10, 0, 3);
  library.base_flags = 0x8000;
  const std::vector<Case> cases{
      {"u 0 to 3: three bulbs", meshes::wall_strip(0, 30, 5, 0, 10, 0, 3), {{2.5f, 8, 5}, {12.5f, 8, 5}, {22.5f, 8, 5}}},
      {"v reaching 0.25: none", tall, {}},
      // The quad's diagonal runs through (0.25, 0.16): both triangles find it.
      {"a shared edge through a bulb: once", meshes::wall_strip(0, 10, 5, 0, 10, 0, 0.3125f), {{8, 8, 5}}},
      {"collinear coordinates: none", collinear, {}},
      {"a library article: none", library, {}},
  };
  for (const auto& c : cases) {
    const auto got = lamps::find_painted_tunnel_lamps(walls({c.wall}));
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // counter.
    ASSERT_EQ(got.size(), c.bulbs.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) expect_near(got[i], c.bulbs[i], c.what);
  }
}

TEST(PaintedTunnelLamps, OtherTexturesGiveNone) {
  EXPECT_TRUE(lamps::find_painted_tunnel_lamps(walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 3)}, {"ttm2"})).empty());
  // Only the ttm1 material's triangles count.
  auto other = meshes::wall_strip(0, 30, 5, 0, 10, 0, 3, 1);
  EXPECT_TRUE(lamps::find_painted_tunnel_lamps(walls({other}, {"ttm1", "road"})).empty());
}

TEST(PaintedTunnelLamps, TransformedArticleGivesWorldPositions) {
  auto wall = meshes::wall_strip(0, 10, 0, 0, 10, 0, 1);
  // A quarter turn about y (x goes to -z), then moved to (100, 1, 50).
  wall.transform = std::array<float, 16>{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 1, 50, 1};
  const auto got = lamps::find_painted_tunnel_lamps(walls({wall}));
  ASSERT_EQ(got.size(), 1u);
  expect_near(got[0], {100, 9, 47.5f}, "turned and moved");
}

// A span of a billion repeats would mean as many steps for each triangle, so spans above 64 are
// refused. Two walls of two triangles make the 4 in the log, reported in one line rather than one
// per triangle.
TEST(PaintedTunnelLamps, HugeUSpanGivesNoneAndOneWarning) {
  kvq_testkit::LogCapture log;
  const auto got = lamps::find_painted_tunnel_lamps(
      walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 1e9f), meshes::wall_strip(0, 30, 9, 0, 10, 0, 1e9f)}));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(log.count({"WARN", "more than 64 texture repeats", "triangles=4"}), 1u);
}

// ---- street lamps ----

kvq_formats::particle_dat::FlareRecord definition(const char (&name)[5], std::uint32_t colour_a,
                                                  std::uint32_t colour_b = 0, bool second = false) {
  kvq_formats::particle_dat::FlareRecord r;
  r.value_0 = name_code(name);
  r.value_28 = colour_a;
  r.value_32 = colour_b;
  if (second) r.name_b = "tex2";
  return r;
}

kvq_game::world::lights::FlareEntry flare(const char (&name)[5], lamps::Vec3 p) {
  kvq_game::world::lights::FlareEntry f;
  f.position = p;
  f.name = name_code(name);
  return f;
}

// 101 slices, one unit apart along x and all at y 0. The height of a flare above its slice is
// therefore simply its y.
kvq_game::race::RaceTrack straight_track() {
  kvq_game::race::RaceTrack t;
  for (int i = 0; i <= 100; ++i) {
    kvq_game::race::TrackSlice s;
    s.position = {static_cast<float>(i), 0.0f, 0.0f};
    s.forward = {1.0f, 0.0f, 0.0f};
    t.slices.push_back(s);
  }
  return t;
}

// Reaches from x -150 to 250 and 30 to each side, so the flares and walls of these tests lie
// inside. Both ends have the same weight, so the place along the box makes no difference.
CoverBox box(float weight, float half_length = 200.0f) {
  CoverBox b;
  b.centre = {50, 0, 0};
  b.forward = {1, 0, 0};
  b.lateral = {0, 0, 1};
  b.up = {0, 1, 0};
  b.half_length = half_length;
  b.nominal_half_length = half_length;
  b.half_width = 30;
  b.ceiling = 50;
  b.weight_back = weight;
  b.weight_front = weight;
  return b;
}

struct Scene {
  kvq_game::world::TrackWorld world;
  std::vector<kvq_formats::particle_dat::FlareRecord> defs;
  std::vector<CoverBox> boxes;
  std::optional<kvq_game::race::RaceTrack> track = straight_track();
  std::optional<kvq_assets::track::TrackAssets> assets;

  // The sources point into this Scene, and an empty optional is passed as null, which is how a
  // test leaves out the race track or the meshes.
  std::vector<lamps::StreetLamp> place() const {
    lamps::LampSources in;
    in.flare_definitions = defs;
    in.track = assets ? &*assets : nullptr;
    in.cover_boxes = boxes;
    in.world = &world;
    in.race_track = track ? &*track : nullptr;
    return lamps::place_street_lamps(in);
  }
};

TEST(StreetLamps, FlareHeadCases) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> set;
    std::size_t lamps;
    lamps::Vec3 colour;
    float height;
    std::uint8_t covered;
  };
  const auto one = [](std::uint32_t name, lamps::Vec3 p, kvq_formats::particle_dat::FlareRecord def) {
    // Captures by value, because the setter runs later, from the loop over the cases, when the
    // arguments are gone.
    return [name, p, def](Scene& s) {
      auto f = flare("xxxx", p);
      // flare() accepts a four-letter literal, while here the name arrives as a finished code, so
      // the placeholder is overwritten.
      f.name = name;
      s.world.track_flares.push_back(f);
      s.defs.push_back(def);
    };
  };
  const float red = 0.3f + 0.7f * 1.0f;
  // Colour bytes are read from the lowest up as blue, green, red, scaled so that the brightest is
  // 1, then mapped to 0.3 + 0.7 * c. For 0x400080 blue is 128 and red 64, which scales to 1 and
  // 0.5 and gives (0.65, 0.3, 1.0). Heights above the slice are held between 2.5 and 20. A head
  // counts as covered when a box weighs more than 0.5, so 0.5 itself is still open.
  const std::vector<Case> cases{
      {"black definition: pale grey", one(name_code("pmal"), {10, 8, 0}, definition("pmal", 0)), 1, {0.3f, 0.3f, 0.3f}, 8, 0},
      {"bytes (255, 0, 0): blue", one(name_code("brts"), {10, 8, 0}, definition("brts", 0xFF)), 1, {0.3f, 0.3f, red}, 8, 0},
      {"half red: hue kept, brightest 1",
       one(name_code("grts"), {10, 8, 0}, definition("grts", 0x400080)), 1, {0.65f, 0.3f, 1.0f}, 8, 0},
      {"second texture: colour B", one(name_code("lopl"), {10, 8, 0}, definition("lopl", 0, 0xFF0000, true)), 1,
       {1.0f, 0.3f, 0.3f}, 8, 0},
      {"40 above its slice: 20", one(name_code("thws"), {10, 40, 0}, definition("thws", 0)), 1, {0.3f, 0.3f, 0.3f}, 20, 0},
      {"below its slice: 2.5", one(name_code("ydlb"), {10, -3, 0}, definition("ydlb", 0)), 1, {0.3f, 0.3f, 0.3f}, 2.5f, 0},
      {"tunnel kind in the open: covered", one(name_code("bnut"), {10, 8, 0}, definition("bnut", 0)), 1, {0.3f, 0.3f, 0.3f}, 8,
       1},
      {"not a lamp kind", one(name_code("suna"), {10, 8, 0}, definition("suna", 0)), 0, {}, 0, 0},
      {"a lamp kind without definition", one(name_code("yrts"), {10, 8, 0}, definition("brts", 0)), 0, {}, 0, 0},
      {"no race track: 6", [&](Scene& s) {
         one(name_code("ypml"), {10, 40, 0}, definition("ypml", 0))(s);
         s.track.reset();
       }, 1, {0.3f, 0.3f, 0.3f}, 6, 0},
      {"duplicate names: the first", [&](Scene& s) {
         one(name_code("pmal"), {10, 8, 0}, definition("pmal", 0xFF))(s);
         s.defs.push_back(definition("pmal", 0xFF0000));
       }, 1, {0.3f, 0.3f, 1.0f}, 8, 0},
      {"cover weight 0.5: open", [&](Scene& s) {
         one(name_code("pmal"), {10, 8, 0}, definition("pmal", 0))(s);
         s.boxes = {box(0.5f)};
       }, 1, {0.3f, 0.3f, 0.3f}, 8, 0},
      {"cover weight 0.51: covered", [&](Scene& s) {
         one(name_code("pmal"), {10, 8, 0}, definition("pmal", 0))(s);
         s.boxes = {box(0.2f), box(0.51f)};
       }, 1, {0.3f, 0.3f, 0.3f}, 8, 1},
  };
  for (const auto& c : cases) {
    Scene s;
    c.set(s);
    const auto got = s.place();
    ASSERT_EQ(got.size(), c.lamps) << c.what;
    // Cases that expect no lamp end here, as there is no got[0] to look at.
    if (got.empty()) continue;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[0].colour[i], c.colour[i], 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(got[0].height, c.height) << c.what;
    EXPECT_EQ(got[0].covered, c.covered) << c.what;
    EXPECT_EQ(got[0].painted, 0) << c.what;
  }
}

TEST(StreetLamps, PropFlaresArePlacedByTheirDraw) {
  Scene s;
  s.defs.push_back(definition("pmal", 0));
  kvq_game::world::records::PropGroup group;
  group.item = 1;
  s.world.prop_groups = {group, group};
  s.world.prop_groups[1].item = 7;  // no such draw
  s.world.prop_items.resize(2);
  s.world.prop_items[1].model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 0, 0, 1};
  // The number in front is an index into prop_groups. Flare 0 goes through group 0 to item 1 and
  // is moved by 30 along x. Flare 1 reaches item 7 of a list of two, and flare 5 names a group
  // that does not exist; both are skipped.
  s.world.flares = {{0, flare("pmal", {0, 8, 0})}, {1, flare("pmal", {0, 8, 0})}, {5, flare("pmal", {0, 8, 0})}};
  const auto got = s.place();
  ASSERT_EQ(got.size(), 1u);
  expect_near(got[0].position, {30, 8, 0}, "through the draw");
}

lamps::LampHead head(lamps::Vec3 p, std::uint8_t covered = 0, std::uint8_t tunnel = 0, float height = 8.0f) {
  return {p, {1, 1, 1}, height, covered, tunnel, 0};
}

TEST(StreetLamps, MergeCases) {
  // Radius of a lamp with one head at height 8: 1.5 * 8 + 6 = 18, within the limits of 10 and 30.
  // Further heads multiply it by the square root of their number, up to 36, so two heads give
  // about 25.5.
  const float single = std::min(30.0f, std::max(10.0f, 1.5f * 8.0f + 6.0f));
  const auto merged = lamps::merge_lamp_heads({head({0, 8, 0}), head({1.4f, 8, 0})});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].heads, 2);
  EXPECT_FLOAT_EQ(merged[0].radius, std::min(36.0f, single * std::numbers::sqrt2_v<float>));
  expect_near(merged[0].position, {0.7f, 8, 0}, "mean position");

  // Heads 1.4 apart merge and heads 1.6 apart do not. Heads with different cover and tunnel flags
  // stay separate even at the same spot.
  EXPECT_EQ(lamps::merge_lamp_heads({head({0, 8, 0}), head({1.6f, 8, 0})}).size(), 2u);
  EXPECT_EQ(lamps::merge_lamp_heads({head({0, 8, 0}), head({0, 8, 0}, 1, 1)}).size(), 2u);

  // A head joins the first cluster it may, not the nearest.
  const auto first = lamps::merge_lamp_heads({head({0, 8, 0}), head({2.0f, 8, 0}), head({1.2f, 8, 0})});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].heads, 2);

  // A cluster takes at most 255 heads. The 256th starts a new one at the same place, with the
  // radius of a single lamp.
  std::vector<lamps::LampHead> many(256, head({5, 8, 5}));
  const auto full = lamps::merge_lamp_heads(many);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0].heads, 255);
  EXPECT_EQ(full[1].heads, 1);
  EXPECT_FLOAT_EQ(full[0].radius, 36.0f);
  EXPECT_FLOAT_EQ(full[1].radius, single);

  lamps::LampHead painted = head({0, 0, 0}, 1, 0, 20.0f);
  painted.painted = 1;
  const auto p = lamps::merge_lamp_heads({painted, painted});
  ASSERT_EQ(p.size(), 1u);
  // Painted lamps have a fixed radius. By the rule for flares, height 20 would give 30 for one
  // head and the limit of 36 for two.
  EXPECT_FLOAT_EQ(p[0].radius, 24.0f);
}

TEST(StreetLamps, PaintedBulbsAlongOneSideAreSpaced) {
  kvq_testkit::LogCapture log;
  // u 0 to 2 over 30 units: bulbs 15 apart at x 3.75 and 18.75, y 8.
  Scene s;
  s.assets = walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 2)});
  s.boxes = {box(1.0f)};
  auto one_side = s.place();
  // The second bulb, 15 units further along the same side, is too close and gets no lamp of its
  // own.
  ASSERT_EQ(one_side.size(), 1u);
  EXPECT_EQ(one_side[0].painted, 1);
  EXPECT_EQ(one_side[0].covered, 1);
  EXPECT_FLOAT_EQ(one_side[0].radius, 24.0f);
  expect_near(one_side[0].colour, {0.2f, 0.1748f, 0.1244f}, "bulb colour");
  // Moved 0.3 toward its slice (at x 4, z 0).
  expect_near(one_side[0].position, {3.75f + 0.3f * 0.25f / std::hypot(0.25f, 5.0f), 8,
                                     5 - 0.3f * 5 / std::hypot(0.25f, 5.0f)}, "moved");
  EXPECT_FLOAT_EQ(one_side[0].height, 8.0f);
  // Has to be checked before the next place() call, which writes to the same log.
  EXPECT_EQ(log.count({"painted tunnel lamps (ENHANCEMENT E23, ZOZOVO-RIZURU)", "bulbs=2", "lamps=1"}), 1u);

  s.assets = walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 2), meshes::wall_strip(0, 30, -5, 0, 10, 0, 2)});
  // Spacing is kept separately for each side of the track, so the wall at z -5 gets its own lamp
  // although the other is only about 10 units away.
  EXPECT_EQ(s.place().size(), 2u);
}

// Painted lamps need both a cover box and a race track; each is missing once here. The painted
// line is then left out of the log, while the summary line is written for both runs even with no
// lamps.
TEST(StreetLamps, NoCoverNoPaintedLamps) {
  kvq_testkit::LogCapture log;
  Scene s;
  s.assets = walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 2)});
  EXPECT_TRUE(s.place().empty());
  s.boxes = {box(1.0f)};
  s.track.reset();
  EXPECT_TRUE(s.place().empty());
  EXPECT_EQ(log.count("painted tunnel lamps"), 0u);
  EXPECT_EQ(log.count({"street lamps (ENHANCEMENT E23)", "lamps=0", "night=false"}), 2u);
}

TEST(StreetLamps, SummaryLineCountsAndNight) {
  kvq_testkit::LogCapture log;
  Scene s;
  s.assets = walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 2)}, {"ttm1"}, {0x8007, 0x8011});
  s.boxes = {box(1.0f)};
  s.defs = {definition("pmal", 0), definition("tnac", 0)};
  s.world.track_flares = {flare("pmal", {60, 8, 0}), flare("pmal", {60.5f, 8, 0}), flare("tnac", {80, 8, 0})};
  const auto got = s.place();
  EXPECT_EQ(got.size(), 3u);
  // The flares at x 60 and 60.5 merge into one lamp with two heads. With the flare at 80 and one
  // painted lamp that makes 3 lamps and 4 heads, and the full cover box puts all three in the
  // tunnel count.
  EXPECT_EQ(log.count({"street lamps (ENHANCEMENT E23)", "lamps=3", "tunnel=3", "heads=4", "night=true"}), 1u);
  // Without the 0x8011 entry the same scene is reported as not at night. The first run logged
  // night=true, so exactly one line matches below.
  s.assets = walls({meshes::wall_strip(0, 30, 5, 0, 10, 0, 2)}, {"ttm1"}, {0x8007});
  s.place();
  EXPECT_EQ(log.count({"street lamps (ENHANCEMENT E23)", "night=false"}), 1u);
}

}  // namespace
