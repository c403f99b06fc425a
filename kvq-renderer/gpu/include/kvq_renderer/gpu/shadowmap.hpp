#pragma once

// The shadow and local-light resources the core makes at construction: the
// sun's cascade slots, placeholder and block, the headlight spot's and the
// street lamps' slots, placeholders and blocks, the contact block, and the
// frame's "globals" bind group that hands them all to the scene shader.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_base/geometry.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/shadow_casters.hpp"

namespace kvq_renderer::gpu::shadowmap {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kCsmBytes = 5952;
inline constexpr std::uint64_t kSpotsBytes = 368;
inline constexpr std::uint64_t kLampsBytes = 1360;
inline constexpr std::uint64_t kContactsBytes = 1552;
inline constexpr std::uint64_t kMatrixBytes = 64;

// A uniform buffer of a fixed-size shader struct; zero-filled at creation.
struct UniformBlock {
  layer::Buffer buffer;
  std::uint64_t size = 0;
  bool written = false;
};
UniformBlock create_uniform_block(const layer::Device& device, std::string_view label, std::uint64_t size);

// N 64-byte uniform buffers of one label, one bind group each.
struct MatrixSlots {
  std::vector<layer::Buffer> buffers;
  std::vector<layer::BindGroup> bind_groups;
};
MatrixSlots create_matrix_slots(const layer::Device& device, std::string_view label, std::size_t count,
                                const layer::BindGroupLayout& layout);

// A 1 x 1 depth texture with its view (2-D, or a 2-D array of its layer).
struct Placeholder {
  layer::Texture texture;
  layer::TextureView view;
};
Placeholder create_shadow_placeholder(const layer::Device& device, std::string_view label,
                                      layer::ViewDimension view);

using Vec3 = kvq_base::geometry::Vec3;

// One frame's shadow caster, built by the scene draw from its draw items.
struct ShadowCaster {
  std::uint32_t draw_index = 0;
  Vec3 centre{};        // world bounding sphere, metres
  float radius = 0.0f;  // mesh radius x the largest axis length of the transform
  float height = 0.0f;  // the mesh's height, metres
  std::uint8_t flat = 0;
  std::uint8_t upright = 0;
  std::uint8_t class_byte = 0;  // 1: a car
};

// A depth array texture with one 2-D view per layer for the passes and the
// whole array for the scene shader.
struct ShadowImage {
  std::vector<layer::TextureView> layer_views;
  std::vector<std::uint8_t> empty;  // 1: the layer's last pass cleared it and drew nothing
  layer::Texture texture;
  layer::TextureView array_view;
  std::uint32_t size = 0;  // edge, texels
  std::uint32_t layers = 0;
};
ShadowImage create_shadow_image(const layer::Device& device, std::string_view label, std::uint32_t size,
                                std::uint32_t layers);

// One orthographic light frame.
struct Cascade {
  Mat4 light_vp{};            // column-major
  std::array<float, 2> centre{};  // snapped light-space x, y (m)
  float texel = 0.0f;         // m per texel
  float depth_range = 0.0f;   // m
  float half_extent = 0.0f;   // m
  float near = 0.0f;          // along the light from the origin (m)
  float split_end = 0.0f;     // view depth (m)
  Vec3 right{}, up{}, dir{};  // the light basis, for the caster tests
};

// At most four cascades, kept inline so that a frame allocates nothing.
struct CascadeSet {
  std::array<Cascade, 4> items{};
  std::size_t count = 0;
};

// The camera as the cascades need it.
struct CascadeCamera {
  Vec3 eye{};
  Vec3 target{};
  float fov = 0.0f;  // vertical, radians
  float near = 0.0f;
  float far = 0.0f;
};

Cascade cascade_light_matrix(const Vec3& dir, const Vec3& centre, float radius, std::uint32_t size, float margin,
                             float split_end);
CascadeSet cascade_matrices(const CascadeCamera& camera, float aspect, const Vec3& dir, std::span<const float> splits,
                            std::size_t split_count, std::uint32_t size, float margin);
// One cascade around a box; the direction is normalised first.
Cascade focus_cascade(const Vec3& centre, float radius, const Vec3& dir, std::uint32_t size, float margin);

// A single-threaded lazy value: a second initialisation while the first
// runs is a broken invariant ("reentrant init").
template <typename T>
class LazyCell {
 public:
  template <typename F>
  const T& get_or_init(F&& init) {
    if (value_) return *value_;
    if (running_) reentrant();
    running_ = true;
    T v = init();
    running_ = false;
    value_ = std::move(v);
    return *value_;
  }
  void reset() { value_.reset(); }
  bool has_value() const { return value_.has_value(); }

