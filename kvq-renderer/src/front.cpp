/*
 * Turns renderer calls into a queue of commands, with mesh and texture bytes held in one shared
 * arena, and hands both to the core to run in order. Mesh, material and offscreen target ids are
 * returned before their commands run, because the front keeps its own tables and free lists and
 * takes ids in step with the core. Calls that need the core's answer, such as uploads and pixel
 * reads, go through flush_to_core first, so earlier commands have taken effect. On a headless
 * front ids and books still advance, but nothing is queued.
 */
#include "kvq_renderer/front.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_gfxdata/mip.hpp"
#include "kvq_renderer/gpu/kit.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_renderer/id_slots.hpp"

namespace kvq_renderer::front {

KVQ_LOG_TARGET("kvq_renderer::front");

namespace {

using kvq_base::panic;

// Callers keep the returned offset rather than a pointer, since a later append may reallocate the
// arena. The bytes must not lie inside the arena themselves, as vector insert forbids a range from
// its own storage.
std::uint64_t append_bytes(std::vector<std::uint8_t>& arena, std::span<const std::uint8_t> bytes) {
  const std::uint64_t offset = arena.size();
  arena.insert(arena.end(), bytes.begin(), bytes.end());
  return offset;
}

// Headless answer of the texture uploads: consecutive ids from the counter.
std::vector<TextureId> reserve_texture_ids(RendererFront& front, std::size_t count) {
  std::vector<TextureId> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ids.push_back(front.next_texture_id++);
  return ids;
}

// Needs a flushed queue: offscreen requests claim texture ids before the core has run them, so a
// count read from the core with such commands waiting would set the counter back.
std::vector<TextureId> insert_prepared(RendererFront& front, std::vector<PreparedTexture> prepared,
                                       std::size_t workers = 1) {
  auto ids = front.core->insert_textures(std::move(prepared), workers);
  front.next_texture_id = front.core->texture_count();
  return ids;
}

// Record number 0 means that no record is open, and the id is then left out of the books. An id
// noted again moves to the newer record.
TextureId noted_texture(RendererFront& front, TextureId id) {
  if (front.open_record != 0) front.recorded_textures[id] = front.open_record;
  return id;
}

std::vector<TextureId> noted_textures(RendererFront& front, std::vector<TextureId> ids) {
  for (const TextureId id : ids) noted_texture(front, id);
  return ids;
}

MeshId noted_mesh(RendererFront& front, MeshId id) {
  if (front.open_record != 0) front.recorded_meshes[id] = front.open_record;
  return id;
}

// Walks the whole map, so the cost follows the number of ids held by all records. Sorting makes
// the result independent of the map's own order.
template <class Map>
std::vector<std::uint32_t> ids_of(const Map& recorded, std::uint32_t number) {
  std::vector<std::uint32_t> out;
  for (const auto& [id, n] : recorded)
    if (n == number) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

// The front's books for a command; false when the command is dropped (a
// material free of an id outside the table or freed already: the core would
// refuse it too, and the id must not enter the free list twice).
bool follow_books(RendererFront& front, const RenderCommand& command) {
  if (const auto* t = std::get_if<FreeTexture>(&command)) {
    // Once freed, the texture leaves its record and the same-image book, so free_record will not
    // free it again and the id is no longer offered as a match for that image.
    front.recorded_textures.erase(t->texture);
    forget_same_image(front.same_images, t->texture);
  } else if (const auto* m = std::get_if<FreeMesh>(&command)) {
    front.recorded_meshes.erase(m->mesh);
    // The core ignores a free of an id outside its table or freed already.
    if (m->mesh < front.mesh_slots.size() && !freed_already(front.released_meshes, front.free_meshes, m->mesh)) {
      // A freed id waits here and moves to the free list at CommitFrees. If mesh 5 is freed and a
      // mesh is created before the commit, the new mesh does not get id 5.
      front.released_meshes.push_back(m->mesh);
    }
  } else if (const auto* f = std::get_if<FreeMaterial>(&command)) {
    const MaterialId id = f->material;
    if (id >= front.material_textures.size() || freed_already(front.released_materials, front.free_materials, id)) {
      return false;
    }
    front.released_materials.push_back(id);
    // The slot stays in the table, as ids are indexes into it, but stops naming the texture that
    // the freed material used.
    front.material_textures[id] = front.default_texture;
    front.recorded_materials.erase(id);
  } else if (std::holds_alternative<CommitFrees>(command)) {
    // Ids join the free list in the order they were freed, behind those already waiting. The front
    // and the core must agree on this order, or the next id handed out here would differ from the
    // one the core takes.
    front.free_materials.insert(front.free_materials.end(), front.released_materials.begin(),
                                front.released_materials.end());
    front.released_materials.clear();
    front.free_meshes.insert(front.free_meshes.end(), front.released_meshes.begin(), front.released_meshes.end());
    front.released_meshes.clear();
  }
  return true;
}

// A mesh id for a new slot: a freed one first, as the core takes it.
MeshId take_mesh_slot(RendererFront& front, MeshSlot slot) {
  return take_slot(front.mesh_slots, front.free_meshes, slot);
}

// A material id for the texture: a freed one first, as the core takes it.
MaterialId take_material_id(RendererFront& front, TextureId texture) {
  const MaterialId id = take_slot(front.material_textures, front.free_materials, texture);
  if (front.open_record != 0) front.recorded_materials[id] = front.open_record;
  return id;
}

}  // namespace

// Reads the constant from the type of the alternative held, so a command type without a kKind does
// not compile.
std::uint8_t command_kind(const RenderCommand& command) {
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kKind; }, command);
}

