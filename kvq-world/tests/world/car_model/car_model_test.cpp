/*
 * Loads the synthetic car through load() and checks what comes out: pages, texture and mesh ids,
 * parts, lights, damage patches and the values read from the car's ini text. A headless front
 * shows the placeholder ids, while a recording core shows what was uploaded and, when a load
 * fails, which ids were queued to be freed. Some cases change the plan, which has to happen before
 * CarDir writes it; others alter car.files after it has been read.
 */
#include "kvq_world/world/car_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <variant>

#include "car_fixture.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace world_car_model_car_model_test {

namespace {

using namespace car_fixture;
namespace front_ns = kvq_renderer::front;

TEST(CarModelLoad, SampleCarHeadlessBuildsPartsWithPlaceholdersAndNoCommands) {
  CarDir car(tkc::sample_car_plan(12));
  auto front = front_ns::new_headless_front(64, 64);
  kvq_testkit::LogCapture log;
  auto model = load(front, car, headless_flags());
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_TRUE(front.commands.empty());
  ASSERT_EQ(model->pages.size(), 4u);
  // A headless load still gives each page an entry, with texture id 0, so page_textures stays as
  // long as pages.
  EXPECT_EQ(model->page_textures, (std::vector<std::uint32_t>(4, 0)));
  ASSERT_FALSE(model->body_draws.empty());
  // Placeholder mesh ids are numbered across body and wheels together, so both are gathered before
  // sorting. The high bit marks them, which makes the lowest three 0x80000001, 0x80000002 and
  // 0x80000003.
  std::vector<std::uint32_t> ids;
  for (const auto& d : model->body_draws) {
    EXPECT_EQ(d.material, 0u);
    ids.push_back(d.mesh);
  }
  for (const auto& w : model->wheels) {
    for (const auto& d : w.draws) ids.push_back(d.mesh);
  }
  std::sort(ids.begin(), ids.end());
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], 1u | 0x80000000u);
  EXPECT_EQ(ids[1], 2u | 0x80000000u);
  EXPECT_EQ(ids[2], 3u | 0x80000000u);
  EXPECT_EQ(model->wheels.size(), 1u);
  EXPECT_EQ(model->lights.size(), 2u);
  EXPECT_EQ(model->morph_level_count[1], 3u);
  EXPECT_EQ(model->morph_sets[1].size(), 2u);  // one per level of the roof
  EXPECT_EQ(model->damage_meshes.size(), 1u);
  EXPECT_FLOAT_EQ(model->move_spoiler_extent, 0.5f);
  EXPECT_FLOAT_EQ(model->headlight_extent, 0.25f);
  EXPECT_EQ(model->door_axis, (std::array<float, 3>{1, 0, 0}));
  EXPECT_FLOAT_EQ(model->hood_extent, 0.3f);
  EXPECT_FLOAT_EQ(model->trunk_extent, -0.15f);
  EXPECT_EQ(model->damage_patches.size(), 2u);
  EXPECT_FALSE(model->hd_set.has_value());

  const auto lines = log.lines();
  const std::vector<std::string> events = {"car style", "car part order", "car uploaded", "damage decals"};
  std::size_t at = 0;
  for (const auto& line : lines) {
    // The index moves on only when the awaited event turns up, so unrelated lines may come between
    // but the order must hold. Were "car uploaded" logged before "car part order", the index would
    // stop at 2 and the check against 4 would fail.
    if (at < events.size() && line.find("kvq_game::world::car_model") != std::string::npos &&
        line.find(events[at]) != std::string::npos) {
      ++at;
    }
  }
  EXPECT_EQ(at, events.size());
  // Counted before the second load, since the capture is still live and that load would log the
  // same events again.
  EXPECT_EQ(log.count({"car style", "style=\"Sport\""}), 1u);
  EXPECT_EQ(log.count({"car uploaded", "wheels=1", "lights=2", "roof_parts=2", "roof_length=3", "pages=4"}), 1u);
  EXPECT_EQ(log.count({"damage decals", "patches=2", "night=0"}), 1u);
  EXPECT_EQ(log.count("ENHANCEMENT E42"), 0u);

  // Page 3 takes the higher of its two files, the shared INTGLASS.FSH found
  // in any case; page 4 borrows page 1's file. The showroom car keeps the
  // pixels of every page.
  cm::CarContext showroom;
  showroom.in_race = 0;
  auto room = load(front, car, headless_flags(), showroom);
  ASSERT_TRUE(room.has_value());
  EXPECT_TRUE(room->pages[2].global);
  EXPECT_TRUE(room->pages[2].window);
  ASSERT_EQ(room->pages[2].image.pixels->size(), 32u * 32u * 4u);
  EXPECT_NE((*room->pages[2].image.pixels)[4 * (5 * 32 + 5) + 3], 0);
  EXPECT_FALSE(room->pages[0].global);
  ASSERT_EQ(room->pages[3].image.pixels->size(), 16u * 16u * 4u);
  EXPECT_NE((*room->pages[3].image.pixels)[3], 0);
}

