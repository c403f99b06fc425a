/*
 * Creates textures and meshes, stages later changes to them on the CPU, and submits the frame's
 * commands. Textures get their levels at creation; meshes are carved from shared arena buffers or
 * reuse a free chunk. Changes go through the stage functions into byte lists in Core, which
 * encode_pending_uploads copies through the staging belt into the frame encoder.
 * flush_staged_writes then submits, in a fixed order: finish the belt, unmap the arena, close the
 * encoder, submit, recall the belt, map the read-backs. Ids are slots that get reused, so per-slot
 * records must be cleared on reuse.
 */
#include "kvq_renderer/gpu/resources.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_gfxdata/mip.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/id_slots.hpp"

namespace kvq_renderer::gpu::resources {

KVQ_LOG_TARGET("kvq_renderer::gpu::resources");

namespace {

namespace busage = layer::buffer_usage;
namespace tusage = layer::texture_usage;

// Least size of each arena buffer, 4 MiB for vertices and 4 MiB for indices; a mesh that needs
// more gets a buffer of its own size.
constexpr std::uint64_t kArenaBytes = 4u << 20;
constexpr std::uint64_t kVertexBytes = front::kVertexBytes;
constexpr std::uint64_t kMaxBufferBytes = 268435456;  // the device's buffer size limit

std::uint64_t level_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
  return std::uint64_t{level_edge(width, level)} * level_edge(height, level) * 4;
}

// BC7 stores each 4 x 4 block in 16 bytes, and a partial block takes a whole one: level 2 of an 8
// x 8 texture is 2 x 2 texels and still needs 16 bytes.
std::uint64_t bc7_level_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
  return std::uint64_t{(level_edge(width, level) + 3) / 4} * ((level_edge(height, level) + 3) / 4) * 16;
}

const std::vector<std::vector<std::uint8_t>>& white_level() {
  static const std::vector<std::vector<std::uint8_t>> white{{255, 255, 255, 255}};
  return white;
}

// Copies the bytes because the span need not be aligned for a float. The caller keeps offset + 4
// within the span.
float f32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  float v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// The smallest alpha byte of RGBA8 pixels. Every staged level is scanned,
// so four pixels at a time where the machine has 16-byte integer minima.
std::uint8_t min_alpha_of(std::span<const std::uint8_t> bytes) {
  // A trailing partial pixel is ignored, and no pixels at all give 255, which reads as fully
  // opaque.
  const std::size_t pixels = bytes.size() / 4;
  std::size_t i = 0;
  std::uint8_t low = 255;
#if defined(__SSE2__)
  // The minimum runs over all four channels, 16 bytes a step; only lanes 3, 7, 11 and 15 hold
  // alpha, so just those are read at the end. The scalar loop takes the last pixels, up to three.
  __m128i acc = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 4 <= pixels; i += 4) {
    acc = _mm_min_epu8(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i * 4)));
  }
  alignas(16) std::uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  for (std::size_t k = 3; k < 16; k += 4) low = std::min(low, lanes[k]);
#endif
  for (; i < pixels; ++i) low = std::min(low, bytes[i * 4 + 3]);
  return low;
}

// The one warning a texture gets for staged levels it cannot take.
void warn_once(Core& core, front::TextureId texture, std::string_view why, std::uint32_t level, std::uint32_t width,
               std::uint32_t height) {
  // insert_texture erases the id when its slot is reused, so the next texture there can warn
  // again.
  if (!core.warned_textures.insert(texture).second) return;
  KVQ_WARN("texture level not staged", field("texture", texture), field("reason", std::string(why)),
           field("level", level), field("width", width), field("height", height));
}

}  // namespace

std::uint32_t level_edge(std::uint32_t edge, std::uint32_t level) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the test. An edge of 5 gives 5, 2, 1
  // and then stays at 1.
  return level >= 32 ? 1 : std::max<std::uint32_t>(edge >> level, 1);
}

std::uint32_t full_level_count(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t edge = std::max<std::uint32_t>(std::max(width, height), 1);
  // The bit width counts the halvings down to 1: an edge of 256 or 300 gives 9 levels, an edge of
  // 1 gives one.
  return static_cast<std::uint32_t>(std::bit_width(edge));
}

UploadContext upload_context(const Core& core) {
  return UploadContext{core.device, core.sprite_layout, core.samplers.sprite};
}

