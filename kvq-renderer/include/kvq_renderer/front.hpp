#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_renderer/same_images.hpp"
#include "kvq_renderer/shared_ids.hpp"

// The game's one handle on the renderer. Queued operations append a command
// (bulk bytes into one shared arena) and never touch the GPU core; direct
// operations first run everything queued on the core. A headless front has
// no core: it drops commands and hands out ids from its counters.
namespace kvq_renderer::front {

using camera::Camera;
using scene::MaterialId;
using scene::MeshId;
using scene::Scene;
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

// Render commands, one struct per kind, in kind order (the variant's index is
// the kind). Commands 0 and 1 hold their bytes as (offset, length) into the
// queue's arena; 2, 22, 23, 24 and 25 own theirs.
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
// The night map: exactly kNightMapBytes (128 x 128).
inline constexpr std::size_t kNightMapBytes = 16384;
struct NightMap {
  static constexpr std::uint8_t kKind = 2;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const NightMap&, const NightMap&) = default;
};
struct ProjectorTexture {
  static constexpr std::uint8_t kKind = 3;
  std::optional<TextureId> texture;
  friend bool operator==(const ProjectorTexture&, const ProjectorTexture&) = default;
};
struct HeadlightTexture {
  static constexpr std::uint8_t kKind = 4;
  std::optional<TextureId> texture;
  friend bool operator==(const HeadlightTexture&, const HeadlightTexture&) = default;
};
// 1 before the rear-view mirror's offscreen render, 0 after it.
struct MirrorFlag {
  static constexpr std::uint8_t kKind = 5;
  std::uint8_t on = 0;
  friend bool operator==(const MirrorFlag&, const MirrorFlag&) = default;
};
struct SpecialFxFull {
  static constexpr std::uint8_t kKind = 6;
  std::uint8_t on = 0;
  friend bool operator==(const SpecialFxFull&, const SpecialFxFull&) = default;
};
struct EffectsMode {
  static constexpr std::uint8_t kKind = 7;
  std::uint8_t mode = 0;  // 0, 1 or 2
  friend bool operator==(const EffectsMode&, const EffectsMode&) = default;
};
struct Gamma {
  static constexpr std::uint8_t kKind = 8;
  float value = 1.0f;
  friend bool operator==(const Gamma&, const Gamma&) = default;
};
struct UpscalerReset {
  static constexpr std::uint8_t kKind = 9;
  friend bool operator==(const UpscalerReset&, const UpscalerReset&) = default;
};
// One byte per entry of the enhancement table, in table order.
using LevelBytes = std::array<std::uint8_t, 64>;
struct EnhancementLevels {
  static constexpr std::uint8_t kKind = 10;
  LevelBytes levels{};
  friend bool operator==(const EnhancementLevels&, const EnhancementLevels&) = default;
};
struct PipelineWarmup {
  static constexpr std::uint8_t kKind = 11;
  friend bool operator==(const PipelineWarmup&, const PipelineWarmup&) = default;
};
struct PipelineSetSwitch {
  static constexpr std::uint8_t kKind = 12;
  std::uint8_t value = 1;
  friend bool operator==(const PipelineSetSwitch&, const PipelineSetSwitch&) = default;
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
struct CommitFrees {
  static constexpr std::uint8_t kKind = 17;
  friend bool operator==(const CommitFrees&, const CommitFrees&) = default;
};
struct Resize {
  static constexpr std::uint8_t kKind = 18;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Resize&, const Resize&) = default;
};
struct LensReadback {
  static constexpr std::uint8_t kKind = 19;
  std::uint8_t on = 0;
  friend bool operator==(const LensReadback&, const LensReadback&) = default;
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
// A mesh with buffers of its own, appended to the core's mesh table.
struct DynamicMesh {
  std::vector<std::uint8_t> vertices;  // 48 bytes a vertex
  std::vector<std::uint32_t> indices;
  friend bool operator==(const DynamicMesh&, const DynamicMesh&) = default;
};
struct CreateDynamicMesh {
  static constexpr std::uint8_t kKind = 22;
  DynamicMesh mesh;
  friend bool operator==(const CreateDynamicMesh&, const CreateDynamicMesh&) = default;
};

struct ClearColour {
  double r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const ClearColour&, const ClearColour&) = default;
};

