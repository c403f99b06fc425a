/*
 * Retires textures and meshes without disturbing their ids, and builds meshes from vertex and
 * index data given at run time. A freed slot is refilled with a shared stub, so a draw that still
 * names the id finds valid resources, while the id waits in a released list. commit_frees later
 * moves the waiting ids to the free lists, so an id freed now is not in them before that call.
 * Dynamic meshes get buffers of their own, whose sizes are added to mesh_buffer_bytes.
 */
#include "kvq_renderer/gpu/resources_release.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_renderer/gpu/resources.hpp"

namespace kvq_renderer::gpu::resources {

KVQ_LOG_TARGET("kvq_renderer::gpu::resources");

namespace {

namespace busage = layer::buffer_usage;

constexpr std::uint64_t kVertexBytes = front::kVertexBytes;
constexpr std::uint64_t kMaxBufferBytes = 268435456;  // the device's buffer size limit

float f32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  float v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// A buffer holding the bytes (at least 4, zeroed when there are none).
layer::Buffer buffer_with(const Core& core, std::string_view label, std::uint64_t usage,
                          std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = std::max<std::uint64_t>(bytes.size(), 4);
  auto buffer = core.device.create_buffer({std::string(label), size, usage, true});
  auto mapped = buffer.mapped_range_mut(0, size);
  if (!mapped) kvq_base::panic("dynamic mesh buffer mapped at creation: " + mapped.error().text);
  std::fill(mapped->begin(), mapped->end(), std::uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), mapped->begin());
  buffer.unmap();
  return buffer;
}

}  // namespace

void free_texture(Core& core, front::TextureId id) {
  // The default texture and ids past the table are ignored. The insert below doubles as the guard
  // against a second free, which would otherwise queue the id twice.
  if (id == core.default_texture_id || id >= core.textures.size()) return;
  if (!core.released_textures.insert(id).second) return;
  if (!core.stub_texture) {
    const std::vector<std::vector<std::uint8_t>> white{{255, 255, 255, 255}};
    core.stub_texture = upload_texture(upload_context(core), 1, 1, white, 2, 0);
  }
  // Pending uploads go before the slot changes, because afterwards their id names the stub that
  // the freed textures share.
  std::erase_if(core.staged_texture_writes, [&](const StagedTextureWrite& w) { return w.texture == id; });
  core.textures[id] = *core.stub_texture;
  // Sky items would keep the freed picture through its group.
  if (id < core.sky_bind_groups.size()) core.sky_bind_groups[id].reset();
  core.released_texture_ids.push_back(id);
}

void free_mesh(Core& core, front::MeshId id) {
  if (id >= core.meshes.size() || core.meshes[id].released == 1) return;
  std::erase_if(core.staged_mesh_writes, [&](const StagedMeshWrite& w) { return w.mesh == id; });
  if (!core.released_mesh_stub) {
    Core::ReleasedMeshStub stub;
    stub.vertex_buffer = core.device.create_buffer({"released mesh", 8, busage::kVertex, false});
    stub.index_buffer = core.device.create_buffer({"released mesh", 8, busage::kIndex, false});
    stub.identity = core.next_buffer_identity++;
    core.released_mesh_stub = std::move(stub);
  }
  core.released_mesh_ids.push_back(id);
  // The old resource is moved out first: its buffers and ranges are still needed below, after the
  // stub has taken the slot.
  MeshResource old = std::move(core.meshes[id]);
  MeshResource stub;
  stub.vertex_buffer = core.released_mesh_stub->vertex_buffer;
  stub.index_buffer = core.released_mesh_stub->index_buffer;
  stub.vertex_identity = stub.index_identity = core.released_mesh_stub->identity;
  stub.opaque = 1;
  stub.released = 1;
  core.meshes[id] = std::move(stub);
  // An arena mesh gives its ranges back as a free chunk and leaves the byte count alone. A mesh
  // with its own buffers lowers the count, clamped so that the unsigned value cannot wrap below
  // zero.
  if (old.arena_backed == 1) {
    core.free_chunks.push_back(ArenaChunk{std::move(old.vertex_buffer), std::move(old.index_buffer), old.vertex_offset,
                                          old.vertex_capacity, old.index_offset, old.index_capacity,
                                          old.vertex_identity});
  } else {
    const std::uint64_t held = old.vertex_capacity + old.index_capacity;
    core.mesh_buffer_bytes -= std::min(core.mesh_buffer_bytes, held);
  }
}

