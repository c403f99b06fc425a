// The car sun fade's processor step: which cars are measured, their
// cascade, whether each starts afresh, and the ease of the frame.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "kvq_renderer/gpu/carsun.hpp"

namespace car_sun_params_tests {

namespace carsun = kvq_renderer::gpu::carsun;
namespace scene = kvq_renderer::scene;
namespace sp = kvq_renderer::gpu::scene_passes;

struct Rig {
  carsun::CarSun sun;
  kvq_renderer::gpu::shadowmap::CascadeSet cascades;
  kvq_renderer::camera::Camera camera{{0, 1, 0}, {0, 1, 1}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f};
  scene::CarSunBlock block;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(carsun::kParamsBytes, 0xAB);
  std::array<std::array<float, 4>, 16> spheres{};

  Rig() {
    const float splits[3] = {10.0f, 30.0f, 80.0f};
    cascades.count = 3;
    for (std::size_t i = 0; i < 3; ++i) {
      cascades.items[i].split_end = splits[i];
      cascades.items[i].texel = 0.1f * static_cast<float>(i + 1);
      cascades.items[i].depth_range = 200.0f;
    }
  }
  void car(std::size_t i, float z, std::uint8_t key, float x = 0.0f) {
    auto& e = block.entries[i];
    e.half_width = 0.9f;
    e.half_length = 2.2f;
    e.road_point = {x, 0.0f, z};
    e.up = {0.0f, 1.0f, 0.0f};
    e.forward = {0.0f, 0.0f, 1.0f};
    e.right = {1.0f, 0.0f, 0.0f};
    e.key = key;
  }
  std::uint32_t frame(double clock) {
    block.clock = clock;
    const sp::CarSunInput in{{}, &cascades, &camera, &block, 2, 3};
    return carsun::fill_car_sun_params(sun, in, bytes, spheres);
  }
  float at(std::size_t offset) const {
    float f = 0.0f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
  }
  // The car's fourth vec4: cascade, blend, new.
  float cascade(std::size_t i) const { return at(384 + i * 64 + 48); }
  float blend(std::size_t i) const { return at(384 + i * 64 + 52); }
  float fresh(std::size_t i) const { return at(384 + i * 64 + 56); }
  float ease() const { return at(332); }
};

TEST(CarSunParams, BlockLayoutAndSpheres) {
  Rig r;
  r.block.count = 1;
  r.car(0, 20.0f, 7);
  ASSERT_EQ(r.frame(5.0), 1u);
  EXPECT_EQ(r.at(320), 1.0f);  // cars
  EXPECT_EQ(r.at(324), 2.0f);  // near cars-only cascades
  EXPECT_EQ(r.at(328), 3.0f);  // their first layer
  EXPECT_EQ(r.at(336), 1.5f);
  EXPECT_EQ(r.at(356), 0.8f);
  EXPECT_EQ(r.at(376), 10.0f);
  EXPECT_EQ(r.at(256 + 16 + 4), 200.0f);  // cascade 1's depth range
  EXPECT_EQ(r.at(256 + 48), 0.0f) << "cascades beyond the count are zero";
  EXPECT_EQ(r.at(384 + 12), 7.0f);  // the key
  EXPECT_EQ(r.at(384 + 28), 2.2f);  // half length
  EXPECT_EQ(r.at(384 + 64), 0.0f) << "cars beyond the count are zero";
  EXPECT_FLOAT_EQ(r.spheres[0][1], 0.7f);
  EXPECT_FLOAT_EQ(r.spheres[0][3], std::sqrt(2.2f * 2.2f + 0.9f * 0.9f) + 0.5f);
}

// The cascade is the number of splits at or below the car's view depth;
// the last eighth of a cascade blends into the next, the last cascade never.
TEST(CarSunParams, CascadeAndBlendByViewDepth) {
  struct Case {
    float z;
    float cascade;
    float blend;
  };
  const Case cases[] = {{5.0f, 0, 0}, {9.5f, 0, 0.6f}, {10.0f, 1, 0}, {29.0f, 1, 0.7333333f}, {35.0f, 2, 0}, {500.0f, 2, 0}};
  for (const auto& c : cases) {
    Rig r;
    r.block.count = 1;
    r.car(0, c.z, 1);
    r.frame(1.0);
    EXPECT_EQ(r.cascade(0), c.cascade) << c.z;
    EXPECT_NEAR(r.blend(0), c.blend, 1e-5f) << c.z;
  }
}

// A car starts afresh on the first frame, after a pause, after a jump of
// more than 20 m and after a frame out of the list; else it eases by
// 1 - exp(-dt / 0.17).
TEST(CarSunParams, NewCarsAndTheEase) {
  Rig r;
  r.block.count = 1;
  r.car(0, 20.0f, 9);
  r.frame(10.0);
  EXPECT_EQ(r.fresh(0), 1.0f) << "no previous clock";
  EXPECT_EQ(r.ease(), 0.0f);
  r.car(0, 21.0f, 9);
  r.frame(10.0 + 1.0 / 60.0);
  EXPECT_EQ(r.fresh(0), 0.0f);
  EXPECT_NEAR(r.ease(), 1.0 - std::exp(-1.0 / 60.0 / 0.17), 1e-6);
  r.car(0, 40.5f, 9);
  r.frame(10.1);
  EXPECT_EQ(r.fresh(0), 0.0f) << "19.5 m";
  r.car(0, 61.0f, 9);
  r.frame(10.2);
  EXPECT_EQ(r.fresh(0), 1.0f) << "20.5 m";
  r.frame(11.5);
  EXPECT_EQ(r.fresh(0), 1.0f) << "a pause of 1.3 s";
  EXPECT_NEAR(r.ease(), 1.0 - std::exp(-1.0 / 0.17), 1e-6);
  r.frame(11.4);
  EXPECT_EQ(r.fresh(0), 1.0f) << "the clock ran back";
  EXPECT_EQ(r.ease(), 0.0f);
  r.frame(11.5);
  ASSERT_EQ(r.fresh(0), 0.0f);
  r.block.count = 0;
  const auto before = r.bytes;
  EXPECT_EQ(r.frame(11.51), 0u);
  EXPECT_EQ(r.bytes, before) << "an empty list writes nothing";
  r.block.count = 1;
  r.frame(11.52);
  EXPECT_EQ(r.fresh(0), 1.0f) << "the tables swapped on the empty frame";
}

// At most 16 cars are measured; keys above the list size still index the
// 256-entry tables.
TEST(CarSunParams, SixteenCarsAtMost) {
  Rig r;
  r.block.count = 200;  // more than the block holds
  for (std::size_t i = 0; i < 16; ++i) r.car(i, 5.0f + static_cast<float>(i), static_cast<std::uint8_t>(240 + i));
  EXPECT_EQ(r.frame(1.0), 16u);
  EXPECT_EQ(r.at(320), 16.0f);
  EXPECT_EQ(r.at(384 + 15 * 64 + 12), 255.0f);
  EXPECT_FLOAT_EQ(r.spheres[15][2], 20.0f);
}

}  // namespace car_sun_params_tests