// Picks the levels a texture is made with. One full base level gets a generated chain, otherwise
// the given levels are kept as far as they are large enough, and unusable input becomes one white
// texel. Width, height and mip_mode are changed to match the result, so the caller must go on with
// the changed values.
std::vector<std::vector<std::uint8_t>> decide_levels(std::uint32_t& width, std::uint32_t& height,
                                                     std::span<const std::vector<std::uint8_t>> levels,
                                                     std::uint8_t& mip_mode, std::uint8_t alpha_ref) {
  const auto white = [&](std::string_view why) {
    KVQ_WARN("texture upload replaced by a 1 x 1 white texture", field("reason", std::string(why)),
             field("width", width), field("height", height));
    width = 1;
    height = 1;
    // Mode 2 means that the levels are not generated here; stage_texture_level reads it later and
    // then leaves the lower levels alone.
    mip_mode = 2;
    return white_level();
  };
  if (width == 0 || height == 0 || width > kMaxTextureEdge || height > kMaxTextureEdge) return white("size");
  const std::uint64_t s = level_bytes(width, height, 0);
  // A 1 x 1 texture has no lower level to build and falls through to the path below.
  if (levels.size() == 1 && mip_mode != 2 && std::max(width, height) >= 2 && levels[0].size() >= s) {
    std::vector<std::vector<std::uint8_t>> out;
    // Input may be longer than the level; the surplus is cut so that the chain is built from exact
    // pixels.
    out.emplace_back(levels[0].begin(), levels[0].begin() + static_cast<std::ptrdiff_t>(s));
    auto chain = kvq_gfxdata::mip::build_mip_chain(out[0], width, height, mip_mode != 0, alpha_ref);
    for (auto& level : chain) out.push_back(std::move(level));
    return out;
  }
  mip_mode = 2;
  std::vector<std::vector<std::uint8_t>> out;
  const std::uint32_t most = full_level_count(width, height);
  // Extra levels past the 1 x 1 one are ignored: a 4 x 4 texture takes at most three.
  for (std::uint32_t k = 0; k < levels.size() && k < most; ++k) {
    const std::uint64_t need = level_bytes(width, height, k);
    if (levels[k].size() < need) break;  // only leading levels of full size count
    out.emplace_back(levels[k].begin(), levels[k].begin() + static_cast<std::ptrdiff_t>(need));
  }
  if (out.empty()) return white("no level of full size");
  return out;
}

// Takes levels that are already decided, each exactly the size of its level, and fills level k
// with levels[k]. The same list gives min_alpha, which later staged writes can only lower.
TextureEntry create_texture_entry(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                                  std::vector<std::vector<std::uint8_t>> levels, std::uint8_t mip_mode,
                                  std::uint8_t alpha_ref) {
  layer::TextureDesc desc;
  desc.label = "texture";
  desc.width = width;
  desc.height = height;
  desc.mip_levels = static_cast<std::uint32_t>(std::max<std::size_t>(levels.size(), 1));
  desc.usage = tusage::kTextureBinding | tusage::kCopyDst;
  TextureEntry entry;
  entry.texture = context.device.create_texture(desc);
  for (std::uint32_t k = 0; k < levels.size(); ++k) {
    const std::uint32_t w = level_edge(width, k);
    const std::uint32_t h = level_edge(height, k);
    // Rows are tightly packed here, without the 256-byte rows that the staged copies use.
    context.device.write_texture(entry.texture, k, levels[k], w * 4, w, h);
  }
  entry.view = entry.texture.create_view();
  const layer::BindGroupEntry sprite[2] = {{0, {}, 0, 0, entry.view, {}}, {1, {}, 0, 0, {}, context.sprite_sampler}};
  // Without a sprite layout the entry is still complete, only without a sprite bind group.
  if (context.sprite_layout) entry.sprite_bind_group = context.device.create_bind_group("sprite tex", context.sprite_layout, sprite);
  KVQ_DEBUG("texture uploaded", field("w", width), field("h", height));
  entry.width = width;
  entry.height = height;
  entry.mip_mode = mip_mode;
  entry.alpha_ref = alpha_ref;
  entry.min_alpha = kvq_gfxdata::mip::rgba_levels_min_alpha(levels);
  return entry;
}

TextureEntry upload_texture(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                            std::span<const std::vector<std::uint8_t>> levels, std::uint8_t mip_mode,
                            std::uint8_t alpha_ref) {
  // This has to be a statement of its own: decide_levels rewrites width, height and mip_mode, and
  // inside the argument list below the order of evaluation would be open.
  auto decided = decide_levels(width, height, levels, mip_mode, alpha_ref);
  return create_texture_entry(context, width, height, std::move(decided), mip_mode, alpha_ref);
}

