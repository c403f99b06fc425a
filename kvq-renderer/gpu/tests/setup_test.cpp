/*
 * Checks how a window's GPU adapter is opened: which Direct3D 12 shader compiler the instance
 * gets, when an Intel integrated GPU is switched to its Direct3D 12 twin, and what happens on
 * failure. open_adapter_for_window drives an AdapterPort, and ScriptedPort stands behind it with
 * fixed answers while it records the calls in order. The tests compare that record, the chosen
 * adapter and the log lines. The last test runs the same function on the real LayerPort.
 */
#include "kvq_renderer/gpu/setup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvq_platform/gpu/testing.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace setup_tests {

using namespace kvq_renderer::gpu::setup;
namespace layer = kvq_platform::gpu;

// A scripted GPU layer: what it lists and answers, and the calls it saw.
struct ScriptedPort : AdapterPort {
  std::vector<ListedAdapter> dx12;  // listed when the instance has DXC or FXC alike
  // When false, an instance made with DXC lists no adapters, which is how a DXC that fails to load
  // shows itself to the caller.
  bool dx12_lists_with_dxc = true;
  std::optional<AdapterDesc> requested;
  bool surface_fails = false;
  std::vector<std::string> calls;
  // The compiler of the latest instance. list_dx12_adapters reads it, so making a second instance
  // without DXC brings the adapters back.
  std::optional<std::string> instance_dxc;

  void create_instance(BackendSet, const std::optional<std::string>& dxc) override {
    calls.push_back(dxc ? "instance dxc" : "instance fxc");
    instance_dxc = dxc;
  }
  std::vector<ListedAdapter> list_dx12_adapters() override {
    calls.push_back("list dx12");
    if (instance_dxc && !dx12_lists_with_dxc) return {};
    return dx12;
  }
  std::expected<void, kvq_base::Error> create_surface() override {
    calls.push_back("surface");
    if (surface_fails) return std::unexpected(kvq_base::Error("no window handle"));
    return {};
  }
  std::optional<AdapterDesc> request_adapter() override {
    calls.push_back("adapter");
    return requested;
  }
  // The index goes into the record, so a test can tell which listed adapter was picked.
  void use_dx12_adapter(std::size_t index) override { calls.push_back("use dx12 " + std::to_string(index)); }
  void drop() override { calls.push_back("drop"); }
};

// Same vendor, device id and name each time, so two of these differ only in type and backend, as
// one GPU seen through two APIs does.
AdapterDesc intel(AdapterType type, Backend backend) { return {kIntelVendor, 0x46A6, type, backend, "Intel(R) Iris(R) Xe"}; }

TEST(GpuSetup, DxcNeedsBothLibrariesAsFiles) {
  kvq_testkit::TempDir dir;
  const auto touch = [&](const char* name) { std::ofstream(dir.path() / name) << "x"; };
  EXPECT_EQ(find_dxc_libraries(dir.path()), std::nullopt);
  touch("dxcompiler.dll");
  EXPECT_EQ(find_dxc_libraries(dir.path()), std::nullopt);  // dxil.dll missing
  std::filesystem::create_directory(dir.path() / "dxil.dll");
  EXPECT_EQ(find_dxc_libraries(dir.path()), std::nullopt);  // a folder does not count
  std::filesystem::remove(dir.path() / "dxil.dll");
  touch("real-dxil.dll");
  std::filesystem::create_symlink(dir.path() / "real-dxil.dll", dir.path() / "dxil.dll");
  // The result is the path of dxcompiler.dll only; dxil.dll just has to be there beside it.
  EXPECT_EQ(find_dxc_libraries(dir.path()), (dir.path() / "dxcompiler.dll").string());  // links are followed
  // A folder that does not exist gives no libraries, not an exception.
  EXPECT_EQ(find_dxc_libraries(dir.path() / "missing"), std::nullopt);
}