 private:
  [[noreturn]] static void reentrant();
  std::optional<T> value_;
  bool running_ = false;
};
// The general 4 x 4 inverse by cofactors (all zero for a singular matrix).
Mat4 invert_matrix(const Mat4& m);
// The frame's inverse view-projection, computed on first use.
const Mat4& inverse_view_proj(LazyCell<Mat4>& cell, const Mat4& view_proj);

// The sun's cascades: the resources made at construction and the state the
// frames keep.
struct CsmState {
  layer::BindGroupLayout light_layout;  // "shadow light"
  layer::PipelineLayout pipeline_layout;  // "shadow pipeline layout": groups 0, 1, 2
  layer::PipelineLayout opaque_layout;    // the same without the material group
  layer::RenderPipeline opaque;           // "shadow opaque": depth only
  layer::RenderPipeline cut_out;          // "shadow cut-out": alpha-tested
  MatrixSlots light_slots;              // 4 x "shadow light vp"
  Placeholder placeholder;              // "shadow map placeholder"
  UniformBlock csm;                     // "csm uniform"
  layer::Sampler compare;               // "shadow compare"
  float sun_fade = 1.0f;
  std::optional<std::chrono::steady_clock::time_point> fade_clock;
  bool focus_room = false;  // the first sun-source slot holds a focus light
  std::optional<ShadowImage> image;
  // Scratch lists that keep their capacity from frame to frame.
  std::vector<std::uint32_t> caster_indices;
  std::vector<ShadowCaster> sun_casters;
  std::vector<std::pair<float, std::size_t>> cover_candidates;
};
// The layout, the shader and its two pipelines, the sampler, the slots, the
// placeholder and the block. A shadow shader the layer rejects is a broken
// build: it panics.
CsmState create_shadow_pipelines(const layer::Device& device, const layer::BindGroupLayout& object_layout,
                                 const layer::BindGroupLayout& material_layout);

struct SpotState {
  MatrixSlots light_slots;  // 1 x "spot light vp"
  Placeholder placeholder;  // "spot map placeholder"
  UniformBlock spots;       // "spot uniform"
  std::vector<std::uint32_t> caster_indices;
  std::optional<ShadowImage> image;  // "headlight shadow map (ENHANCEMENT E15)"
};
SpotState create_spot_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout);

// One chosen shadowing lamp (40 bytes).
struct LampShadowSlot {
  std::size_t lamp = 0;
  Vec3 direction{};
  float tangent = 0.0f;  // of the half angle
  float near = 0.0f;
  float far = 0.0f;
  float weight = 0.0f;
};
static_assert(sizeof(LampShadowSlot) == 40);

struct LampShadowState {
  MatrixSlots light_slots;  // 4 x "lamp shadow vp"
  Placeholder placeholder;  // "lamp shadow placeholder"
  UniformBlock lamps;       // "lamp uniform"
  std::array<std::vector<std::uint32_t>, 4> slot_casters;
  std::vector<ShadowCaster> lamp_casters;
  std::vector<std::pair<std::size_t, float>> candidates;
  std::vector<LampShadowSlot> slots;
  std::optional<ShadowImage> image;  // "lamp shadow maps (ENHANCEMENT E47)"
};
LampShadowState create_lamp_shadow_resources(const layer::Device& device, const layer::BindGroupLayout& light_layout);

