/*
 * Checks how a car model already in use gains HD page textures and refined meshes, either from a
 * second load of the same car or from a cache filed under the key of its twin source. Fake loaders
 * count their calls and hand out a hand-built second model, so a test knows which ids must turn up
 * in the override commands. Commands are read from both the core's record and the front's queue,
 * while holder counts tell who still keeps an id. A typical test builds and holds a model, clears
 * the command record, runs the build and compares what it left behind.
 */
#include "kvq_world/world/car_model/live_twins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <variant>

#include "kvq_world/world/car_model/gpu_ids.hpp"
#include "kvq_world/world/car_model/render_copy.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "percar_fixture.hpp"

namespace world_car_model_live_twins_test {

namespace {

using namespace percar_fixture;
namespace lt = cm::live_twins;
namespace gi = cm::gpu_ids;
using front_ns::MeshId;
using front_ns::TextureId;

// Commands 13 to 16, run or still queued, in order.
std::vector<front_ns::RenderCommand> twin_commands(const Recorded& r) {
  std::vector<front_ns::RenderCommand> out;
  auto keep = [&](const front_ns::RenderCommand& c) {
    const auto k = front_ns::command_kind(c);
    // The range covers the texture and mesh overrides and the texture and mesh frees, which are
    // the commands that the expected lists below are made of.
    if (k >= 13 && k <= 16) out.push_back(c);
  };
  // Executed commands were queued earlier than those still waiting, so reading the record first
  // keeps the order in which they were issued.
  for (const auto& e : r.core->executed) keep(e.command);
  for (const auto& c : r.front.commands) keep(c);
  return out;
}

// A multiset keeps repeats, so an id freed twice counts as 2; a plain set would hide the double
// free.
std::multiset<std::uint32_t> freed_textures(const Recorded& r) {
  std::multiset<std::uint32_t> out;
  for (const auto& c : twin_commands(r)) {
    if (const auto* f = std::get_if<front_ns::FreeTexture>(&c)) out.insert(f->texture);
  }
  return out;
}
std::multiset<std::uint32_t> freed_meshes(const Recorded& r) {
  std::multiset<std::uint32_t> out;
  for (const auto& c : twin_commands(r)) {
    if (const auto* f = std::get_if<front_ns::FreeMesh>(&c)) out.insert(f->mesh);
  }
  return out;
}

// Material frees lie outside the kinds that twin_commands keeps, so this goes through the record
// and the queue itself.
std::multiset<std::uint32_t> freed_materials(const Recorded& r) {
  std::multiset<std::uint32_t> out;
  auto keep = [&](const front_ns::RenderCommand& c) {
    if (const auto* f = std::get_if<front_ns::FreeMaterial>(&c)) out.insert(f->material);
  };
  for (const auto& e : r.core->executed) keep(e.command);
  for (const auto& c : r.front.commands) keep(c);
  return out;
}

void forget_commands(Recorded& r) {
  // The flush moves waiting commands into the record, which is then emptied. Clearing the record
  // alone would leave the queued ones for twin_commands to find.
  front_ns::flush_to_core(r.front);
  r.core->executed.clear();
}

kvq_assets::car::CarPage hd_page(std::uint8_t v) {
  kvq_assets::car::CarPage p;
  p.width = 4;
  p.height = 4;
  // 4 x 4 pixels of 4 bytes make 64 bytes, the same size and fill that texture_of uploads.
  p.pixels = std::vector<std::uint8_t>(64, v);
  return p;
}

TextureId texture_of(front_ns::RendererFront& front, std::uint8_t v) {
  const std::vector<std::vector<std::uint8_t>> levels{std::vector<std::uint8_t>(64, v)};
  return front_ns::upload_image_levels(front, 4, 4, levels);
}

// The model in use: the hand-built car with its twin source, held as a load holds it.
cm::CarModel held_model(front_ns::RendererFront& front, bool patches = false) {
  cm::CarModel m = sample_model(front, patches);
  auto source = std::make_shared<cm::TwinSource>();
  source->car.name = "car";
  // The cache files its entry under this key, so all models made here count as one car and can
  // share an entry.
  source->key = 7;
  m.twin_source = source;
  // Holding comes after the model is filled in, so that the ids it names are counted from the
  // start.
  gi::hold_car_model(front, m);
  return m;
}

// What a second, headless load of that car gives: placeholder bases 1000 to
// 1003 (or fewer), real refined meshes, one refined damage mesh and HD twins
// on the listed pages.
struct Second {
  std::size_t bases = 4;
  std::vector<std::size_t> hd_pages{0, 2};
};

cm::CarModel second_model(front_ns::RendererFront& front, const Second& plan) {
  cm::CarModel s;
  for (std::size_t i = 0; i < plan.bases; ++i) s.body_draws.push_back({static_cast<MeshId>(1000 + i), 0, {}});
  // The placeholder ids carry a position: 1000 is the first base and 1003 the fourth. A refined
  // mesh for 1003 therefore belongs to body_draws[3] of the model in use.
  s.refined_meshes = {{1000, mesh_of(front, triangle(40), {0, 1, 2})}, {1003, mesh_of(front, triangle(50), {0, 1, 2})}};
  cm::parts::DamageMesh d;
  d.vertices = triangle(60);
  d.indices = {0, 1, 2};
  d.zones = {0, 0, 0};
  d.damage_directions.resize(3);
  d.mesh = mesh_of(front, d.vertices, d.indices);
  // The empty second slot is a damage mesh that has no refined form.
  s.refined_damage_meshes = {d, std::nullopt};
  cm::twins::CarHdSet set;
  set.twins.resize(4);
  // A pair {0, 0} means that the page has no twin; {1, id} names the twin's texture.
  set.twin_ids.assign(4, {0, 0});
  for (const std::size_t p : plan.hd_pages) {
    // Pixels and texture get the same value, 100 + p, so page 2 carries 102 in both and the twins
    // of two pages differ.
    set.twins[p] = hd_page(static_cast<std::uint8_t>(100 + p));
    set.twin_ids[p] = {1, texture_of(front, static_cast<std::uint8_t>(100 + p))};
  }
  s.hd_set = std::move(set);
  s.hd_flags = 4;
  s.round_level = 2;
  // Gives the second model holds of its own, which the build has to let go. If it did not, a twin
  // would count three holders after a fresh load instead of the two that are checked.
  gi::hold_ids(front, gi::car_model_ids(s, false));
  return s;
}

// Loaders that count their calls and hand out the planned second model.
struct Loads {
  int files = 0;
  int models = 0;
  Second plan;
  bool fail = false;
  std::optional<cm::CarModel> made;  // the last second model handed out
  // Both loaders capture this, so the Loads object must stay in place for as long as they are
  // used.
  lt::TwinLoaders loaders() {
    return {[this](const kvq_assets::car::CarFilesRequest& req) -> kvq_assets::Result<kvq_assets::car::CarFiles> {
              // Counted before the failure check, so a failed attempt shows in the count as well.
              ++files;
              if (fail) return std::unexpected(kvq_assets::AssetError::missing_file("/cars", req.name + ".crp"));
              kvq_assets::car::CarFiles f;
              f.name = req.name;
              return f;
            },
            [this](front_ns::RendererFront& front, const kvq_assets::car::CarFiles&, const kvq_assets::GameDataRoot&,
                   std::uint8_t, const cm::CarPaint&, const cm::CarContext&,
                   cm::CarLoadFlags flags) -> kvq_assets::Result<cm::CarModel> {
              ++models;
              EXPECT_TRUE(flags.headless);
              // A copy stays here so that a test can look up the ids it was given.
              made = second_model(front, plan);
              return *made;
            }};
  }
};

struct Fixture {
  Recorded r;
  kvq_assets::GameDataRoot root;
  lt::TwinCache cache;
  Loads loads;
  Fixture() {
    // With these front levels a model at hd_flags 4 and round_level 2 has nothing left to gain.
    // Those are the values the planned second model carries, so one build is enough for a model.
    r.front.hd_level = 1;
    r.front.round_level = 2;
  }
  // The cache and the call counts live as long as the fixture, which lets a later build in the
  // same test be told apart as cached or loaded.
  lt::LiveTwinOutcome build(cm::CarModel& m) {
    return lt::build_car_twins_live(m, r.front, root, cache, loads.loaders());
  }
};

// Without a twin the command takes an existing override off the page; mesh() works the same way
// for a base mesh.
front_ns::RenderCommand tex(TextureId page, std::optional<TextureId> twin) {
  return front_ns::TextureOverride{page, twin};
}
front_ns::RenderCommand mesh(MeshId base, std::optional<MeshId> refined) {
  return front_ns::MeshOverride{base, refined};
}

TEST(LiveCarTwins, AModelWithoutWorkIsSkippedWithoutALoad) {
  struct Case {
    const char* name;
    bool source;
    std::uint32_t hd_flags;
    std::uint8_t round_level;
    std::uint8_t front_hd, front_round;
  };
  // The first two numbers are what the model has reached, the last two what the front asks for.
  // The last case mixes the reasons: hd_flags 4 already meets HD level 1, and a round_level of 1
  // is not below the 0 asked for.
  for (const Case& c : {Case{"no twin source", false, 0, 0, 1, 2}, Case{"levels reached", true, 4, 2, 1, 2},
                        Case{"enhancements off", true, 0, 1, 0, 0}, Case{"hd reached, rounding off", true, 4, 1, 1, 0}}) {
    Fixture f;
    f.r.front.hd_level = c.front_hd;
    f.r.front.round_level = c.front_round;
    cm::CarModel m = held_model(f.r.front);
    if (!c.source) m.twin_source.reset();
    m.hd_flags = c.hd_flags;
    m.round_level = c.round_level;
    EXPECT_EQ(f.build(m), lt::LiveTwinOutcome::NothingToDo) << c.name;
    // The decision has to fall before the first loader is called, and it must leave no cache entry
    // either.
    EXPECT_EQ(f.loads.files, 0) << c.name;
    EXPECT_TRUE(f.cache.entries.empty()) << c.name;
  }
}

TEST(LiveCarTwins, AFreshLoadOverridesPagesAndMeshesAndFillsTheCache) {
  Fixture f;
  cm::CarModel m = held_model(f.r.front);
  // Set to a non-zero value beforehand, so that the check for all zeros below proves a reset and
  // not an untouched array.
  m.shown_damage[2] = 40;
  forget_commands(f.r);

  kvq_testkit::LogCapture log;
  ASSERT_EQ(f.build(m), lt::LiveTwinOutcome::Loaded);
  EXPECT_EQ(f.loads.models, 1);
  const cm::CarModel& second = *f.loads.made;
  const MeshId ra = second.refined_meshes[0].second, rb = second.refined_meshes[1].second;
  const MeshId rd = second.refined_damage_meshes[0]->mesh;
  const TextureId h0 = second.hd_set->twin_ids[0].second, h2 = second.hd_set->twin_ids[2].second;
  // The order is part of the check: pages first, then base meshes, then damage meshes. Pages 1 and
  // 3 have no twin in the plan and had no override before, so they get no command.
  const std::vector<front_ns::RenderCommand> want{
      tex(m.page_textures[0], h0), tex(m.page_textures[2], h2), mesh(m.body_draws[0].mesh, ra),
      mesh(m.body_draws[3].mesh, rb), mesh(m.damage_meshes[0].mesh, rd)};
  EXPECT_EQ(twin_commands(f.r), want);
  EXPECT_EQ(m.hd_flags, 4u);
  EXPECT_EQ(m.round_level, 2);
  EXPECT_EQ(m.shown_damage, (std::array<float, 10>{}));
  ASSERT_TRUE(m.hd_set);
  EXPECT_EQ(m.hd_set->twin_ids[2], (std::pair<std::uint32_t, TextureId>{1, h2}));
  EXPECT_EQ(log.count({"car twins built live (ENHANCEMENT ENH-LIVETEX)", "model=\"car\"", "hd=true", "round=true",
                       "load_ms=", "ms="}),
            1u);
  // The model and the cache hold the adopted twins; the second load let go.
  ASSERT_TRUE(f.cache.entries.contains(7));
  // The entry also records the page ids of the model it was built for.
  EXPECT_EQ(f.cache.entries.at(7).resident_pages, m.page_textures);
  EXPECT_EQ(front_ns::texture_holders(f.r.front, h0), 2u);
  EXPECT_EQ(front_ns::mesh_holders(f.r.front, rd), 2u);
}

TEST(LiveCarTwins, ReleaseRulesOfAnAdoption) {
  // Old state: HD twins on pages 0 (kept id) and 1 (dropped), refined pairs
  // R1 (still used) and R2 (also the old refined damage mesh).
  Fixture f;
  cm::CarModel m = held_model(f.r.front);
  // h0 is in both the old and the new set and must survive; hx is in the old set only and must be
  // freed.
  const TextureId h0 = texture_of(f.r.front, 1), hx = texture_of(f.r.front, 2);
  const MeshId r1 = mesh_of(f.r.front, triangle(70), {0, 1, 2}), r2 = mesh_of(f.r.front, triangle(80), {0, 1, 2});
  cm::twins::CarHdSet old;
  old.twins.resize(4);
  old.twin_ids = {{1, h0}, {1, hx}, {0, 0}, {0, 0}};
  m.hd_set = old;
  m.refined_meshes = {{m.body_draws[0].mesh, r1}, {m.body_draws[3].mesh, r2}};
  cm::parts::DamageMesh od = m.damage_meshes[0];
  // The old model now names r2 twice, for body draw 3 and for this damage mesh, so it may be freed
  // only when both uses are gone.
  od.mesh = r2;
  m.refined_damage_meshes = {od, std::nullopt};
  gi::hold_ids(f.r.front, gi::car_model_ids(m, false));

  lt::CarTwins t;
  t.hd_set = cm::twins::CarHdSet{{hd_page(1), std::nullopt, std::nullopt, std::nullopt}, {}, {{1, h0}, {0, 0}, {0, 0}, {0, 0}}};
  t.hd_flags = 4;
  // Base 1000 comes first in the id list passed to the adoption, so r1 lands on body_draws[0]. No
  // pair names 1003, so body_draws[3] loses its refined mesh.
  t.refined_meshes = {{1000, r1}};
  t.refined_damage_meshes = {std::nullopt, std::nullopt};
  t.round_level = 1;
  gi::hold_ids(f.r.front, gi::CarGpuIds{{h0}, {r1}, {}});  // as the second load held them
  forget_commands(f.r);

  lt::adopt_car_twins(m, f.r.front, t, std::vector<MeshId>{1000, 1001, 1002, 1003}, std::nullopt, true, true);
  // Let go only after the adoption, so h0 and r1 have a holder at every moment. What remains is
  // the single hold of the model, checked at the end.
  gi::release_ids(f.r.front, gi::CarGpuIds{{h0}, {r1}, {}});
  // An override is taken off before its target is freed: hx goes right after page 1 is cleared. r2
  // waits past body draw 3 until the damage mesh, its second use, has been cleared too.
  const std::vector<front_ns::RenderCommand> want{
      tex(m.page_textures[0], h0),
      tex(m.page_textures[1], std::nullopt), front_ns::FreeTexture{hx},
      mesh(m.body_draws[0].mesh, r1), mesh(m.body_draws[3].mesh, std::nullopt),
      mesh(m.damage_meshes[0].mesh, std::nullopt), front_ns::FreeMesh{r2}};
  EXPECT_EQ(twin_commands(f.r), want);
  EXPECT_EQ(front_ns::texture_holders(f.r.front, h0), 1u);
  EXPECT_EQ(front_ns::mesh_holders(f.r.front, r1), 1u);
}

TEST(LiveCarTwins, ADifferentPartListAdoptsNoRefinedBaseMesh) {
  Fixture f;
  // Three bases against the model's four: refined meshes are matched by position in the list, and
  // with different lengths a position no longer names the same part.
  f.loads.plan.bases = 3;
  cm::CarModel m = held_model(f.r.front);
  const MeshId r1 = mesh_of(f.r.front, triangle(70), {0, 1, 2});
  // A refined mesh from before the build shows that the old pair is removed when the new ones are
  // refused, and not kept by default.
  m.refined_meshes = {{m.body_draws[1].mesh, r1}};
  gi::hold_ids(f.r.front, gi::CarGpuIds{{}, {r1}, {}});
  forget_commands(f.r);

  kvq_testkit::LogCapture log;
  ASSERT_EQ(f.build(m), lt::LiveTwinOutcome::Loaded);
  EXPECT_EQ(log.count({"car twins: the part lists differ, the refined meshes are not adopted", "mine=4", "fresh=3"}),
            1u);
  EXPECT_TRUE(m.refined_meshes.empty());
  const auto cmds = twin_commands(f.r);
  // Looks for this one command and not for a whole list, because the HD pages and the damage mesh
  // add overrides of their own.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), mesh(m.body_draws[1].mesh, std::nullopt)), cmds.end());
  EXPECT_EQ(freed_meshes(f.r).count(r1), 1u);
  // The damage data and the HD pages are adopted all the same.
  ASSERT_TRUE(m.refined_damage_meshes[0]);
  EXPECT_EQ(m.hd_set->twin_ids[0].first, 1u);
}

TEST(LiveCarTwins, AFailedLoadKeepsTheModelAndIsNotTriedAgain) {
  Fixture f;
  f.loads.fail = true;
  cm::CarModel m = held_model(f.r.front);
  const auto pages = m.page_textures;
  forget_commands(f.r);
  kvq_testkit::LogCapture log;
  ASSERT_EQ(f.build(m), lt::LiveTwinOutcome::LoadFailed);
  EXPECT_EQ(log.count({"car twins could not be built live (ENHANCEMENT ENH-LIVETEX)", "model=\"car\"", "error=",
                       "car.crp"}),
            1u);
  // The levels are marked as reached although nothing was built. This is what makes the next build
  // of this model return NothingToDo instead of loading a broken car again.
  EXPECT_EQ(m.hd_flags, 4u);
  EXPECT_EQ(m.round_level, 2);
  EXPECT_EQ(m.page_textures, pages);
  EXPECT_FALSE(m.hd_set);
  EXPECT_TRUE(twin_commands(f.r).empty());
  EXPECT_EQ(f.build(m), lt::LiveTwinOutcome::NothingToDo);
  // Its unchanged twins serve the other models of the car.
  cm::CarModel other = held_model(f.r.front);
  // The failure left a cache entry under the shared key, so a second model of the car is served
  // from it and the file loader stays at one call.
  EXPECT_EQ(f.build(other), lt::LiveTwinOutcome::FromCache);
  EXPECT_EQ(f.loads.files, 1);
}

TEST(LiveCarTwins, ARenderCopyTakesTheCachedTwinsWithoutALoad) {
  Fixture f;
  // Gives twins to the shared pages 0 and 2 and to page 1, which the copy has as its own. The
  // copy's other own page, 3, has no twin, so all these cases meet in one build.
  f.loads.plan.hd_pages = {0, 1, 2};
  cm::CarModel a = held_model(f.r.front, true);
  cm::CarModel b = cm::build_car_render_model(a, f.r.front);  // own pages 1 and 3, own damage meshes
  // Both copies are made before the first build, so neither inherits twins and each has to go
  // through a build itself.
  cm::CarModel c = cm::build_car_render_model(a, f.r.front);
  ASSERT_EQ(b.twin_source, a.twin_source);
  kvq_testkit::LogCapture log;
  ASSERT_EQ(f.build(a), lt::LiveTwinOutcome::Loaded);
  forget_commands(f.r);
  // The core numbers its textures in order, so the next one uploaded gets this count as its id.
  // That is how the expected twin of the copy's page 1 is known below.
  const std::size_t textures = f.r.core->textures.size();

  // A later call (as after a pass cut by its budget) still finds the cache.
  ASSERT_EQ(f.build(b), lt::LiveTwinOutcome::FromCache);
  EXPECT_EQ(f.loads.models, 1);
  EXPECT_EQ(log.count("car twins built live"), 1u);
  const auto& at = a.hd_set->twin_ids;
  const auto& bt = b.hd_set->twin_ids;
  EXPECT_EQ(bt[0], at[0]);  // shared page: the first model's twin, no command
  EXPECT_EQ(bt[2], at[2]);
  ASSERT_EQ(f.r.core->textures.size(), textures + 1);  // only its own page 1
  EXPECT_EQ(bt[1], (std::pair<std::uint32_t, TextureId>{1, static_cast<TextureId>(textures)}));
  ASSERT_TRUE(b.refined_damage_meshes[0]);
  // The copy's damage meshes are its own, so their refined form must be a separate mesh; sharing
  // one would show the same damage on both models.
  EXPECT_NE(b.refined_damage_meshes[0]->mesh, a.refined_damage_meshes[0]->mesh);
  const auto cmds = twin_commands(f.r);
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), tex(b.page_textures[1], bt[1].second)), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), mesh(b.damage_meshes[0].mesh, b.refined_damage_meshes[0]->mesh)),
            cmds.end());
  for (const auto& cmd : cmds) {
    if (const auto* t = std::get_if<front_ns::TextureOverride>(&cmd)) {
      // Page 0 is the same texture in both models and was overridden by the first build, so the
      // copy must not issue that command again.
      EXPECT_NE(t->texture, b.page_textures[0]);
    }
  }
  // The base meshes are shared with the first model, so the copy takes over the same pairs.
  EXPECT_EQ(b.refined_meshes, a.refined_meshes);

  // Once the pass is through and the cache gone, the next model loads again.
  lt::clear_twin_cache(f.r.front, f.cache);
  EXPECT_EQ(f.build(c), lt::LiveTwinOutcome::Loaded);
  EXPECT_EQ(f.loads.models, 2);
}

