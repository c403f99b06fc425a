#pragma once

// The GPU core: the one record that owns everything the renderer keeps on
// the GPU side, behind the front's Core interface, and its construction.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/coat.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/gpu/carsun.hpp"
#include "kvq_renderer/probe.hpp"
#include "kvq_renderer/gpu/base.hpp"
#include "kvq_renderer/gpu/belt.hpp"
#include "kvq_renderer/gpu/debug.hpp"
#include "kvq_renderer/gpu/enhanced_state.hpp"
#include "kvq_renderer/gpu/frame_targets.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/lists.hpp"
#include "kvq_renderer/gpu/readback.hpp"
#include "kvq_renderer/gpu/refl.hpp"
#include "kvq_renderer/gpu/render_state.hpp"
#include "kvq_renderer/gpu/scene_passes.hpp"
#include "kvq_renderer/gpu/screen_passes.hpp"
#include "kvq_renderer/gpu/set_choice.hpp"
#include "kvq_renderer/gpu/surface.hpp"
#include "kvq_renderer/gpu/setup.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"
#include "kvq_renderer/gpu/post.hpp"
#include "kvq_renderer/gpu/shadowmap.hpp"
#include "kvq_renderer/gpu/sprites.hpp"

namespace kvq_renderer::gpu {

namespace layer = kvq_platform::gpu;

enum class GpuClass : std::uint8_t { Strong, Weak };

GpuClass classify_gpu(layer::AdapterType type, layer::Backend backend, std::string_view name);
std::string_view gpu_class_name(GpuClass c);

// The process-wide adapter label "<name> · <back end>", written once.
std::optional<std::string> gpu_label();
// Writes the label unless it was written before; true when this call wrote it.
bool set_gpu_label(std::string_view adapter, layer::Backend backend);

// Uncaptured GPU errors reported so far in this process.
std::uint32_t gpu_error_count();
// The device's two handlers: count (and log the first 40 and every 1000th),
// and log a loss.
void on_uncaptured_gpu_error(const layer::GpuError& error);
void on_device_lost(const layer::GpuError& error);

// The surface format: the first Rgba8Unorm or Bgra8Unorm, else the first
// that is not sRGB, else the first (the list is not empty).
layer::TextureFormat choose_surface_format(const std::vector<layer::TextureFormat>& formats);

// A present mode's name, and a list of them as "[Fifo, Mailbox]", for the log.
std::string_view present_mode_name(layer::PresentMode mode);
std::string present_modes_text(std::span<const layer::PresentMode> modes);

// KVQ_GPU_PROFILE is "minimal" in any ASCII case.
bool minimal_gpu_profile(const debug::GpuDebugSwitches& switches);

// KVQ_TEMPORAL_DEBUG as a debug view number; none when no view is asked for.
std::optional<std::uint8_t> temporal_debug_view(const debug::GpuDebugSwitches& switches);

struct AdapterFacts {
  GpuClass gpu_class = GpuClass::Strong;
  bool minimal_profile = false;
  // The layer has no downlevel query and serves compliant adapters only;
  // the core build clears it on a software rasteriser.
  bool aniso_supported = true;
  bool compute_supported = true;
  bool base_vertex_supported = true;
  std::uint32_t msaa_counts = 0;  // bit set over 2, 4, 8
  bool float_target = false;
  std::uint32_t float_msaa_counts = 0;
  std::uint16_t anisotropy = 1;
};

using GpuWindow = layer::Window;

// How construction reads its inputs; the defaults are the process's.
struct BuildOptions {
  // Without a window there is no surface: Rgba8Unorm at this size.
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  const kvq_platform::env::Environment* env = nullptr;  // the back-end variable
  const debug::GpuDebugSwitches* switches = nullptr;
  bool point_filtering = false;
  // Where the sets made are recorded for the next start; none: no record.
  std::optional<std::filesystem::path> pipeline_record;
  // The text of a set of levels for the log (the application passes the
  // enhancement table's summary); none: the core's own plain listing.
  std::function<std::string(const front::LevelBytes&)> enhancement_summary;
};

// One mesh of the mesh table.
struct MeshResource {
  float height = 0;
  std::uint8_t flat = 0;
  std::uint8_t upright = 0;
  layer::Buffer vertex_buffer;
  layer::Buffer index_buffer;
  std::uint64_t vertex_offset = 0;
  std::uint64_t vertex_bytes = 0;
  std::uint64_t index_offset = 0;
  std::uint64_t index_bytes = 0;
  std::array<float, 4> sphere{};  // centre x, y, z and radius, model space
  std::uint64_t vertex_capacity = 0;
  std::uint64_t index_capacity = 0;
  std::uint32_t index_count = 0;
  std::uint32_t vertex_identity = 0;
  std::uint32_t index_identity = 0;
  std::uint32_t version = 0;
  std::uint8_t opaque = 1;
  std::uint8_t arena_backed = 0;
  std::uint8_t released = 0;
};

struct ArenaChunk {
  layer::Buffer vertex_buffer;
  layer::Buffer index_buffer;
  std::uint64_t vertex_offset = 0;
  std::uint64_t vertex_capacity = 0;
  std::uint64_t index_offset = 0;
  std::uint64_t index_capacity = 0;
  std::uint32_t vertex_identity = 0;
};

struct MeshArena {
  enum class State : std::uint8_t { None, Mapped, Unmapped };
  layer::Buffer vertices;
  layer::Buffer indices;
  std::span<std::uint8_t> vertex_map;  // while mapped
  std::span<std::uint8_t> index_map;
  std::uint64_t vertex_cursor = 0;
  std::uint64_t index_cursor = 0;
  std::uint32_t identity = 0;
  State state = State::None;
};

struct TextureEntry {
  std::optional<layer::BindGroup> sprite_bind_group;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  layer::Texture texture;
  layer::TextureView view;
  std::uint8_t mip_mode = 2;
  std::uint8_t alpha_ref = 0;
  std::uint8_t min_alpha = 255;
};

struct StagedMeshWrite {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  front::MeshId mesh = 0;
};

struct StagedTextureWrite {
  std::uint64_t offset = 0;
  front::TextureId texture = 0;
  std::uint32_t level = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t row_pitch = 0;
};

struct Material {
  std::optional<layer::BindGroup> alt_bind_group;
  std::uint64_t address_flags = 0;
  std::uint64_t sky_map_index = 0;
  layer::BindGroup bind_group;
  float lod_bias = 0;
  std::int32_t depth_bias = 0;
  float env_weight = 0;
  front::TextureId base_texture = 0;
  front::TextureId env_texture = 0;
  float refl_strength = 0;
  std::uint8_t refl_class = 0;
  std::uint8_t probe_off = 0;
  std::array<std::uint8_t, 2> refl_bytes{};
  std::uint8_t blend_mode = 0;
  std::uint8_t blended = 0;
  std::uint8_t alpha_mode = 0;
  std::uint8_t cull = 0;
  std::uint8_t flip_cull = 0;
  std::uint8_t alt_group = 0;
  std::uint8_t scene_flag = 0;
  std::uint8_t sky_map = 0;
};

// Index of the E2 and E41 level bytes in the enhancement table.
inline constexpr std::size_t kE2Index = levels::kE2;
inline constexpr std::size_t kE41Index = levels::kE41;

class Core final : public front::Core {
 public:
  ~Core() override;
  // 1. handles
  layer::Instance instance;
  layer::Surface surface;  // empty without a window
  layer::Adapter adapter;
  layer::Device device;
  // 2. surface
  layer::SurfaceConfig surface_config;
  std::vector<layer::PresentMode> present_modes;
  // 3.
  AdapterFacts adapter_facts;
  // 4.
  base::TargetTexture depth;
  // 5.
  base::Layouts layouts;
  layer::PipelineLayout mesh_pipeline_layout;
  // 6.
  shadowmap::CsmState csm;
  shadowmap::SpotState spot;
  shadowmap::LampShadowState lamp_shadows;
  shadowmap::UniformBlock contacts;
  std::optional<std::uint8_t> temporal_debug;  // the view, when one is asked for
  // 7.
  base::Buffers buffers;
  base::Samplers samplers;
  layer::BindGroup frame_bind_group;
  // 8. (the sprite pipelines and the "sprites" buffer come with the scene shader)
  layer::BindGroupLayout sprite_layout;
  sprites::SpriteSet sprite_set;
  belt::StagingBelt staging_belt;
  // 10. tables
  std::vector<MeshResource> meshes;
  std::vector<front::MeshId> free_mesh_ids;
  std::vector<front::MeshId> released_mesh_ids;
  std::vector<ArenaChunk> free_chunks;
  MeshArena mesh_arena;
  std::uint64_t mesh_buffer_bytes = 0;
  std::uint32_t next_buffer_identity = 1;
  std::vector<TextureEntry> textures;
  std::vector<front::TextureId> free_texture_ids;
  std::vector<front::TextureId> released_texture_ids;
  std::unordered_set<front::TextureId> released_textures;
  std::vector<StagedMeshWrite> staged_mesh_writes;
  std::vector<std::uint8_t> mesh_staging_bytes;
  std::vector<StagedTextureWrite> staged_texture_writes;
  std::vector<std::uint8_t> texture_staging_bytes;
  std::unordered_set<front::TextureId> warned_textures;  // one staging warning a texture
  std::optional<layer::CommandEncoder> frame_encoder;
  std::vector<layer::CommandBuffer> pending_command_buffers;
  std::optional<layer::SubmissionIndex> last_submission;
  std::deque<layer::SubmissionIndex> in_flight;
  // A software rasteriser's window presents only a finished frame: its
  // present waits anyway, and waits longer on a frame still being drawn.
  // Off for the stand-in, whose frames may overlap.
  bool present_finished_frames = false;
  std::vector<Material> materials;
  // Freed materials before and after the committed frees (command 17), as
  // the front keeps them: a new material takes the last free id.
  std::vector<front::MaterialId> released_material_ids;
  std::vector<front::MaterialId> free_material_ids;
  std::vector<std::optional<layer::BindGroup>> sky_bind_groups;
  std::unordered_map<front::TextureId, front::TextureId> enhanced_textures;  // command 13
  std::optional<front::TextureId> projector_texture;
  std::optional<front::TextureId> headlight_texture;
  front::LevelBytes levels{};
  std::uint8_t special_fx_full = 0;
  std::vector<front::LensSample> results;
  front::TextureId default_texture_id = 0;
  std::uint32_t gpu_error_mark = 0;
  bool enhancements_disabled = false;
  // What the queued commands set (the resources' command execution).
  std::uint8_t mirror_pass = 0;          // command 5
  std::uint8_t effects_mode = 0;         // command 7
  float gamma = 1.0f;                    // command 8, 0 to 4
  std::uint8_t pipeline_set_switch = 0;  // command 12
  std::vector<std::optional<front::MeshId>> rounded_meshes;  // command 14, by mesh id
  std::uint8_t surface_copy_src = 0;     // command 19
  // The white texture released texture slots copy, and the two 8-byte
  // buffers released mesh slots point at; made on the first release.
  std::optional<TextureEntry> stub_texture;
  struct ReleasedMeshStub {
    layer::Buffer vertex_buffer;
    layer::Buffer index_buffer;
    std::uint32_t identity = 0;
  };
  std::optional<ReleasedMeshStub> released_mesh_stub;
  std::function<std::string(const front::LevelBytes&)> enhancement_summary;
  // The frame: where it ends, the target caches, the draw's scratch lists,
  // the chosen pipeline slots, the read-backs and the bench target.
  std::unique_ptr<surface::FrameSurface> frame_surface;
  frame::FrameCaches frame_caches;
  lists::DrawScratch draw_scratch;
  std::vector<sprites::SpriteVertex> sprite_scratch;
  std::vector<shadowmap::ShadowCaster> sun_caster_scratch;
  set_choice::SlotChoice slot_choice;
  readback::ReadbackState readbacks;
  std::optional<base::TargetTexture> bench_target;
  std::optional<post::GammaRamp> gamma_ramp;
  enhanced::FrameState enhanced;  // the full path's records, kept for the core's life
  scene_passes::ScenePasses scene_passes;  // filled by the post-processing code
  scene_passes::PassState scene_pass_state;
  screen_passes::Records screen_records;  // what the screen passes of the table keep
  // The environment cube's products and the car sun fade, made on first use.
  std::optional<coat::CoatPrefilter> coat_prefilter;
  std::optional<probe::ProbeSh> probe_sh;
  std::optional<carsun::CarSun> car_sun;
  // Lent by the enhanced frame for a frame that runs the temporal pass.
  std::shared_ptr<const scene_passes::TemporalFrame> temporal_frame;
  // The offscreen, mirror and environment-face renders (commands 23 to 25).
  render_state::RenderState renders;
  std::optional<refl::ReflFaces> refl_faces;
  // 11.2, 11.7, 11.10: the base module and the mesh pipeline sets; last, so
  // that the builder thread is joined before anything else is dropped.
  pipelines::ScenePipelines scene_pipelines;

