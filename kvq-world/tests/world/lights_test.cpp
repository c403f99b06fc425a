/*
 * Checks two separate readers: light zones out of ini text, and flares and lights out of the
 * effect entries in a track's CRP bytes. For the second, helpers lay out articles, write them to
 * bytes and parse the header back; the reader then walks the entries and moves positions by the
 * article's placement. Many entries that must be skipped carry 9s, so one that slips through is
 * easy to recognise.
 */
#include "kvq_world/world/lights.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_track_payloads.hpp"

namespace world_lights_test {

namespace {

using namespace kvq_game::world::lights;
namespace tk = kvq_testkit::crp;
using kvq_formats::ini::parse_ini;

// ---- light zones ----

TEST(LightZones, CountVisitsTheSectionsThatExistInOrder) {
  // Sections 2 and 0 (written in that order); 1 is missing; 3 is past the count.
  const auto ini = parse_ini(
      "[Header]\ncount = 3\n"
      "[SECTION2]\ntexture1.open=7\nstartslice=40\nendslice=-1\ntexturesize=abc\naspect= 2.5 \n"
      "[section3]\nstartslice=99\n"
      "[section0]\ntexture1.open=1\ntexture2.open=2\ntexture3.open=3\n"
      "texture1.covered=4\ntexture2.covered=5\ntexture3.covered=6\nstartslice=10\nendslice=x\n"
      "texturesize=8.5\n");
  const auto zones = light_zones(ini);
  ASSERT_EQ(zones.size(), 2u);
  // Section 0 comes first although section 2 was written before it. The unreadable endslice=x
  // becomes 0 and the absent aspect 1.
  EXPECT_EQ(zones[0], (LightZone{{1, 2, 3}, {4, 5, 6}, 10, 0, 8.5f, 1.0f}));
  // Here -1 wraps to 0xFFFFFFFF, texturesize=abc falls back to 6, and the blanks around 2.5 are
  // ignored.
  EXPECT_EQ(zones[1], (LightZone{{7, 0, 0}, {0, 0, 0}, 40, 0xFFFFFFFFu, 6.0f, 2.5f}));
  // Section 3 can be read when asked for directly; it is the count that keeps it out of the list.
  EXPECT_EQ(light_zone(ini, 3)->first_slice, 99u);
  EXPECT_FALSE(light_zone(ini, 1));
}

TEST(LightZones, HugeCountVisitsOnlyPresentSections) {
  const auto ini = parse_ini(
      "[header]\ncount=1099511627776\n"  // 2^40
      "[section7]\nstartslice=7\n[section5000000000]\nstartslice=1\n"
      "[section007]\nstartslice=2\n[section]\n[section0]\nstartslice=3\n[section7]\nstartslice=8\n");
  // Stepping through 2^40 numbers would take far too long, so the sections present must drive the
  // walk. section007 is not taken for section 7, and section5000000000, below the count but past
  // 32 bits, gives no zone.
  const auto zones = light_zones(ini);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].first_slice, 3u);
  EXPECT_EQ(zones[1].first_slice, 7u);  // the first section of a name
}

TEST(LightZones, NoCountNoZones) {
  for (const char* text : {"[section0]\n", "[header]\n[section0]\n", "[header]\ncount=0\n[section0]\n",
                           "[header]\ncount=-5\n[section0]\n", "[header]\ncount=two\n[section0]\n"}) {
    EXPECT_TRUE(light_zones(parse_ini(text)).empty()) << text;
  }
}

// ---- effect entries ----

kvq_assets::track::TrackAssets track_of(std::vector<std::uint8_t> bytes) {
  kvq_assets::track::TrackAssets t;
  t.crp_bytes = std::move(bytes);
  // The header is parsed from the bytes already stored in the track, and value() needs that to
  // succeed. Damage for a test therefore goes into the entries or is done afterwards.
  t.crp = kvq_formats::crp::parse_crp_header(t.crp_bytes).value();
  return t;
}

// A quarter turn about y, then a move by (10, 20, 30).
const Matrix kTurn{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};

std::vector<std::uint8_t> flare(std::array<float, 3> at, std::array<float, 3> dir, std::uint32_t type = 2) {
  return tk::flare_effect({type, at, dir, {0.5f, 0.25f}});
}

std::vector<std::uint8_t> light(std::array<float, 3> at, std::uint32_t type = 3) {
  return tk::light_effect({type, at, {1, 2}, {3, 4, 5, 6}, 0xABCD1234});
}

tk::EntryLayout ef(std::uint16_t id, std::vector<std::uint8_t> data) {
  return tk::part_entry("ef", id, 0, std::move(data));
}

tk::EntryLayout base(std::uint32_t flags) {
  tk::BaseMaterialLayout b;
  b.flags = flags;
  return tk::tag_entry("Base", tk::base_material(b));
}

