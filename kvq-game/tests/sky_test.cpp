/*
 * Builds small skies from hand-made track data on a renderer front whose core records what it is
 * given, then checks the finished model and how it changes from tick to tick. The helpers feed one
 * another: textures, name lists and settings go into a track, and Built turns that track into a
 * sky. Frame tests call update_sky with a tick they move on themselves, and the sky works out its
 * steps from the difference to the last one. Lightning draws on the generator in Built, whose
 * fixed seed makes a run repeatable.
 */
#include "kvq_game/sky.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "kvq_testkit/recording_core.hpp"

namespace ks = kvq_game::sky;
namespace kf = kvq_formats::sky;
namespace rf = kvq_renderer::front;
using kvq_assets::texture::DecodedTexture;
using kvq_assets::track::TrackAssets;
using kvq_game::race::GameRandom;
using kvq_game::race::seed_game_random;

namespace {

DecodedTexture texture(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t kind,
                       std::array<std::uint8_t, 4> rgba) {
  DecodedTexture t;
  t.name = name;
  t.width = w;
  t.height = h;
  t.kind = kind;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = rgba[i % 4];
  t.levels.push_back(std::move(px));
  return t;
}

// A multi entry of two layers (colour grids "c1", "c2"; images "i1", "i2")
// whose second variant names the second grids "d1", "d2".
std::vector<std::string> multi_entry(const std::string& name, const std::string& first_image = "i1") {
  std::vector<std::string> l = {"begin", name, "multinormal", "yes"};
  const auto part = [&](const std::string& a, const std::string& b, const std::string& parallax,
                        const std::string& speed) {
    // A part is 18 bare strings with no keys, so they can be told apart by position alone and none
    // may be dropped or moved.
    std::vector<std::string> p = {a, b, "none", "2", "2", "1", "4", "4", "1", parallax, "0.1", "0.2", "0",
                                  "90", "180", "0", speed, "0.3"};
    return p;
  };
  for (const auto& p : {part("c1", "c2", "0", "0"), part("d1", "d2", "0", "0")}) l.insert(l.end(), p.begin(), p.end());
  // The image names come once, after both parts, so the two variants share them. Passing another
  // first_image lets a test see which entry was chosen.
  for (const auto& n : {first_image, std::string("i2"), std::string("none")}) l.push_back(n);
  l.push_back("end");
  return l;
}

kf::SkyBin settings() {
  kf::SkyBin s;
  s.params_a = {0.0f, 100.0f, 0.001f, 40.0f};
  s.tail_scale = 1.0f;
  s.lead_indices = {2, 4, 2};
  s.lead_range = {-10.0f, 30.0f};
  s.lead_scale = 0.0f;
  // Sixteen segments go twice through the eight tiles of a 4 by 2 sheet; segment 3 alone is
  // mirrored.
  for (std::size_t i = 0; i < 16; ++i) s.segments[i] = {static_cast<std::uint8_t>(i % 8), static_cast<std::uint8_t>(i == 3)};
  return s;
}

kf::SkyKeyframe key(std::int32_t time, float lightning, float rain = 0.0f) {
  kf::SkyKeyframe k;
  k.time = time;
  // Channels hold raw 32-bit patterns, so the float goes in bit by bit; a plain assignment would
  // convert 0.5 to 0.
  k.channels[6] = std::bit_cast<std::uint32_t>(lightning);
  k.channels[5] = std::bit_cast<std::uint32_t>(rain);
  return k;
}

TrackAssets sky_track(bool with_settings = true) {
  TrackAssets t;
  t.name = "alps";
  t.sky_names = multi_entry("medium_sky");
  // d2 is left out so that the second layer has no second colours. c1 must stay first, since a
  // test changes its kind by index.
  t.sky_textures = {texture("c1", 16, 16, 0x7D, {10, 20, 30, 255}), texture("c2", 16, 16, 0x7D, {40, 50, 60, 200}),
                    texture("d1", 16, 16, 0x7D, {110, 120, 130, 255}), texture("i1", 8, 8, 0x78, {1, 2, 3, 255}),
                    texture("i2", 8, 8, 0x7D, {4, 5, 6, 255}),     texture("horz", 64, 16, 0x7D, {7, 8, 9, 255}),
                    texture("hzcl", 16, 2, 0x7D, {255, 0, 0, 255})};
  if (with_settings) t.sky_settings = settings();
  return t;
}

// Holds what a test needs to run a sky. The front takes ownership of the core, so the raw pointer
// is good for as long as the front keeps it; tests use it to read back the recorded meshes and
// materials, which the flush at the end hands over.
struct Built {
  kvq_testkit::RecordingCore* core = nullptr;
  rf::RendererFront front;
  std::optional<ks::SkyModel> sky;
  GameRandom random = seed_game_random(1);
  explicit Built(const TrackAssets& t, std::uint32_t level = 1) {
    auto c = std::make_unique<kvq_testkit::RecordingCore>();
    core = c.get();
    front = rf::front_with_core(std::move(c), 64, 64);
    sky = ks::build_sky(front, t, level, random);
    rf::flush_to_core(front);
  }
};

}  // namespace

