// The receiver bake: open sky, a ceiling, the sun rules, bad normals, the
// hashed opacity and the worker pool's independence of its worker count.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gi_scenes.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_world/gi/bake.hpp"

namespace gi_bake_test {

namespace {

namespace gi = kvq_game::gi;
using gi::Vec3;

// The scene holds no triangles, so nothing can block a ray until a test adds one. Positions and
// normals are parallel arrays and must keep the same length.
gi::GiScene one_receiver(Vec3 normal, std::optional<Vec3> sun) {
  gi::GiScene s;
  s.receiver_positions = {{0, 0, 0}};
  s.receiver_normals = {normal};
  s.sun = sun;
  return s;
}

// The tree is built afresh on each call, so a test may change the scene between two bakes and the
// second sees the change.
gi::GiSample bake_one(const gi::GiScene& s) { return gi::bake_receiver(s, gi::bvh::build_gi_bvh(s), 0); }

}  // namespace

TEST(GiBake, OpenSky) {
  const auto up = bake_one(one_receiver({0, 1, 0}, Vec3{0.6f, 0.8f, 0}));
  // The normal and the sun direction have a dot product of 0.8, yet sun is exactly 1: it records
  // whether the sun reaches the receiver, not the cosine.
  EXPECT_EQ(up, (gi::GiSample{0, 0, 0, 1, 1}));
  // Facing the horizon, about half the rays point up; the sun behind it gives nothing.
  const auto side = bake_one(one_receiver({1, 0, 0}, Vec3{-0.6f, 0.8f, 0}));
  EXPECT_GT(side.sky, 0.4f);
  EXPECT_LT(side.sky, 0.6f);
  // The dot product here is -0.6, so the sun gives 0 although no triangle stands in its way.
  EXPECT_EQ(side.sun, 0.0f);
  EXPECT_EQ(bake_one(one_receiver({0, 1, 0}, std::nullopt)).sun, 0.0f);
}

TEST(GiBake, ZeroAndNonFiniteNormalsFaceUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto reference = bake_one(one_receiver({0, 1, 0}, Vec3{0.6f, 0.8f, 0}));
  for (const Vec3 n : {Vec3{0, 0, 0}, Vec3{nan, 1, 0}, Vec3{0, INFINITY, 0}, Vec3{0, 1e-4f, 0}}) {
    EXPECT_EQ(bake_one(one_receiver(n, Vec3{0.6f, 0.8f, 0})), reference) << n[0] << " " << n[1];
  }
}

TEST(GiBake, CeilingReflectsItsAlbedoAndShadesTheSun) {
  auto s = one_receiver({0, 1, 0}, Vec3{0, 1, 0});
  gi_scenes::add_triangle(s, {-500, 1, -500}, {500, 1, -500}, {0, 1, 500}, {1, 0.5f, 0});
  const auto sample = bake_one(s);
  EXPECT_GT(sample.bounce_red, 0.95f);
  // Exact equality holds because halving a float loses no bits here: the green albedo is half the
  // red one on each ray that hits.
  EXPECT_EQ(sample.bounce_green, 0.5f * sample.bounce_red);
  EXPECT_EQ(sample.bounce_blue, 0.0f);
  EXPECT_EQ(sample.sky, 0.0f);
  EXPECT_EQ(sample.sun, 0.0f);
  // An invisible ceiling stops nothing.
  s.opacity[0] = 0.0f;
  EXPECT_EQ(bake_one(s), (gi::GiSample{0, 0, 0, 1, 1}));
}

TEST(GiBake, HalfOpaqueStopsAboutHalfTheRays) {
  gi::GiScene s;
  gi_scenes::add_triangle(s, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1}, 0.5f);
  std::size_t stopped = 0;
  // The scene has no receivers, so v serves only as a number that varies the filter's answer for
  // triangle 0.
  for (std::uint32_t v = 0; v < 4096; ++v) {
    const bool a = gi::gi_hit_filter(s, v, 0);
    EXPECT_EQ(gi::gi_hit_filter(s, v, 0), a);  // the same answer every time
    stopped += a ? 1 : 0;
  }
  // Integer division makes the limits 1843 and 2252 of 4096, wide enough for a hash that isn't
  // perfectly even.
  EXPECT_GE(stopped, 4096 * 45 / 100);
  EXPECT_LE(stopped, 4096 * 55 / 100);
  s.opacity[0] = 1.0f;
  EXPECT_TRUE(gi::gi_hit_filter(s, 77, 0));
}

TEST(GiBake, SamplesDoNotDependOnTheWorkers) {
  const auto scene = gi_scenes::scattered(3000, 700);
  const auto one = gi::bake_with_workers(scene, 1);
  const auto many = gi::bake_with_workers(scene, 16);
  const auto unknown = gi::bake_with_workers(scene, 0);
  ASSERT_TRUE(one && many && unknown);
  ASSERT_EQ(one->size(), 700u);
  // The floats are compared exactly, so a sample may depend on its receiver index but never on
  // which worker baked it or when.
  EXPECT_EQ(*one, *many);
  EXPECT_EQ(*one, *unknown);
  // And each is the receiver's own bake.
  const auto tree = gi::bvh::build_gi_bvh(scene);
  for (std::uint32_t i : {0u, 299u, 699u}) EXPECT_EQ((*one)[i], gi::bake_receiver(scene, tree, i));
  std::size_t shaded = 0;
  for (const auto& sample : *one) shaded += sample.sky < 1.0f ? 1 : 0;
  // Without enough shaded receivers the comparisons above could pass on samples that are all open
  // sky.
  EXPECT_GT(shaded, 100u);
  EXPECT_TRUE(gi::bake_with_workers(gi::GiScene{}, 4)->empty());
}

TEST(GiBake, StopAndFailure) {
  const auto scene = gi_scenes::scattered(10, 600);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(gi::bake_with_workers(scene, 2, stop.get_token()).error(), gi::BakeFailure::interrupted);
  // A chunk a failed worker held fails the next worker that takes it.
  std::vector<gi::GiSample> samples(600);
  // 600 samples in chunks of 256 give 256, 256 and 88. The chunks write into samples, which must
  // outlive them.
  auto chunks = gi::split_bake_chunks(samples, 256);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2].samples.size(), 88u);
  chunks[1].poisoned = true;
  const auto tree = gi::bvh::build_gi_bvh(scene);
  std::atomic<std::size_t> counter{0};
  const auto previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  // The counter starts at 0, so the worker finishes chunk 0 before it panics on chunk 1;
  // samples[0] is therefore still valid below. The lambda borrows these locals, so the join must
  // come before they go.
  auto worker = kvq_base::spawn_joinable("", [&] { gi::bake_worker(counter, chunks, 256, scene, tree, {}); });
  EXPECT_FALSE(worker.join().has_value());
  // Restored only after the join, since the worker may panic at any time until then.
  kvq_base::set_panic_hook(previous);
  EXPECT_EQ(samples[0], gi::bake_receiver(scene, tree, 0));
}

}  // namespace gi_bake_test