TEST(GpuSetup, CompilerChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> dxc;
    BackendSet backends;
    bool env_override;
    bool dxc_loads;
    std::vector<std::string> calls;
    // First the level, then the compiler that the log must name.
    std::vector<std::string> logs;
  };
  const std::string path = "C:/game/dxcompiler.dll";
  const std::vector<ListedAdapter> one{{AdapterDesc{0x10DE, 1, AdapterType::Discrete, Backend::Dx12, "x"}, true}};
  // The probe makes a DXC instance and lists its Direct3D 12 adapters; an empty list leads to a
  // second instance with FXC. It comes before the surface, so the surface belongs to the instance
  // that is kept. Where there is no probe, DXC is kept and logged even though dxc_loads is false,
  // since nothing has tried it.
  const Case cases[] = {
      {"no DXC", std::nullopt, layer::kAllBackends, false, true, {"instance fxc", "surface", "adapter"}, {"INFO", "FXC"}},
      {"DXC that lists adapters", path, layer::kDx12, false, true,
       {"instance dxc", "list dx12", "surface", "adapter"}, {"INFO", "DXC"}},
      {"DXC that does not start", path, layer::kAllBackends, false, false,
       {"instance dxc", "list dx12", "instance fxc", "surface", "adapter"}, {"WARN", "FXC"}},
      {"GL alone: no probe", path, layer::kGl, false, false, {"instance dxc", "surface", "adapter"}, {"INFO", "DXC"}},
      {"the override: no probe", path, layer::kAllBackends, true, false, {"instance dxc", "surface", "adapter"},
       {"INFO", "DXC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvq_testkit::LogCapture log;
    ScriptedPort port;
    port.dx12 = one;
    port.dx12_lists_with_dxc = c.dxc_loads;
    // A discrete adapter from another vendor keeps the Intel twin rule out, so the expected calls
    // end with "adapter".
    port.requested = AdapterDesc{0x10DE, 1, AdapterType::Discrete, Backend::Vulkan, "gpu"};
    const auto chosen = open_adapter_for_window(port, {c.env_override, c.backends, c.dxc, true});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(port.calls, c.calls);
    const auto dxc_lines = log.count("Direct3D 12 shader compiler: DXC (dxcompiler.dll + dxil.dll next to the exe");
    const auto fxc_lines = log.count(
        "Direct3D 12 shader compiler: FXC (no dxcompiler.dll + dxil.dll next to the exe, or DXC did not load)");
    const auto warn_lines = log.count({"WARN", "DXC: dxcompiler.dll / dxil.dll next to the exe did not load"});
    // Exactly one of the two compiler lines may appear. A DXC that does not load gives the warning
    // as well as the FXC line.
    EXPECT_EQ(dxc_lines, c.logs[1] == "DXC" ? 1u : 0u);
    EXPECT_EQ(fxc_lines, c.logs[1] == "FXC" ? 1u : 0u);
    EXPECT_EQ(warn_lines, c.logs[0] == "WARN" ? 1u : 0u);
    if (dxc_lines == 1) {
      EXPECT_EQ(log.count(path), 1u);
    }
  }
}

TEST(GpuSetup, IntelIntegratedTwinRule) {
  const ListedAdapter twin{intel(AdapterType::Integrated, Backend::Dx12), true};
  // Differs from the twin in device id, so vendor, type and backend alone must not be enough for a
  // match.
  const ListedAdapter other{AdapterDesc{kIntelVendor, 0x1234, AdapterType::Integrated, Backend::Dx12, "other"}, true};
  // Describes the same GPU as the twin, but its false flag must rule it out.
  const ListedAdapter mute{intel(AdapterType::Integrated, Backend::Dx12), false};
  struct Case {
    const char* name;
    AdapterDesc requested;
    std::vector<ListedAdapter> listed;
    bool env_override;
    bool dx12_platform;
    Backend chosen;
    std::size_t info, warn;
  };
  // Only an integrated Intel adapter, without the override and on a Direct3D 12 platform, is
  // looked up in the list. If the lookup finds nothing, the requested adapter stays and one
  // warning is logged; the cases outside the rule log nothing.
  const Case cases[] = {
      {"Vulkan replaced by its twin", intel(AdapterType::Integrated, Backend::Vulkan), {other, mute, twin}, false, true,
       Backend::Dx12, 1, 0},
      {"GL alone: no twin listed", intel(AdapterType::Integrated, Backend::Gl), {}, false, true, Backend::Gl, 0, 1},
      {"a discrete Intel GPU", intel(AdapterType::Discrete, Backend::Vulkan), {twin}, false, true, Backend::Vulkan, 0,
       0},
      {"the override stands", intel(AdapterType::Integrated, Backend::Vulkan), {twin}, true, true, Backend::Vulkan, 0,
       0},
      {"no Direct3D 12 here", intel(AdapterType::Integrated, Backend::Vulkan), {twin}, false, false, Backend::Vulkan, 0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvq_testkit::LogCapture log;
    ScriptedPort port;
    port.dx12 = c.listed;
    port.requested = c.requested;
    // Without a DXC path the compiler probe is skipped, so the listed adapters matter to the twin
    // rule alone.
    const auto chosen = open_adapter_for_window(port, {c.env_override, layer::kAllBackends, std::nullopt, c.dx12_platform});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->backend, c.chosen);
    EXPECT_EQ(log.count({"INFO", "Intel integrated GPU on Windows: using its Direct3D 12 adapter instead (WGPU_BACKEND overrides)",
                         "from=\"Vulkan\""}),
              c.info);
    EXPECT_EQ(log.count({"WARN", "Intel integrated GPU on Windows: no Direct3D 12 adapter for it, keeping the chosen one"}),
              c.warn);
    if (c.info == 1) {
      // The index counts in the order of list_dx12_adapters: other is 0, mute is 1, the twin is 2.
      // Skipped entries must still be counted.
      EXPECT_EQ(port.calls.back(), "use dx12 2");
    }
  }
}

TEST(GpuSetup, FailuresDropTheAttempt) {
  ScriptedPort no_surface;
  no_surface.surface_fails = true;
  const auto a = open_adapter_for_window(no_surface, {});
  ASSERT_FALSE(a);
  // full_message puts the failed step in front of the port's own error text.
  EXPECT_EQ(a.error().full_message(), "create surface: no window handle");
  // After a failed step the last call must be the drop, so no half-opened instance stays in the
  // port.
  EXPECT_EQ(no_surface.calls.back(), "drop");

  // requested is left empty, so the surface succeeds and the adapter request finds nothing.
  ScriptedPort no_adapter;
  const auto b = open_adapter_for_window(no_adapter, {});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "no suitable GPU adapter");
  EXPECT_EQ(no_adapter.calls.back(), "drop");
}

TEST(GpuSetup, TheLayerPortOpensVulkanHeadless) {
  LayerPort port;
  // The override is set and the Direct3D 12 platform flag is off, so neither the probe nor the
  // twin rule can move the choice away from Vulkan.
  const auto chosen = open_adapter_for_window(port, {true, layer::kVulkan, std::nullopt, false});
  ASSERT_TRUE(chosen) << chosen.error().full_message();
  EXPECT_EQ(chosen->backend, Backend::Vulkan);
  EXPECT_TRUE(port.adapter());
  kvq_platform::gpu::testing::pin_vulkan_drivers();
}

}  // namespace setup_tests
