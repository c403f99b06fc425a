#pragma once

// The windscreen drops over the HDR image: each frame with a windscreen the
// simulation is advanced, its instances and cell grid go to two small
// textures when it stepped, and one fullscreen pass looks through every drop
// on the glass as through a small lens. Pixels where something nearer than
// the glass is seen keep their colour.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/drops/glass.hpp"
#include "kvq_renderer/drops/sim.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"

namespace kvq_renderer::drops::pass {

namespace layer = kvq_platform::gpu;
using glass::GlassState;
using glass::WindscreenInput;

inline constexpr std::uint32_t kInstanceTexWidth = 512;
inline constexpr std::uint32_t kInstanceTexHeight = static_cast<std::uint32_t>(sim::kInstanceRecords) / 512;
inline constexpr std::uint32_t kGridTexWidth = static_cast<std::uint32_t>(sim::kGridColumns * sim::kCellSlots);
inline constexpr std::uint32_t kGridTexHeight = static_cast<std::uint32_t>(sim::kGridRows);
inline constexpr std::uint32_t kScratchSlack = 64;
inline constexpr float kLensOffset = 2.4f;

// The frame's values for the drops, 24 bytes.
struct DropsFrameParams {
  float strength = 1.0f;
  std::array<float, 3> sky{};  // the scene's clear colour
  std::uint32_t target_width = 0;  // the image the pass writes
  std::uint32_t target_height = 0;
};
static_assert(sizeof(DropsFrameParams) == 24);

// The shader's uniform record, 144 bytes.
struct DropsUniforms {
  std::array<float, 4> h0{}, h1{}, h2{};  // screen-to-glass homography columns (w 0)
  std::array<float, 4> inv{};  // reciprocal glass depth plane, glass width
  std::array<float, 4> a{};    // target width, height, glass height, strength
  std::array<float, 4> b{};    // far / (near - far), near, pixels per metre at 1 m, lens offset
  std::array<float, 4> sky{};
  std::array<float, 4> bx{};  // source sampled at (pixel - bx.xy) / bx.zw
  std::array<float, 4> bz{};  // drawn width, height
  friend bool operator==(const DropsUniforms&, const DropsUniforms&) = default;
};
static_assert(sizeof(DropsUniforms) == 144);

// Keep mode: a fresh image takes the source's texel off the drops; in place
// the fragment is discarded so the target keeps its colour.
enum class KeepMode : std::uint8_t { Copy, Discard };

struct InstanceCache {
  std::uint32_t state = 0;  // 0 stale, 1 valid
  std::uint64_t steps = 0;
  std::array<float, 2> glass_size{};
  std::size_t count = 0;
  bool upload_pending = false;
};

struct DropsScratch {
  layer::Texture texture;
  layer::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::BindGroup bind_group;
};

struct DropsResources {
  InstanceCache cache;
  std::vector<sim::InstanceRecord> instances;  // capacity kInstanceRecords
  std::vector<std::uint32_t> grid;             // kGridEntries
  std::optional<sim::DropSim> sim;
  std::optional<DropsUniforms> last_uniforms;
  layer::Texture instances_texture;  // "drops instances"
  layer::TextureView instances_view;
  layer::Texture grid_texture;  // "drops grid"
  layer::TextureView grid_view;
  layer::Buffer uniform;  // "drops"
  std::optional<DropsScratch> scratch;
  gfx::ViewBindGroup depth;  // "drops depth": single-sample, multisampled
  std::map<std::pair<bool, bool>, layer::RenderPipeline> pipelines;  // (discard mode, multisampled)
  layer::BindGroupLayout source_layout;
  layer::BindGroupLayout layout;  // "drops"
  layer::BindGroup bind_group;    // "drops"
};

// What the pass takes of the frame.
struct DropsFrame {
  const layer::Device* device = nullptr;
  layer::CommandEncoder* encoder = nullptr;
  gpu::belt::StagingBelt* belt = nullptr;
  const layer::Sampler* sampler = nullptr;  // the chain's, for the scratch image
  const camera::Camera* camera = nullptr;
  layer::TextureView depth;
  bool multisampled_depth = false;
};

// The simulation's step input from the windscreen record and the glass.
sim::DropStepInput drop_step_input(const WindscreenInput& input, const GlassState& glass);

DropsResources create_drops_resources(const layer::Device& device, const layer::BindGroupLayout& source_layout);

// Advances (or starts) the simulation and rebuilds the instances when it
// stepped or the glass changed size; true when there are drops to draw.
bool update_drops(DropsResources& r, const WindscreenInput& input, const GlassState& glass);

DropsUniforms drops_uniforms(const camera::Camera& camera, const GlassState& glass, const DropsFrameParams& params,
                             const std::array<float, 4>& bx, const std::array<float, 4>& bz);

// Uploads pending instances and grid; writes the uniform record when it changed.
void write_drops_uniforms(DropsResources& r, const DropsFrame& frame, const GlassState& glass,
                          const DropsFrameParams& params, const std::array<float, 4>& bx,
                          const std::array<float, 4>& bz);

// The shader text of one pipeline.
std::string drops_wgsl(KeepMode mode, bool multisampled_depth);

struct DropsBinding {
  const layer::RenderPipeline* pipeline = nullptr;
  const layer::BindGroup* depth_group = nullptr;
  const layer::BindGroup* drops_group = nullptr;
};
DropsBinding drops_pipeline(DropsResources& r, const layer::Device& device, const layer::TextureView& depth,
                            KeepMode mode, bool multisampled_depth);

// The glass's screen rectangle in pixels, 3 pixels wider each way, clamped
// to the target; x, y, width, height (empty: nothing to draw).
std::array<std::uint32_t, 4> glass_rectangle(const GlassState& glass, std::uint32_t width, std::uint32_t height);

// Over the target itself: the glass rectangle copied to the scratch image,
// then the pass scissored to it.
void draw_drops_in_place(DropsResources& r, const DropsFrame& frame, const layer::Texture& target,
                         const layer::TextureView& target_view, const GlassState& glass,
                         const DropsFrameParams& params);

// From a source image (its bind group on the source layout) into a fresh one.
void draw_drops_into(DropsResources& r, const DropsFrame& frame, const layer::BindGroup& source,
                     const layer::TextureView& target_view, const GlassState& glass, const DropsFrameParams& params);

}  // namespace kvq_renderer::drops::pass
