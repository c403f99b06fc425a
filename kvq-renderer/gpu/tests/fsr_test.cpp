/*
 * Checks the temporal upscaler backend, from its fixed tables through the probe to the dispatch of
 * each frame. A fake platform stands in for the passes: it records the build flags, contexts and
 * dispatches it receives and can be told to fail at a chosen step. A backend comes from the probe,
 * which already leaves one context and one dispatch in those records, so later tests read the
 * newest record or count from there. Frame timing uses a clock that the test moves by hand.
 */
#include "kvq_renderer/upscale/fsr.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kvq_platform/upscaler/testing.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace fsr_tests {

namespace fsr = kvq_renderer::upscale::fsr;
namespace layer = kvq_platform::gpu;
namespace up = kvq_platform::upscaler;
using up::testing::FakePlatform;
using up::testing::upscaler_device;
using namespace std::chrono_literals;

TEST(FsrBackend, RenderScalesByE37Level) {
  // Levels 0 and 1 keep full size, 2 to 4 divide it by 1.5, 1.7 and 2, and a level beyond the
  // table, such as 200, takes the last entry.
  const std::pair<std::uint8_t, float> cases[] = {{0, 1.0f},        {1, 1.0f}, {2, 0.6666667f},
                                                  {3, 0.58823526f}, {4, 0.5f}, {200, 0.5f}};
  for (const auto& [level, scale] : cases) EXPECT_EQ(fsr::fsr_render_scale(level), scale) << int(level);
}

TEST(FsrBackend, HistoryEstimate) {
  EXPECT_EQ(fsr::history_estimate_bytes(2, 2, 3, 3), 801u);
  // 1 x 1 has no half levels: 28 + 240 + 17 + 285.
  EXPECT_EQ(fsr::history_estimate_bytes(1, 1, 1, 1), 570u);
}

TEST(FsrBackend, TableValues) {
  EXPECT_EQ(fsr::fsr_backend_name(), "temporal upscaler (own passes)");
  EXPECT_EQ(fsr::fsr_output_format(), layer::TextureFormat::Rgba16Float);
  EXPECT_EQ(fsr::fsr_output_usage(layer::TextureFormat::Rgba16Float), 25u);
  EXPECT_FALSE(fsr::fsr_platform_encode());
}

// The backend's clock reads now through a reference to this object, so it has to be declared
// before the backend and outlive it.
struct Probed {
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::chrono::steady_clock::time_point now{};
};

// A backend over a fake platform whose clock the test moves.
fsr::FsrBackend fake_backend(Probed& p, const layer::Device& device) {
  auto backend = fsr::probe_fsr(device, p.platform, [&p] { return p.now; });
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this function
  // must return a backend. The error text is evaluated only when the check fails, when there is an
  // error to read.
  EXPECT_TRUE(backend) << backend.error();
  return backend ? std::move(*backend) : fsr::FsrBackend{};
}

layer::Texture output_of(const layer::Device& device, std::uint32_t w, std::uint32_t h) {
  layer::TextureDesc td;
  td.label = "fsr test output";
  td.width = w;
  td.height = h;
  td.format = layer::TextureFormat::Rgba16Float;
  // The backend's own usage flags come first; texture binding is added on top for the test.
  td.usage = fsr::fsr_output_usage(td.format) | layer::texture_usage::kTextureBinding;
  return device.create_texture(td);
}

fsr::FsrInputs inputs_of(std::uint32_t w, std::uint32_t h, bool reset = false) {
  fsr::FsrInputs in;
  in.render_size = {w, h};
  in.jitter = {0.125f, -0.25f};
  in.camera_near = 0.5f;
  in.camera_far = 700.0f;
  in.vertical_fov = 1.2f;
  in.reset = reset ? 1 : 0;
  return in;
}