// Uploads blocks that are already compressed. A non-empty reason is the failure signal: it is set
// for a missing device feature, a bad size or a short first level, and each of them ends in the
// white texel.
TextureEntry upload_texture_bc7(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                                std::span<const std::vector<std::uint8_t>> levels) {
  std::vector<std::vector<std::uint8_t>> kept;
  std::string_view why;
  if (!context.device.has_feature(layer::Feature::TextureCompressionBc)) {
    // Level 0 must be made of whole 4 x 4 blocks, so 12 x 8 passes and 10 x 8 does not. Smaller
    // levels may end in partial blocks.
    why = "no BC texture support";
  } else if (width == 0 || height == 0 || width > kMaxTextureEdge || height > kMaxTextureEdge || width % 4 != 0 ||
             height % 4 != 0) {
    why = "size";
  } else {
    const std::uint32_t most = full_level_count(width, height);
    for (std::uint32_t k = 0; k < levels.size() && k < most; ++k) {
      const std::uint64_t need = bc7_level_bytes(width, height, k);
      if (levels[k].size() < need) break;
      kept.emplace_back(levels[k].begin(), levels[k].begin() + static_cast<std::ptrdiff_t>(need));
    }
    if (kept.empty()) why = "no level holding its blocks";
  }
  if (!why.empty()) {
    KVQ_WARN("BC7 texture upload replaced by a 1 x 1 white texture", field("reason", std::string(why)),
             field("width", width), field("height", height));
    return create_texture_entry(context, 1, 1, white_level(), 2, 0);
  }
  layer::TextureDesc desc;
  desc.label = "texture bc7";
  desc.width = width;
  desc.height = height;
  desc.mip_levels = static_cast<std::uint32_t>(kept.size());
  desc.format = layer::TextureFormat::Bc7RgbaUnorm;
  desc.usage = tusage::kTextureBinding | tusage::kCopyDst;
  TextureEntry entry;
  entry.texture = context.device.create_texture(desc);
  for (std::uint32_t k = 0; k < kept.size(); ++k) {
    const std::uint32_t bw = (level_edge(width, k) + 3) / 4;
    const std::uint32_t bh = (level_edge(height, k) + 3) / 4;
    // The extent is given in whole blocks. Level 1 of a 12 x 12 texture is 6 x 6 texels, which is
    // 2 x 2 blocks, so it is written with 32 bytes a row and as 8 x 8.
    context.device.write_texture(entry.texture, k, kept[k], bw * 16, bw * 4, bh * 4);
  }
  entry.view = entry.texture.create_view();
  const layer::BindGroupEntry sprite[2] = {{0, {}, 0, 0, entry.view, {}}, {1, {}, 0, 0, {}, context.sprite_sampler}};
  if (context.sprite_layout) {
    entry.sprite_bind_group = context.device.create_bind_group("sprite tex bc7", context.sprite_layout, sprite);
  }
  entry.width = width;
  entry.height = height;
  entry.mip_mode = 2;
  entry.min_alpha = kvq_gfxdata::mip::bc7_levels_min_alpha(kept);
  return entry;
}

front::MeshId insert_mesh(Core& core, MeshResource mesh) {
  return take_slot(core.meshes, core.free_mesh_ids, std::move(mesh));
}

front::TextureId insert_texture(Core& core, TextureEntry entry) {
  // Read before take_slot, which is handed the free list and may change it.
  const bool reused = !core.free_texture_ids.empty();
  const front::TextureId id = take_slot(core.textures, core.free_texture_ids, std::move(entry));
  if (reused) {
    // While the id is listed as released, stage_texture_level drops every write to it.
    core.released_textures.erase(id);
    // The old texture's sky group must not outlive it.
    if (id < core.sky_bind_groups.size()) core.sky_bind_groups[id].reset();
    core.warned_textures.erase(id);
  }
  return id;
}