RendererFront::RendererFront() = default;
RendererFront::RendererFront(RendererFront&& other) noexcept = default;
RendererFront& RendererFront::operator=(RendererFront&& other) noexcept {
  if (this != &other) {
    // The thread is stopped before the assignment, while the state it belongs to is still whole.
    // The self-assignment test keeps a front from stopping its own thread and moving from itself.
    kvq_renderer::stop_render_thread(*this);
    FrontState::operator=(std::move(other));
  }
  return *this;
}
// Runs before the members are destroyed, so the thread has ended before the queue, arena and core
// go away.
RendererFront::~RendererFront() { kvq_renderer::stop_render_thread(*this); }

RendererFront new_headless_front(std::uint32_t width, std::uint32_t height) {
  RendererFront front;
  front.surface_width = width;
  front.surface_height = height;
  // Id 0 is taken by the default texture, so the counter starts at 1.
  front.next_texture_id = 1;
  front.default_texture = 0;
  front.headless = true;
  return front;
}

// The front starts from copies of the core's tables and its texture count, so the first id it
// hands out follows on from what the core already holds. A surface side of 0 becomes 1.
RendererFront front_with_core(std::unique_ptr<Core> core, std::uint32_t width, std::uint32_t height) {
  if (!core) panic("core home");
  RendererFront front;
  front.mesh_slots = core->mesh_slots();
  front.material_textures = core->material_textures();
  front.surface_width = std::max<std::uint32_t>(width, 1);
  front.surface_height = std::max<std::uint32_t>(height, 1);
  front.next_texture_id = core->texture_count();
  front.default_texture = core->default_texture();
  front.max_texture_2d = core->max_texture_2d();
  // Moved last, because the lines above still read through the pointer.
  front.core = std::move(core);
  return front;
}

void push_command(RendererFront& front, RenderCommand command) {
  // The books come before the headless test, so frees and commits recycle ids on a headless front
  // too.
  if (!follow_books(front, command)) return;
  if (front.headless) return;
  // Read before the move below, which leaves the command's contents unspecified.
  const std::uint8_t kind = command_kind(command);
  front.commands.push_back(std::move(command));
  // A render reads the textures: later rewrites must not merge across it.
  if (kind == OffscreenRenderCommand::kKind || kind == EnvFaces::kKind || kind == EnvCubeFromFaces::kKind) {
    // The mark is the index of the first command that a rewrite may still merge into. If the
    // render is the fifth command, at index 4, the mark becomes 5 and older writes stay as the
    // render must see them.
    front.flush_mark = front.commands.size();
  }
}