  // front::Core
  void run_commands(std::vector<front::RenderCommand>& commands, std::vector<std::uint8_t>& arena) override;
  void execute(const front::RenderCommand& command, std::span<const std::uint8_t> bytes) override;
  front::MeshId create_gpu_resource(const front::MeshResource& mesh) override;
  std::uint64_t mesh_vertex_bytes(front::MeshId mesh) const override;
  front::TextureId insert_texture(front::PreparedTexture texture) override;
  std::vector<front::TextureId> insert_textures(std::vector<front::PreparedTexture> textures,
                                                std::size_t workers) override;
  std::uint32_t texture_count() const override { return static_cast<std::uint32_t>(textures.size()); }
  std::uint32_t max_texture_2d() const override {
    const std::uint32_t m = device.max_texture_2d();
    return m == 0 ? front::Core::max_texture_2d() : m;
  }
  front::TextureId default_texture() const override { return default_texture_id; }
  std::vector<front::MeshSlot> mesh_slots() const override;
  std::vector<front::TextureId> material_textures() const override;
  void throttle_frames_in_flight() override;
  std::optional<kvq_base::Error> encode_frame(const front::Scene& scene, const front::Camera& camera) override;
  std::vector<front::LensSample> take_results() override;
  std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(const front::Scene& scene,
                                                                              const front::Camera& camera,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height) override;
  void render_bench_target(const front::Scene& scene, const front::Camera& camera, std::uint32_t width,
                           std::uint32_t height) override;
  void poll_readbacks() override;
  bool supports_bc_textures() const override;
  std::vector<front::TextureId> insert_bc7_textures(std::span<const front::LevelsUpload> requests) override;
};

// Builds the core for the window (none: headless, the test seam).
std::expected<std::unique_ptr<Core>, kvq_base::Error> build_gpu_core(std::shared_ptr<const GpuWindow> window,
                                                                     const BuildOptions& options = {});

// The front with a GPU: builds the core and takes it home.
std::expected<front::RendererFront, kvq_base::Error> new_renderer_front(std::shared_ptr<const GpuWindow> window,
                                                                        const BuildOptions& options = {});

// One attempt at an adapter for the step-2 choice: its description and what
// keeps it alive (dropping it releases instance, surface and adapter).
struct Attempt {
  setup::AdapterDesc desc;
  std::shared_ptr<void> held;
};
using AttemptFn = std::function<std::expected<Attempt, kvq_base::Error>(layer::BackendSet)>;

inline constexpr layer::BackendSet kPrimaryBackends =
    layer::kVulkan | layer::kMetal | layer::kDx12 | layer::kBrowserWebGpu;

// Step 2: the override's one attempt, else the primary set with the OpenGL
// fallbacks for a failed attempt or a software rasteriser.
std::expected<Attempt, kvq_base::Error> choose_adapter(const AttemptFn& attempt,
                                                       std::optional<layer::BackendSet> override_set);

}  // namespace kvq_renderer::gpu