// Derives what is stored about a mesh's shape from its raw vertices: the opaque flag, bounding
// sphere, height and the flat and upright flags. create_gpu_resource calls it on the vertices that
// were kept; later writes go through grow_bounds, which updates the sphere alone.
void fill_bounds(MeshResource& mesh, std::span<const std::uint8_t> vertex_bytes) {
  const std::size_t n = vertex_bytes.size() / kVertexBytes;
  mesh.opaque = 1;
  for (std::size_t i = 0; i < n; ++i) {
    // The float at byte 44 must be exactly 1 in every vertex. The negated test makes NaN count as
    // not opaque.
    if (!(f32_at(vertex_bytes, i * kVertexBytes + 44) == 1.0f)) {
      mesh.opaque = 0;
      break;
    }
  }
  // Without vertices the division by n and the box below would have no meaning. The mesh keeps
  // opaque at 1.
  if (n == 0) {
    mesh.height = 0;
    mesh.flat = 0;
    mesh.upright = 0;
    mesh.sphere = {};
    return;
  }
  constexpr float kBig = std::numeric_limits<float>::max();
  float lo[3] = {kBig, kBig, kBig};
  float hi[3] = {-kBig, -kBig, -kBig};
  float normal_y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) {
      const float v = f32_at(vertex_bytes, i * kVertexBytes + static_cast<std::size_t>(a) * 4);
      // One NaN coordinate is left out, but the vertex's other axes still widen the box.
      if (std::isnan(v)) continue;
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
    normal_y += std::fabs(f32_at(vertex_bytes, i * kVertexBytes + 16));
  }
  const std::array<float, 3> centre{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  // The centre is the middle of the box, while the radius reaches the farthest vertex and not the
  // box corner, so the sphere is often smaller than one around the box.
  mesh.sphere = {centre[0], centre[1], centre[2], std::sqrt(farthest_squared(vertex_bytes, centre, 0.0f))};
  mesh.height = hi[1] - lo[1];
  const float mean = normal_y / static_cast<float>(n);
  // A mean near 1 means normals along the y axis. A level sheet with height 0 and mean 1 is flat;
  // height 20 with mean 0.5 is upright by the second rule. The bounds 0.85 and 0.65 keep a mesh
  // from being both, and it may be neither.
  mesh.flat = mesh.height < 0.5f && mean > 0.85f ? 1 : 0;
  mesh.upright = mean < 0.1f || (mean < 0.65f && mesh.height < 30.0f) ? 1 : 0;
}

// Moves the arena from Mapped to Unmapped, and does nothing in any other state. The spans are
// cleared because they point into memory that is gone after the unmap. The arena stays in use:
// later meshes are written at its cursors through the device.
void unmap_arena(Core& core) {
  if (core.mesh_arena.state != MeshArena::State::Mapped) return;
  core.mesh_arena.vertices.unmap();
  core.mesh_arena.indices.unmap();
  core.mesh_arena.vertex_map = {};
  core.mesh_arena.index_map = {};
  core.mesh_arena.state = MeshArena::State::Unmapped;
}

