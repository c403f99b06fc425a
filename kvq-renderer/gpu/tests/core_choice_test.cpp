/*
 * Tests the choices made around GPU start-up without a real GPU. A scripted function stands in for
 * adapter creation: choose_adapter calls it for each back-end set it tries, and the test then
 * checks the adapter kept, the sets asked in order, the attempts still alive and the log lines.
 * The other tests feed plain values to the rules for GPU class, profile, debug view and surface
 * format. The error counter and the label are process-wide, so the last test needs the counter
 * untouched before it.
 */
#include "kvq_renderer/gpu/core.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/log_capture.hpp"

namespace core_choice_tests {

namespace gpu = kvq_renderer::gpu;
namespace layer = kvq_platform::gpu;
using layer::AdapterType;
using layer::Backend;

// Scripted attempts: per back-end set, the adapter it finds or its error.
struct Script {
  std::vector<std::pair<layer::BackendSet, std::expected<kvq_renderer::gpu::setup::AdapterDesc, std::string>>> answers;
  std::vector<layer::BackendSet> asked{};
  int alive = 0;  // attempts not yet released

  // The returned function captures this, so the Script has to outlive it and the attempts it hands
  // out. In the tests s is declared before got, so got is released first.
  gpu::AttemptFn fn() {
    return [this](layer::BackendSet set) -> std::expected<gpu::Attempt, kvq_base::Error> {
      // Recorded before the lookup, so failed attempts show up too.
      asked.push_back(set);
      for (const auto& [s, answer] : answers) {
        if (s != set) continue;
        if (!answer) return std::unexpected(kvq_base::Error(answer.error()));
        ++alive;
        // A shared_ptr built from nullptr with a deleter still runs that deleter when its last
        // owner goes, so alive falls exactly when an attempt is released.
        return gpu::Attempt{*answer, std::shared_ptr<void>(nullptr, [this](void*) { --alive; })};
      }
      return std::unexpected(kvq_base::Error("no suitable GPU adapter"));
    };
  }
};

kvq_renderer::gpu::setup::AdapterDesc adapter_desc(std::string name, AdapterType type, Backend backend) {
  return {0x10de, 1, type, backend, std::move(name)};
}

TEST(GpuCoreChoice, Attempts) {
  const auto soft = adapter_desc("llvmpipe", AdapterType::Cpu, Backend::Vulkan);
  const auto hard = adapter_desc("card", AdapterType::Discrete, Backend::Vulkan);
  const auto gl = adapter_desc("card gl", AdapterType::Discrete, Backend::Gl);
  {  // a hardware primary adapter is kept
    Script s{{{gpu::kPrimaryBackends, hard}}, {}, 0};
    kvq_testkit::LogCapture log;
    const auto got = gpu::choose_adapter(s.fn(), std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->desc.name, "card");
    EXPECT_EQ(s.asked, (std::vector<layer::BackendSet>{gpu::kPrimaryBackends}));
  }
  {  // a software rasteriser gives way to hardware OpenGL
    Script s{{{gpu::kPrimaryBackends, soft}, {layer::kGl, gl}}, {}, 0};
    kvq_testkit::LogCapture log;
    const auto got = gpu::choose_adapter(s.fn(), std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->desc.name, "card gl");
    // Only the attempt held by got is left: the software one has been released.
    EXPECT_EQ(s.alive, 1);
    EXPECT_EQ(log.count({"software rasteriser: using the hardware OpenGL adapter instead (WGPU_BACKEND overrides)",
                         "software=\"llvmpipe\"", "gl=\"card gl\""}),
              1u);
  }
  {  // software and no hardware OpenGL: the primary attempt again, B released
    Script s{{{gpu::kPrimaryBackends, soft}, {layer::kGl, adapter_desc("gl soft", AdapterType::Cpu, Backend::Gl)}}, {}, 0};
    kvq_testkit::LogCapture log;
    const auto got = gpu::choose_adapter(s.fn(), std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->desc.name, "llvmpipe");
    // The primary set is asked a second time instead of the first attempt being reused; the alive
    // count of 1 below shows that both earlier attempts were let go.
    EXPECT_EQ(s.asked, (std::vector<layer::BackendSet>{gpu::kPrimaryBackends, layer::kGl, gpu::kPrimaryBackends}));
    EXPECT_EQ(s.alive, 1);
    EXPECT_EQ(log.count("OpenGL has no hardware one either: keeping it"), 1u);
  }
  {  // no primary back end: OpenGL after the warning; its error is the result
    Script s{{{gpu::kPrimaryBackends, std::unexpected("no vulkan")}, {layer::kGl, std::unexpected("no gl")}}, {}, 0};
    kvq_testkit::LogCapture log;
    const auto got = gpu::choose_adapter(s.fn(), std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "no gl");
    EXPECT_EQ(log.count({"no Vulkan / Metal / Direct3D 12 for the window: trying OpenGL", "no vulkan"}), 1u);
  }
  {  // the override: one attempt, no fallback
    // OpenGL would succeed here, so a fallback would show up as a second entry in asked and a
    // value in got.
    Script s{{{layer::kDx12, std::unexpected("no dx12")}, {layer::kGl, gl}}, {}, 0};
    const auto got = gpu::choose_adapter(s.fn(), layer::kDx12);
    ASSERT_FALSE(got);
    EXPECT_EQ(s.asked, (std::vector<layer::BackendSet>{layer::kDx12}));
  }
}

TEST(GpuCoreChoice, ClassifyGpu) {
  struct Case {
    AdapterType type;
    Backend backend;
    const char* name;
    gpu::GpuClass want;
  };
  // Cpu is Weak on both back ends, even with an Apple name. An Integrated adapter in this table is
  // Strong only on Metal with a name that matches `apple` in any letter case; the truncated `appl`
  // does not. The Discrete and Other rows come out Strong.
  const Case cases[] = {
      {AdapterType::Integrated, Backend::Vulkan, "Intel", gpu::GpuClass::Weak},
      {AdapterType::Cpu, Backend::Vulkan, "llvmpipe", gpu::GpuClass::Weak},
      {AdapterType::Discrete, Backend::Dx12, "card", gpu::GpuClass::Strong},
      {AdapterType::Integrated, Backend::Metal, "Apple M2", gpu::GpuClass::Strong},
      {AdapterType::Integrated, Backend::Metal, "APPLE", gpu::GpuClass::Strong},
      {AdapterType::Integrated, Backend::Metal, "appl", gpu::GpuClass::Weak},
      {AdapterType::Integrated, Backend::Metal, "Intel Iris", gpu::GpuClass::Weak},
      {AdapterType::Cpu, Backend::Metal, "Apple", gpu::GpuClass::Weak},
      {AdapterType::Other, Backend::Metal, "x", gpu::GpuClass::Strong},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu::classify_gpu(c.type, c.backend, c.name), c.want) << c.name;
}

TEST(GpuCoreChoice, ProfileAndTemporalView) {
  kvq_renderer::gpu::debug::GpuDebugSwitches s;
  EXPECT_FALSE(gpu::minimal_gpu_profile(s));
  s.profile = "MiNiMaL";
  EXPECT_TRUE(gpu::minimal_gpu_profile(s));
  // The whole text has to match apart from letter case, so a trailing space turns the profile off.
  s.profile = "minimal ";
  EXPECT_FALSE(gpu::minimal_gpu_profile(s));
  // Empty text and `off` give no view, while unknown text such as `what` gives view 0, the same as
  // `on`.
  const std::pair<const char*, std::optional<std::uint8_t>> views[] = {
      {"", std::nullopt}, {"OFF", std::nullopt}, {"on", 0}, {"Velocity", 1}, {"reproj", 5}, {"what", 0}};
  for (const auto& [text, want] : views) {
    s.temporal_debug = text;
    EXPECT_EQ(gpu::temporal_debug_view(s), want) << text;
  }
}

TEST(GpuCoreChoice, SurfaceFormat) {
  using F = layer::TextureFormat;
  // A format without sRGB encoding wins even when listed second; if the list holds only sRGB ones,
  // the first is taken.
  EXPECT_EQ(gpu::choose_surface_format({F::Bgra8UnormSrgb, F::Bgra8Unorm}), F::Bgra8Unorm);
  EXPECT_EQ(gpu::choose_surface_format({F::Rgba8UnormSrgb, F::Rgba16Float}), F::Rgba16Float);
  EXPECT_EQ(gpu::choose_surface_format({F::Bgra8UnormSrgb, F::Rgba8UnormSrgb}), F::Bgra8UnormSrgb);
}

TEST(GpuCoreChoice, UncapturedErrorThrottleAndLabel) {
  kvq_testkit::LogCapture log;
  const std::uint32_t start = gpu::gpu_error_count();
  ASSERT_EQ(start, 0u);  // nothing else in this program reports GPU errors
  for (int i = 0; i < 1000; ++i) gpu::on_uncaptured_gpu_error(layer::GpuError{layer::GpuError::Kind::Validation, "bad"});
  EXPECT_EQ(gpu::gpu_error_count(), 1000u);
  EXPECT_EQ(log.count("wgpu error (uncaptured): bad"), 41u);  // 1 to 40, then 1000
  EXPECT_EQ(log.count("count=1000"), 1u);
  EXPECT_EQ(log.count("count=41"), 0u);

  // The label can be set once per process. If something set it earlier, first is false and the
  // exact text is not checked, but `Other` must not show in either case.
  const bool first = gpu::set_gpu_label("Card", Backend::Vulkan);
  EXPECT_FALSE(gpu::set_gpu_label("Other", Backend::Gl));
  if (first) {
    EXPECT_EQ(gpu::gpu_label(), "Card \u00b7 Vulkan");
  }
  EXPECT_NE(gpu::gpu_label(), "Other \u00b7 Gl");
}

}  // namespace core_choice_tests