TEST(FsrBackend, ProbeChecksTheDeviceAndRunsATestDispatch) {
  const auto narrow = upscaler_device(4);
  ASSERT_TRUE(narrow);
  auto refused = fsr::probe_fsr(narrow, std::make_shared<FakePlatform>());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the device allows 4 storage textures per stage, FSR 3 needs 8");

  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*arrange)(FakePlatform&);
    std::string error;  // empty: a backend
  };
  const Case cases[] = {
      {"passes", [](FakePlatform&) {}, ""},
      {"no pipeline set", [](FakePlatform& f) { f.fail_build = "no passes"; }, "no passes"},
      {"no context", [](FakePlatform& f) { f.fail_context = "no memory"; }, "no memory"},
      {"dispatch refused", [](FakePlatform& f) { f.fail_dispatch = "bad inputs"; }, "bad inputs"},
      {"dispatch panics", [](FakePlatform& f) { f.panic_in_dispatch = true; }, "the probe dispatch panicked"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh platform, so neither an arranged failure nor the recorded calls carry
    // over to the next.
    auto platform = std::make_shared<FakePlatform>();
    c.arrange(*platform);
    auto backend = fsr::probe_fsr(device, platform);
    if (c.error.empty()) {
      ASSERT_TRUE(backend) << c.name << ": " << backend.error();
      EXPECT_EQ(backend->sharpening_enabled, 1u);
      EXPECT_EQ(backend->sharpness, 0.3f);
      // The probe keeps nothing of its trial run: the first real dispatch has to create its own
      // context and resources and finds no earlier dispatch time.
      EXPECT_FALSE(backend->context || backend->resources || backend->last_dispatch || backend->reset_requested);
      ASSERT_EQ(platform->dispatches.size(), 1u);
      const auto& d = platform->dispatches[0];
      EXPECT_EQ(d.render_size, (up::Size{64, 64}));
      EXPECT_EQ(d.output_size, (up::Size{96, 96}));
      // The trial run has no history to build on, hence the reset.
      EXPECT_TRUE(d.reset && d.sharpening);
      EXPECT_EQ(platform->contexts.at(0).second, (up::Size{96, 96}));
    } else {
      ASSERT_FALSE(backend) << c.name;
      EXPECT_EQ(backend.error(), c.error) << c.name;
    }
    // Holds for the failing cases too: the pipeline set is requested exactly once, before the
    // context and the dispatch, and is not retried.
    EXPECT_EQ(platform->build_flags, std::vector<std::uint32_t>{fsr::kProbeFlags}) << c.name;
  }
}

TEST(FsrBackend, TheOwnPassesPassTheProbe) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  // Same probe with the real passes in place of the fake, so here the test dispatch goes through
  // them.
  auto backend = fsr::probe_fsr(device, std::shared_ptr<up::Platform>(up::own_passes()));
  EXPECT_TRUE(backend) << backend.error();
}

TEST(FsrBackend, FrameTimeDeltaFollowsTheClock) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  Probed p;
  auto backend = fake_backend(p, device);
  const auto out = output_of(device, 12, 12);
  // (clock step before the dispatch, delta handed over)
  const std::pair<std::chrono::microseconds, float> steps[] = {
      {0us, 16.6f}, {2s, 100.0f}, {300us, 1.0f}, {40ms, 40.0f}};
  // The first dispatch has no predecessor and gets 16.6 ms. After that the step is measured from
  // the previous dispatch and kept within 1 to 100 ms: 2 s becomes 100, 0.3 ms becomes 1, and 40
  // ms passes unchanged.
  for (const auto& [step, delta] : steps) {
    p.now += step;
    ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out));
    EXPECT_FLOAT_EQ(p.platform->dispatches.back().frame_time_delta_ms, delta);
  }
}

