// The car sun fade on lavapipe over small sun maps: open sun, a tree over
// the car alone, a gorge, and the ease over the scene clock.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/carsun.hpp"

namespace car_sun_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gpu = kvq_renderer::gpu;
namespace carsun = kvq_renderer::gpu::carsun;
namespace sp = kvq_renderer::gpu::scene_passes;

constexpr std::uint32_t kMap = 256;
constexpr float kWorld = 50.0f;  // metres from the map's centre to its edge

// Depth only: a square of half size `half` (clip units) at depth `depth`.
std::string square_wgsl(float half, float depth) {
  return fmt::format(R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {{
  var corner = array<vec2<f32>, 6>(vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(-1.0, 1.0),
                                   vec2<f32>(-1.0, 1.0), vec2<f32>(1.0, -1.0), vec2<f32>(1.0, 1.0));
  return vec4<f32>(corner[i] * {:.6f}, {:.6f}, 1.0);
}}
)",
                     half, depth);
}

struct Rig {
  gpu::Core& core = core_env::core();
  carsun::CarSun sun = carsun::create_car_sun(core.device);
  layer::Texture map;
  layer::TextureView array_view;
  layer::Sampler compare;
  layer::Buffer shares;
  gpu::shadowmap::CascadeSet cascades;
  kvq_renderer::camera::Camera camera{{0, 5, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.1f, 1000.0f};
  kvq_renderer::scene::CarSunBlock block;
  std::array<std::array<float, 4>, 16> spheres{};

  Rig() {
    namespace tu = layer::texture_usage;
    layer::TextureDesc d;
    d.label = "test sun map";
    d.width = d.height = kMap;
    d.format = layer::TextureFormat::Depth32Float;
    d.usage = tu::kRenderAttachment | tu::kTextureBinding;
    map = core.device.create_texture(d);
    array_view = map.create_view(layer::ViewDimension::D2Array);
    layer::SamplerDesc s;
    s.label = "test compare";
    s.mag = s.min = layer::FilterMode::Linear;
    s.compare_less_equal = true;
    compare = core.device.create_sampler(s);
    namespace bu = layer::buffer_usage;
    shares = core.device.create_buffer({"test shares", carsun::kOutBytes, bu::kCopyDst | bu::kCopySrc});
    // Looking straight down: x and z across the map, depth 0.5 at the road.
    auto& c = cascades.items[0];
    c.light_vp = {1 / kWorld, 0, 0, 0, 0, 0, -0.01f, 0, 0, 1 / kWorld, 0, 0, 0, 0, 0.5f, 1};
    c.texel = 2 * kWorld / kMap;
    c.depth_range = 100.0f;
    c.split_end = 1000.0f;
    cascades.count = 1;
  }
  // The whole map at `ground`, and optionally a square over the map's centre.
  void draw_map(float ground, std::optional<float> square_depth = {}, float square_metres = 2.8f) {
    auto& encoder = encoder_of();
    layer::DepthAttachment depth{map.create_layer_view(0), ground, false};
    auto pass = encoder.begin_render_pass("test sun map", {}, depth);
    if (square_depth) {
      auto module = core.device.create_shader_module("test square", square_wgsl(square_metres / kWorld, *square_depth));
      ASSERT_TRUE(module) << module.error().text;
      layer::RenderPipelineDesc p;
      p.label = "test square";
      p.module = *module;
      p.vertex_entry = "vs";
      p.fragment_entry = "";
      p.colour_target = false;
      p.no_fragment = true;
      p.depth = layer::DepthState{layer::TextureFormat::Depth32Float, true, layer::CompareFunction::Always};
      auto pipeline = core.device.create_render_pipeline(p);
      ASSERT_TRUE(pipeline) << pipeline.error().text;
      pass.set_pipeline(*pipeline);
      pass.draw(6);
    }
    pass.end();
  }
  layer::CommandEncoder& encoder_of() {
    if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
    return *core.frame_encoder;
  }
  void car(std::size_t i, float x, std::uint8_t key) {
    auto& e = block.entries[i];
    e.half_width = 0.9f;
    e.half_length = 2.2f;
    e.road_point = {x, 0.0f, 0.0f};
    e.up = {0.0f, 1.0f, 0.0f};
    e.forward = {0.0f, 0.0f, 1.0f};
    e.right = {1.0f, 0.0f, 0.0f};
    e.key = key;
  }
  // One frame at the clock over the map as drawn: the shares of the cars.
  std::array<float, 16> frame(double clock) {
    block.clock = clock;
    const sp::CarSunInput in{{}, &cascades, &camera, &block, 0, 0};
    const carsun::FrameContext ctx{&in, &core.staging_belt, &encoder_of()};
    const std::uint32_t n = carsun::car_sun_params(sun, ctx, spheres);
    carsun::run_car_sun(sun, core.device, encoder_of(), n, array_view, compare, shares, 0);
    draw_support::submit_frame(core);
    const auto bytes = gpu_core_support::read_buffer(core.device, shares, 0, carsun::kOutBytes);
    std::array<float, 16> out{};
    if (bytes.size() == carsun::kOutBytes) std::memcpy(out.data(), bytes.data(), carsun::kOutBytes);
    return out;
  }
};

// Open sun keeps the shadow; a gorge fades it with the 0.17 s constant of
// the scene clock; a car that jumped takes its goal at once.
TEST_F(GpuCoreTest, CarSunOpenSunThenGorge) {
  Rig r;
  r.block.count = 2;
  r.car(0, 0.0f, 4);
  r.car(1, 10.0f, 5);
  r.draw_map(1.0f);
  auto s = r.frame(3.0);
  EXPECT_NEAR(s[0], 1.0f, 1e-5f);
  EXPECT_NEAR(s[1], 1.0f, 1e-5f);
  r.draw_map(0.0f);
  s = r.frame(3.17);
  EXPECT_NEAR(s[0], std::exp(-1.0f), 1e-3f);
  s = r.frame(3.34);
  EXPECT_NEAR(s[0], std::exp(-2.0f), 1e-3f);
  r.car(1, 35.0f, 5);  // 25 m on
  r.draw_map(0.0f);
  s = r.frame(3.35);
  EXPECT_NEAR(s[0], std::exp(-2.0f) * std::exp(-0.01f / 0.17f), 1e-3f);
  EXPECT_NEAR(s[1], 0.0f, 1e-5f);
}

// Shade over the car alone leaves the shadow; shade over the ground round
// it as well takes it.
TEST_F(GpuCoreTest, CarSunTreeKeepsTheShadow) {
  struct Case {
    const char* what;
    float square_metres;
    float goal;
  };
  const Case cases[] = {{"a tree over the car", 2.8f, 1.0f}, {"a roof over the rings too", 12.0f, 0.0f}};
  for (const auto& c : cases) {
    Rig r;
    r.block.count = 1;
    r.car(0, 0.0f, 200);
    r.draw_map(1.0f, 0.2f, c.square_metres);
    EXPECT_NEAR(r.frame(1.0)[0], c.goal, 1e-5f) << c.what;
  }
}

}  // namespace car_sun_tests