TEST(SkyModel, LayersAndHorizonFromTheChosenEntry) {
  Built b(sky_track());
  ASSERT_TRUE(b.sky);
  const auto& sky = *b.sky;
  ASSERT_EQ(sky.layers.size(), 2u);
  ASSERT_EQ(sky.draw_list.size(), 2u + 32u);
  EXPECT_EQ(sky.draw_list[0].kind, 0u);
  EXPECT_EQ(sky.draw_list[1].index, 1u);
  EXPECT_EQ(sky.draw_list[2].kind, 1u);
  EXPECT_EQ(sky.draw_list.back().index, 31u);
  ASSERT_EQ(sky.textures.size(), 3u);
  EXPECT_EQ(sky.textures[0].name, "i1");
  EXPECT_EQ(sky.textures[2].name, "horz");
  // The first layer has its second colours, the second has none (no "d2").
  EXPECT_TRUE(sky.layers[0].second.has_value());
  EXPECT_FALSE(sky.layers[1].second.has_value());
  EXPECT_EQ(sky.layers[0].vertices[17].colour[0], 10.0f / 255.0f);
  EXPECT_EQ(sky.layers[0].vertices[17].uv, (std::array<float, 2>{0.5f, 0.25f}));
  EXPECT_EQ(sky.layers[0].points.size(), 200u);
  // Grid corners: 16 x 16 over the sky's size, bowed down by the curvature.
  const auto& v0 = sky.layers[0].vertices[0].position;
  EXPECT_FLOAT_EQ(v0[0], 50.0f);
  EXPECT_FLOAT_EQ(v0[2], -50.0f);
  // The corner is 50 off the centre both ways, 50 * 50 + 50 * 50 = 5000, and the curvature of
  // 0.001 lowers it by 5, from 40 to 35.
  EXPECT_NEAR(v0[1], 40.0f - 5000.0f * 0.001f, 1e-4f);
  // Blending: alpha below 255 in c2 turns layer 1's on; layer 0's image is of an opaque kind.
  ASSERT_EQ(b.core->materials.size(), 3u);
  EXPECT_EQ(sky.palette[0], (std::array<std::uint32_t, 4>{255, 255, 255, 255}));
}

TEST(SkyModel, NoSettingsMeansNoSkyEvenWithAHorizonTexture) {
  Built b(sky_track(false));
  EXPECT_FALSE(b.sky);
  // Without any description either.
  auto t = sky_track();
  t.sky_names.clear();
  Built c(t);
  // The horizon needs the settings but no description, so a sky with no layers remains.
  ASSERT_TRUE(c.sky);
  EXPECT_TRUE(c.sky->layers.empty());
  EXPECT_EQ(c.sky->draw_list.size(), 32u);
}

TEST(SkyModel, ColourGridOfAnotherKindSkipsItsLayer) {
  auto t = sky_track();
  t.sky_textures[0].kind = 0x78;
  Built b(t);
  ASSERT_TRUE(b.sky);
  ASSERT_EQ(b.sky->layers.size(), 1u);
  EXPECT_EQ(b.sky->textures[0].name, "i2");
}

TEST(SkyModel, LevelPicksTheFirstEntryListingItOrAll) {
  auto t = sky_track();
  auto high = multi_entry("high_sky", "flat");
  auto all = multi_entry("all_sky", "i2");
  auto medium = multi_entry("medium_sky");
  t.sky_names = high;
  t.sky_names.insert(t.sky_names.end(), all.begin(), all.end());
  t.sky_names.insert(t.sky_names.end(), medium.begin(), medium.end());
  // Level 1 passes over high_sky and stops at all_sky, which comes before medium_sky. An i1 here
  // would mean that the later entry had won.
  Built b(t, 1);
  ASSERT_TRUE(b.sky);
  ASSERT_EQ(b.sky->layers.size(), 2u);
  EXPECT_EQ(b.sky->textures[0].name, "i2");  // all_sky's first image
  Built h(t, 2);
  ASSERT_TRUE(h.sky);
  EXPECT_EQ(h.sky->textures[0].name, "i2");  // high_sky's first layer is flat: no texture
  Built over(t, 4);
  ASSERT_TRUE(over.sky);
  EXPECT_TRUE(over.sky->layers.empty());
}

