/*
 * Loads small generated cars through the race, room and plain loaders and checks the instance
 * record that comes back: which inputs it keeps, how its serial moves on, and which GPU ids a race
 * model holds until it is released. Most tests use a headless front; the environment texture test
 * puts a recording core behind the front and reads the free commands after a flush. The serial
 * counter is common to both loaders and to every front, so serials are compared with each other
 * and not with fixed numbers.
 */
#include "kvq_world/world/car_model/instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "car_fixture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_world/world/car_model/gpu_ids.hpp"

namespace car_instance_test {

namespace cm = kvq_game::world::car_model;
namespace front_ns = kvq_renderer::front;
using car_fixture::CarDir;
using car_fixture::headless_flags;

TEST(CarInstance, ConsecutiveModelsTakeConsecutiveSerialsAndAFailureTakesNone) {
  CarDir car(car_fixture::tkc::sample_car_plan(2));
  auto front = front_ns::new_headless_front(64, 64);
  cm::CarContext trim;
  trim.night = true;
  const auto paint = car_fixture::paint(1, 2, 3);

  auto first = cm::load_race_car_model(front, car.files, car.root, 1, paint, trim, headless_flags());
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(first->instance);
  EXPECT_EQ(first->instance->car.name, car.files.name);
  EXPECT_EQ(first->instance->paint, paint);
  EXPECT_TRUE(first->instance->trim.night);
  EXPECT_EQ(first->instance->option, 1);

  // A name the loader refuses: its error, no serial used.
  kvq_assets::car::CarFiles missing = car.files;
  missing.name = "../nocar";
  // Peeked before and after both refused loads, so a serial taken by either loader would show. The
  // comparison needs no other thread to be loading cars meanwhile.
  const std::uint64_t before = cm::peek_car_instance_serial();
  EXPECT_FALSE(cm::load_race_car_model(front, missing, car.root, 1, paint, trim, headless_flags()));
  EXPECT_FALSE(cm::load_room_car_model(front, missing, car.root, 1, 0xFFFFFF, headless_flags()));
  EXPECT_EQ(cm::peek_car_instance_serial(), before);

  auto second = cm::load_room_car_model(front, car.files, car.root, 0, 0x123456, headless_flags());
  ASSERT_TRUE(second.has_value()) << second.error().message();
  ASSERT_TRUE(second->instance);
  // The two refused loads lie between these two successes, so a step of exactly 1 also shows that
  // a failure leaves no gap.
  EXPECT_EQ(second->instance->serial, first->instance->serial + 1);

  // The plain loader leaves the slot empty.
  auto plain = cm::load_car_model(front, car.files, car.root, 1, paint, trim, headless_flags());
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->instance);
}

