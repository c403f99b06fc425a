#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_renderer/gfx/tables.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace gfx_pipelines_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace gfx = kvq_renderer::gfx;
namespace tu = layer::texture_usage;
using Entry = layer::BindGroupLayoutEntry;
constexpr auto kFs = layer::shader_stage::kFragment;

// One triangle that covers the whole target without a vertex buffer. Indices 0, 1 and 2 give a =
// (0,0), (2,0) and (0,2), which become the clip positions (-1,-1), (3,-1) and (-1,3).
constexpr std::string_view kStandInVs = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let a = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4<f32>(a * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Binding numbers come from the entries, not from their place in the list, so a layout may hold
// binding 3 alone, and an empty list is fine too.
layer::BindGroupLayout layout_of(std::initializer_list<Entry> entries) {
  const std::vector<Entry> list(entries);
  return core_env::core().device.create_bind_group_layout("test layout", list);
}

// The sample type and ms must match the texture type declared in the WGSL, such as
// texture_depth_multisampled_2d for Depth with ms set.
Entry texture_at(std::uint32_t binding, layer::SampleType sample = layer::SampleType::Float, bool ms = false) {
  Entry e{binding, kFs, layer::BindingType::Texture, 0, sample};
  e.multisampled = ms;
  return e;
}
Entry sampler_at(std::uint32_t binding) { return {binding, kFs, layer::BindingType::Sampler}; }
Entry uniform_at(std::uint32_t binding) { return {binding, kFs, layer::BindingType::UniformBuffer}; }

// A compile error is recorded with its text but does not end the test, which goes on with an empty
// module.
layer::ShaderModule module_of(std::string_view label, const std::string& text) {
  auto module = core_env::core().device.create_shader_module(label, text);
  EXPECT_TRUE(module) << (module ? "" : module.error().text);
  return module ? *module : layer::ShaderModule{};
}

layer::TextureView view_of(std::uint32_t samples, layer::TextureFormat format) {
  layer::TextureDesc desc;
  desc.label = "test target";
  desc.width = 8;
  desc.height = 8;
  desc.format = format;
  desc.sample_count = samples;
  // Only the single-sample images are bound for sampling. The multisampled ones are just drawn
  // into and resolved.
  desc.usage = tu::kRenderAttachment | (samples == 1 ? tu::kTextureBinding : 0);
  return core_env::core().device.create_texture(desc).create_view();
}

TEST_F(GpuCoreTest, AoApplyPipelinesCompileForEachSampleCount) {
  const auto& device = core_env::core().device;
  // Both fragment entry points sit in one module, so the same module serves the single-sample and
  // the multisampled pipeline. They read different channels, r and g.
  const std::string text = std::string(kStandInVs) + R"(
@group(0) @binding(2) var ao_t: texture_2d<f32>;
@fragment
fn fs_apply_1(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  let a = textureLoad(ao_t, vec2<i32>(p.xy), 0).r;
  return vec4<f32>(a, a, a, 1.0);
}
@fragment
fn fs_apply_ms(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  let a = textureLoad(ao_t, vec2<i32>(p.xy), 0).g;
  return vec4<f32>(a, a, a, 1.0);
}
)";
  const auto module = module_of("test ao", text);
  // The shader declares only binding 2. A layout may hold bindings that the shader does not use,
  // so 0 and 1 do no harm.
  const auto layout = layout_of({uniform_at(0), texture_at(1, layer::SampleType::Depth), texture_at(2)});
  gfx::AoApplyTable table;
  for (const std::uint32_t samples : {1u, 4u}) {
    const gfx::AoApplyKey key{layer::TextureFormat::Rgba16Float, samples};
    // The table starts empty and the two keys differ in their sample count, so the builder has to
    // run for both.
    const auto& pipeline = gfx::pipeline_for(table, key, [&] {
      return gfx::build_ao_apply_pipeline(device, module, layout, layout, samples > 1, key.format, samples);
    });
    EXPECT_TRUE(pipeline.raw() != nullptr) << samples;
  }
}