TEST(FsrBackend, SharpeningAndResetReachTheDescription) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  Probed p;
  auto backend = fake_backend(p, device);
  const auto out = output_of(device, 12, 12);

  // Switching off leaves the stored sharpness alone: the description still carries the 0.3 set by
  // the probe, not the 0 given here.
  fsr::fsr_set_sharpening(backend, 0, 0.0f);  // E39 off
  fsr::fsr_request_reset(backend);
  // Two resets meet in this frame, one from the inputs and one requested. The frame's own is used
  // and the request survives; the next dispatch, whose inputs ask for none, consumes it, and the
  // third runs without a reset.
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8, true), out));
  const auto& off = p.platform->dispatches.back();
  EXPECT_FALSE(off.sharpening);
  EXPECT_EQ(off.sharpness, 0.3f);
  EXPECT_TRUE(off.reset);
  EXPECT_TRUE(backend.reset_requested) << "the frame's own reset leaves the request for later";

  fsr::fsr_set_sharpening(backend, 1, 0.8f);
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out));
  EXPECT_TRUE(p.platform->dispatches.back().sharpening);
  EXPECT_EQ(p.platform->dispatches.back().sharpness, 0.8f);
  EXPECT_TRUE(p.platform->dispatches.back().reset);
  EXPECT_FALSE(backend.reset_requested);
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out));
  EXPECT_FALSE(p.platform->dispatches.back().reset);
}

TEST(FsrBackend, AResizeMakesOneNewContextAndResources) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  Probed p;
  auto backend = fake_backend(p, device);
  kvq_testkit::LogCapture log;
  const auto out = output_of(device, 12, 12);
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out));
  // The raw handle serves as identity: unchanged while the sizes stay the same, different once the
  // render width goes from 8 to 6.
  const auto first_depth = backend.resources->dilated_depth.raw();
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out));
  EXPECT_EQ(backend.resources->dilated_depth.raw(), first_depth);
  ASSERT_TRUE(fsr::dispatch_fsr(backend, device, inputs_of(6, 8), out));
  EXPECT_NE(backend.resources->dilated_depth.raw(), first_depth);
  // Four bytes for each render pixel: 6 * 8 * 4 = 192.
  EXPECT_EQ(backend.resources->reconstructed_previous_depth.size(), 6u * 8 * 4);
  // Two dispatches ran at this size but only one line is logged, because the message belongs to
  // the creation of the resources.
  EXPECT_EQ(log.count("FSR 3.1 (ENHANCEMENT E37): 8x8 -> 12x12, 0.0 MB of history"), 1u);
  EXPECT_EQ(log.count("FSR 3.1 (ENHANCEMENT E37): 6x8 -> 12x12"), 1u);
  // The probe's context, then one per size.
  EXPECT_EQ(p.platform->contexts.size(), 3u);
}

TEST(FsrBackend, DispatchPathFailuresWarnOnce) {
  const auto device = upscaler_device();
  ASSERT_TRUE(device);
  const auto out = output_of(device, 12, 12);
  struct Case {
    const char* name;
    // A pointer to member picks which failure text of the fake the case fills in.
    std::string FakePlatform::*failure;
    const char* text;
  };
  const Case cases[] = {
      {"allocate", &FakePlatform::fail_context, "FSR 3.1 (ENHANCEMENT E37) cannot allocate: no room"},
      {"dispatch", &FakePlatform::fail_dispatch, "FSR 3.1 (ENHANCEMENT E37) dispatch refused: no room"},
  };
  for (const auto& c : cases) {
    Probed p;
    auto backend = fake_backend(p, device);
    // Set only after the probe has succeeded; earlier, the same failure would make the probe
    // refuse and leave no backend to dispatch with. shared_ptr has no ->* operator, hence the
    // get().
    p.platform.get()->*c.failure = "no room";
    kvq_testkit::LogCapture log;
    EXPECT_FALSE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out)) << c.name;
    EXPECT_FALSE(fsr::dispatch_fsr(backend, device, inputs_of(8, 8), out)) << c.name;
    EXPECT_EQ(log.count(c.text), 1u) << c.name;
    // Counts by level and common prefix, so a second warning with different wording would be
    // noticed as well.
    EXPECT_EQ(log.count({"WARN", "FSR 3.1 (ENHANCEMENT E37)"}), 1u) << c.name;
  }
}

}  // namespace fsr_tests
