#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kvq_renderer/scene.hpp"

// The game's one handle on the renderer. Queued operations append a command
// (bulk bytes into one shared arena) and never touch the GPU core; direct
// operations first run everything queued on the core. A headless front has
// no core: it drops commands and hands out ids from its counters.
namespace kvq_renderer::front {

using scene::MaterialId;
using scene::MeshId;
using scene::TextureId;

// Returned by derive_material for a source that names no material.
inline constexpr MaterialId kNoMaterial = 0xFFFFFFFF;
// Bytes of one vertex: position, normal, uv and colour as 12 floats.
inline constexpr std::uint64_t kVertexBytes = 48;

// The material descriptor command 20 carries (56 bytes).
struct MaterialDesc {
  std::optional<TextureId> base_texture;  // absent: the core's default texture
  std::optional<TextureId> env_texture;   // absent: the default texture, no env weight
  float refl_strength = 0.0f;
  std::uint8_t refl_class = 0;
  std::uint8_t probe_off = 0;
  std::array<std::uint8_t, 2> refl_bytes{};
  std::uint64_t sky_map_index = 0;
  float env_weight = 0.0f;
  float lod_bias = 0.0f;
  std::int32_t depth_bias = 0;
  std::uint8_t clamp_u = 0;
  std::uint8_t clamp_v = 0;
  std::uint8_t blended = 0;
  std::uint8_t cull = 0;
  std::uint8_t scene_flag = 0;
  std::uint8_t sky_map = 0;
  std::uint8_t alpha_mode = 0;
  std::uint8_t flip_cull = 0;
  std::uint8_t alt_group = 0;
  std::uint8_t blend_mode = 0;
  friend bool operator==(const MaterialDesc&, const MaterialDesc&) = default;
};
static_assert(sizeof(MaterialDesc) == 56);

// Render commands, one struct per kind. Commands 0 and 1 hold their bytes as
// (offset, length) into the queue's arena.
struct MeshBytes {
  static constexpr std::uint8_t kKind = 0;
  MeshId mesh = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const MeshBytes&, const MeshBytes&) = default;
};
struct TextureLevel {
  static constexpr std::uint8_t kKind = 1;
  TextureId texture = 0;
  std::uint32_t level = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // width x height x 4
  friend bool operator==(const TextureLevel&, const TextureLevel&) = default;
};
// The replacement (an HD twin) is drawn in place of the texture; none removes it.
struct TextureOverride {
  static constexpr std::uint8_t kKind = 13;
  TextureId texture = 0;
  std::optional<TextureId> replacement;
  friend bool operator==(const TextureOverride&, const TextureOverride&) = default;
};
// The replacement (a refined mesh) is drawn in place of the mesh; none removes it.
struct MeshOverride {
  static constexpr std::uint8_t kKind = 14;
  MeshId mesh = 0;
  std::optional<MeshId> replacement;
  friend bool operator==(const MeshOverride&, const MeshOverride&) = default;
};
struct FreeTexture {
  static constexpr std::uint8_t kKind = 15;
  TextureId texture = 0;
  friend bool operator==(const FreeTexture&, const FreeTexture&) = default;
};
struct FreeMesh {
  static constexpr std::uint8_t kKind = 16;
  MeshId mesh = 0;
  friend bool operator==(const FreeMesh&, const FreeMesh&) = default;
};
struct CreateMaterial {
  static constexpr std::uint8_t kKind = 20;
  MaterialDesc desc;
  friend bool operator==(const CreateMaterial&, const CreateMaterial&) = default;
};
struct DeriveMaterial {
  static constexpr std::uint8_t kKind = 21;
  MaterialId source = 0;
  TextureId texture = 0;
  friend bool operator==(const DeriveMaterial&, const DeriveMaterial&) = default;
};

using RenderCommand = std::variant<MeshBytes, TextureLevel, TextureOverride, MeshOverride, FreeTexture,
                                   FreeMesh, CreateMaterial, DeriveMaterial>;

// The command's kind number.
std::uint8_t command_kind(const RenderCommand& command);

// One mesh per id, as the front tracks it without the core.
struct MeshSlot {
  std::uint64_t vertex_bytes = 0;  // vertex data as created, 48 bytes a vertex
  std::uint32_t version = 0;       // bumped by every update_mesh_data
  friend bool operator==(const MeshSlot&, const MeshSlot&) = default;
};

// A mesh to create: 48-byte vertices and three u32 indices per triangle.
struct MeshResource {
  std::span<const std::uint8_t> vertex_bytes;
  std::span<const std::uint32_t> indices;
  std::uint64_t vertex_count() const { return vertex_bytes.size() / kVertexBytes; }
};

// An image as the game holds it: RGBA8 levels, level 0 first.
struct ImageLevels {
  std::vector<std::vector<std::uint8_t>> levels;
  std::uint32_t width = 0;   // of level 0
  std::uint32_t height = 0;  // of level 0
};

// One request of a parallel upload; the levels are borrowed for the call.
struct TextureUpload {
  std::span<const std::vector<std::uint8_t>> levels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t mip_mode = 2;  // 0 and 1: generate the smaller levels; 2: keep the given ones
  std::uint8_t alpha_ref = 0;
};

// One request of upload_texture_batch.
struct LevelsUpload {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::vector<std::uint8_t>> levels;
};