TEST(CarModelLoad, RecordingCoreGetsPagesMeshesAndMaterials) {
  CarDir car(tkc::sample_car_plan(12));
  RecordedFront rf;
  auto model = load(rf.front, car, cm::CarLoadFlags{});
  ASSERT_TRUE(model.has_value()) << model.error().message();
  // The default texture, then the four pages in order.
  ASSERT_EQ(rf.core->textures.size(), 5u);
  // Ids follow upload order and the default texture has taken 0, so the pages get 1 to 4, and a
  // page's id is also its index in core->textures.
  EXPECT_EQ(model->page_textures, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(rf.core->textures[1].width, 64u);
  EXPECT_EQ(rf.core->textures[2].width, 32u);
  EXPECT_EQ(rf.core->textures[1].alpha_ref, 10);
  EXPECT_FALSE(rf.core->meshes.empty());
  // One material per CRP material used, run on the core or still queued.
  std::size_t materials = 0;
  for (const auto& c : rf.front.commands) materials += std::holds_alternative<front_ns::CreateMaterial>(c) ? 1 : 0;
  for (const auto& e : rf.core->executed) materials += std::holds_alternative<front_ns::CreateMaterial>(e.command) ? 1 : 0;
  EXPECT_EQ(materials, 5u);
  EXPECT_TRUE(model->env_materials.contains(model->body_draws.front().material) ||
              !model->env_materials.empty());
  EXPECT_EQ(model->material_lights.size(), 1u);
}

TEST(CarModelLoad, NoHeaderSectionGivesNoPagesAndStillLoads) {
  auto plan = tkc::sample_car_plan(6);
  // With no [header] the page count is zero, and the door axis and hood extent fall back to {0, 1,
  // 0} and 0.15. The unchanged sample car loads with {1, 0, 0} and 0.3, so the two can't be
  // confused.
  plan.tpg = std::string("[style1]\nname=x\n");
  CarDir car(plan);
  auto front = front_ns::new_headless_front(64, 64);
  auto model = load(front, car, headless_flags());
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_TRUE(model->pages.empty());
  EXPECT_TRUE(model->page_textures.empty());
  EXPECT_EQ(model->door_axis, (std::array<float, 3>{0, 1, 0}));
  EXPECT_FLOAT_EQ(model->hood_extent, 0.15f);
}

TEST(CarModelLoad, DoorAxisNeedsThreeNumbers) {
  struct Case {
    const char* text;
    std::array<float, 3> axis;
  };
  // Fewer than three numbers, or text that is no number, gives the whole default axis and not a
  // partly filled one. A fourth number is ignored.
  for (const Case& c : {Case{"dooraxis=1, 2\n", {0, 1, 0}}, Case{"dooraxis=1, 2, 3, 4\n", {1, 2, 3}},
                        Case{"dooraxis=a, b, c\n", {0, 1, 0}}, Case{"", {0, 1, 0}}}) {
    auto plan = tkc::sample_car_plan(2);
    plan.tpg = std::string("[header]\n") + c.text;
    CarDir car(plan);
    auto front = front_ns::new_headless_front(64, 64);
    auto model = load(front, car, headless_flags());
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->door_axis, c.axis) << c.text;
  }
}

