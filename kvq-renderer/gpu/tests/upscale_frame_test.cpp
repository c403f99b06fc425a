/*
 * Checks the life of the frame's upscaler slot: it is probed on the first frame that wants
 * upscaling, runs from then on, or fails once and stays off. upscaler_setup decides before the
 * frame is drawn whether upscaling is active and at what scale, the caller then fills slot.inputs,
 * and upscale dispatches and keeps the output image in the slot. The probe is replaced by a lambda
 * that counts calls or returns an upscaler on a FakePlatform. The last tests cover the sharpening
 * levels and the texture LOD bias.
 */
#include "kvq_renderer/gpu/upscale_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kvq_platform/upscaler/testing.hpp"
#include "kvq_renderer/gpu/enhanced.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace upscale_frame_tests {

namespace uf = kvq_renderer::gpu::upscale_frame;
namespace fsr = kvq_renderer::upscale::fsr;
namespace layer = kvq_platform::gpu;
namespace up = kvq_platform::upscaler;
using up::testing::FakePlatform;
using up::testing::upscaler_device;

// Every condition for upscaling holds here, so a test can switch it off by changing a single
// field.
uf::SetupInputs upscaled_frame(std::uint64_t counter, std::uint8_t e37 = 2) {
  uf::SetupInputs in;
  in.hdr = true;
  in.history = true;
  in.e37 = e37;
  in.frame_counter = counter;
  return in;
}

// The bind group layout and sampler that upscale takes from its caller: a texture at binding 0 and
// its sampler at binding 1.
struct Images {
  layer::BindGroupLayout layout;
  layer::Sampler sampler;
  explicit Images(const layer::Device& device) {
    const layer::BindGroupLayoutEntry entries[] = {
        {0, layer::shader_stage::kFragment, layer::BindingType::Texture, 0, layer::SampleType::Float},
        {1, layer::shader_stage::kFragment, layer::BindingType::Sampler},
    };
    layout = device.create_bind_group_layout("sampled image", entries);
    sampler = device.create_linear_clamp_sampler("linear");
  }
};

// Sets the render size alone; the other inputs keep their defaults.
fsr::FsrInputs inputs_of(std::uint32_t w, std::uint32_t h) {
  fsr::FsrInputs in;
  in.render_size = {w, h};
  return in;
}

TEST(UpscaleFrame, AFailedProbeIsWarnedOnceAndNeverRunAgain) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  kvq_testkit::LogCapture log;
  uf::UpscalerSlot slot;
  int probes = 0;
  slot.probe = [&](const layer::Device&) -> std::expected<std::unique_ptr<fsr::Upscaler>, std::string> {
    ++probes;
    return std::unexpected(std::string("the device lacks features FSR 3 needs: CLEAR_TEXTURE"));
  };
  for (std::uint64_t frame = 1; frame <= 4; ++frame) {
    EXPECT_FALSE(uf::upscaler_setup(slot, device, upscaled_frame(frame)).active);
  }
  EXPECT_EQ(probes, 1);
  // The failure is kept in the slot, which is what stops frames 2 to 4 from probing and warning
  // again.
  EXPECT_EQ(slot.state, uf::UpscalerState::Failed);
  EXPECT_EQ(log.count("upscaler (ENHANCEMENT E37) unavailable, behaving as off: the device lacks features FSR 3 "
                      "needs: CLEAR_TEXTURE"),
            1u);
}

TEST(UpscaleFrame, TheSetUpAsksOnlyOnUpscaledFrames) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  struct Case {
    const char* name;
    void (*change)(uf::SetupInputs&);
  };
  const Case cases[] = {
      {"E37 off", [](uf::SetupInputs& in) { in.e37 = 0; }},
      {"not HDR", [](uf::SetupInputs& in) { in.hdr = false; }},
      {"no history", [](uf::SetupInputs& in) { in.history = false; }},
      {"mirror render", [](uf::SetupInputs& in) { in.mirror_render = true; }},
  };
  for (const auto& c : cases) {
    uf::UpscalerSlot slot;
    int probes = 0;
    slot.probe = [&](const layer::Device&) -> std::expected<std::unique_ptr<fsr::Upscaler>, std::string> {
      ++probes;
      return std::unexpected(std::string("x"));
    };
    auto in = upscaled_frame(1);
    c.change(in);
    EXPECT_FALSE(uf::upscaler_setup(slot, device, in).active) << c.name;
    EXPECT_EQ(probes, 0) << c.name;
    // A frame that does not upscale leaves the slot untried, so a later one that does can still
    // probe.
    EXPECT_EQ(slot.state, uf::UpscalerState::Untried) << c.name;
  }
}