struct OffscreenRequest {
  std::optional<ClearColour> clear;
  std::optional<TextureId> reuse;  // a target to draw into again
  std::optional<float> far_plane;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OffscreenRequest&, const OffscreenRequest&) = default;
};

struct EnvFacesRequest {
  ClearColour clear;
  std::uint32_t face = 0;
  std::uint32_t face_size = 256;
  float far_plane = 700.0f;
  friend bool operator==(const EnvFacesRequest&, const EnvFacesRequest&) = default;
};

struct OffscreenRender {
  Scene scene;  // copy: own draw list, no sprites, covered boxes shared
  Camera camera;
  OffscreenRequest request;  // width and height at least 1
  TextureId target = 0;
  friend bool operator==(const OffscreenRender&, const OffscreenRender&) = default;
};

struct EnvFacesRender {
  Scene scene;
  std::optional<Scene> second;
  Camera camera;
  EnvFacesRequest request;
  friend bool operator==(const EnvFacesRender&, const EnvFacesRender&) = default;
};

// The render commands share their (big, read-only) scene copies, so that a
// command stays small in the queue's flat array.
struct OffscreenRenderCommand {
  static constexpr std::uint8_t kKind = 23;
  std::shared_ptr<const OffscreenRender> render;
  friend bool operator==(const OffscreenRenderCommand& a, const OffscreenRenderCommand& b) {
    return a.render == b.render || (a.render && b.render && *a.render == *b.render);
  }
};
struct EnvFaces {
  static constexpr std::uint8_t kKind = 24;
  std::shared_ptr<const EnvFacesRender> render;
  friend bool operator==(const EnvFaces& a, const EnvFaces& b) {
    return a.render == b.render || (a.render && b.render && *a.render == *b.render);
  }
};
// Six faces of face_size x face_size RGBA floats, row by row.
struct EnvCubeFromFaces {
  static constexpr std::uint8_t kKind = 25;
  std::uint32_t face_size = 0;
  std::vector<std::vector<float>> faces;
  friend bool operator==(const EnvCubeFromFaces&, const EnvCubeFromFaces&) = default;
};

// The material's groups let go of its textures; its id is taken again by a
// later material once the frees are committed (command 17).
struct FreeMaterial {
  static constexpr std::uint8_t kKind = 26;
  MaterialId material = 0;
  friend bool operator==(const FreeMaterial&, const FreeMaterial&) = default;
};

using RenderCommand =
    std::variant<MeshBytes, TextureLevel, NightMap, ProjectorTexture, HeadlightTexture, MirrorFlag, SpecialFxFull,
                 EffectsMode, Gamma, UpscalerReset, EnhancementLevels, PipelineWarmup, PipelineSetSwitch,
                 TextureOverride, MeshOverride, FreeTexture, FreeMesh, CommitFrees, Resize, LensReadback,
                 CreateMaterial, DeriveMaterial, CreateDynamicMesh, OffscreenRenderCommand, EnvFaces,
                 EnvCubeFromFaces, FreeMaterial>;
static_assert(std::variant_size_v<RenderCommand> == 27);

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

// One lens-flare probe's read-back, returned from the GPU side to the game.
struct LensSample {
  std::array<std::array<std::uint8_t, 4>, 16> texels{};  // 4 x 4, rows from the top, the surface's channel order
  std::uint32_t elapsed_ms = 0;
  std::uint8_t reference = 0;  // 1: a "lens reference" block, 0: a "lens test" block
  friend bool operator==(const LensSample&, const LensSample&) = default;
};

// What the headless front answers read_frame_pixels with.
inline constexpr std::string_view kHeadlessDrawsNothing = "a headless renderer draws nothing";