void commit_frees(Core& core) {
  core.free_texture_ids.insert(core.free_texture_ids.end(), core.released_texture_ids.begin(),
                               core.released_texture_ids.end());
  core.released_texture_ids.clear();
  core.free_mesh_ids.insert(core.free_mesh_ids.end(), core.released_mesh_ids.begin(), core.released_mesh_ids.end());
  core.released_mesh_ids.clear();
}

// The centre is the middle of the bounding box, and the radius is 1.25 times the root of the
// farthest squared distance: a squared distance of 4 gives 2.5. No whole vertex gives four zeros.
std::array<float, 4> dynamic_mesh_sphere(std::span<const std::uint8_t> vertex_bytes) {
  const std::size_t n = vertex_bytes.size() / kVertexBytes;
  if (n == 0) return {};
  constexpr float kBig = std::numeric_limits<float>::max();
  float lo[3] = {kBig, kBig, kBig};
  float hi[3] = {-kBig, -kBig, -kBig};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t a = 0; a < 3; ++a) {
      const float v = f32_at(vertex_bytes, i * kVertexBytes + a * 4);
      // A NaN is skipped per axis. If an axis has nothing else, its limits stay at plus and minus
      // kBig, which sum to a centre of 0.
      if (std::isnan(v)) continue;
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  }
  const std::array<float, 3> c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  return {c[0], c[1], c[2], 1.25f * std::sqrt(farthest_squared(vertex_bytes, c, 0.0f))};
}

front::MeshId create_dynamic_mesh(Core& core, const front::DynamicMesh& mesh) {
  std::uint64_t n = mesh.vertices.size() / kVertexBytes;
  std::uint64_t m = mesh.indices.size();
  // Exactly 268435456 bytes still fits, which is 67108864 indices. Both counts drop to 0 together,
  // so no index is left pointing at a missing vertex.
  if (kVertexBytes * n > kMaxBufferBytes || 4 * m > kMaxBufferBytes) {
    KVQ_WARN("dynamic mesh too big for one GPU buffer: created empty", field("vertices", n), field("indices", m));
    n = 0;
    m = 0;
  }
  const auto vertices = std::span<const std::uint8_t>(mesh.vertices).first(n * kVertexBytes);
  const auto index_bytes = std::as_bytes(std::span<const std::uint32_t>(mesh.indices).first(m));
  const std::span<const std::uint8_t> ibytes(reinterpret_cast<const std::uint8_t*>(index_bytes.data()),
                                             index_bytes.size());
  MeshResource r;
  r.vertex_buffer = buffer_with(core, "dynamic mesh vb", busage::kVertex | busage::kCopyDst, vertices);
  r.index_buffer = buffer_with(core, "dynamic mesh ib", busage::kIndex, ibytes);
  core.mesh_buffer_bytes += r.vertex_buffer.size() + r.index_buffer.size();
  r.vertex_identity = r.index_identity = core.next_buffer_identity++;
  // The capacities equal the sizes just added to mesh_buffer_bytes, and free_mesh subtracts these
  // same capacities when a mesh is not arena-backed.
  r.vertex_bytes = r.vertex_capacity = r.vertex_buffer.size();
  r.index_bytes = r.index_capacity = r.index_buffer.size();
  r.sphere = dynamic_mesh_sphere(vertices);
  r.index_count = static_cast<std::uint32_t>(m);
  r.opaque = 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    // The mesh is opaque only if the float at byte 44 of each vertex is exactly 1. The negated
    // test makes NaN count as not opaque, and an empty mesh stays opaque.
    if (!(f32_at(vertices, i * kVertexBytes + 44) == 1.0f)) {
      r.opaque = 0;
      break;
    }
  }
  // A freed slot first, as the front took it.
  return insert_mesh(core, std::move(r));
}

}  // namespace kvq_renderer::gpu::resources