TEST(SkyModel, HorizonSegmentsRepeatEverySixteen) {
  Built b(sky_track());
  ASSERT_TRUE(b.sky);
  const auto& list = b.sky->draw_list;
  // The draw list starts with the two layers, hence 2 + h. A failed EXPECT_EQ doesn't stop the
  // lambda, so the copy is bounded by the smaller of the two sizes.
  const auto vertices = [&](std::size_t h) {
    const auto& m = b.core->meshes.at(list[2 + h].mesh);
    std::array<ks::SkyVertex, 4> v{};
    EXPECT_EQ(m.vertex_bytes.size(), sizeof(v));
    std::memcpy(v.data(), m.vertex_bytes.data(), std::min(sizeof(v), m.vertex_bytes.size()));
    return v;
  };
  for (std::size_t h = 0; h < 16; ++h) {
    const auto a = vertices(h), c = vertices(h + 16);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(a[k].position, c[k].position) << h;
    // lead_range is a bottom and a height: the lower edge is at -10 and the upper at -10 + 30 =
    // 20.
    EXPECT_EQ(a[0].position[1], 20.0f);
    EXPECT_EQ(a[2].position[1], -10.0f);
  }
  // Segment 3 is mirrored; its tile 3 is column 3 of 4, row 0 of 2.
  const auto s3 = vertices(3);
  // Column 3 of 4 spans u 0.75 to 1, and mirroring puts the larger value first. In v the tile is
  // inset, from 0.01 to 0.98 of its half of the sheet.
  EXPECT_FLOAT_EQ(s3[0].uv[0], 1.0f);
  EXPECT_FLOAT_EQ(s3[1].uv[0], 0.75f);
  EXPECT_FLOAT_EQ(s3[0].uv[1], 0.01f / 2.0f);
  EXPECT_FLOAT_EQ(s3[2].uv[1], 0.98f / 2.0f);
  EXPECT_EQ(s3[0].colour, (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(SkyModel, HdTwinsNeedTheHdLevelAndAnUploader) {
  auto t = sky_track();
  Built b(t);
  ASSERT_TRUE(b.sky);
  const auto jobs = ks::collect_sky_hd_files(*b.sky, t);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].file, ks::hd_lookup_sky("alps", "i1"));
  EXPECT_EQ(jobs[0].slot, b.sky->textures[0].texture);
  int uploads = 0;
  // Counts its calls and gives a made-up twin slot per job. It never reads the pack, so an empty
  // one will do.
  const ks::HdTwinUploader upload = [&](rf::RendererFront&, const kvq_assets::hdpack::HdPack&,
                                        std::span<const ks::HdTwinJob> j, std::string_view label) {
    ++uploads;
    EXPECT_EQ(label, "sky");
    kvq_game::world::hd_twins::HdTwinSet set;
    for (const auto& job : j) {
      set.slots.push_back(job.slot);
      set.twins.push_back(job.slot + 100);
    }
    return std::optional(set);
  };
  static const kvq_assets::hdpack::HdPack pack{};
  const ks::HdPackLookup lookup = [](const rf::RendererFront&, const TrackAssets&) { return &pack; };
  ks::sky_hd_twins(*b.sky, b.front, t, upload, lookup);
  EXPECT_EQ(uploads, 0);  // HD textures off
  b.front.hd_level = 1;
  ks::sky_hd_twins(*b.sky, b.front, t, upload, lookup);
  // The call before has set hd_complete, so this one returns without uploading.
  ks::sky_hd_twins(*b.sky, b.front, t, upload, lookup);
  EXPECT_EQ(uploads, 1);  // complete after the first
  EXPECT_EQ(b.sky->hd_twins.slots.size(), 3u);
  ks::SkyModel other = *b.sky;
  other.hd_complete = false;
  ks::sky_hd_twins(other, b.front, t);  // no uploader: nothing
  EXPECT_FALSE(other.hd_complete);
}

// ---- the frame ----

TEST(SkyFrame, TickStepsBecomeSkySteps) {
  auto t = sky_track();
  t.sky_settings->keyframes.rows = {key(0, 0.0f), key(100, 0.0f)};
  Built b(t);
  ASSERT_TRUE(b.sky);
  auto& sky = *b.sky;
  sky.layers[0].scroll = 1;
  sky.layers[0].velocity_a = {0.001f, 0.0f};
  sky.layers[0].velocity_b = {0.001f, 0.0f};
  std::uint64_t tick = 10;
  ks::update_sky(sky, b.front, {}, 0, 100, tick, b.random);  // first call: 1 step
  EXPECT_FLOAT_EQ(sky.layers[0].offset[0], 0.001f);
  EXPECT_EQ(sky.flash_clock, 1u);
  struct Case {
    std::uint64_t step;
    std::uint32_t sky_steps;
  };
  // One tick still makes a step and three make no more than one, while 200 are held at 64, so a
  // long gap can't throw the sky far ahead.
  for (const Case c : {Case{1, 1}, Case{3, 1}, Case{200, 64}, Case{0, 0}}) {
    const auto clock = sky.flash_clock;
    tick += c.step;
    ks::update_sky(sky, b.front, {}, 0, 100, tick, b.random);
    EXPECT_EQ(sky.flash_clock - clock, c.sky_steps) << c.step;
  }
  // Backwards counts as 0.
  const auto clock = sky.flash_clock;
  ks::update_sky(sky, b.front, {}, 0, 100, 5, b.random);
  EXPECT_EQ(sky.flash_clock, clock);
}

// A step in a tick that draws no frame changes a layer but writes no mesh;
// the next step that draws writes it, however few changes it made itself.
TEST(SkyFrame, ADeferredStepsMeshWaitsForTheNextDrawnStep) {
  auto t = sky_track();
  t.sky_settings->keyframes.rows = {key(0, 0.0f), key(100, 0.0f)};
  Built b(t);
  ASSERT_TRUE(b.sky);
  auto& sky = *b.sky;
  // Counts the writes for layer 0 still queued in the front. Nothing is flushed between the two
  // steps, so the second count covers both.
  const auto writes = [&] {
    int n = 0;
    for (const auto& c : b.front.commands)
      if (const auto* w = std::get_if<rf::MeshBytes>(&c); w != nullptr && w->mesh == sky.layers[0].mesh) ++n;
    return n;
  };
  sky.layers[0].cached_scale = {-1.0f, -1.0f};  // the next step lays its grid again
  // A mesh with room for the whole grid, as a race's layers have.
  b.front.mesh_slots[sky.layers[0].mesh].vertex_bytes = sizeof(sky.layers[0].vertices);
  sky.defer_mesh_writes = true;
  ks::update_sky(sky, b.front, {}, 0, 100, 10, b.random);
  EXPECT_EQ(writes(), 0);
  EXPECT_TRUE(sky.layers[0].mesh_stale);
  sky.defer_mesh_writes = false;
  ks::update_sky(sky, b.front, {}, 0, 100, 11, b.random);
  EXPECT_EQ(writes(), 1);
  EXPECT_FALSE(sky.layers[0].mesh_stale);
}

TEST(SkyFrame, LightningTiersAndFlashEvent) {
  struct Case {
    float strength;
    bool flashes;
    std::uint64_t tier;
  };
  for (const Case c : {Case{0.039f, false, 0}, Case{0.2f, true, 0}, Case{0.5f, true, 1}, Case{0.7f, true, 2}}) {
    auto t = sky_track();
    t.sky_settings->keyframes.rows = {key(0, c.strength), key(1000, c.strength)};
    Built b(t);
    ASSERT_TRUE(b.sky);
    bool flashed = false, event = false;
    // Flashes start at random, so the loop runs until both signs were seen. Both keys hold the
    // same strength, so waiting doesn't change the tier, and 0.039 has to get through the whole
    // 20000 ticks without a flash.
    for (std::uint64_t tick = 0; tick < 20000 && !(flashed && event); tick += 2) {
      ks::update_sky(*b.sky, b.front, {}, 0, 1000, tick, b.random);
      flashed = flashed || b.sky->flash_active;
      event = event || b.sky->flash_event.pending;
    }
    EXPECT_EQ(flashed, c.flashes) << c.strength;
    EXPECT_EQ(event, c.flashes) << c.strength;
    if (c.flashes) {
      EXPECT_EQ(b.sky->tier, c.tier) << c.strength;
      constexpr std::uint32_t kStrength[3] = {40, 80, 126};
      EXPECT_EQ(b.sky->flash_event.strength, kStrength[c.tier]);
      EXPECT_GE(b.sky->flash_centre[0], 0.0f);
      EXPECT_LE(b.sky->flash_centre[1], 15.0f);
    }
  }
}

TEST(SkyFrame, FlashLightsTheLayerAndEnds) {
  auto t = sky_track();
  t.sky_settings->keyframes.rows = {key(0, 0.7f), key(1000, 0.7f)};
  Built b(t);
  ASSERT_TRUE(b.sky);
  auto& sky = *b.sky;
  std::uint64_t tick = 0;
  while (!sky.flash_active && tick < 100000) ks::update_sky(sky, b.front, {}, 0, 1000, tick += 2, b.random);
  ASSERT_TRUE(sky.flash_active);
  ks::update_sky(sky, b.front, {}, 0, 1000, tick += 2, b.random);
  EXPECT_EQ(sky.layers[1].flash, 1);
  // Tier 2 styles are 2 or 4.
  EXPECT_TRUE(sky.layers[1].budget == 80 || sky.layers[1].budget == 33);
  // A copy of the colours the flash adds its light to. While the flash runs, working must differ
  // from it at some step, and at the end working must be back at these values.
  const auto base = sky.layers[1].flash_base;
  bool brighter = false;
  for (int i = 0; i < 40 && sky.layers[1].flash; ++i) {
    ks::update_sky(sky, b.front, {}, 0, 1000, tick += 2, b.random);
    brighter = brighter || sky.layers[1].working != base;
  }
  EXPECT_TRUE(brighter);
  // Without second colours a layer's colours are rewritten only after a flash.
  sky.flash_active = 0;
  // The flash is cut off by hand and the new keys carry no lightning, so no other can start during
  // the three steps in which the layer settles.
  sky.settings->keyframes.rows.clear();
  sky.settings->keyframes.rows = {key(0, 0.0f), key(1000, 0.0f)};
  for (int i = 0; i < 3; ++i) ks::update_sky(sky, b.front, {}, 0, 1000, tick += 2, b.random);
  EXPECT_EQ(sky.layers[1].flash, 0);
  // 65536 is a weight of one in 16-bit fixed point: without second colours the first set counts in
  // full.
  EXPECT_EQ(sky.layers[1].weights, (std::array<std::int32_t, 2>{65536, 0}));
  EXPECT_EQ(sky.layers[1].working, base);
  const auto colours = sky.layers[1].vertices;
  ks::update_sky(sky, b.front, {}, 0, 1000, tick += 2, b.random);
  EXPECT_EQ(sky.layers[1].vertices[5].colour, colours[5].colour);
}

TEST(SkyFrame, RowZeroPointGoingUpIsNotLaunched) {
  auto t = sky_track();
  t.sky_settings->keyframes.rows = {key(0, 0.2f), key(1000, 0.2f)};
  Built b(t);
  ASSERT_TRUE(b.sky);
  auto& sky = *b.sky;
  auto& layer = sky.layers[1];
  // Sets the flash by hand instead of waiting for a random one: centred on row 0, with an end far
  // beyond the ticks run here. An offset of dy = -2 then leads to row -2, outside the grid.
  sky.flash_active = 1;
  sky.flash_end = 1000000;
  sky.tier = 0;
  sky.flash_centre = {7.0f, 0.0f};
  // Start the flash, then run it: tier 0 offsets reach dy = -2.
  ks::update_sky(sky, b.front, {}, 0, 1000, 2, b.random);
  ASSERT_EQ(layer.flash, 1);
  std::size_t off_grid = 0;
  for (std::uint64_t tick = 4; tick < 200 && layer.flash; tick += 2) {
    ks::update_sky(sky, b.front, {}, 0, 1000, tick, b.random);
    for (const auto& p : layer.points) {
      // A lit point with a negative cell has left the grid over the top. A launched point needs a
      // cell from 0 to 255, so this one must not be launched.
      if (p.brightness >= 0 && p.cell < 0) {
        ++off_grid;
        EXPECT_EQ(p.launched, 0u);
      }
      if (p.launched) {
        EXPECT_GE(p.cell, 0);
        EXPECT_LT(p.cell, 256);
      }
    }
  }
  // Makes sure the case really came up; without this the checks in the loop could pass without
  // having run.
  EXPECT_GT(off_grid, 0u);
}

TEST(SkyFrame, SecondColoursBlendByTheBlendKeys) {
  auto t = sky_track();
  // Two equal keys hold the blend at 0.5, which is 32768 of 65536 for both sets. Red is then (10 +
  // 110) / 2 = 60, from c1 and d1.
  t.sky_settings->curve = {{0, 0.5f}, {1000, 0.5f}};
  Built b(t);
  ASSERT_TRUE(b.sky);
  ks::update_sky(*b.sky, b.front, {}, 0, 1000, 2, b.random);
  const auto& layer = b.sky->layers[0];
  EXPECT_EQ(layer.weights, (std::array<std::int32_t, 2>{32768, 32768}));
  EXPECT_EQ(layer.working[0], (10 * 32768 + 110 * 32768) >> 16);
  EXPECT_FLOAT_EQ(layer.vertices[0].colour[0], 60.0f / 255.0f);
}

TEST(SkyStrip, HeadingPicksTheSegments) {
  ks::SkyModel sky;
  struct Case {
    float m;
    std::int32_t first, last;
  };
  // m is the heading as a fraction of a whole turn. Seven segments are picked, and the numbers run
  // on past 15 without wrapping, as in 14 to 20; that works because the horizon has 32 segments
  // and the second sixteen repeat the first.
  for (const Case c : {Case{0.05f, 14, 20}, Case{0.5f, 5, 11}}) {
    const double a = c.m * 6.283185307179586;
    ks::SkyView v;
    v.forward = {static_cast<float>(std::sin(a)), 0.0f, static_cast<float>(std::cos(a))};
    const auto s = ks::sky_strip_for_heading(sky, v, 1);
    EXPECT_EQ(s.first, c.first) << c.m;
    EXPECT_EQ(s.last, c.last) << c.m;
    EXPECT_EQ(s.pass, 1u);
    EXPECT_EQ(s.draw, 0);
  }
  ks::SkyView v;
  v.eye = {1, 2, 3};
  v.forward = {0, 0, 1};
  v.second = {1, 0, 0};
  v.flag = true;
  const auto s = ks::sky_strip_for_heading(sky, v, 0);
  EXPECT_EQ(s.transform[3], (std::array<float, 4>{1, 2, 3, 1}));
  EXPECT_EQ(s.draw, 1);
  // A test value of 0.95 or more leaves it to the flag key of the stored time.
  v.second = {0, 1, 0};
  EXPECT_EQ(ks::sky_strip_for_heading(sky, v, 0).draw, 0);
  // The latest key at or before the stored time decides, and the strip is drawn when that key
  // holds 0: at 150 it is {100, 0}, so yes; at 50 it is {0, 1}, so no.
  sky.flag_keys = {{0, 1}, {100, 0}, {200, 1}};
  sky.last_time = 150;
  EXPECT_EQ(ks::sky_strip_for_heading(sky, v, 0).draw, 1);
  sky.last_time = 50;
  EXPECT_EQ(ks::sky_strip_for_heading(sky, v, 0).draw, 0);
  sky.last_time = 500;  // past the last key: the last decides
  EXPECT_EQ(ks::sky_strip_for_heading(sky, v, 0).draw, 0);
  // With the flag off the keys no longer matter; the same time 150 gave 1 above.
  v.flag = false;
  sky.last_time = 150;
  EXPECT_EQ(ks::sky_strip_for_heading(sky, v, 0).draw, 0);
}

TEST(SkyFrame, JitterStepsTowardItsTargets) {
  ks::SkyJitter j;
  GameRandom r = seed_game_random(4);
  ks::step_sky_jitter(j, 4, 0.1f, 1.0f, r);
  EXPECT_EQ(j.offsets[0], (std::array<float, 2>{0, 0}));  // not enabled
  j.enabled = 1;
  j.targets[0] = {1.0f, -1.0f};
  ks::step_sky_jitter(j, 4, 0.1f, 1.0f, r);
  EXPECT_FLOAT_EQ(j.velocities[0][0], 0.1f);
  EXPECT_FLOAT_EQ(j.velocities[0][1], -0.1f);
  // The velocity has reached 0.1 toward the target of 1, and 4 steps of it move the offset by 0.4.
  EXPECT_FLOAT_EQ(j.offsets[0][0], 0.4f);
}