TEST(CarModelLoad, PaintBrightnessPicksTheDamageFile) {
  CarDir car(tkc::sample_car_plan(2));  // D.fsh has two patches, L.fsh one
  // Red 81 alone picks L.fsh, while 80 in all three channels stays with D.fsh. A sum or a mean
  // would rank the two paints the other way, 240 against 81.
  for (auto [colours, patches] : {std::pair{paint(80, 80, 80), 2u}, std::pair{paint(81, 0, 0), 1u}}) {
    auto front = front_ns::new_headless_front(64, 64);
    auto model = load(front, car, headless_flags(), {}, colours);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->damage_patches.size(), patches);
  }
}

TEST(CarModelLoad, RaceCarKeepsOnlyThePagesItsDamageRepaints) {
  CarDir car(tkc::sample_car_plan(2));
  for (std::int32_t in_race : {0, 1}) {
    auto front = front_ns::new_headless_front(64, 64);
    cm::CarContext context;
    context.in_race = in_race;
    auto model = load(front, car, headless_flags(), context);
    ASSERT_TRUE(model.has_value());
    // Patches name pages 0 and 1.
    EXPECT_FALSE(model->pages[0].image.pixels->empty());
    EXPECT_FALSE(model->pages[1].image.pixels->empty());
    // No patch names page index 2, so in a race its pixels are dropped while its size stays; the
    // showroom car keeps them.
    EXPECT_EQ(model->pages[2].image.pixels->empty(), in_race != 0);
    EXPECT_EQ(model->pages[2].image.width, 32u);
  }
}