// A texture ready to register on the core.
struct PreparedTexture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> levels;
  std::uint8_t mip_mode = 2;
  std::uint8_t alpha_ref = 0;
  friend bool operator==(const PreparedTexture&, const PreparedTexture&) = default;
};

// The GPU side as the front sees it.
class Core {
 public:
  virtual ~Core() = default;
  // Executes one queued command; `bytes` are its arena bytes (commands 0 and
  // 1), else empty.
  virtual void execute(const RenderCommand& command, std::span<const std::uint8_t> bytes) = 0;
  // Creates a mesh resource; its id.
  virtual MeshId create_gpu_resource(const MeshResource& mesh) = 0;
  // Vertex bytes of the mesh as the core created it.
  virtual std::uint64_t mesh_vertex_bytes(MeshId mesh) const = 0;
  // Registers a prepared texture; its id.
  virtual TextureId insert_texture(PreparedTexture texture) = 0;
  // Length of the texture table.
  virtual std::uint32_t texture_count() const = 0;
  virtual TextureId default_texture() const = 0;
  // The mesh table's slots and the texture of each material, for a new front.
  virtual std::vector<MeshSlot> mesh_slots() const = 0;
  virtual std::vector<TextureId> material_textures() const = 0;
};

struct RendererFront {
  std::vector<RenderCommand> commands;  // the queue
  std::vector<std::uint8_t> arena;      // bulk bytes of commands 0 and 1, in queue order
  std::uint64_t flush_mark = 0;         // first command update_image_levels may merge into
  std::vector<MeshSlot> mesh_slots;
  std::vector<TextureId> material_textures;  // indexed by material id
  std::unique_ptr<Core> core;                // present while home; never on a headless front
  std::uint32_t surface_width = 0;
  std::uint32_t surface_height = 0;
  std::uint32_t next_texture_id = 0;  // the core's texture count, or the next headless id
  TextureId default_texture = 0;
  std::uint8_t hd_level = 0;     // ENHANCEMENT E41 level in force (HD textures)
  std::uint8_t round_level = 0;  // ENHANCEMENT E42 level in force (refined meshes)
  bool headless = false;
};

// A front without a GPU: textures count from 1, meshes and materials from 0.
RendererFront new_headless_front(std::uint32_t width, std::uint32_t height);

// A front that owns the given core, initialised from its tables; a 0 in the
// surface size becomes 1.
RendererFront front_with_core(std::unique_ptr<Core> core, std::uint32_t width, std::uint32_t height);

// Appends the command; a headless front drops it.
void push_command(RendererFront& front, RenderCommand command);

// ---- queued operations ----

// Empty bytes do nothing. Otherwise the mesh must have a slot (else panic);
// its version goes up and, unless headless, the bytes are queued as command 0.
void update_mesh_data(RendererFront& front, MeshId mesh, std::span<const std::uint8_t> bytes);

// Queues each level that holds its full size as command 1, or rewrites the
// bytes of the same texture, level and size queued since the last flush.
// Ignored headless, for a texture not below next_texture_id, and without levels.
void update_image_levels(RendererFront& front, TextureId texture, const ImageLevels& image);

// Queues command 20; the new material's id (counting from 0).
MaterialId create_material(RendererFront& front, const MaterialDesc& desc);

// Queues command 21: a copy of the source material with another texture. A
// source that names no material gives kNoMaterial and a warning.
MaterialId derive_material(RendererFront& front, MaterialId source, TextureId texture);

// ---- the core ----

// Brings the core home (no render thread runs yet: nothing to wait for). The
// core must then be present (else panic "core home").
void take_core_home(RendererFront& front);

// Executes the commands in order on the core; both lists are then empty.
void run_render_commands(Core& core, std::vector<RenderCommand>& commands, std::vector<std::uint8_t>& arena);

// The first step of every direct operation: core home, queue run, mark reset.
void flush_to_core(RendererFront& front);

// The level preparation of an upload (the levels as given).
PreparedTexture prepare_texture(const TextureUpload& upload);

using PrepareFn = std::function<PreparedTexture(const TextureUpload&)>;

// Prepares the requests on up to eight workers (`processors` stands in for
// the machine's), chunks in request order; the results in request order. A
// worker that panicked makes this panic ("build worker") once all have ended.
std::vector<PreparedTexture> parallel_texture_prep(std::span<const TextureUpload> uploads, std::size_t processors,
                                                   const PrepareFn& prepare = prepare_texture);

// Uploads one RGBA8 image on the core and registers it.
TextureId upload_texture_on_core(Core& core, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> pixels, std::uint8_t mip_mode,
                                 std::uint8_t alpha_ref);

// ---- direct operations ----

// A new mesh: on a headless front the next slot (vertex count x 48, version 0).
MeshId create_resource(RendererFront& front, const MeshResource& mesh);

// A texture of exactly the given levels.
TextureId upload_image_levels(RendererFront& front, std::uint32_t width, std::uint32_t height,
                              std::span<const std::vector<std::uint8_t>> levels);

// Each request's levels kept as given; ids in request order.
std::vector<TextureId> upload_texture_batch(RendererFront& front, std::span<const LevelsUpload> requests);

// The requests prepared on up to eight workers; ids in request order.
std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads);
std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads,
                                                std::size_t processors, const PrepareFn& prepare = prepare_texture);

}  // namespace kvq_renderer::front
