/*
 * Checks how HUD art is read from a folder of game files, how a track outline is built into that
 * art, and how its textures are given back. Most tests write a demo folder to disk, load it once
 * to show that it works, then replace or remove a file and load again to see what changes. Missing
 * speedometer parts make the whole load fail, while a missing tachometer needle or a broken font
 * leaves a gap in art that still loads. The map tests build small routes by hand and pass them to
 * build_track_map, which updates art that already exists.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace hud_art_test {
namespace {

namespace art = open_driftmoor::hud::art;
namespace th = open_driftmoor::testing::hud;
namespace fr = kvq_renderer::front;
namespace fsh = kvq_testkit::fsh;

// Builds a SHPI file in memory with one opaque white picture per entry, in the given order, so
// that a test can pick by index or by name. Each picture is 4 rows of w pixels at 4 bytes, so a
// width of 8 takes 128 bytes. The different widths tell the entries apart.
std::vector<std::uint8_t> pictures(std::initializer_list<std::pair<const char*, std::uint16_t>> entries) {
  fsh::ShpiFilePlan plan;
  for (const auto& [name, w] : entries) {
    const std::vector<std::uint8_t> rgba(std::size_t{w} * 4 * 4, 0xFF);
    plan.entries.push_back({name, {fsh::image_block_rgba(fsh::PixelFormat::Argb32, w, 4, rgba)}, {}});
  }
  return fsh::write_shpi(plan).bytes;
}

// Keeps the folder on disk for as long as the front and the art are in use. Each load() reads the
// files again, which lets a test change a file between two loads of the same object.
struct Loaded {
  th::HudFolder folder;
  fr::RendererFront front = fr::new_headless_front(640, 480);
  explicit Loaded(const kvq_testkit::dash_hud::DashHudOptions& o = {}) : folder(o) {}
  void replace(const char* file, const std::vector<std::uint8_t>& bytes) {
    folder.dir.write("GameData/DashHud/" + std::string(file), std::span<const std::uint8_t>(bytes));
  }
  std::optional<art::HudArt> load(const art::LoadOptions& o = {}) { return art::load_hud_art(front, folder.dir.path(), o); }
};

// Uses the one speed spec for both the km/h and the mph dial, so a test gets the same spec
// whichever unit it selects.
art::CarDials dials_with(art::DialSpec speed, art::DialSpec tach) { return {speed, speed, tach}; }

TEST(HudArt, CarDialsAreThreeDialsOfLittleEndianI16) {
  // 36 bytes are three dials of six 16-bit fields, at offsets 0, 12 and 24. Low bytes come first:
  // 0x2C, 0x01 is 0x012C, or 300, and 0xD8, 0xFF is 0xFFD8, or -40 as a signed value.
  std::array<std::uint8_t, 36> b{};
  b[0] = 0x04;               // style 4
  b[2] = 0x2C, b[3] = 0x01;  // 300
  b[6] = 0xD8, b[7] = 0xFF;  // -40
  b[24] = 0x06;
  b[34] = 0xFE, b[35] = 0xFF;  // pivot -2
  const auto d = art::parse_car_dials(b);
  EXPECT_EQ(d.speed_kmh.style, 4);
  EXPECT_EQ(d.speed_kmh.total_units, 300);
  EXPECT_EQ(d.speed_kmh.start_deg, -40);
  // Bytes 12 to 23 were left at zero, so a dial read from the wrong offset would show up here.
  EXPECT_EQ(d.speed_mph, art::DialSpec{});
  EXPECT_EQ(d.tach.style, 6);
  EXPECT_EQ(d.tach.needle_pivot, -2);
}

TEST(HudArt, DemoFolderLoadsEveryPictureAndFont) {
  Loaded l;
  const auto a = l.load();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->speedo_spec, art::kDefaultSpeedo);
  EXPECT_EQ(a->tach_spec, art::kDefaultTach);
  EXPECT_TRUE(a->tach_present);
  EXPECT_TRUE(a->circles_present);
  EXPECT_TRUE(a->default_font && a->font_14 && a->font_11);
  for (const auto& p : a->countdown) EXPECT_TRUE(p.present);
  for (const auto& p : a->place_overlays) EXPECT_TRUE(p.present);
  for (const auto& p : a->icons) EXPECT_TRUE(p.present && p.width == 16.0f);
  EXPECT_FALSE(a->needle_cap.present);  // the default tachometer needle style is 2
  EXPECT_EQ(a->speedo_needle_pivot, 18.0f);
  EXPECT_FALSE(a->track_map);
  // 255 means that no pad glyph row is chosen; the boxes then draw no glyphs.
  EXPECT_EQ(a->pad_glyph_row, 255);
  EXPECT_EQ(a->box_height, 325.0f);
  EXPECT_NE(a->white_texture, a->grad_white_rise_right);
}

TEST(HudArt, DialChoiceByUnitsNightAndCarData) {
  struct Case {
    const char* name;
    std::optional<art::CarDials> dials;
    bool night, mph;
    const char* removed;  // this file gone makes the set absent
  };
  // The third field is the needle style: 0 for the speedometer and 1 for the tachometer.
  const art::CarDials car = dials_with({0, 200, 0, -40, 900, 10}, {1, 900, 1, -30, 300, 12});
  const Case cases[] = {
      {"no car dials in mph use km/h", std::nullopt, false, true, "speedK.fsh"},
      {"no car dials at night in mph", std::nullopt, true, true, "speedKN.fsh"},
      {"car dials in mph", car, false, true, "speedM.fsh"},
      {"car dials at night in km/h", car, true, false, "speedKN.fsh"},
      {"needle by day", std::nullopt, false, false, "needle2.fsh"},
      {"needle at night", std::nullopt, true, false, "needle2N.fsh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l;
    art::LoadOptions o{c.dials, c.night, c.mph, {}};
    // The first load must succeed with every file in place. Otherwise the failure after the
    // removal would not prove that the removed file was the one chosen.
    ASSERT_TRUE(l.load(o));
    std::filesystem::remove(l.folder.folder() / c.removed);
    EXPECT_FALSE(l.load(o));
  }
}

TEST(HudArt, DialStyleBeyondTheEntriesFallsBackToItsName) {
  Loaded l;
  art::LoadOptions o;
  // Style 9 is past the two entries written below, so the picture has to be found by its name,
  // 300k.
  o.dials = dials_with({9, 300, 0, -40, 910, 18}, art::kDefaultTach);
  l.replace("speedK.fsh", pictures({{"a", 4}, {"300k  ", 8}}));  // trailing spaces still match
  ASSERT_TRUE(l.load(o));
  l.replace("speedK.fsh", pictures({{"a", 4}, {"300K", 8}}));  // case matters
  EXPECT_FALSE(l.load(o));
  // The file still holds the unmatched name 300K, so success here comes from taking entry 0 by
  // index.
  o.dials->speed_kmh.style = -3;  // a negative index counts as 0
  EXPECT_TRUE(l.load(o));
}

TEST(HudArt, NeedleCapOnlyWithANeedleStyleOfZeroOrLess) {
  for (const std::int16_t style : {-1, 0, 1}) {
    SCOPED_TRACE(style);
    Loaded l;
    art::LoadOptions o;
    o.dials = dials_with(art::kDefaultSpeedo, {0, 800, style, -18, 320, -5});
    const auto a = l.load(o);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->needle_cap.present, style <= 0);
    // The width is 0 for all three styles, so a cap that is present must be recognised by its flag
    // and not by its size.
    EXPECT_EQ(a->needle_cap.width, 0.0f);
    EXPECT_EQ(a->tach_needle_pivot, 0.0f);  // a negative pivot is 0
  }
}

TEST(HudArt, TachometerWithoutItsNeedleIsNotPresent) {
  Loaded l(kvq_testkit::dash_hud::DashHudOptions{.with_tach_needle = false});
  const auto a = l.load();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->tach_present);
}

TEST(HudArt, TachometerFallbackEntryIsASettingEmptyByDefault) {
  Loaded l;
  // Two entries cannot satisfy the default style 6, which forces the lookup by fallback name. The
  // load succeeds either way, because the tachometer is optional.
  l.replace("tach.fsh", pictures({{"a", 4}, {"MOD", 8}}));
  auto a = l.load();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->tach_present);  // style 6 is past the two entries, and no name is set
  art::LoadOptions o;
  o.tach_fallback_entry = "MOD";
  a = l.load(o);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->tach_present);
}

TEST(HudArt, MissingFolderOrBrokenFilesGiveNoArt) {
  kvq_testkit::TempDir empty;
  auto front = fr::new_headless_front(640, 480);
  EXPECT_FALSE(art::load_hud_art(front, empty.path(), {}));
  Loaded l;
  // The bytes begin like a SHPI file but stop inside the header, so the reader has to notice the
  // end of the data.
  l.replace("speedK.fsh", {'S', 'H', 'P', 'I', 1, 2});
  EXPECT_FALSE(l.load());
  Loaded fonts;
  fonts.replace("UniversC12b.ffn", {'F', 'N', 'T', 'F'});
  const auto a = fonts.load();
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->default_font);
  EXPECT_TRUE(a->font_14);
}

// Makes a track whose route visits its slices in order. Each pair is x and z, with y left at 0.
// The index is pushed before the slice, so it equals that slice's position in the table.
kvq_game::race::RaceTrack route_of(std::initializer_list<std::array<float, 2>> points) {
  kvq_game::race::RaceTrack t;
  for (const auto& p : points) {
    kvq_game::race::TrackSlice s{};
    s.position = {p[0], 0.0f, p[1]};
    t.route.push_back(t.slices.size());
    t.slices.push_back(s);
  }
  return t;
}

TEST(HudArtMap, BoundsCentreAndRadius) {
  auto front = fr::new_headless_front(640, 480);
  auto a = th::demo_art(front);
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    kvq_game::race::RaceTrack track;
    bool present;
    std::size_t points;
    float cx, cz, radius;
  };
  // The centre is the middle of the bounds, and the radius is half the longer side plus 200. For
  // the box, x runs from -100 to 300, which gives centre 100 and radius 200 + 200 = 400. z runs
  // from 0 to 250.7, and its centre comes out as the whole number 125.
  const Case cases[] = {
      {"one node", route_of({{5, 5}}), false, 0, 0, 0, 0},
      {"two nodes at one point", route_of({{7, -3}, {7, -3}}), true, 2, 7, -3, 200},
      {"a box", route_of({{-100, 0}, {300, 50}, {0, 250.7f}}), true, 3, 100, 125, 400},
      // A non-finite coordinate leaves its point out of the outline and the bounds.
      {"NaN and infinity left out", route_of({{nan, 0}, {0, 0}, {10, inf}, {40, 20}}), true, 2, 20, 10, 220},
      {"all NaN changes nothing", route_of({{nan, nan}, {nan, 1}, {2, nan}}), false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A route that is too short leaves the earlier map in place, so without this reset a case
    // expecting no map would see the one from the case before.
    a.track_map.reset();
    a.track_map_points.clear();
    art::build_track_map(a, front, c.track);
    ASSERT_EQ(a.track_map.has_value(), c.present);
    EXPECT_EQ(a.track_map_points.size(), c.points);
    if (!c.present) continue;
    EXPECT_EQ(a.track_map->centre_x, c.cx);
    EXPECT_EQ(a.track_map->centre_z, c.cz);
    EXPECT_EQ(a.track_map->radius, c.radius);
  }
}

TEST(HudArtMap, RouteEntriesPastTheSliceTableAreLeftOut) {
  auto front = fr::new_headless_front(640, 480);
  auto a = th::demo_art(front);
  auto t = route_of({{0, 0}, {10, 10}});
  // The table has two slices, so index 99 points past its end and must be skipped, not read.
  t.route.push_back(99);
  art::build_track_map(a, front, t);
  EXPECT_EQ(a.track_map_points.size(), 2u);
  // Plants cached map pixels. They belong to the old outline, so building a new one has to drop
  // them.
  a.map_cache = open_driftmoor::hud::art::HudArt::MapPixels(4, {1, 1});
  art::build_track_map(a, front, route_of({{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(a.track_map_points.size(), 3u);  // replaces the outline
  EXPECT_FALSE(a.map_cache);
  art::build_track_map(a, front, route_of({{0, 0}}));
  EXPECT_EQ(a.track_map_points.size(), 3u);  // too short: kept as it was
}

TEST(HudArt, ReleaseQueuesAFreeForEveryTextureAndCommitsThem) {
  th::HudFolder folder;
  auto front = fr::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 640, 480);
  auto a = art::load_hud_art(front, folder.dir.path(), {});
  ASSERT_TRUE(a);
  art::build_track_map(*a, front, route_of({{0, 0}, {10, 10}}));
  // Taken before the release, which empties the list.
  const std::size_t textures = a->textures.size();
  EXPECT_GT(textures, 60u);
  // Sends the loading commands on first, so that the commands examined below are those of the
  // release.
  fr::flush_to_core(front);
  art::release_hud_art(*a, front);
  std::size_t frees = 0;
  for (const auto& c : front.commands) frees += std::holds_alternative<fr::FreeTexture>(c) ? 1 : 0;
  EXPECT_EQ(frees, textures);
  EXPECT_TRUE(a->textures.empty());
  // The frees committed last, so the next race's HUD takes these ids again.
  ASSERT_FALSE(front.commands.empty());
  EXPECT_TRUE(std::holds_alternative<fr::CommitFrees>(front.commands.back()));
}

}  // namespace
}  // namespace hud_art_test
