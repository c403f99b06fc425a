/*
 * Checks the pixels that come back from the GPU: the channel order of lens probes and offscreen
 * pictures, and which probes survive when too many are pending. A probe is recorded into the
 * frame's encoder, waits in core.readbacks.pending after submission and becomes a LensSample once
 * a later poll finds it finished. Both tests work on the shared core, so they drain old readbacks
 * before they count or compare.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/frame.hpp"
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace readback_frame_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace cam = kvq_renderer::camera;

const cam::Camera kProbeCamera{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, std::numbers::pi_v<float> / 2, 1.0f, 100.0f};

// Collects what is still pending, so that a test starts with none.
void drain_readbacks(gpu::Core& core) {
  if (core.last_submission) (void)core.device.wait_for(*core.last_submission);
  std::vector<front::LensSample> ignored;
  // The number of rounds is bounded so that a readback that never finishes cannot hang the tests;
  // whatever is left is dropped by the clear below.
  for (int i = 0; i < 50 && !core.readbacks.pending.empty(); ++i) {
    gpu::readback::finish_readbacks(core.readbacks, core.device, false, ignored);
  }
  core.readbacks.pending.clear();
  (void)core.take_results();
}

// A surface of the BGRA format in place of the core's own for one test.
struct BgraSurface {
  // Member order matters: core comes first because the saved values are read from it, and they are
  // all taken before the constructor body overwrites the originals.
  gpu::Core& core = core_env::core();
  std::unique_ptr<gpu::surface::FrameSurface> saved;
  layer::TextureFormat format = core.surface_config.format;
  std::uint8_t copy_src = core.surface_copy_src;
  float gamma = core.gamma;
  // A non-owning pointer to the surface that the core owns from the constructor on; it is valid
  // only until the destructor puts the saved surface back.
  gpu::surface::StandInSurface* stand_in = nullptr;
  BgraSurface() {
    auto made = std::make_unique<gpu::surface::StandInSurface>(core.device, 16, 16, layer::TextureFormat::Bgra8Unorm);
    stand_in = made.get();
    saved = std::exchange(core.frame_surface, std::move(made));
    core.surface_config.format = layer::TextureFormat::Bgra8Unorm;
    core.surface_copy_src = 1;
    // With gamma 1 the expected bytes are simply the clear colour times 255.
    core.gamma = 1.0f;
  }
  ~BgraSurface() {
    drain_readbacks(core);
    core.frame_surface = std::move(saved);
    core.surface_config.format = format;
    core.surface_copy_src = copy_src;
    core.gamma = gamma;
  }
};

// The surface keeps its own channel order; the probes hand it on as they
// find it and an offscreen picture always comes back RGBA.
TEST_F(GpuCoreTest, BgraStandInKeepsItsOrderAndOffscreenPixelsAreRgba) {
  BgraSurface s;
  drain_readbacks(s.core);
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0.8, 0.4, 0.1, 1.0};
  scene.lens_probe = kvq_renderer::scene::LensProbe{320, 240, 0, 1};
  // The clear colour in blue, green, red, alpha order: 0.1 * 255 = 25.5, rounded to 26, then 102,
  // 204 and 255. The tolerance of 2 takes up rounding either way.
  const std::array<std::uint8_t, 4> bgra{26, 102, 204, 255};
  s.core.throttle_frames_in_flight();
  ASSERT_FALSE(s.core.encode_frame(scene, kProbeCamera));
  EXPECT_EQ(s.stand_in->presents, 1u);

  draw_support::Target t{s.stand_in->texture, {}, 16, 16};
  const auto raw = draw_support::read_target(s.core, t);
  ASSERT_EQ(raw.size(), 16u * 16u * 4u);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(raw[c], bgra[c], 2) << "surface byte " << c;

  std::vector<front::LensSample> got;
  // The result arrives some time after the submission, so this polls until a sample comes, and
  // gives up after 100 tries.
  for (int i = 0; i < 100 && got.empty(); ++i) {
    s.core.poll_readbacks();
    for (auto& r : s.core.take_results()) got.push_back(r);
  }
  ASSERT_FALSE(got.empty());
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.back().texels[5][c], bgra[c], 2) << "probe byte " << c;

  const auto pixels = gpu::frame::render_offscreen_pixels(s.core, scene, kProbeCamera, 8, 8);
  ASSERT_TRUE(pixels) << pixels.error().message();
  const std::array<int, 4> rgba{204, 102, 26, 255};
  // Steps of 21 pick pixels 0, 21, 42 and 63, which lie in different rows and columns of the 8 x 8
  // picture and include two opposite corners.
  for (std::size_t px = 0; px < 64; px += 21) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR((*pixels)[px * 4 + c], rgba[c], 2) << "pixel " << px << " channel " << c;
  }
}

// Keeps the queue busy for tens of milliseconds, so that the probes
// submitted behind it cannot have finished when they are first looked at.
constexpr std::string_view kBusyShader = R"(
@group(0) @binding(0) var<storage, read_write> busy_out: array<f32>;
@compute @workgroup_size(1)
fn main() {
  var x = busy_out[0];
  for (var i = 0u; i < 8000000u; i = i + 1u) {
    x = fract(sin(x + f32(i)) * 43758.5453);
  }
  busy_out[0] = x;
}
)";

TEST_F(GpuCoreTest, TwelvePendingProbesKeepTheNewestEight) {
  auto& core = core_env::core();
  drain_readbacks(core);
  std::vector<draw_support::Target> targets;
  for (int i = 0; i < 12; ++i) {
    // Each target gets its own red byte, 10, 30 and so on up to 230. The gap of 20 against a
    // tolerance of 1 lets a sample be traced to its probe.
    targets.push_back(draw_support::make_target(core, 8, 8, {(i * 20 + 10) / 255.0, 0, 0, 1}));
  }
  auto module = core.device.create_shader_module("busy", kBusyShader);
  ASSERT_TRUE(module) << module.error().text;
  auto pipeline = core.device.create_compute_pipeline({"busy", *module, "main"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  namespace bu = layer::buffer_usage;
  const auto data = core.device.create_buffer({"busy", 16, bu::kStorage | bu::kCopyDst});
  const layer::BindGroupEntry entry{0, data, 0, 0, {}, {}};
  const auto group = core.device.create_bind_group("busy", pipeline->bind_group_layout(0), std::span(&entry, 1));

  // The busy pass is recorded before the probes in the same encoder; the other way round, the
  // probes could finish before the first look at them.
  core.frame_encoder = core.device.create_command_encoder("frame");
  {
    auto pass = core.frame_encoder->begin_compute_pass("busy");
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(1);
    pass.end();
  }
  for (const auto& t : targets) {
    gpu::readback::lens_readback(core.readbacks, core.device, *core.frame_encoder, t.colour, 320, 240, 0);
  }
  gpu::resources::flush_staged_writes(core);
  ASSERT_EQ(core.readbacks.pending.size(), 12u);

  std::vector<front::LensSample> out;
  gpu::readback::finish_readbacks(core.readbacks, core.device, false, out);
  // No probe has finished yet, so this call delivers nothing but still trims the queue from twelve
  // to eight. The four dropped probes never turn up as samples.
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(core.readbacks.pending.size(), 8u);

  // Waiting for the submission makes the next call find all eight remaining probes finished, with
  // no need to poll.
  ASSERT_TRUE(core.device.wait_for(*core.last_submission));
  gpu::readback::finish_readbacks(core.readbacks, core.device, false, out);
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t k = 0; k < out.size(); ++k) {
    // Samples come out oldest first, starting at probe 4: k = 0 expects 4 * 20 + 10 = 90 and k = 7
    // expects 230.
    EXPECT_NEAR(out[k].texels[0][0], (k + 4) * 20 + 10, 1) << "sample " << k << " is probe " << k + 4;
  }
  EXPECT_TRUE(core.readbacks.pending.empty());
}

}  // namespace readback_frame_tests