// The GPU side as the front sees it.
class Core {
 public:
  virtual ~Core() = default;
  // Executes one queued command; `bytes` are its arena bytes (commands 0 and
  // 1), else empty.
  virtual void execute(const RenderCommand& command, std::span<const std::uint8_t> bytes) = 0;
  // Runs the queue in order (the default: execute each command with its
  // arena bytes); both lists are left empty, their storage kept.
  virtual void run_commands(std::vector<RenderCommand>& commands, std::vector<std::uint8_t>& arena);
  // Creates a mesh resource; its id.
  virtual MeshId create_gpu_resource(const MeshResource& mesh) = 0;
  // Vertex bytes of the mesh as the core created it.
  virtual std::uint64_t mesh_vertex_bytes(MeshId mesh) const = 0;
  // Registers a prepared texture; its id.
  virtual TextureId insert_texture(PreparedTexture texture) = 0;
  // Registers prepared textures in order (a core may make them on `workers`
  // threads first); their ids.
  virtual std::vector<TextureId> insert_textures(std::vector<PreparedTexture> textures, std::size_t workers);
  // Length of the texture table.
  virtual std::uint32_t texture_count() const = 0;
  virtual TextureId default_texture() const = 0;
  // The mesh table's slots and the texture of each material, for a new front.
  virtual std::vector<MeshSlot> mesh_slots() const = 0;
  virtual std::vector<TextureId> material_textures() const = 0;
  // The largest side of a 2-D texture the device takes (WebGPU's default limit).
  virtual std::uint32_t max_texture_2d() const { return 8192; }

  // The frame: waits while more than three submissions are in flight, then
  // (after the queue has run) encodes and presents it.
  virtual void throttle_frames_in_flight() = 0;
  virtual std::optional<kvq_base::Error> encode_frame(const Scene& scene, const Camera& camera) = 0;
  // The finished read-backs; the core keeps an empty list.
  virtual std::vector<LensSample> take_results() = 0;

  // Direct operations with no queued form.
  virtual std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(
      const Scene& scene, const Camera& camera, std::uint32_t width, std::uint32_t height) = 0;
  virtual void render_bench_target(const Scene& scene, const Camera& camera, std::uint32_t width,
                                   std::uint32_t height) = 0;
  virtual void poll_readbacks() = 0;
  virtual bool supports_bc_textures() const = 0;
  // BC7 textures (levels of 16-byte blocks), registered in request order; a
  // core without them registers a 1 x 1 white texture a request.
  virtual std::vector<TextureId> insert_bc7_textures(std::span<const LevelsUpload> requests);
};

// An owner's record of the textures, meshes and materials made through the
// front while it was open (number 0: none), so that the owner can free all
// of it when it is replaced.
struct IdRecord {
  std::uint32_t number = 0;
  friend bool operator==(const IdRecord&, const IdRecord&) = default;
};

// The ids a record still holds, in ascending order.
struct CreatedIds {
  std::vector<TextureId> textures;
  std::vector<MeshId> meshes;
  std::vector<MaterialId> materials;
  bool empty() const { return textures.empty() && meshes.empty() && materials.empty(); }
};

// The render thread's record (the thread, its two channel ends, in_flight).
struct RenderThread;

// The queue with its arena and mark, as the render thread hands it back.
struct SpareQueue {
  std::vector<RenderCommand> commands;
  std::vector<std::uint8_t> arena;
  std::uint64_t flush_mark = 0;
};

