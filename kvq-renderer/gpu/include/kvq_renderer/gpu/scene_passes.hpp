#pragma once

// The post-processing operations the scene draw calls, as a table the
// post-processing code fills. An empty entry is "not available": the draw
// skips its step and counts its enhancement as off in that view.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_renderer::gpu {
class Core;
}

namespace kvq_renderer::gpu::scene_passes {

namespace layer = kvq_platform::gpu;

struct SoftDepthInput {
  layer::TextureView depth;  // the multisampled depth, or the single-sampled view
  bool multisampled = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AoInput {
  std::uint8_t level = 0;  // E14
  const camera::Camera* camera = nullptr;
  float aspect = 1.0f;
  layer::TextureView colour;  // the multisampled colour, else the colour view
  std::uint32_t samples = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::TextureView soft_depth;
  layer::TextureView depth_ms;  // with MSAA
  layer::TextureFormat format = layer::TextureFormat::Rgba16Float;  // of the colour
};

// The depth the light shafts, the lighthouse beam and the haze read.
inline constexpr std::uint8_t kDepthRaw = 0;       // the single-sampled depth view
inline constexpr std::uint8_t kDepthRawMsaa = 1;   // the multisampled depth
inline constexpr std::uint8_t kDepthConverted = 2;  // the soft-depth result
struct DepthSource {
  layer::TextureView resolve_target;  // with `resolve`: where the pass resolves to
  layer::TextureView depth;
  layer::TextureView colour;  // the target the pass adds into
  std::uint32_t samples = 1;
  std::uint8_t kind = kDepthRaw;
  bool resolve = false;
  std::uint32_t width = 0;  // of the depth texture, the frame's render size
  std::uint32_t height = 0;
};

struct ShaftsInput {
  std::array<float, 2> sun_screen{};
  float strength = 0.0f;  // already scaled by the level
  scene::Vec3 tint{};
  const camera::Camera* camera = nullptr;
  std::array<float, 16> view_proj{};  // the pass inverts it as it needs
  DepthSource depth;
};

struct BeamInput {
  const scene::Lighthouse* lighthouse = nullptr;
  const camera::Camera* camera = nullptr;
  std::array<float, 16> view_proj{};
  DepthSource depth;  // raw depth only
};

struct HazeInput {
  const scene::Haze* haze = nullptr;
  float beam = 0.0f;   // T
  float amount = 0.0f;  // H
  float gain = 1.0f;   // the level's
  const camera::Camera* camera = nullptr;
  std::array<float, 16> view_proj{};
  DepthSource depth;
  layer::TextureView headlight_shadow;  // its first layer, or the placeholder
  const layer::Buffer* spot_block = nullptr;
};

// The frame's sun-shadow context the car fade measures in.
struct CarSunInput {
  std::span<const shadowmap::ShadowCaster> casters;
  const shadowmap::CascadeSet* cascades = nullptr;
  const camera::Camera* camera = nullptr;
  const scene::CarSunBlock* block = nullptr;
  // The near cascades with a cars-only layer, and the first such layer.
  std::uint32_t cars_only_cascades = 0;
  std::uint32_t first_cars_only_layer = 0;
};

// The temporal pass's frame resources the enhanced frame lends the scene
// draw for one frame; while they are in the core, temporal is active.
struct TemporalFrame {
  layer::Buffer motion_buffer;     // the frame's 64-byte motion records
  layer::BindGroup object_motion;  // group 1 of the temporal pipelines: "object + motion"
  // The motion vector, reactive mask and composition targets the temporal
  // pipelines write beside the colour.
  std::array<layer::TextureView, 3> targets;
  std::array<float, 2> jitter{};  // clip units
  std::array<std::uint32_t, 2> render_size{};
  bool motion_state = false;  // the motion state exists
};
using MotionRecord = camera::Mat4;  // 64 bytes as the motion buffer holds them

struct ScenePasses {
  // The per-frame environment work (coat prefilter, car probe).
  std::function<void(Core&, layer::CommandEncoder&)> encode_env_work;
  // The depth as a single-channel float texture of the frame's size.
  std::function<layer::TextureView(Core&, layer::CommandEncoder&, const SoftDepthInput&)> soft_depth_pass;
  // Ambient occlusion into the colour target, before the blended pass.
  std::function<void(Core&, layer::CommandEncoder&, const AoInput&)> ao_pass;
  // The reflection renders' share: the coat's prefilter chain made once, the
  // car probe marked for renewal, and the probe over the face array (made on
  // first use: true when it was made now) with the face size and the gain.
  std::function<void(Core&)> ensure_coat_prefilter;
  std::function<void(Core&)> renew_probe;
  std::function<bool(Core&)> create_probe_sh;
  std::function<void(Core&, layer::CommandEncoder&, std::uint32_t, float)> run_probe_sh;
  // E51: the fade's resources made once; the cars it measures this frame
  // (their centre and radius, at most 16; the count returned); the measure
  // over the finished sun map, its eased shares copied into the sun block's
  // buffer at the offset.
  std::function<void(Core&)> create_car_sun;
  std::function<std::uint32_t(Core&, const CarSunInput&, std::span<std::array<float, 4>, 16>)> car_sun_params;
  std::function<void(Core&, layer::CommandEncoder&, std::uint32_t, const layer::TextureView&, const layer::Sampler&,
                     const layer::Buffer&, std::uint64_t)>
      run_car_sun;
  // Temporal: the motion ids (one per item, into the ids list) and the
  // frame's motion records from the items drawn and their sky bytes (a view
  // of the motion state's list, good until its next frame), then the motion
  // state's end of frame.
  std::function<void(Core&, scene::DrawnItems, std::span<const std::uint8_t>, const camera::Camera&,
                     float, bool, std::span<const MotionRecord>&, std::vector<std::uint32_t>&)>
      temporal_motion_ids;
  std::function<void(Core&)> end_temporal_frame;
  // E13, E44, E36: each adds into the colour target of its depth source.
  std::function<void(Core&, layer::CommandEncoder&, const ShaftsInput&)> light_shafts_pass;
  std::function<void(Core&, layer::CommandEncoder&, const BeamInput&)> lighthouse_beam_pass;
  std::function<void(Core&, layer::CommandEncoder&, const HazeInput&)> haze_pass;
};

// What the draw keeps between frames for the entries above.
struct PassState {
  bool car_sun_made = false;
  // The per-item motion ids (empty unless temporal is active).
  std::vector<std::uint32_t> motion_ids;
  // The blended pass's frame group with the soft depth bound, and the two
  // objects it was made from (held, so that neither address is reused).
  layer::BindGroup soft_group;
  layer::TextureView soft_view;
  layer::BindGroup soft_frame_group;
};

}  // namespace kvq_renderer::gpu::scene_passes