TEST(EffectEntries, FlaresAndLightsOfEveryArticle) {
  tk::CrpLayout l;
  {  // article 0: placed by its "tr", one flare, one light, and entries to skip
    tk::ArticleLayout a;
    a.entries.push_back(base(0x40));
    a.entries.push_back(tk::part_entry("tr", 0, 0, tk::transform(kTurn)));
    a.entries.push_back(ef(5, flare({1, 2, 3}, {1, 0, 2})));
    auto short_flare = flare({9, 9, 9}, {9, 9, 9});
    // At 40 bytes the entry is too short for a flare and must be skipped, not read past its end.
    short_flare.resize(40);
    a.entries.push_back(ef(6, short_flare));
    a.entries.push_back(ef(7, light({1, 2, 3})));
    auto short_light = light({9, 9, 9});
    short_light.resize(51);
    a.entries.push_back(ef(8, short_light));
    a.entries.push_back(ef(9, flare({9, 9, 9}, {9, 9, 9}, 4)));
    a.entries.push_back(tk::part_entry("vt", 11, 0, flare({9, 9, 9}, {9, 9, 9})));  // not "ef"
    l.articles.push_back(a);
  }
  {  // article 1: flag 0x8000, nothing of its own
    tk::ArticleLayout a;
    // Article 0 carries 0x40 as well, so it is the 0x8000 bit that drops this one.
    a.entries.push_back(base(0x8040));
    a.entries.push_back(ef(1, flare({9, 9, 9}, {9, 9, 9})));
    a.entries.push_back(ef(2, light({9, 9, 9})));
    l.articles.push_back(a);
  }
  {  // article 2: its Base does not parse
    tk::ArticleLayout a;
    // A Base that is present but unreadable drops the article, unlike article 3, which has none
    // and is kept.
    a.entries.push_back(tk::tag_entry("Base", std::vector<std::uint8_t>(10)));
    a.entries.push_back(ef(1, flare({9, 9, 9}, {9, 9, 9})));
    l.articles.push_back(a);
  }
  {  // article 3: no Base, no placement (the identity)
    tk::ArticleLayout a;
    a.entries.push_back(ef(3, light({4, 5, 6})));
    a.entries.push_back(ef(4, flare({4, 5, 6}, {0, 1, 0})));
    l.articles.push_back(a);
  }
  const auto track = track_of(tk::write_crp(l));
  const auto flares = article_flares(track);
  ASSERT_EQ(flares.size(), 2u);
  // The turn takes (1, 2, 3) to (3, 2, -1) and the move to (13, 22, 29). The direction is turned
  // but not moved, and it is not normalised. The closing 5 is the entry's id.
  EXPECT_EQ(flares[0], (FlareEntry{0, {13, 22, 29}, {2, 0, -1}, {0.5f, 0.25f}, 5}));
  EXPECT_EQ(flares[1], (FlareEntry{3, {4, 5, 6}, {0, 1, 0}, {0.5f, 0.25f}, 4}));

  const auto lights = article_lights(track);
  ASSERT_EQ(lights.size(), 2u);
  // A light keeps its local position next to the placed one.
  EXPECT_EQ(lights[0], (LightEntry{0, {13, 22, 29}, {1, 2, 3}, {1, 2}, {3, 4, 5, 6}, 0xABCD1234, 7}));
  EXPECT_EQ(lights[1].article, 3u);
  EXPECT_EQ(lights[1].position, (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(lights[1].number, 3);
}

TEST(EffectEntries, UnreadableCrpGivesEmptyLists) {
  tk::CrpLayout none;
  none.levels.push_back(tk::tag_entry("CmAn", {1, 2, 3, 4}));
  auto track = track_of(tk::write_crp(none));
  EXPECT_TRUE(article_flares(track).empty());
  // Bytes that no longer match the header.
  tk::CrpLayout l;
  tk::ArticleLayout a;
  a.entries.push_back(ef(1, flare({1, 1, 1}, {1, 1, 1})));
  l.articles.push_back(a);
  track = track_of(tk::write_crp(l));
  // The cut comes after the header was parsed, so the header promises more than the bytes hold.
  // The answer must be empty, not partial.
  track.crp_bytes.resize(track.crp_bytes.size() - 8);
  EXPECT_TRUE(article_flares(track).empty());
  EXPECT_TRUE(article_lights(track).empty());
}

TEST(EffectEntries, SpentBudgetStopsTheWalk) {
  tk::CrpLayout l;
  tk::ArticleLayout a;
  for (std::uint16_t i = 0; i < 4; ++i) a.entries.push_back(ef(i, flare({1, 1, 1}, {1, 1, 1})));
  l.articles.push_back(a);
  const auto track = track_of(tk::write_crp(l));
  kvq_formats::crp::CrpFileBudget budget(track.crp_bytes.size());
  ASSERT_EQ(article_flares(track, &budget).size(), 4u);
  // This leaves a budget of 1, too little for another walk. The four flares found just before show
  // that the budget stops it, not the data.
  ASSERT_TRUE(budget.take(budget.left() - 1, "test"));
  EXPECT_TRUE(article_flares(track, &budget).empty());
}

TEST(PlacedFlares, InstanceMatrixAndSection) {
  tk::CrpLayout l;
  tk::ArticleLayout a;
  a.entries.push_back(ef(2, flare({1, 2, 3}, {1, 0, 2})));
  l.articles.push_back(a);
  const auto track = track_of(tk::write_crp(l));
  const auto articles = kvq_formats::crp::crp_article_entries(track.crp, track.crp_bytes);
  ASSERT_TRUE(articles);
  // The caller supplies the article number and matrix: the entry reports 4 although the article is
  // the first in the file.
  const auto flares = flare_entries(track.crp_bytes, 4, (*articles)[0].entries, kTurn);
  ASSERT_EQ(flares.size(), 1u);
  EXPECT_EQ(flares[0], (FlareEntry{4, {13, 22, 29}, {2, 0, -1}, {0.5f, 0.25f}, 2}));

  std::vector<PlacedFlare> placed{{1, {}}};
  add_placed_flares(placed, 9, flares);
  // An empty list adds nothing, and the entry already in placed stays in front.
  add_placed_flares(placed, 3, {});
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1], (PlacedFlare{9, flares[0]}));
}

}  // namespace

}  // namespace world_lights_test