// Places a new mesh in the smallest free chunk that holds it, else at the arena's cursors, else in
// a new arena. Input too large for one buffer gives an empty mesh with a valid id.
front::MeshId create_gpu_resource(Core& core, std::span<const std::uint8_t> vertex_bytes,
                                  std::span<const std::uint32_t> indices) {
  // Commands recorded so far may still draw from a chunk that is about to be reused, so they are
  // submitted before its bytes change.
  flush_staged_writes(core);
  std::uint64_t n = vertex_bytes.size() / kVertexBytes;
  std::uint64_t m = indices.size();
  // A buffer the device cannot make would fail every later frame.
  if (kVertexBytes * n > kMaxBufferBytes || 4 * m > kMaxBufferBytes) {
    KVQ_WARN("mesh too big for one GPU buffer: created empty", field("vertices", n), field("indices", m));
    n = 0;
    m = 0;
  }
  const auto vertices = vertex_bytes.first(n * kVertexBytes);
  const auto index_bytes = std::as_bytes(indices.first(m));
  const std::span<const std::uint8_t> ibytes(reinterpret_cast<const std::uint8_t*>(index_bytes.data()),
                                             index_bytes.size());
  // Even an empty mesh takes room for one vertex and 8 index bytes, so its range is never of size
  // zero. Index bytes round up to 8: three indices are 12 bytes and take 16.
  const std::uint64_t vneed = std::max<std::uint64_t>(kVertexBytes * n, kVertexBytes);
  const std::uint64_t ineed = std::max<std::uint64_t>((4 * m + 7) / 8 * 8, 8);

  MeshResource mesh;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < core.free_chunks.size(); ++i) {
    const auto& c = core.free_chunks[i];
    if (c.vertex_capacity < vneed || c.index_capacity < ineed) continue;
    // Compares vertex and index capacity together; among equals the first found stays.
    if (!best || c.vertex_capacity + c.index_capacity <
                     core.free_chunks[*best].vertex_capacity + core.free_chunks[*best].index_capacity) {
      best = i;
    }
  }
  if (best) {
    // The chunk may lie in the arena that is still mapped, and a device write needs its buffer
    // unmapped.
    unmap_arena(core);
    ArenaChunk chunk = std::move(core.free_chunks[*best]);
    core.free_chunks[*best] = std::move(core.free_chunks.back());
    core.free_chunks.pop_back();
    if (n > 0) core.device.write_buffer(chunk.vertex_buffer, chunk.vertex_offset, vertices);
    if (m > 0) core.device.write_buffer(chunk.index_buffer, chunk.index_offset, ibytes);
    mesh.vertex_buffer = chunk.vertex_buffer;
    mesh.index_buffer = chunk.index_buffer;
    mesh.vertex_offset = chunk.vertex_offset;
    mesh.index_offset = chunk.index_offset;
    // The mesh takes over the whole capacity of the chunk, not just what it needs. Nothing is
    // split off, and stage_mesh_bytes may later write up to this size.
    mesh.vertex_capacity = chunk.vertex_capacity;
    mesh.index_capacity = chunk.index_capacity;
    mesh.vertex_identity = mesh.index_identity = chunk.vertex_identity;
  } else {
    auto& arena = core.mesh_arena;
    // Both halves must fit. If either is full a new pair replaces both, and the rest of the other
    // buffer is no longer handed out. Earlier meshes hold their own buffer handles.
    const bool fits = arena.state != MeshArena::State::None && arena.vertex_cursor + vneed <= arena.vertices.size() &&
                      arena.index_cursor + ineed <= arena.indices.size();
    if (!fits) {
      if (arena.state == MeshArena::State::Mapped) {
        unmap_arena(core);
        core.device.submit(std::span<const layer::CommandBuffer>());
      }
      const std::uint64_t vsize = std::max(vneed, kArenaBytes);
      const std::uint64_t isize = std::max(ineed, kArenaBytes);
      core.mesh_buffer_bytes += 2 * std::max(vsize, isize);
      // One number stands for the vertex and index buffer pair. Each mesh carved from the arena
      // copies it, so equal identities mean the same buffers.
      arena.identity = core.next_buffer_identity++;
      arena.vertices = core.device.create_buffer({"mesh arena vb", vsize, busage::kVertex | busage::kCopyDst, true});
      arena.indices = core.device.create_buffer({"mesh arena ib", isize, busage::kIndex | busage::kCopyDst, true});
      auto vmap = arena.vertices.mapped_range_mut(0, vsize);
      auto imap = arena.indices.mapped_range_mut(0, isize);
      if (!vmap || !imap) kvq_base::panic("mesh arena mapped at creation");
      arena.vertex_map = *vmap;
      arena.index_map = *imap;
      arena.vertex_cursor = 0;
      arena.index_cursor = 0;
      arena.state = MeshArena::State::Mapped;
    }
    // A fresh arena is filled by plain copies into its mapping until the first flush with work
    // unmaps it. From then on the same arena takes device writes.
    if (arena.state == MeshArena::State::Mapped) {
      if (n > 0) std::copy(vertices.begin(), vertices.end(), arena.vertex_map.begin() + static_cast<std::ptrdiff_t>(arena.vertex_cursor));
      if (m > 0) std::copy(ibytes.begin(), ibytes.end(), arena.index_map.begin() + static_cast<std::ptrdiff_t>(arena.index_cursor));
    } else {
      if (n > 0) core.device.write_buffer(arena.vertices, arena.vertex_cursor, vertices);
      if (m > 0) core.device.write_buffer(arena.indices, arena.index_cursor, ibytes);
    }
    mesh.vertex_buffer = arena.vertices;
    mesh.index_buffer = arena.indices;
    mesh.vertex_offset = arena.vertex_cursor;
    mesh.index_offset = arena.index_cursor;
    mesh.vertex_capacity = vneed;
    mesh.index_capacity = ineed;
    mesh.vertex_identity = mesh.index_identity = arena.identity;
    // The cursors move by the rounded sizes, so vertex offsets stay multiples of the vertex size
    // and index offsets multiples of 8.
    arena.vertex_cursor += vneed;
    arena.index_cursor += ineed;
  }
  mesh.vertex_bytes = kVertexBytes * n;
  mesh.index_bytes = 4 * m;
  mesh.index_count = static_cast<std::uint32_t>(m);
  fill_bounds(mesh, vertices);
  mesh.version = 0;
  mesh.arena_backed = 1;
  mesh.released = 0;
  return insert_mesh(core, std::move(mesh));
}

