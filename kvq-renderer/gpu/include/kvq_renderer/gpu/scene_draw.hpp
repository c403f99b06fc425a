#pragma once

// One view of the 3-D scene recorded into the frame encoder: uploads, the
// per-frame uniforms and object records, the pipeline slots, the main,
// blended and overlay passes, the lens probes and the sprites.

#include <array>
#include <cstdint>
#include <optional>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/frame_targets.hpp"
#include "kvq_renderer/gpu/lists.hpp"

namespace kvq_renderer::gpu::scene_draw {

struct SceneDrawArgs {
  std::array<double, 4> clear_colour{};
  const frame::MsaaTargets* msaa = nullptr;  // none: single-sampled
  const scene::Scene* scene = nullptr;
  const camera::Camera* camera = nullptr;
  layer::TextureView colour_view;  // the resolve target with MSAA
  const layer::Texture* frame_target = nullptr;
  layer::TextureView depth_view;
  float aspect = 1.0f;
  float far_plane = 700.0f;
  std::uint8_t sprites_here = 0;
  std::uint8_t lens_allowed = 0;  // 1: the target can be copied from
};

struct ScenePassParams {
  layer::TextureView colour_view;
  const layer::Texture* frame_target = nullptr;
  layer::TextureView depth_view;
  const frame::MsaaTargets* msaa = nullptr;
  const std::vector<lists::DrawRecord>* records = nullptr;
  const lists::DrawLists* lists = nullptr;
  std::array<double, 4> clear_colour{};
  std::uint8_t overlay_present = 0;
  std::uint8_t split = 0;
  std::uint8_t keep_msaa_colour = 0;
  std::uint8_t depth_read_later = 0;
  std::uint8_t depth_kept = 0;
  std::uint8_t face_layer = 2;
};

// Mode 0 "lens reference pass" (sky only), 1 "main pass", 2 "main pass
// (blended, soft particles)", 3 "overlay pass".
void scene_pass(Core& core, layer::CommandEncoder& encoder, const ScenePassParams& params, std::uint8_t mode,
                const layer::BindGroup& frame_bind_group);

// The draw; the encoder stays in the core for the caller to submit.
void draw_scene(Core& core, const SceneDrawArgs& args);

}  // namespace kvq_renderer::gpu::scene_draw