// The front's fields; RendererFront adds the render thread's lifetime.
struct FrontState {
  std::optional<Scene> scene_slot;  // the hand-off's reusable scene storage
  std::unique_ptr<RenderThread> render_thread;
  std::unordered_map<TextureId, std::pair<std::uint32_t, std::uint32_t>> offscreen_sizes;
  // A target made in place of a named one of another size, to the one it
  // replaced: the core releases that one once a request names its successor.
  std::unordered_map<TextureId, TextureId> offscreen_replaced;
  LevelBytes sent_levels{};             // the levels last queued as command 10
  std::vector<RenderCommand> commands;  // the queue
  std::vector<std::uint8_t> arena;      // bulk bytes of commands 0 and 1, in queue order
  std::uint64_t flush_mark = 0;         // first command update_image_levels may merge into
  // The offscreen and six-face renders' copies, reused once no command holds
  // them, so that a frame's renders allocate nothing once warm.
  std::vector<std::shared_ptr<OffscreenRender>> offscreen_renders;
  std::vector<std::shared_ptr<EnvFacesRender>> env_face_renders;
  std::vector<LensSample> results;      // returned by the render thread, not yet drained
  std::vector<MeshSlot> mesh_slots;
  // Freed mesh slots before and after the next committed frees, as the core
  // keeps them: a dynamic mesh, queued without the core, takes the id the
  // core will give it.
  std::vector<MeshId> released_meshes;
  std::vector<MeshId> free_meshes;
  std::vector<TextureId> material_textures;  // indexed by material id
  // Freed materials before and after the next committed frees; the core keeps
  // the same two lists in command order, so both hand out the same ids.
  std::vector<MaterialId> released_materials;
  std::vector<MaterialId> free_materials;
  // Each id made while a record was open, to that record's number. Any
  // free of the id removes it, so a record never frees an id that another
  // owner has taken again since (a live change may free a record's texture).
  std::unordered_map<TextureId, std::uint32_t> recorded_textures;
  std::unordered_map<MeshId, std::uint32_t> recorded_meshes;
  std::unordered_map<MaterialId, std::uint32_t> recorded_materials;
  std::uint32_t open_record = 0;  // 0: none open
  std::uint32_t last_record = 0;
  SharedIds shared_ids;                      // holders of the ids several owners name
  SameImages same_images;                    // textures upload_same_image hands out again
  std::optional<SpareQueue> spare_queue;
  std::unique_ptr<Core> core;  // present while home; never on a headless front
  std::optional<kvq_base::Error> pending_error;  // a frame error of the render thread
  std::uint32_t surface_width = 0;
  std::uint32_t surface_height = 0;
  std::uint32_t max_texture_2d = 8192;  // the device's largest 2-D texture side
  std::uint32_t next_texture_id = 0;  // the core's texture count, or the next headless id
  TextureId default_texture = 0;
  float gamma = 1.0f;
  bool edr_available = false;
  std::uint8_t hd_level = 0;     // ENHANCEMENT E41 level in force (HD textures)
  std::uint8_t round_level = 0;  // ENHANCEMENT E42 level in force (refined meshes)
  bool headless = false;
};

struct RendererFront : FrontState {
  RendererFront();
  RendererFront(RendererFront&& other) noexcept;
  // Stops this front's render thread first.
  RendererFront& operator=(RendererFront&& other) noexcept;
  // Stops the render thread (waiting for a frame in flight).
  ~RendererFront();
};

// A front without a GPU: textures count from 1, meshes and materials from 0.
RendererFront new_headless_front(std::uint32_t width, std::uint32_t height);

// A front that owns the given core, initialised from its tables; a 0 in the
// surface size becomes 1.
RendererFront front_with_core(std::unique_ptr<Core> core, std::uint32_t width, std::uint32_t height);

// Appends the command; a headless front drops it. The front's own books
// follow every front: a texture free leaves the open id record and the book
// of same images, a material free (ignored for an id outside the table or
// freed already) and the committed frees move the material ids as the core
// moves them.
void push_command(RendererFront& front, RenderCommand command);

// Queues command 26 for the material (through push_command).
void free_material(RendererFront& front, MaterialId material);

// Opens a new id record (one at a time: a second open is a broken
// invariant) and closes the open one.
IdRecord begin_id_record(RendererFront& front);
void end_id_record(RendererFront& front);

CreatedIds recorded_ids(const RendererFront& front, IdRecord record);

// Frees what the record still holds that no shared holder counts (one that
// does is the holders' to free). The caller commits the frees (command 17).
void free_record(RendererFront& front, IdRecord record);

// ---- queued operations ----

// Empty bytes do nothing. Otherwise the mesh must have a slot (else panic);
// its version goes up and, unless headless, the bytes are queued as command 0.
void update_mesh_data(RendererFront& front, MeshId mesh, std::span<const std::uint8_t> bytes);

// Queues each level that holds its full size as command 1, or rewrites the
// bytes of the same texture, level and size queued since the last flush.
// Ignored headless, for a texture not below next_texture_id, and without levels.
void update_image_levels(RendererFront& front, TextureId texture, const ImageLevels& image);

