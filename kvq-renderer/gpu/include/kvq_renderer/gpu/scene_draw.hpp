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
#include "kvq_renderer/gpu/scene_passes.hpp"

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
  // The sprite pass loads this depth afterwards (sprites with a depth state,
  // single-sampled): a discarded depth would read as 0 and hide them.
  std::uint8_t sprites_read_depth = 0;
  // Set: the main pass draws the opaque list, the sky, then these
  // (lists::sky_after_opaque).
  const std::vector<std::uint32_t>* far_opaque = nullptr;
  // While temporal is active: its targets beside the colour and its group 1.
  const scene_passes::TemporalFrame* temporal = nullptr;
};

// What a pass of the mode does with its targets.
struct PassTargets {
  bool clears = false;       // colour to the clear colour, depth to 1.0
  bool resolve = false;      // into the colour view (MSAA only)
  bool keep_colour = false;  // the multisampled colour stays for a later pass
  bool store_depth = false;
};
PassTargets pass_targets(const ScenePassParams& params, std::uint8_t mode);

// Mode 0 "lens reference pass" (sky only), 1 "main pass", 2 "main pass
// (blended, soft particles)", 3 "overlay pass".
void scene_pass(Core& core, layer::CommandEncoder& encoder, const ScenePassParams& params, std::uint8_t mode,
                const layer::BindGroup& frame_bind_group);

// Each column c of the column-major view-projection becomes
// (c.x + c.w jx, c.y + c.w jy, c.z, c.w): the clip position moves by the
// jitter times w.
void apply_jitter(std::array<float, 16>& view_proj, std::array<float, 2> jitter);

// What a view is, for the scene-level passes.
struct ViewFacts {
  float far_plane = 700.0f;
  bool hdr_target = false;
  bool sprites_here = false;
  bool mirror_pass = false;
  bool headlights = false;  // present this frame
};
// The main view: far plane exactly 700, the HDR target, no sprites here.
bool main_view(const ViewFacts& view);

// Which of the light shafts (E13), the lighthouse beam (E44) and the haze
// (E36) run, with their strengths. A pass without its entry in the table
// does not run.
struct LatePasses {
  bool shafts = false;
  bool beam = false;
  bool haze = false;
  float shaft_strength = 0.0f;
  float haze_beam = 0.0f;    // T
  float haze_amount = 0.0f;  // H
  float haze_gain = 0.0f;
};
LatePasses late_passes(const scene::Scene& scene, const front::LevelBytes& levels, const ViewFacts& view,
                       const scene_passes::ScenePasses& passes);

// Which of those passes resolve when they add into the samples (MSAA with an
// overlay): the overlay pass resolves the whole picture again, so only the
// last that runs does, and only for the lens test's read in between.
struct LateResolves {
  bool shafts = false;
  bool beam = false;
  bool haze = false;
};
LateResolves late_resolves(const LatePasses& late, bool lens_test);

// The depth stays for the enhanced frame's depth readers (motion blur,
// depth of field, windscreen drops) in the main view.
bool depth_kept(const scene::Scene& scene, const front::LevelBytes& levels, const ViewFacts& view,
                bool temporal = false);

// The depth the shafts, haze (converted allowed) and beam (raw only) read:
// its kind, sample count and resolve flag, then the record with its views.
struct DepthChoice {
  std::uint8_t kind = scene_passes::kDepthRaw;
  std::uint32_t samples = 1;
  bool resolve = false;
};
DepthChoice depth_choice(std::uint32_t msaa_samples, bool soft, bool overlay, bool raw_only);
// `resolve`: from `late_resolves`; a pass that adds into the samples without
// it leaves the resolve to the overlay pass.
scene_passes::DepthSource depth_source(const SceneDrawArgs& args, const layer::TextureView& soft, bool overlay,
                                       bool raw_only, bool resolve);

// The draw; the encoder stays in the core for the caller to submit.
void draw_scene(Core& core, const SceneDrawArgs& args);

}  // namespace kvq_renderer::gpu::scene_draw