// Every id any holder named is freed exactly once, by its last holder,
// whatever the order the model, its render copy and the cache go in.
TEST(LiveCarTwins, HoldersDroppedInAnyOrderFreeEachIdOnceAfterTheLast) {
  // Index 0 is the model, 1 its render copy and 2 the cache. The array starts sorted, which
  // next_permutation needs in order to visit all six orders.
  std::array<int, 3> order{0, 1, 2};
  do {
    // Each order gets a fresh fixture, so that ids, holds and the command record start anew.
    Fixture f;
    f.loads.plan.hd_pages = {0, 1};
    cm::CarModel a = held_model(f.r.front, true);
    cm::CarModel b = cm::build_car_render_model(a, f.r.front);
    ASSERT_EQ(f.build(a), lt::LiveTwinOutcome::Loaded);
    ASSERT_EQ(f.build(b), lt::LiveTwinOutcome::FromCache);
    // Drops the commands of the two builds, so that the frees counted below come from the releases
    // alone.
    forget_commands(f.r);

    // Noted while all three are alive, because afterwards the lists tell which ids each holder
    // relied on. The cache's list starts empty and is filled from its entries.
    std::array<gi::CarGpuIds, 3> named{gi::car_model_ids(a, true), gi::car_model_ids(b, true), {}};
    for (const auto& [key, e] : f.cache.entries) gi::add_twin_ids(named[2], e.twins.refined_meshes,
                                                                  e.twins.refined_damage_meshes, e.twins.hd_set);
    std::array<bool, 3> alive{true, true, true};
    for (const int who : order) {
      if (who == 0) gi::release_car_model(f.r.front, a);
      if (who == 1) gi::release_car_model(f.r.front, b);
      if (who == 2) lt::clear_twin_cache(f.r.front, f.cache);
      alive[who] = false;
      // The record is not cleared between releases, so these hold all frees so far. An id still
      // named by a survivor must not have been freed in this step or an earlier one.
      const auto textures = freed_textures(f.r);
      const auto meshes = freed_meshes(f.r);
      const auto materials = freed_materials(f.r);
      for (int h = 0; h < 3; ++h) {
        if (!alive[h]) continue;
        for (const auto t : named[h].textures) EXPECT_EQ(textures.count(t), 0u) << "texture " << t << " in use";
        for (const auto m : named[h].meshes) EXPECT_EQ(meshes.count(m), 0u) << "mesh " << m << " in use";
        for (const auto m : named[h].materials) EXPECT_EQ(materials.count(m), 0u) << "material " << m << " in use";
      }
    }
    std::set<std::uint32_t> all_textures, all_meshes, all_materials;
    for (const auto& n : named) {
      all_textures.insert(n.textures.begin(), n.textures.end());
      all_meshes.insert(n.meshes.begin(), n.meshes.end());
      all_materials.insert(n.materials.begin(), n.materials.end());
    }
    // The copy's own page made it a material of its own; the others it shares.
    EXPECT_EQ(all_materials.size(), 3u);
    const auto textures = freed_textures(f.r);
    const auto meshes = freed_meshes(f.r);
    // The expected side holds each id once. Equality therefore rules out a leaked id, a double
    // free and a free of an id that nobody named.
    EXPECT_EQ(textures, (std::multiset<std::uint32_t>(all_textures.begin(), all_textures.end())));
    EXPECT_EQ(meshes, (std::multiset<std::uint32_t>(all_meshes.begin(), all_meshes.end())));
    EXPECT_EQ(freed_materials(f.r), (std::multiset<std::uint32_t>(all_materials.begin(), all_materials.end())));
    // The front's own table of holds must be empty as well, so no count is left behind for an id
    // that is already freed.
    EXPECT_TRUE(f.r.front.shared_ids.textures.empty() && f.r.front.shared_ids.meshes.empty() &&
                f.r.front.shared_ids.materials.empty());
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace

}  // namespace world_car_model_live_twins_test