// Returns the largest squared distance from the centre, never below least. A vertex with a NaN
// distance is skipped. Staying in squares leaves one square root to the caller.
float farthest_squared(std::span<const std::uint8_t> vertex_bytes, const std::array<float, 3>& centre,
                       float least) {
  float far2 = least;
  for (std::size_t i = 0; i < vertex_bytes.size() / kVertexBytes; ++i) {
    float d2 = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      const float d = f32_at(vertex_bytes, i * kVertexBytes + a * 4) - centre[a];
      d2 += d * d;
    }
    if (!std::isnan(d2)) far2 = std::max(far2, d2);
  }
  return far2;
}

void grow_bounds(MeshResource& mesh, std::span<const std::uint8_t> vertex_bytes) {
  // The sphere stays about the same centre and reaches every new vertex: the
  // culling and the shadow casters read it.
  const std::array<float, 3> centre{mesh.sphere[0], mesh.sphere[1], mesh.sphere[2]};
  // The old radius goes in as the lower bound, so the sphere never shrinks: with radius 5, a
  // farthest new vertex at 3 leaves 5, and one at 7 gives 7.
  mesh.sphere[3] = std::sqrt(farthest_squared(vertex_bytes, centre, mesh.sphere[3] * mesh.sphere[3]));
}

// Queues new vertex data that replaces the mesh from its first vertex on. The bytes are copied, so
// the caller's span need not outlive the call; they reach the GPU in encode_staged_mesh_writes.
void stage_mesh_bytes(Core& core, front::MeshId id, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (id >= core.meshes.size()) kvq_base::panic("mesh bytes for a mesh outside the table");
  auto& mesh = core.meshes[id];
  // Capped by the capacity first, then rounded down to whole vertices: two and a half vertices
  // keep two. Writing past the capacity would run into the next mesh in the arena.
  const std::uint64_t whole = std::min<std::uint64_t>(bytes.size(), mesh.vertex_capacity) / kVertexBytes * kVertexBytes;
  if (whole != bytes.size()) {
    KVQ_WARN("vertex write cut to whole vertices within the mesh", field("mesh", id), field("bytes", bytes.size()),
             field("kept", whole));
  }
  // Counts every non-empty write, even one that is cut down to nothing.
  mesh.version += 1;
  if (whole == 0) return;
  const auto kept = bytes.first(whole);
  // The flag can only be cleared here. Vertices outside this write may be translucent, so an
  // opaque write does not set it again.
  for (std::size_t i = 0; i < whole / kVertexBytes && mesh.opaque != 0; ++i) {
    if (!(f32_at(kept, i * kVertexBytes + 44) == 1.0f)) mesh.opaque = 0;
  }
  grow_bounds(mesh, kept);
  // The offset is the list's size before the append below, so the record must be pushed first.
  core.staged_mesh_writes.push_back(StagedMeshWrite{core.mesh_staging_bytes.size(), whole, id});
  core.mesh_staging_bytes.insert(core.mesh_staging_bytes.end(), kept.begin(), kept.end());
}

std::uint32_t staged_row_pitch(std::uint32_t width) {
  const std::uint32_t row = 4 * width;
  // Buffer to texture copies need rows at a multiple of 256 bytes. A width divisible by 64 already
  // gives one; width 100 gives 400 bytes and is padded to 512.
  return width % 64 == 0 ? row : (row + 255) / 256 * 256;
}