// A buffer of exactly kNightMapBytes is queued as command 2; others are ignored.
void set_night_map(RendererFront& front, std::span<const std::uint8_t> bytes);

// Queues command 8 when the value differs from `gamma` (a NaN always does).
void set_gamma(RendererFront& front, float value);

// Queues command 18 with the size; a zero width or height is ignored.
void resize_surface(RendererFront& front, std::uint32_t width, std::uint32_t height);

// Queues command 10 when the levels differ from those last queued.
void set_enhancement_levels(RendererFront& front, const LevelBytes& levels);

// A new mesh of its own buffers (command 22): its slot counts 48 bytes a
// vertex, or 4 without vertices.
MeshId create_dynamic_mesh(RendererFront& front, std::span<const std::uint8_t> vertices,
                           std::span<const std::uint32_t> indices);

// The target's id: the reused one when it was made at this size, else a new
// one. Queues command 23 and moves the mark past it.
TextureId render_offscreen_texture(RendererFront& front, const Scene& scene, const Camera& camera,
                                   const OffscreenRequest& request);

// Queue command 24 (one scene, or two in argument order) and move the mark.
void render_env_faces(RendererFront& front, const Scene& scene, const Camera& camera, const EnvFacesRequest& request);
void render_env_faces_pair(RendererFront& front, const Scene& scene, const Scene& second, const Camera& camera,
                           const EnvFacesRequest& request);

// Queues command 25 and moves the mark.
void build_env_cube(RendererFront& front, std::uint32_t face_size, std::vector<std::vector<float>> faces);

// Queues command 20; the new material's id (counting from 0).
MaterialId create_material(RendererFront& front, const MaterialDesc& desc);

// Queues command 21: a copy of the source material with another texture. A
// source that names no material gives kNoMaterial and a warning.
MaterialId derive_material(RendererFront& front, MaterialId source, TextureId texture);

// ---- the core ----

// The arena bytes of commands 0 and 1 (empty for the others); a range
// outside the arena is a broken invariant of the front.
std::span<const std::uint8_t> command_bytes(const RenderCommand& command, std::span<const std::uint8_t> arena);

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

// Ids on a headless front: next_texture_id, then one more.
TextureId upload_image(RendererFront& front, const ImageLevels& image);

// Headless: the error "a headless renderer draws nothing".
std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(RendererFront& front, const Scene& scene,
                                                                           const Camera& camera, std::uint32_t width,
                                                                           std::uint32_t height);
// Headless: nothing.
void render_bench_target(RendererFront& front, const Scene& scene, const Camera& camera, std::uint32_t width,
                         std::uint32_t height);
// Needs a GPU: panics "core home" on a headless front.
void poll_readbacks(RendererFront& front);
// Headless: false.
bool supports_bc_textures(RendererFront& front);
// The results returned so far (the render thread's and the core's); empty headless.
std::vector<LensSample> drain_gpu_results(RendererFront& front);

// A new mesh: on a headless front the next slot (vertex count x 48, version 0).
MeshId create_resource(RendererFront& front, const MeshResource& mesh);

// A texture of exactly the given levels.
TextureId upload_image_levels(RendererFront& front, std::uint32_t width, std::uint32_t height,
                              std::span<const std::vector<std::uint8_t>> levels);

// A decoded asset texture: a single level is uploaded at once on the core,
// after every queued command, with its mip chain generated there; any other
// level count goes through upload_image_levels. Headless: the next id.
TextureId upload_asset_texture(RendererFront& front, std::uint32_t width, std::uint32_t height,
                               std::span<const std::vector<std::uint8_t>> levels);

// Each request's levels kept as given; ids in request order.
std::vector<TextureId> upload_texture_batch(RendererFront& front, std::span<const LevelsUpload> requests);

// The requests prepared on up to eight workers; ids in request order.
std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads);
std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads,
                                                std::size_t processors, const PrepareFn& prepare = prepare_texture);

// BC7 requests (each level ceil(w / 4) x ceil(h / 4) blocks); ids in request order.
std::vector<TextureId> upload_bc7_textures(RendererFront& front, std::span<const LevelsUpload> requests);

}  // namespace kvq_renderer::front
