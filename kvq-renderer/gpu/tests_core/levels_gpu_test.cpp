/*
 * Sends enhancement levels to the shared core as render commands and checks what changes there:
 * stored levels, samplers, material bind groups, present mode and log lines. A rebuild is detected
 * by comparing a handle saved before the command with the one held after it. Log captures sit in
 * blocks of their own, so that their counts cover only the commands inside. All tests work on one
 * core, so they put back the facts, tables and modes they alter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core_env.hpp"
#include "draw_support.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"
#include "render_fixtures.hpp"

namespace levels_gpu_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace front = kvq_renderer::front;
namespace gpu = kvq_renderer::gpu;
namespace lv = kvq_renderer::gpu::levels;
namespace res = kvq_renderer::gpu::resources;

void run_levels(const front::LevelBytes& levels) {
  std::vector<front::RenderCommand> queue{front::EnhancementLevels{levels}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core_env::core(), queue, arena);
}

// A material to watch for rebuilds.
front::MaterialId watched_material(gpu::Core& core) {
  std::vector<front::RenderCommand> queue{front::CreateMaterial{render_fixtures::opaque_material(std::nullopt)}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
  // The material just created is the last in the list, and its index is its id.
  return static_cast<front::MaterialId>(core.materials.size() - 1);
}

TEST_F(GpuCoreTest, LevelsStoredSanitisedAndLoggedOnChange) {
  auto& core = core_env::core();
  // Zeroed levels mean everything off, and the test then sets just the ones it needs.
  front::LevelBytes wanted{};
  wanted[lv::kE38] = 2;
  wanted[lv::kE34] = 1;
  {
    kvq_testkit::LogCapture log;
    run_levels(wanted);
    // The stored levels need not be the wanted ones: asking for kE38 = 2 raises kE37 to 2, and the
    // lone kE34 = 1 is stored as 0.
    EXPECT_EQ(core.levels[lv::kE37], 2);
    EXPECT_EQ(core.levels[lv::kE34], 0);
    EXPECT_EQ(log.count("enhancements on the GPU side"), 1u);
    EXPECT_EQ(log.count({"enhancements on the GPU side", "enhancements=\"33=2,34=2\""}), 1u);
  }
  {
    kvq_testkit::LogCapture log;
    const auto e2 = core.samplers.e2[0];
    run_levels(wanted);  // the same levels: nothing
    EXPECT_EQ(log.count("enhancements on the GPU side"), 0u);
    EXPECT_EQ(log.count("ENHANCEMENT E2"), 0u);
    EXPECT_EQ(core.samplers.e2[0], e2);
  }
  // The summary function given to the core names the levels.
  core.enhancement_summary = [](const front::LevelBytes& l) { return l[lv::kE38] == 2 ? "fsr" : "other"; };
  {
    kvq_testkit::LogCapture log;
    // Going back to all zeros is a change, so one line is logged. kE38 is 0 by then, hence
    // "other".
    run_levels(front::LevelBytes{});
    ASSERT_EQ(log.count("enhancements on the GPU side"), 1u);
    EXPECT_EQ(log.count({"enhancements on the GPU side", "enhancements=\"other\""}), 1u);
  }
  // The core outlives this test, so the function must not stay behind for the next one.
  core.enhancement_summary = nullptr;
}

TEST_F(GpuCoreTest, LevelsAnisotropyRebuildsMaterials) {
  auto& core = core_env::core();
  // The software rasteriser's filter stalls multisampled views: its core never filters anisotropically.
  if (core.adapter.info().type == layer::AdapterType::Cpu) {
    EXPECT_FALSE(core.adapter_facts.aniso_supported);
  }
  const bool adapter_aniso = core.adapter_facts.aniso_supported;
  // Forced on so that the sampler path also runs on a software adapter. The real value is put back
  // at the end.
  core.adapter_facts.aniso_supported = true;  // as on a hardware adapter
  const auto id = watched_material(core);
  front::LevelBytes l{};
  l[lv::kE2] = 2;
  run_levels(l);
  // The expected steps are: level 2 gives 8, level 3 gives 16 and level 0 gives 1.
  ASSERT_EQ(core.adapter_facts.anisotropy, 8);
  // Both handles are held as copies, so the old objects stay alive and a new one cannot pass for
  // them by reusing an address.
  const auto sampler = core.samplers.e2[3];
  const auto group = core.materials[id].bind_group;
  {
    kvq_testkit::LogCapture log;
    l[lv::kE2] = 3;
    run_levels(l);
    EXPECT_EQ(core.adapter_facts.anisotropy, 16);
    EXPECT_NE(core.samplers.e2[3], sampler);
    EXPECT_EQ(log.count("ENHANCEMENT E2"), 1u);
    EXPECT_NE(core.materials[id].bind_group, group);
  }
  // Switching off first makes the next level a real change.
  run_levels(front::LevelBytes{});
  EXPECT_EQ(core.adapter_facts.anisotropy, 1);
  // Without anisotropic filtering: no new samplers, the line and the rebuild all the same.
  core.adapter_facts.aniso_supported = false;
  {
    kvq_testkit::LogCapture log;
    const auto before = core.samplers.e2[0];
    const auto g = core.materials[id].bind_group;
    l[lv::kE2] = 1;
    run_levels(l);
    EXPECT_EQ(core.adapter_facts.anisotropy, 1);
    EXPECT_EQ(core.samplers.e2[0], before);
    EXPECT_EQ(log.count("ENHANCEMENT E2"), 1u);
    EXPECT_EQ(log.count({"ENHANCEMENT E2", "supported=false"}), 1u);
    EXPECT_NE(core.materials[id].bind_group, g);
  }
  // Restored before the last command, so that the reset to zero already works with the adapter's
  // real value.
  core.adapter_facts.aniso_supported = adapter_aniso;
  run_levels(front::LevelBytes{});
}

TEST_F(GpuCoreTest, LevelsEnhancedTexturesSwitch) {
  auto& core = core_env::core();
  const auto id = watched_material(core);
  core.enhanced_textures.clear();
  front::LevelBytes l{};
  l[lv::kE41] = 1;
  const auto group = core.materials[id].bind_group;  // held: no address reuse
  run_levels(l);  // on over an empty table: no rebuild
  EXPECT_EQ(core.materials[id].bind_group, group);
  // Back to off, so that the next command switches the level on again, this time over a filled
  // table.
  run_levels(front::LevelBytes{});
  // Mapping the default texture to itself fills the table without a second texture, and one entry
  // is enough to cause the rebuild.
  core.enhanced_textures[core.default_texture_id] = core.default_texture_id;
  run_levels(l);
  EXPECT_NE(core.materials[id].bind_group, group);
  core.enhanced_textures.clear();
  run_levels(front::LevelBytes{});
}

TEST_F(GpuCoreTest, LevelsPresentMode) {
  auto& core = core_env::core();
  const auto modes = core.present_modes;
  // A fixed list makes the result the same whatever the adapter offers, and leaves out Immediate
  // to bring about the fallback below.
  core.present_modes = {layer::PresentMode::Fifo, layer::PresentMode::Mailbox};
  front::LevelBytes l{};
  {
    kvq_testkit::LogCapture log;
    l[lv::kE6] = 1;
    run_levels(l);
    EXPECT_EQ(core.surface_config.present_mode, layer::PresentMode::Mailbox);
    EXPECT_EQ(core.surface_config.max_frame_latency, 1u);
    l[lv::kE6] = 2;  // no immediate: mailbox, latency 2
    run_levels(l);
    EXPECT_EQ(core.surface_config.present_mode, layer::PresentMode::Mailbox);
    EXPECT_EQ(core.surface_config.max_frame_latency, 2u);
    run_levels(front::LevelBytes{});
    EXPECT_EQ(core.surface_config.present_mode, layer::PresentMode::Fifo);
    EXPECT_EQ(core.surface_config.max_frame_latency, 2u);
    // One line for each of the three changes, 1, 2 and 0, even though the first two end in the
    // same present mode.
    EXPECT_EQ(log.count("E6 frame output"), 3u);
    EXPECT_EQ(log.count({"E6 frame output", "[Fifo, Mailbox]"}), 3u);
  }
  core.present_modes = modes;
}

TEST_F(GpuCoreTest, LevelsWarmupWithEverythingOffRequestsNothing) {
  auto& core = core_env::core();
  run_levels(front::LevelBytes{});
  // Earlier tests may have left pipelines on the shared core, so the test compares counts before
  // and after instead of expecting zero. A core without a builder counts as nothing pending.
  const auto pending = core.scene_pipelines.builder ? core.scene_pipelines.builder->pending.size() : 0;
  const auto sets = core.scene_pipelines.sets.size();
  std::vector<front::RenderCommand> queue{front::PipelineWarmup{}};
  std::vector<std::uint8_t> arena;
  res::run_render_commands(core, queue, arena);
  EXPECT_EQ(core.scene_pipelines.builder ? core.scene_pipelines.builder->pending.size() : 0, pending);
  EXPECT_EQ(core.scene_pipelines.sets.size(), sets);
}

}  // namespace levels_gpu_tests