// Queues one level of an RGBA8 texture, and for a new base level of a texture with generated
// levels, the rest of the chain as well. A level that does not match the texture is dropped with
// one warning per texture.
void stage_texture_level(Core& core, front::TextureId id, std::uint32_t level, std::uint32_t width,
                         std::uint32_t height, std::span<const std::uint8_t> bytes) {
  // A released slot holds the shared stub, which no write may reach.
  if (id >= core.textures.size() || core.released_textures.contains(id)) return;
  auto& entry = core.textures[id];
  const std::uint64_t s = std::uint64_t{4} * width * height;
  // Later levels can lower the smallest alpha but never raise it, since the earlier value may come
  // from another level.
  entry.min_alpha = std::min(entry.min_alpha, min_alpha_of(bytes.first(std::min<std::uint64_t>(bytes.size(), s))));

  const auto& desc = entry.texture.desc();
  if (desc.format != layer::TextureFormat::Rgba8Unorm || (desc.usage & tusage::kCopyDst) == 0) {
    warn_once(core, id, "not a copy-destination RGBA8 texture", level, width, height);
    return;
  }
  if (level >= desc.mip_levels) {
    warn_once(core, id, "no such level", level, width, height);
    return;
  }
  if (width != level_edge(desc.width, level) || height != level_edge(desc.height, level) || width == 0) {
    warn_once(core, id, "wrong size", level, width, height);
    return;
  }
  // A new base level would leave the generated levels showing the old picture, so they are
  // rebuilt. For 4 x 4 that stages 2 x 2 as level 1 and 1 x 1 as level 2. The nested calls have a
  // level of at least 1, so they do not recurse further.
  if (level == 0 && entry.mip_mode != 2 && width == entry.width && height == entry.height && bytes.size() >= s) {
    auto chain = kvq_gfxdata::mip::build_mip_chain(bytes.first(s), width, height, entry.mip_mode != 0,
                                                   entry.alpha_ref);
    for (std::uint32_t k = 1; k <= chain.size(); ++k) {
      stage_texture_level(core, id, k, level_edge(width, k), level_edge(height, k), chain[k - 1]);
    }
  }
  if (bytes.size() < s) return;
  const std::uint32_t pitch = staged_row_pitch(width);
  std::uint64_t offset = 0;
  bool found = false;
  // A second write to the same level before the flush overwrites the first in place. The last one
  // wins, and a texture updated many times does not make the list grow.
  for (const auto& w : core.staged_texture_writes) {
    if (w.texture == id && w.level == level && w.width == width && w.height == height) {
      offset = w.offset;
      found = true;
      break;
    }
  }
  if (!found) {
    offset = core.texture_staging_bytes.size();
    core.texture_staging_bytes.resize(offset + std::uint64_t{pitch} * height, 0);
    // Records hold offsets and not pointers, because a later resize may move the staging bytes.
    core.staged_texture_writes.push_back(StagedTextureWrite{offset, id, level, width, height, pitch});
  }
  for (std::uint32_t r = 0; r < height; ++r) {
    // The source is tightly packed and the staged rows are padded, so rows are copied one at a
    // time.
    std::memcpy(core.texture_staging_bytes.data() + offset + std::uint64_t{r} * pitch,
                bytes.data() + std::uint64_t{r} * width * 4, std::size_t{width} * 4);
  }
}

// Copies each staged level through the belt into its texture. Both lists are emptied at the end,
// so a write skipped here is lost and not tried again.
void encode_staged_texture_writes(Core& core, layer::CommandEncoder& encoder) {
  for (const auto& w : core.staged_texture_writes) {
    if (w.texture >= core.textures.size()) continue;
    // The slot may hold another texture by now: a copy that no longer fits
    // would fail the whole frame's encoder.
    const auto& desc = core.textures[w.texture].texture.desc();
    if (desc.format != layer::TextureFormat::Rgba8Unorm || (desc.usage & tusage::kCopyDst) == 0 ||
        w.level >= desc.mip_levels || w.width != level_edge(desc.width, w.level) ||
        w.height != level_edge(desc.height, w.level)) {
      continue;
    }
    const std::uint64_t size = std::uint64_t{w.row_pitch} * w.height;
    if (size == 0) kvq_base::panic("non-empty write");
    // The staged rows already have the padded pitch, so the whole level moves as one block.
    auto a = core.staging_belt.allocate(size, 256);
    std::memcpy(a.bytes.data(), core.texture_staging_bytes.data() + w.offset, size);
    encoder.copy_buffer_to_texture(a.buffer, a.offset, w.row_pitch, core.textures[w.texture].texture, w.level,
                                   w.width, w.height);
  }
  core.staged_texture_writes.clear();
  core.texture_staging_bytes.clear();
}