TEST(CarModelLoad, CrpSizeMismatchFailsBeforeAnyPartAndFreesThePages) {
  CarDir car(tkc::sample_car_plan(4));
  // One extra byte, added after the folder was read, makes the size check fail. The pages are
  // uploaded by then, which is why the load has textures to give back.
  car.files.crp_bytes.push_back(0);
  RecordedFront rf;
  kvq_testkit::LogCapture log;
  auto model = load(rf.front, car, cm::CarLoadFlags{});
  ASSERT_FALSE(model.has_value());
  EXPECT_NE(model.error().message().find("sample.crp"), std::string::npos);
  EXPECT_NE(model.error().causes().front().find("CRP data buffer"), std::string::npos);
  EXPECT_EQ(log.count("car part order"), 0u);
  std::vector<std::uint32_t> freed;
  for (const auto& c : rf.front.commands) {
    if (const auto* f = std::get_if<front_ns::FreeTexture>(&c)) freed.push_back(f->texture);
  }
  // The frees are still queued, in upload order. Id 0 is not among them, as the default texture is
  // no page of the car.
  EXPECT_EQ(freed, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CarModelLoad, ABrokenArticleFailsTheLoadAndFreesItsMeshesAndPages) {
  auto plan = tkc::sample_car_plan(4);
  auto crp = tkc::sample_car_crp(4);
  auto broken = crp.articles[0];
  // Index 200 makes the copied article invalid. It goes last, so the good articles have uploaded
  // their meshes by the time the load fails and there is something to free.
  broken.streams[0].indices = {0, 1, 200};
  crp.articles.push_back(broken);
  plan.crp = tkc::car_crp(crp);
  CarDir car(plan);
  RecordedFront rf;
  auto model = load(rf.front, car, cm::CarLoadFlags{});
  ASSERT_FALSE(model.has_value());
  EXPECT_NE(model.error().message().find("sample.crp"), std::string::npos);
  std::set<std::uint32_t> freed_meshes, freed_textures;
  for (const auto& c : rf.front.commands) {
    if (const auto* f = std::get_if<front_ns::FreeMesh>(&c)) freed_meshes.insert(f->mesh);
    if (const auto* f = std::get_if<front_ns::FreeTexture>(&c)) freed_textures.insert(f->texture);
  }
  // Without this the next check could pass as 0 equal to 0.
  ASSERT_FALSE(rf.core->meshes.empty());
  EXPECT_EQ(freed_meshes.size(), rf.core->meshes.size());
  EXPECT_EQ(freed_textures, (std::set<std::uint32_t>{1, 2, 3, 4}));
}

TEST(CarModelLoad, LimitsRefuseCraftedIniQuickly) {
  struct Case {
    const char* ini;
    const char* named;
  };
  // Each row breaks one bound, and the first cause must name what was refused. The last row keeps
  // within the single limits, with 256 pages and 4096 by 4096, and fails on the total size of its
  // pages.
  for (const Case& c : {Case{"[header]\nnumtpages=257\n", "numtpages"},
                        Case{"[header]\nnumfiles=100000000000\n", "numfiles"},
                        Case{"[header]\nnumtpages=2\n[tpage2.details]\nwidth=4097\n", "tpage2.details"},
                        Case{"[header]\nnumtpages=1\n[tpage1.details]\nheight=0\n", "tpage1.details"},
                        Case{"[header]\nnumtpages=1\n[tpage1.details]\nwidth=-5\n", "tpage1.details"},
                        Case{"[header]\nnumtpages=256\n[tpage2.details]\nwidth=4096\nheight=4096\n", "pages in all"}}) {
    auto plan = tkc::sample_car_plan(1);
    plan.tpg = c.ini;
    CarDir car(plan);
    auto front = front_ns::new_headless_front(64, 64);
    auto model = load(front, car, headless_flags());
    ASSERT_FALSE(model.has_value()) << c.ini;
    EXPECT_NE(model.error().causes().front().find(c.named), std::string::npos) << model.error().causes().front();
  }
  // Negative counts are none.
  auto plan = tkc::sample_car_plan(1);
  plan.tpg = std::string("[header]\nnumtpages=-4\nnumfiles=-1\n");
  CarDir car(plan);
  auto front = front_ns::new_headless_front(64, 64);
  auto model = load(front, car, headless_flags());
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(model->pages.empty());
}

TEST(CarModelLoad, HdLevelOnATrackObjectMakesNoTwinsButSetsTheFlags) {
  CarDir car(tkc::sample_car_plan(2));
  // Set on the files, where the loader looks for it. With HD level 1 and a pack holding carglobal,
  // hd_set still stays empty while hd_flags is filled.
  car.files.track_object = true;
  auto front = front_ns::new_headless_front(64, 64);
  kvq_assets::hdpack::HdPack pack;
  pack.dirs.insert("carglobal");
  auto model = load(front, car, cm::CarLoadFlags{true, 1, 0}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  EXPECT_FALSE(model->hd_set.has_value());
  EXPECT_EQ(model->hd_flags, 4u);
  EXPECT_EQ(model->is_track_object, 1);
}

TEST(CarModelLoad, AGlobalFileThatCannotBeReadFailsTheLoad) {
  auto plan = tkc::sample_car_plan(2);
  plan.extra.clear();
  CarDir car(plan);
  // A directory under the file's name exists but can't be read as a file, which sets an unreadable
  // file apart from a missing one. The extra files are cleared first so that the lookup meets this
  // entry.
  std::filesystem::create_directories(car.dir.path() / "GameData" / "CarModel" / "IntGlass.fsh");
  auto front = front_ns::new_headless_front(64, 64);
  auto model = load(front, car, headless_flags());
  ASSERT_FALSE(model.has_value());
  EXPECT_NE(model.error().message().find("IntGlass.fsh"), std::string::npos) << model.error().message();
}

TEST(CarModelLoad, NamesThatLeaveTheFolderAreRefused) {
  CarDir car(tkc::sample_car_plan(1));
  // The folder on disk stays valid and only the name changes. Both kinds of slash are refused,
  // whatever the platform uses, and so is an empty name.
  for (const char* name : {"../sample", "a/b", "a\\b", ""}) {
    car.files.name = name;
    auto front = front_ns::new_headless_front(64, 64);
    EXPECT_FALSE(load(front, car, headless_flags()).has_value()) << name;
  }
}

}  // namespace

}  // namespace world_car_model_car_model_test