void update_mesh_data(RendererFront& front, MeshId mesh, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (mesh >= front.mesh_slots.size()) panic("index out of range: mesh data for a mesh without a slot");
  // The version goes up for each non-empty update, also when the bytes replace a queued write or
  // the front is headless.
  ++front.mesh_slots[mesh].version;
  if (front.headless) return;
  // Ticks that draw no frame queue a rewrite of the same mesh each tick: the
  // latest bytes replace the queued ones, so the queue holds one write per
  // mesh however many ticks pass before the next run (a whole race's writes
  // held hundreds of MiB in the arena). A command that makes, frees or swaps
  // a mesh ends the search: the write must not move before it.
  for (std::size_t c = front.commands.size(); c > front.flush_mark; --c) {
    auto& queued = front.commands[c - 1];
    if (auto* write = std::get_if<MeshBytes>(&queued)) {
      if (write->mesh != mesh) continue;
      // A write of another length does not fit the old place in the arena. It is appended instead,
      // and takes effect later because it runs after the older one.
      if (write->length != bytes.size()) break;
      std::ranges::copy(bytes, front.arena.begin() + static_cast<std::ptrdiff_t>(write->offset));
      return;
    }
    if (std::holds_alternative<FreeMesh>(queued) || std::holds_alternative<CommitFrees>(queued) ||
        std::holds_alternative<CreateDynamicMesh>(queued) || std::holds_alternative<MeshOverride>(queued)) {
      break;
    }
  }
  const std::uint64_t offset = append_bytes(front.arena, bytes);
  front.commands.push_back(MeshBytes{mesh, offset, bytes.size()});
}

void update_image_levels(RendererFront& front, TextureId texture, const ImageLevels& image) {
  // Rewritten, the texture is no longer the image others were given it for.
  forget_same_image(front.same_images, texture);
  if (front.headless || texture >= front.next_texture_id || image.levels.empty()) return;
  std::uint32_t w = image.width;
  std::uint32_t h = image.height;
  for (std::uint32_t i = 0; i < image.levels.size(); ++i) {
    const auto& level = image.levels[i];
    // Four bytes per pixel, widened to 64 bits before multiplying so large sides cannot overflow.
    // A 5x3 image needs 60 bytes for level 0, then 8 for 2x1 and 4 for 1x1.
    const std::uint64_t needed = std::uint64_t{w} * h * 4;
    // A level that is too short is skipped while the following levels are still handled, and
    // surplus bytes are cut off.
    if (level.size() >= needed) {
      const std::span<const std::uint8_t> bytes(level.data(), needed);
      // Points into the command vector, so it must not be kept across a push_back. The push below
      // happens only when nothing was found.
      TextureLevel* queued = nullptr;
      for (std::size_t c = front.flush_mark; c < front.commands.size(); ++c) {
        auto* write = std::get_if<TextureLevel>(&front.commands[c]);
        if (write != nullptr && write->texture == texture && write->level == i && write->width == w &&
            write->height == h) {
          queued = write;
          break;
        }
      }
      if (queued != nullptr) {
        std::copy(bytes.begin(), bytes.end(), front.arena.begin() + static_cast<std::ptrdiff_t>(queued->offset));
      } else {
        const std::uint64_t offset = append_bytes(front.arena, bytes);
        front.commands.push_back(TextureLevel{texture, i, w, h, offset, needed});
      }
    }
    // A side stops at 1, so a long narrow image keeps halving its other side.
    w = std::max<std::uint32_t>(w / 2, 1);
    h = std::max<std::uint32_t>(h / 2, 1);
  }
}