void encode_staged_mesh_writes(Core& core, layer::CommandEncoder& encoder) {
  for (const auto& w : core.staged_mesh_writes) {
    if (w.length == 0) kvq_base::panic("non-empty write");
    // A mesh id outside the table stops the program, while the texture writes above skip one:
    // stage_mesh_bytes has already checked the id.
    if (w.mesh >= core.meshes.size()) kvq_base::panic("staged write for a mesh outside the table");
    const auto& mesh = core.meshes[w.mesh];
    auto bytes = core.staging_belt.write_buffer(encoder, mesh.vertex_buffer, mesh.vertex_offset, w.length);
    std::memcpy(bytes.data(), core.mesh_staging_bytes.data() + w.offset, w.length);
  }
  core.staged_mesh_writes.clear();
  core.mesh_staging_bytes.clear();
}

// Turns everything staged into commands and submits it. The copies go after whatever the open
// frame encoder already holds, and an encoder is opened if there is none.
void encode_pending_uploads(Core& core) {
  if (core.staged_mesh_writes.empty() && core.staged_texture_writes.empty() && !core.frame_encoder &&
      core.pending_command_buffers.empty()) {
    return;
  }
  unmap_arena(core);
  if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
  encode_staged_texture_writes(core, *core.frame_encoder);
  encode_staged_mesh_writes(core, *core.frame_encoder);
  // Submits the copies just recorded; afterwards no frame encoder is open.
  flush_staged_writes(core);
}

void close_frame_encoder(Core& core) {
  if (!core.frame_encoder) return;
  // The marks are resolved by commands of their own, so this must come before the encoder is
  // finished.
  prof::resolve_pass_marks(*core.frame_encoder);
  auto finished = prof::finish_encoder(*core.frame_encoder);
  // Cleared even when finishing failed, so that the next work starts with a new encoder.
  core.frame_encoder.reset();
  // A failed encoder has been reported as a GPU error; it is never submitted.
  if (finished) core.pending_command_buffers.push_back(std::move(*finished));
}

void flush_staged_writes(Core& core) {
  // Staged writes that are not yet encoded do not count as work here; they stay in their lists
  // until encode_pending_uploads.
  if (!core.frame_encoder && core.pending_command_buffers.empty()) return;
  // Nothing mapped may be in a submission: the layer aborts the process.
  core.staging_belt.finish();
  unmap_arena(core);
  close_frame_encoder(core);
  // The waiting list keeps its capacity from flush to flush.
  std::vector<layer::CommandBuffer>& buffers = core.pending_command_buffers;
  // The encoder may have failed and left nothing to submit, in which case last_submission keeps
  // its old value.
  if (!buffers.empty()) core.last_submission = prof::submit_with_bench_marks(core.device, buffers);
  buffers.clear();
  // The belt's memory may be reused only after the copies that read it are submitted.
  core.staging_belt.recall();
  // The probe copies are submitted by now, so their buffers can be mapped.
  readback::hand_over(core.readbacks);
}

// Sums sizes from the texture and mesh tables. Slots count every table entry, resident and live
// counts leave out released ones.
ResidencyStats texture_residency_stats(const Core& core) {
  ResidencyStats s;
  s.texture_slots = core.textures.size();
  for (std::size_t id = 0; id < core.textures.size(); ++id) {
    if (core.released_textures.contains(static_cast<front::TextureId>(id))) continue;
    s.resident_textures += 1;
    const auto& desc = core.textures[id].texture.desc();
    const bool bc = desc.format == layer::TextureFormat::Bc7RgbaUnorm;
    const std::uint64_t texel = desc.format == layer::TextureFormat::Rgba16Float ? 8 : 4;
    for (std::uint32_t k = 0; k < desc.mip_levels; ++k) {
      // Adds every level: a 4 x 4 RGBA8 texture with three levels is 64 + 16 + 4 = 84 bytes, and
      // an 8 x 8 BC7 one with four is 64 + 16 + 16 + 16 = 112.
      s.texture_bytes += bc ? bc7_level_bytes(desc.width, desc.height, k)
                            : texel * level_edge(desc.width, k) * level_edge(desc.height, k);
    }
  }
  s.mesh_slots = core.meshes.size();
  for (const auto& m : core.meshes) {
    if (m.released == 1) continue;
    s.live_meshes += 1;
    // Counts the bytes a mesh was created with, not the capacity it occupies in its arena.
    s.mesh_bytes += m.vertex_bytes + m.index_bytes;
  }
  s.mesh_buffer_bytes = core.mesh_buffer_bytes;
  s.materials = core.materials.size();
  return s;
}

}  // namespace kvq_renderer::gpu::resources