// A race model on a core holds the shared environment textures its context
// gave and its draws' materials; its release frees them with its pages.
TEST(CarInstance, ARaceModelHoldsItsEnvironmentTexturesAndMaterials) {
  CarDir car(car_fixture::tkc::sample_car_plan(2));
  auto core = std::make_unique<kvq_testkit::RecordingCore>();
  // The front takes ownership of the core, so this raw pointer is kept to read the record and is
  // valid only while the front lives.
  auto* rec = core.get();
  auto front = front_ns::front_with_core(std::move(core), 64, 64);
  const std::vector<std::vector<std::uint8_t>> one{{1, 2, 3, 4}};
  const auto spc1 = front_ns::upload_image_levels(front, 1, 1, one);
  const auto spc2 = front_ns::upload_image_levels(front, 1, 1, one);
  cm::CarContext trim;
  // The third slot stays empty. The model's env_textures must then list two ids, so an absent
  // texture is left out and not stored as a placeholder.
  trim.common_textures = {spc1, spc2, std::nullopt};
  trim.env_enabled = true;
  auto model = cm::load_race_car_model(front, car.files, car.root, 1, car_fixture::paint(1, 2, 3), trim,
                                       cm::CarLoadFlags{});
  ASSERT_TRUE(model.has_value()) << model.error().message();
  EXPECT_EQ(model->env_textures, (std::vector<front_ns::TextureId>{spc1, spc2}));
  // The one holder is the model itself, so its release further down drops the last hold and the
  // texture is freed.
  EXPECT_EQ(front_ns::texture_holders(front, spc1), 1u);
  // Draws may share a material, hence the set: the model counts as one holder of a material
  // however many of its draws use it.
  std::set<front_ns::MaterialId> materials;
  for (const auto& d : model->body_draws) materials.insert(d.material);
  ASSERT_FALSE(materials.empty());
  for (const auto m : materials) EXPECT_EQ(front_ns::material_holders(front, m), 1u);

  // Runs the load's own commands and then clears the record, so what is recorded next comes from
  // the release alone.
  front_ns::flush_to_core(front);
  rec->executed.clear();
  cm::gpu_ids::release_car_model(front, *model);
  front_ns::flush_to_core(front);
  std::set<front_ns::TextureId> freed_textures;
  std::set<front_ns::MaterialId> freed_materials;
  for (const auto& e : rec->executed) {
    if (const auto* c = std::get_if<front_ns::FreeTexture>(&e.command)) freed_textures.insert(c->texture);
    if (const auto* c = std::get_if<front_ns::FreeMaterial>(&e.command)) freed_materials.insert(c->material);
  }
  EXPECT_TRUE(freed_textures.contains(spc1) && freed_textures.contains(spc2));
  for (const auto t : model->page_textures) EXPECT_TRUE(freed_textures.contains(t)) << t;
  // Equality and not containment: the release frees the materials of the draws and no others.
  EXPECT_EQ(freed_materials, materials);
}

TEST(CarInstance, RoomModelCarriesItsOneColourFourTimes) {
  CarDir car(car_fixture::tkc::sample_car_plan(2));
  auto front = front_ns::new_headless_front(64, 64);
  auto model = cm::load_room_car_model(front, car.files, car.root, 3, 0x123456, headless_flags());
  ASSERT_TRUE(model.has_value()) << model.error().message();
  const cm::CarInstanceInfo& info = *model->instance;
  // Package word 0; each colour 0x123456, stored low byte first as 56 34 12.
  EXPECT_EQ(info.paint.package, 0u);
  const kvq_assets::car::Rgb rgb{0x12, 0x34, 0x56};
  EXPECT_EQ(info.paint.body, rgb);
  EXPECT_EQ(info.paint.stripe1, rgb);
  EXPECT_EQ(info.paint.stripe2, rgb);
  EXPECT_EQ(info.paint.interior, rgb);
  // The room's all-zero context but for the test-drive byte.
  EXPECT_EQ(info.trim.in_race, 0);
  EXPECT_EQ(info.trim.switch_flag, 0);
  EXPECT_FALSE(info.trim.env_enabled || info.trim.extras_enabled || info.trim.night);
  EXPECT_EQ(info.trim.testdrive, 2);
  EXPECT_TRUE(std::all_of(info.trim.common_textures.begin(), info.trim.common_textures.end(),
                          [](const auto& t) { return !t.has_value(); }));
  EXPECT_EQ(info.option, 3);
}

// Four threads load three cars each through fronts of their own, so the serial counter is what
// they compete for. The outcome must be 4 x 3 = 12 different serials.
TEST(CarInstance, SerialsStayDistinctAcrossThreads) {
  CarDir car(car_fixture::tkc::sample_car_plan(1));
  constexpr int kThreads = 4, kEach = 3;
  // One list per thread, created before the threads start. Each thread appends to its own list
  // only, so no lock is needed, and the lists are read after the joins.
  std::vector<std::vector<std::uint64_t>> serials(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto front = front_ns::new_headless_front(64, 64);
      for (int i = 0; i < kEach; ++i) {
        auto m = cm::load_room_car_model(front, car.files, car.root, 1, 0x405060, headless_flags());
        // A failed load is passed over here and shows up later as a list shorter than kEach.
        if (m && m->instance) serials[t].push_back(m->instance->serial);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (const auto& list : serials) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kEach));
    // Other threads may take serials in between, so a thread's own serials rise but need not be
    // consecutive. is_sorted accepts equal neighbours; duplicates are caught by the size of the
    // combined set.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace car_instance_test