void set_night_map(RendererFront& front, std::span<const std::uint8_t> bytes) {
  // Data of any other size is ignored, leaving the map set earlier in place.
  if (bytes.size() != kNightMapBytes) return;
  push_command(front, NightMap{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void set_gamma(RendererFront& front, float value) {
  // NaN != NaN: a NaN on either side is a change.
  if (value == front.gamma) return;
  front.gamma = value;
  push_command(front, Gamma{value});
}

void resize_surface(RendererFront& front, std::uint32_t width, std::uint32_t height) {
  // A size with a zero side is ignored, and the last usable size stays in force.
  if (width == 0 || height == 0) return;
  front.surface_width = width;
  front.surface_height = height;
  push_command(front, Resize{width, height});
}

void set_enhancement_levels(RendererFront& front, const LevelBytes& levels) {
  // Compared with the last levels sent, so repeating the same settings queues nothing.
  if (levels == front.sent_levels) return;
  front.sent_levels = levels;
  push_command(front, EnhancementLevels{levels});
}

MeshId create_dynamic_mesh(RendererFront& front, std::span<const std::uint8_t> vertices,
                           std::span<const std::uint32_t> indices) {
  const std::uint64_t count = vertices.size() / kVertexBytes;
  // Bytes beyond the last whole vertex do not count: data for two and a half vertices gives a slot
  // of 2 * kVertexBytes. With no whole vertex the slot size is 4.
  const MeshId id = take_mesh_slot(front, MeshSlot{count == 0 ? 4 : count * kVertexBytes, 0});
  if (!front.headless) {
    // The command is built without the id. The core arrives at the same one by taking slots in
    // queue order, so this push must stay in step with the slot taken above.
    front.commands.push_back(CreateDynamicMesh{DynamicMesh{std::vector<std::uint8_t>(vertices.begin(), vertices.end()),
                                                           std::vector<std::uint32_t>(indices.begin(), indices.end())}});
  }
  return noted_mesh(front, id);
}

namespace {

// A render copy no command holds any more (the render thread has dropped
// it), else a new one, kept while the pool is small: a core that keeps its
// commands (a recording one) must not make every frame scan a long pool.
template <class Render>
std::shared_ptr<Render> free_render(std::vector<std::shared_ptr<Render>>& pool) {
  constexpr std::size_t kPooledRenders = 8;
  for (const auto& render : pool) {
    // A count of 1 means that the pool alone holds the copy. The returned pointer raises it to 2,
    // so the copy is not handed out again until the caller and the command have let go.
    if (render.use_count() == 1) {
      // Pairs with the render thread's release of its last reference.
      std::atomic_thread_fence(std::memory_order_acquire);
      // The copy still holds the contents of an earlier render, so the caller must set every part
      // of it.
      return render;
    }
  }
  auto render = std::make_shared<Render>();
  // With 8 copies pooled, a further one is not kept and dies with its last command.
  if (pool.size() < kPooledRenders) pool.push_back(render);
  return render;
}

}  // namespace

// Returns the target id at once; the picture exists after the command has run. Take target 10 at
// 64x64: asking to reuse 10 at 128x64 gives a new id, say 11, and notes that 11 replaced 10.
// Target 10 stays known until a request names 11, which then drops 10 and returns 11 if the size
// still matches.
TextureId render_offscreen_texture(RendererFront& front, const Scene& scene, const Camera& camera,
                                   const OffscreenRequest& request) {
  const std::uint32_t w = std::max<std::uint32_t>(request.width, 1);
  const std::uint32_t h = std::max<std::uint32_t>(request.height, 1);
  TextureId target = 0;
  if (request.reuse) {
    // The mirror of the core's release: naming a replacement lets the
    // target it replaced go, so a later request naming that id gets a new one.
    if (const auto old = front.offscreen_replaced.find(*request.reuse); old != front.offscreen_replaced.end()) {
      front.offscreen_sizes.erase(old->second);
      front.offscreen_replaced.erase(old);
    }
  }
  const auto known = request.reuse ? front.offscreen_sizes.find(*request.reuse) : front.offscreen_sizes.end();
  const bool named_known = known != front.offscreen_sizes.end();
  // Sizes are compared after clamping, so a request for 0x0 matches a 1x1 target.
  if (named_known && known->second == std::pair{w, h}) {
    target = *request.reuse;
  } else {
    // A first request, a changed size and an unknown reuse id all come here. The id is claimed
    // ahead of the core, whose own count must reach it in the same order.
    target = front.next_texture_id++;
    front.offscreen_sizes[target] = {w, h};
    if (named_known) front.offscreen_replaced[target] = *request.reuse;
  }
  if (!front.headless) {
    OffscreenRequest raised = request;
    raised.width = w;
    raised.height = h;
    const std::shared_ptr<OffscreenRender> render = free_render(front.offscreen_renders);
    // The scene is copied now because the command runs later, when the caller may have changed the
    // original.
    scene::scene_copy_for_render_into(scene, render->scene);
    render->camera = camera;
    render->request = raised;
    render->target = target;
    front.commands.push_back(OffscreenRenderCommand{render});
    // This push bypasses push_command, so the mark has to be set here as well.
    front.flush_mark = front.commands.size();
  }
  return target;
}

void render_env_faces(RendererFront& front, const Scene& scene, const Camera& camera, const EnvFacesRequest& request) {
  if (!front.headless) {
    const std::shared_ptr<EnvFacesRender> render = free_render(front.env_face_renders);
    scene::scene_copy_for_render_into(scene, render->scene);
    // A pooled copy may still carry the second scene of an earlier render_env_faces_pair, which
    // would otherwise be rendered along with this one.
    render->second.reset();
    render->camera = camera;
    render->request = request;
    front.commands.push_back(EnvFaces{render});
  }
  front.flush_mark = front.commands.size();
}

void render_env_faces_pair(RendererFront& front, const Scene& scene, const Scene& second, const Camera& camera,
                           const EnvFacesRequest& request) {
  if (!front.headless) {
    const std::shared_ptr<EnvFacesRender> render = free_render(front.env_face_renders);
    scene::scene_copy_for_render_into(scene, render->scene);
    // An existing second scene is kept and copied over, so its storage can be used again.
    if (!render->second) render->second.emplace();
    scene::scene_copy_for_render_into(second, *render->second);
    render->camera = camera;
    render->request = request;
    front.commands.push_back(EnvFaces{render});
  }
  front.flush_mark = front.commands.size();
}

void build_env_cube(RendererFront& front, std::uint32_t face_size, std::vector<std::vector<float>> faces) {
  push_command(front, EnvCubeFromFaces{face_size, std::move(faces)});
}

MaterialId create_material(RendererFront& front, const MaterialDesc& desc) {
  // The id is taken before the command is queued, and the command does not carry it. A description
  // without a base texture is booked under the default texture.
  const MaterialId id = take_material_id(front, desc.base_texture.value_or(front.default_texture));
  push_command(front, CreateMaterial{desc});
  return id;
}

MaterialId derive_material(RendererFront& front, MaterialId source, TextureId texture) {
  if (source >= front.material_textures.size()) {
    // Handing the source id back would let the next material take it too.
    KVQ_WARN("derive_material: the source names no material", field("source", source),
             field("materials", front.material_textures.size()));
    return kNoMaterial;
  }
  const MaterialId id = take_material_id(front, texture);
  push_command(front, DeriveMaterial{source, texture});
  return id;
}

void free_material(RendererFront& front, MaterialId material) { push_command(front, FreeMaterial{material}); }

IdRecord begin_id_record(RendererFront& front) {
  // Records do not nest: each new id is booked under the single open number.
  if (front.open_record != 0) panic("an id record is open already");
  front.open_record = ++front.last_record;
  return IdRecord{front.open_record};
}

// Closing a record stops further ids from joining it. Those already booked stay, so recorded_ids
// and free_record work afterwards.
void end_id_record(RendererFront& front) { front.open_record = 0; }

CreatedIds recorded_ids(const RendererFront& front, IdRecord record) {
  // Number 0 stands for no record and gives empty lists. For other numbers, ids freed since they
  // were booked are missing, as follow_books has erased them.
  if (record.number == 0) return {};
  return {ids_of(front.recorded_textures, record.number), ids_of(front.recorded_meshes, record.number),
          ids_of(front.recorded_materials, record.number)};
}

void free_record(RendererFront& front, IdRecord record) {
  // The ids are copied out first, because each free below erases entries from the maps they come
  // from. An id that still has holders is passed over and stays in the record, so a later call
  // with the same record can free it.
  const CreatedIds ids = recorded_ids(front, record);
  for (const TextureId t : ids.textures) {
    if (texture_holders(front, t) == 0) push_command(front, FreeTexture{t});
  }
  for (const MeshId m : ids.meshes) {
    if (mesh_holders(front, m) == 0) push_command(front, FreeMesh{m});
  }
  for (const MaterialId m : ids.materials) {
    if (material_holders(front, m) == 0) free_material(front, m);
  }
}

std::span<const std::uint8_t> command_bytes(const RenderCommand& command, std::span<const std::uint8_t> arena) {
  const auto slice = [&](std::uint64_t offset, std::uint64_t length) {
    // Testing the offset first keeps the subtraction from wrapping, and adding offset and length
    // could overflow. In an arena of 100 bytes, offset 90 with length 20 fails, as 20 is more than
    // the 10 left.
    if (offset > arena.size() || length > arena.size() - offset) panic("render command bytes outside the arena");
    return arena.subspan(offset, length);
  };
  if (const auto* m = std::get_if<MeshBytes>(&command)) return slice(m->offset, m->length);
  if (const auto* t = std::get_if<TextureLevel>(&command)) return slice(t->offset, t->length);
  // Other commands carry their data themselves and need nothing from the arena.
  return {};
}

void Core::run_commands(std::vector<RenderCommand>& commands, std::vector<std::uint8_t>& arena) {
  for (const auto& command : commands) execute(command, command_bytes(command, arena));
  // Both are cleared together, since queued offsets refer to this arena. Dropping the commands
  // also releases their shared render copies, which free_render can then reuse.
  commands.clear();
  arena.clear();
}

void run_render_commands(Core& core, std::vector<RenderCommand>& commands, std::vector<std::uint8_t>& arena) {
  core.run_commands(commands, arena);
}

void flush_to_core(RendererFront& front) {
  // The core may be away with the render thread, so it is fetched before the pointer is tested. A
  // front that has no core, such as a headless one, panics here.
  kvq_renderer::take_core_home(front);
  if (!front.core) panic("core home");
  run_render_commands(*front.core, front.commands, front.arena);
  // The queue is empty again, so the mark must follow. A mark left at 5 would hide the next five
  // commands from the merge searches.
  front.flush_mark = 0;
}

PreparedTexture prepare_texture(const TextureUpload& upload) {
  PreparedTexture out;
  out.width = upload.width;
  out.height = upload.height;
  out.alpha_ref = upload.alpha_ref;
  const std::uint64_t full = std::uint64_t{upload.width} * upload.height * 4;
  // A chain is built for a single, complete level with a side of at least 2 and no side above
  // 8192, unless mode 2 asks for the levels as given. Anything else, a 1x1 image for example,
  // falls through to the plain copy.
  if (upload.levels.size() == 1 && upload.mip_mode != 2 && std::max(upload.width, upload.height) >= 2 &&
      upload.levels[0].size() >= full && upload.width <= 8192 && upload.height <= 8192) {
    // The chain is made here, on the build workers.
    out.levels.emplace_back(upload.levels[0].begin(), upload.levels[0].begin() + static_cast<std::ptrdiff_t>(full));
    // The call finishes before the first push_back, which may reallocate out.levels and so move
    // the level being read.
    for (auto& level : kvq_gfxdata::mip::build_mip_chain(out.levels[0], upload.width, upload.height,
                                                         upload.mip_mode != 0, upload.alpha_ref)) {
      out.levels.push_back(std::move(level));
    }
    out.mip_mode = upload.mip_mode;
    return out;
  }
  out.levels.assign(upload.levels.begin(), upload.levels.end());
  out.mip_mode = 2;  // the given levels as they are
  return out;
}

std::vector<PreparedTexture> parallel_texture_prep(std::span<const TextureUpload> uploads, std::size_t processors,
                                                   const PrepareFn& prepare) {
  return gpu::kit::run_build_workers(uploads, gpu::kit::texture_workers(processors, uploads.size()), prepare);
}

TextureId upload_texture_on_core(Core& core, std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> pixels, std::uint8_t mip_mode,
                                 std::uint8_t alpha_ref) {
  const std::vector<std::vector<std::uint8_t>> levels{std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
  return core.insert_texture(prepare_texture(TextureUpload{levels, width, height, mip_mode, alpha_ref}));
}

MeshId create_resource(RendererFront& front, const MeshResource& mesh) {
  if (front.headless) return noted_mesh(front, take_mesh_slot(front, MeshSlot{mesh.vertex_count() * kVertexBytes, 0}));
  // Earlier creates and frees must have run, because here the core picks the id from its own
  // tables.
  flush_to_core(front);
  const MeshId id = front.core->create_gpu_resource(mesh);
  // The core took the id from its free list (or made a new one).
  std::erase(front.free_meshes, id);
  const MeshSlot slot{front.core->mesh_vertex_bytes(id), 0};
  if (id < front.mesh_slots.size()) {
    front.mesh_slots[id] = slot;
  } else {
    // Fills any gap with empty slots so that the push lands at index id. With 3 slots and id 5,
    // the table grows to 5 and the new slot becomes index 5.
    front.mesh_slots.resize(id);
    front.mesh_slots.push_back(slot);
  }
  return noted_mesh(front, id);
}

TextureId upload_image(RendererFront& front, const ImageLevels& image) {
  return upload_image_levels(front, image.width, image.height, image.levels);
}

std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(RendererFront& front, const Scene& scene,
                                                                           const Camera& camera, std::uint32_t width,
                                                                           std::uint32_t height) {
  if (front.headless) return std::unexpected(kvq_base::Error(std::string(kHeadlessDrawsNothing)));
  // Running the queue first lets the picture include every update made before this call.
  flush_to_core(front);
  return front.core->read_frame_pixels(scene, camera, width, height);
}

void render_bench_target(RendererFront& front, const Scene& scene, const Camera& camera, std::uint32_t width,
                         std::uint32_t height) {
  if (front.headless) return;
  flush_to_core(front);
  front.core->render_bench_target(scene, camera, width, height);
}

void poll_readbacks(RendererFront& front) {
  flush_to_core(front);  // "core home" on a headless front
  front.core->poll_readbacks();
}

bool supports_bc_textures(RendererFront& front) {
  if (front.headless) return false;
  flush_to_core(front);
  return front.core->supports_bc_textures();
}

std::vector<LensSample> drain_gpu_results(RendererFront& front) {
  std::vector<LensSample> out = std::move(front.results);
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  front.results.clear();
  // The core is not fetched here: while it is away, only the results already handed to the front
  // are returned, and the rest wait for a later call.
  if (front.core) {
    for (auto& r : front.core->take_results()) out.push_back(r);
  }
  return out;
}

TextureId upload_image_levels(RendererFront& front, std::uint32_t width, std::uint32_t height,
                              std::span<const std::vector<std::uint8_t>> levels) {
  if (front.headless) return noted_texture(front, front.next_texture_id++);
  flush_to_core(front);
  std::vector<PreparedTexture> one;
  // Mode 2 keeps the given levels as they are, with no chain built.
  one.push_back(prepare_texture(TextureUpload{levels, width, height, 2, 0}));
  return noted_texture(front, insert_prepared(front, std::move(one)).front());
}

TextureId upload_asset_texture(RendererFront& front, std::uint32_t width, std::uint32_t height,
                               std::span<const std::vector<std::uint8_t>> levels) {
  // A single level goes on with mode 0, so prepare_texture can build its smaller levels. Several
  // levels, or none, are uploaded as given.
  if (levels.size() != 1) return upload_image_levels(front, width, height, levels);
  if (front.headless) return noted_texture(front, front.next_texture_id++);
  flush_to_core(front);
  const TextureId id = upload_texture_on_core(*front.core, width, height, levels[0], 0, 0);
  // This path bypasses insert_prepared, so the counter is brought in line with the core here.
  front.next_texture_id = front.core->texture_count();
  return noted_texture(front, id);
}

std::vector<TextureId> upload_texture_batch(RendererFront& front, std::span<const LevelsUpload> requests) {
  std::vector<TextureUpload> uploads;
  uploads.reserve(requests.size());
  for (const auto& r : requests) uploads.push_back(TextureUpload{r.levels, r.width, r.height, 2, 0});
  return upload_textures_parallel(front, uploads);
}

std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads) {
  return upload_textures_parallel(front, uploads, kvq_base::usable_processors());
}

std::vector<TextureId> upload_textures_parallel(RendererFront& front, std::span<const TextureUpload> uploads,
                                                std::size_t processors, const PrepareFn& prepare) {
  // Headless, the prepare function does not run and each upload gets just an id.
  if (front.headless) return noted_textures(front, reserve_texture_ids(front, uploads.size()));
  flush_to_core(front);
  return noted_textures(front, insert_prepared(front, parallel_texture_prep(uploads, processors, prepare),
                                               gpu::kit::texture_workers(processors, uploads.size())));
}

// This base version inserts one texture after another and ignores the worker count. Ids come back
// in the order of the textures.
std::vector<TextureId> Core::insert_textures(std::vector<PreparedTexture> textures, std::size_t) {
  std::vector<TextureId> ids;
  ids.reserve(textures.size());
  for (auto& texture : textures) ids.push_back(insert_texture(std::move(texture)));
  return ids;
}

std::vector<TextureId> Core::insert_bc7_textures(std::span<const LevelsUpload> requests) {
  std::vector<TextureId> ids;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Stands in for the compressed data with one opaque white pixel, so the caller still gets one
    // id per request, in order.
    const std::vector<std::vector<std::uint8_t>> white{{255, 255, 255, 255}};
    ids.push_back(insert_texture(prepare_texture(TextureUpload{white, 1, 1, 2, 0})));
  }
  return ids;
}

std::vector<TextureId> upload_bc7_textures(RendererFront& front, std::span<const LevelsUpload> requests) {
  if (front.headless) return noted_textures(front, reserve_texture_ids(front, requests.size()));
  flush_to_core(front);
  auto ids = front.core->insert_bc7_textures(requests);
  front.next_texture_id = front.core->texture_count();
  return noted_textures(front, std::move(ids));
}

}  // namespace kvq_renderer::front