// One write of the bytes at offset 0; sets the written flag.
void write_uniform_block(UniformBlock& block, const layer::Device& device, std::span<const std::uint8_t> bytes);
// A block whose light is off: zeros once (when written), then nothing.
void zero_block_once(UniformBlock& block, const layer::Device& device);
// Slot `index`'s bind group; an index past the slots stops the program.
const layer::BindGroup& matrix_slot_group(const MatrixSlots& slots, std::size_t index);
// One 64-byte write into slot `index`; an index past the slots stops the program.
void write_matrix_slot(const MatrixSlots& slots, const layer::Device& device, std::size_t index, const Mat4& matrix);

// Where the depth-only passes go: the frame's encoder, or a test's recorder.
class DepthPasses {
 public:
  virtual ~DepthPasses() = default;
  // Opens the pass `label` (profiler mark `mark`) with no colour target and
  // `view` as depth, cleared to 1.0 and stored.
  virtual shadow_casters::ShadowPass& begin(std::string_view label, std::string_view mark,
                                            const layer::TextureView& view) = 0;
  virtual void end() = 0;
};

// Draws a pass's casters (draw indices, in order) into an open pass.
class CasterDraw {
 public:
  virtual ~CasterDraw() = default;
  virtual void draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) = 0;
};

// The frame encoder's passes, with the profiler's mark of each pass.
class EncoderDepthPasses final : public DepthPasses {
 public:
  explicit EncoderDepthPasses(layer::CommandEncoder& encoder) : encoder_(encoder) {}
  shadow_casters::ShadowPass& begin(std::string_view label, std::string_view mark,
                                    const layer::TextureView& view) override;
  void end() override;

 private:
  layer::CommandEncoder& encoder_;
  std::optional<layer::RenderPass> pass_;
  std::optional<shadow_casters::LayerShadowPass> recorder_;
};

// The scene draw's caster draws through the core's shadow pipelines.
class CoreCasterDraw final : public CasterDraw {
 public:
  CoreCasterDraw(const Core& core, scene::DrawnItems items, std::span<const std::uint8_t> solid_draws);
  void draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) override;

 private:
  const Core& core_;
  shadow_casters::ShadowPipelines pipelines_;
  scene::DrawnItems items_;
  std::span<const std::uint8_t> solid_draws_;
};

// One depth pass: begin, group 0 = the light's slot, the casters, end.
void record_depth_pass(DepthPasses& passes, CasterDraw& draw, std::string_view label, std::string_view mark,
                       const layer::TextureView& view, const layer::BindGroup& light, std::span<const std::uint32_t> casters);

// The shadow shader's own text (shaders/shadow.wgsl).
extern const std::string_view kShadowShaderBody;

// "shadow shader": the byte constant, the `Object` struct source the mesh
// shaders share, then the body.
std::string shadow_shader_source(std::string_view object_struct);

// The frame's resources for group 0.
struct GlobalsResources {
  layer::Buffer globals;
  layer::Buffer night_map;
  layer::TextureView projector;
  layer::Sampler projector_sampler;
  layer::TextureView headlight;
  layer::TextureView refl;
  layer::TextureView soft;
  layer::Buffer probe_sh;
  const CsmState* csm = nullptr;  // its image's array view, else the placeholder
  const SpotState* spot = nullptr;
  const LampShadowState* lamps = nullptr;
  layer::Buffer contacts;
};

// "globals": the 16 entries by their binding numbers, placeholders where no
// shadow map exists yet.
layer::BindGroup create_globals_bind_group(const layer::Device& device, const GlobalsResources& resources,
                                           const layer::BindGroupLayout& layout);

}  // namespace kvq_renderer::gpu::shadowmap