TEST_F(GpuCoreTest, EyeMeasureDofAndMotionBlurPipelinesCompile) {
  const auto& device = core_env::core().device;
  const auto bloom = layout_of({texture_at(0), sampler_at(1), texture_at(2), texture_at(3)});
  const gfx::ThreeLayouts eye_layouts{layout_of({texture_at(0), sampler_at(1)}), layout_of({uniform_at(0)}), bloom};
  // The text from bloom_add_wgsl comes first because it supplies bloom_coarse, which fs calls. The
  // same text is used for both levels below.
  const std::string eye_text = std::string(kStandInVs) + kvq_renderer::gpu::classes::bloom_add_wgsl(2) + R"(
@fragment
fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  return vec4<f32>(bloom_coarse(p.xy / 8.0), 1.0);
}
)";
  gfx::EyeMeasureTable eye;
  for (const std::uint8_t level : {1, 2}) {
    // Covers two combinations: level 1 without dirt and level 2 with it.
    const gfx::EyeMeasureKey key{level, level == 2};
    const auto& p = gfx::pipeline_for(eye, key, [&] {
      return gfx::build_eye_measure_bloom_pipeline(device, eye_text, eye_layouts, key.bloom_level, key.dirt);
    });
    EXPECT_TRUE(p.raw() != nullptr);
  }

  gfx::DofTable dof;
  gfx::MotionBlurTable blur;
  for (const bool ms : {false, true}) {
    const gfx::ThreeLayouts layouts{layout_of({texture_at(0), sampler_at(1)}),
                                    layout_of({texture_at(0, layer::SampleType::Depth, ms)}),
                                    layout_of({uniform_at(0)})};
    // The declared texture type follows ms, as the depth layout above does. The 0 in textureLoad
    // is a mip level for the plain type and a sample index for the multisampled one, so one body
    // fits both.
    const std::string dof_text = std::string(kStandInVs) + "@group(1) @binding(0) var d: " +
                                 (ms ? "texture_depth_multisampled_2d" : "texture_depth_2d") + R"(;
@fragment
fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  return vec4<f32>(textureLoad(d, vec2<i32>(p.xy), 0));
}
)";
    const gfx::DepthFlagKey key{static_cast<std::uint8_t>(ms)};
    EXPECT_TRUE(gfx::pipeline_for(dof, key, [&] { return gfx::build_dof_pipeline(device, dof_text, layouts); }).raw());
    // This builder gets no shader text from the test, only the ms flag and the layouts.
    EXPECT_TRUE(
        gfx::pipeline_for(blur, key, [&] { return gfx::build_motion_blur_pipeline(device, ms, layouts); }).raw());
  }
}

TEST_F(GpuCoreTest, RaysAndCompositeDrawOnOneAndFourSamples) {
  auto& core = core_env::core();
  // fs paints the rays image in one flat colour, and fs_comp copies that image texel by texel into
  // the target.
  const std::string text = std::string(kStandInVs) + R"(
@fragment
fn fs() -> @location(0) vec4<f32> { return vec4<f32>(0.5, 0.25, 0.0, 1.0); }
@group(0) @binding(3) var rays_t: texture_2d<f32>;
@fragment
fn fs_comp(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
  return textureLoad(rays_t, vec2<i32>(p.xy), 0);
}
)";
  const auto module = module_of("test rays", text);
  const auto rays_layout = layout_of({});
  const auto comp_layout = layout_of({texture_at(3)});
  gfx::ShaftsTable table;
  const gfx::RaysCompositeLabels labels{"test rays", "test rays", "test composite", "test composite"};
  for (const std::uint32_t samples : {1u, 4u}) {
    const gfx::DepthSamplesKey key{gfx::DepthKind::Single, samples};
    const auto& pipes = gfx::pipeline_for(table, key, [&] {
      return gfx::make_rays_composite_pipelines(core.device, module, "test", rays_layout, comp_layout,
                                                layer::TextureFormat::Rgba16Float, samples);
    });
    // The rays image has one sample even when the target has four, because rays_t is a plain
    // texture_2d.
    const auto rays = view_of(1, layer::TextureFormat::Rgba16Float);
    gfx::PassTarget target;
    target.samples = samples;
    target.colour = view_of(samples, layer::TextureFormat::Rgba16Float);
    // A resolve needs a multisampled source, so the single-sample target goes without one.
    if (samples > 1) target.resolve = view_of(1, layer::TextureFormat::Rgba16Float);
    const auto rays_group = core.device.create_bind_group("test rays", rays_layout, {});
    layer::BindGroupEntry entry;
    // Must be the binding that rays_t and comp_layout use.
    entry.binding = 3;
    entry.view = rays;
    const auto comp_group = core.device.create_bind_group("test composite", comp_layout, std::span(&entry, 1));
    auto encoder = core.device.create_command_encoder("test rays");
    gfx::draw_rays_and_composite(pipes, encoder, labels, rays, target, rays_group, comp_group);
    auto commands = encoder.finish();
    ASSERT_TRUE(commands) << commands.error().text;
    // Waiting in each round makes sure that the GPU has run both passes before the next sample
    // count starts.
    ASSERT_TRUE(core.device.wait_for(core.device.submit(*commands)));
  }
}

}  // namespace gfx_pipelines_tests