TEST(UpscaleFrame, FailuresOfTheProbeAllocationAndDispatchEachWarnOnceAndFail) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  const Images images(device);
  struct Case {
    const char* name;
    // These name the FakePlatform text that makes a step fail and when it is set. Set before the
    // probe, it breaks the build; set after it, the probe succeeds and the failure comes only in
    // upscale.
    std::string FakePlatform::*before_probe;
    std::string FakePlatform::*after_probe;
    const char* text;
  };
  const Case cases[] = {
      {"probe", &FakePlatform::fail_build, nullptr, "upscaler (ENHANCEMENT E37) unavailable, behaving as off: lost"},
      {"allocate", nullptr, &FakePlatform::fail_context, "FSR 3.1 (ENHANCEMENT E37) cannot allocate: lost"},
      {"dispatch", nullptr, &FakePlatform::fail_dispatch, "FSR 3.1 (ENHANCEMENT E37) dispatch refused: lost"},
  };
  for (const auto& c : cases) {
    kvq_testkit::LogCapture log;
    auto platform = std::make_shared<FakePlatform>();
    if (c.before_probe) platform.get()->*c.before_probe = "lost";
    uf::UpscalerSlot slot;
    slot.probe = [&](const layer::Device& d) {
      auto boxed = fsr::probe_boxed_fsr(d, platform);
      // The test and the upscaler share the platform, so a change made here reaches the upscaler
      // just built.
      if (c.after_probe) platform.get()->*c.after_probe = "lost";
      return boxed;
    };
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
      const auto setup = uf::upscaler_setup(slot, device, upscaled_frame(frame));
      // The probe case is inactive from the first frame. The other two fail in upscale on frame 1
      // and are inactive on frames 2 and 3, so each warning can come only once.
      if (!setup.active) continue;
      slot.inputs = inputs_of(8, 6);
      EXPECT_FALSE(uf::upscale(slot, device, images.layout, images.sampler, 12, 9, 2)) << c.name;
    }
    EXPECT_EQ(slot.state, uf::UpscalerState::Failed) << c.name;
    EXPECT_EQ(log.count(c.text), 1u) << c.name;
    // A failed probe is reported by the setup itself; the extra warning belongs to a failure in
    // the middle of a frame.
    const std::size_t frame_warnings = c.before_probe ? 0 : 1;
    EXPECT_EQ(log.count("upscaler (ENHANCEMENT E37 / E34) failed, behaving as off from the next frame"),
              frame_warnings)
        << c.name;
  }
}

TEST(UpscaleFrame, RunningUpscalerKeepsItsOutputAndResetsAfterAGap) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  const Images images(device);
  kvq_testkit::LogCapture log;
  auto platform = std::make_shared<FakePlatform>();
  uf::UpscalerSlot slot;
  slot.probe = [&](const layer::Device& d) { return fsr::probe_boxed_fsr(d, platform); };

  // (frame counter, a reset is due)
  const std::pair<std::uint64_t, bool> frames[] = {{5, true}, {6, false}, {7, false}, {9, true}};
  const void* first_output = nullptr;
  for (const auto& [counter, reset] : frames) {
    const auto setup = uf::upscaler_setup(slot, device, upscaled_frame(counter));
    ASSERT_TRUE(setup.active);
    EXPECT_EQ(setup.scale, 0.6666667f);
    // The first frame has no history, and 9 does not follow 7, so both drop the previous frame. 6
    // and 7 each follow directly and keep it.
    EXPECT_EQ(setup.drop_previous_frame, reset) << counter;
    slot.inputs = inputs_of(8, 6);
    ASSERT_TRUE(uf::upscale(slot, device, images.layout, images.sampler, 12, 9, 0));
    // The reset decided in the setup must reach the dispatch of the same frame.
    EXPECT_EQ(platform->dispatches.back().reset, reset) << counter;
    if (!first_output) first_output = slot.output->texture.raw();
    EXPECT_EQ(slot.output->texture.raw(), first_output) << "steady frames make no new image";
  }
  EXPECT_EQ(slot.state, uf::UpscalerState::Running);
  EXPECT_EQ(log.count("upscaler (ENHANCEMENT E37): temporal upscaler (own passes)"), 1u);
  // Later passes sample the output, so it needs the texture binding usage on top of the upscaler's
  // own.
  EXPECT_EQ(slot.output->texture.desc().usage, 25u | layer::texture_usage::kTextureBinding);
  // A new output width, 14 instead of 12, is what makes the slot replace its image.
  ASSERT_TRUE(uf::upscale(slot, device, images.layout, images.sampler, 14, 9, 0));
  EXPECT_NE(slot.output->texture.raw(), first_output);
}

TEST(UpscaleFrame, SharpeningFollowsE39) {
  // Each level maps to an on switch and a strength. Levels above 4 count as 4, so 9 also gives
  // 0.8.
  const std::pair<std::uint8_t, std::pair<std::uint32_t, float>> cases[] = {
      {0, {0, 0.0f}}, {1, {1, 0.2f}}, {2, {1, 0.3f}}, {3, {1, 0.5f}}, {4, {1, 0.8f}}, {9, {1, 0.8f}}};
  for (const auto& [level, want] : cases) EXPECT_EQ(uf::sharpening_for_e39(level), want) << int(level);
}

TEST(UpscaleFrame, QualityOnA1920WideOutput) {
  const float scale = fsr::fsr_render_scale(2);
  const std::uint32_t width = kvq_renderer::gpu::enhanced::render_extent(1920, scale, 8192);
  EXPECT_EQ(width, 1280u);
  EXPECT_NEAR(uf::texture_lod_bias(true, width, 1920), std::log2(1280.0 / 1920.0) - 0.5, 1e-5);
  // log2(1280 / 1920) is about -0.585, and the fixed -0.5 brings it to -1.085.
  EXPECT_NEAR(uf::texture_lod_bias(true, width, 1920), -1.085, 1e-3);
  EXPECT_EQ(uf::texture_lod_bias(false, width, 1920), 0.0f);
  // Rendering wider than the output would make the logarithm positive; it is held at 0, which
  // leaves the -0.5.
  EXPECT_EQ(uf::texture_lod_bias(true, 2000, 1920), -0.5f);
}

}  // namespace upscale_frame_tests
