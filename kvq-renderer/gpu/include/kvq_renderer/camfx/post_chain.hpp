#pragma once

// The post chain: the effects that change the 3D image before the tone map
// (motion blur, depth of field, windscreen drops), then what the tone map
// adds without changing it (the bloom with the lens dirt, the eye measure).
// Each drawing effect writes the free "post chain image" and makes it the
// current image, so the chain never draws into its own source.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "kvq_base/thread.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/adapt.hpp"
#include "kvq_renderer/bloom.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/camfx/dirt.hpp"
#include "kvq_renderer/drops/glass.hpp"
#include "kvq_renderer/drops/pass.hpp"
#include "kvq_renderer/camfx/dof_pass.hpp"
#include "kvq_renderer/camfx/motion_blur_pass.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"
#include "kvq_renderer/gpu/belt.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::camfx::post_chain {

namespace layer = kvq_platform::gpu;

using drops::pass::DropsFrameParams;

// What the frame hands the chain each call.
struct PostChainInput {
  std::uint32_t glass = 0;  // the glass state was computed: the drops may draw
  drops::glass::GlassState glass_state;
  drops::glass::WindscreenInput windscreen;
  DropsFrameParams drops;
  std::uint32_t motion_blur_present = 0;
  std::uint8_t motion_blur = 0;  // E27 level
  const scene::MotionBlur* motion_record = nullptr;
  std::uint32_t dof = 0;
  float dof_focus = 0.0f;  // metres
  float dof_f_number = 0.0f;
  bool lens_dirt = false;  // E28
  bool eye = false;        // E21
  std::uint8_t bloom_level = 0;
};

// The frame's side of the chain.
struct PostContext {
  std::uint32_t width = 0;  // the post size
  std::uint32_t height = 0;
  const layer::Device* device = nullptr;
  layer::CommandEncoder* encoder = nullptr;
  gpu::belt::StagingBelt* belt = nullptr;
  const layer::BindGroupLayout* source_layout = nullptr;  // image and sampler
  const layer::Sampler* sampler = nullptr;
  const camera::Camera* camera = nullptr;
  layer::TextureView depth;  // the MSAA resolve or the frame targets
  layer::TextureView colour;
  bool msaa = false;
  float aspect = 1.0f;
  std::uint8_t mirror = 0;
};

// The image the tone map reads after the chain.
using CurrentImage = std::optional<gfx::RenderTarget>;

// The current image becomes a shared copy of the target (the old one released first).
void set_current_image(CurrentImage& current, const gfx::RenderTarget& target);

struct PostChain;

// The chain's motion blur (skipped for a camera that did not move) and depth
// of field.
void motion_blur_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current);
void depth_of_field_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current);

// A drawing step's entry; an empty one is skipped.
// It draws through `free_chain_image` and `set_current_image`.
using ChainStep = std::function<void(PostChain&, const PostContext&, const PostChainInput&, CurrentImage&)>;

// The drops over the current image (in place while it is still the scene's
// colour); a frame that draws none discards the simulation.
void windscreen_drops_step(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current);

using DirtImage = std::vector<float>;
using DirtWorker = kvq_base::JoinHandle<DirtImage>;

// Starts the painter; none when the thread could not be started.
using DirtSpawner = std::function<std::optional<DirtWorker>()>;
std::optional<DirtWorker> spawn_dirt_worker();

struct PostChain {
  ChainStep motion_blur = motion_blur_step;
  ChainStep depth_of_field = depth_of_field_step;
  ChainStep windscreen_drops = windscreen_drops_step;  // called every frame: it also drops a finished simulation
  std::optional<::kvq_renderer::drops::pass::DropsResources> drops;
  std::optional<bloom::Bloom> bloom;
  std::optional<adapt::EyeAdaptation> eye;  // made by the frame
  std::optional<dirt::LensDirt> lens_dirt;
  std::optional<motion_blur::MotionBlurResources> motion_blur_resources;
  std::optional<dof::DofResources> dof_resources;
  std::optional<DirtWorker> dirt_worker;
  bool worker_tried = false;
  DirtSpawner spawn_worker = spawn_dirt_worker;
  std::array<gfx::RenderTargetSlot, 2> images;  // "post chain image"
  const layer::BindGroup* bloom_group = nullptr;  // this frame's, for the tone map
};

// Slot 1 when slot 0 holds the current image's texture, else slot 0; made
// or re-made at the frame size.
const gfx::RenderTarget& free_chain_image(PostChain& chain, const PostContext& ctx, const CurrentImage& current);

// The dirt image for the first frame that needs it: the worker's, or
// painted here when there is none or it failed.
DirtImage take_dirt_image(PostChain& chain);

void run_post_chain(PostChain& chain, const PostContext& ctx, const PostChainInput& in, CurrentImage& current);

}  // namespace kvq_renderer::camfx::post_chain
