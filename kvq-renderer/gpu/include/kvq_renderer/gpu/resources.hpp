#pragma once

// The core's mesh and texture tables: mesh arenas, texture uploads with their
// host checks, staged vertex and texture-level writes encoded through the
// staging belt, and the submission of recorded work.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::resources {

// The largest texture edge a device is asked for.
inline constexpr std::uint32_t kMaxTextureEdge = 8192;

// What an upload needs of the core; usable on any thread.
struct UploadContext {
  layer::Device device;
  layer::BindGroupLayout sprite_layout;
  layer::Sampler sprite_sampler;
};
UploadContext upload_context(const Core& core);

// Level k of an edge: max(edge >> k, 1).
std::uint32_t level_edge(std::uint32_t edge, std::uint32_t level);
// The whole chain's level count for a size: floor(log2(max(w, h))) + 1.
std::uint32_t full_level_count(std::uint32_t width, std::uint32_t height);

// The levels the texture gets: level 0 and its generated chain for a single
// full level in mip modes 0 and 1, else the given ones. Host checks: a size
// of 0 or above 8192, or no leading level of full size, gives one 1 x 1
// white level (WARN); bytes past a level's size and levels past the chain
// are left out. Sets `mip_mode` to what the entry records.
std::vector<std::vector<std::uint8_t>> decide_levels(std::uint32_t& width, std::uint32_t& height,
                                                     std::span<const std::vector<std::uint8_t>> levels,
                                                     std::uint8_t& mip_mode, std::uint8_t alpha_ref);

// A texture entry from levels already decided (decide_levels' result).
TextureEntry create_texture_entry(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                                  std::vector<std::vector<std::uint8_t>> levels, std::uint8_t mip_mode,
                                  std::uint8_t alpha_ref);

// The upload of one RGBA8 request: decide_levels, then create_texture_entry.
TextureEntry upload_texture(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                            std::span<const std::vector<std::uint8_t>> levels, std::uint8_t mip_mode,
                            std::uint8_t alpha_ref);

// BC7 levels. Host checks: without BC support on the device, a size of 0,
// above 8192 or not a multiple of 4, or no leading level holding its blocks,
// the texture is a 1 x 1 white RGBA8 one (WARN).
TextureEntry upload_texture_bc7(const UploadContext& context, std::uint32_t width, std::uint32_t height,
                                std::span<const std::vector<std::uint8_t>> levels);

front::MeshId insert_mesh(Core& core, MeshResource mesh);
front::TextureId insert_texture(Core& core, TextureEntry entry);

// A new mesh in the arenas (or a released chunk).
front::MeshId create_gpu_resource(Core& core, std::span<const std::uint8_t> vertex_bytes,
                                  std::span<const std::uint32_t> indices);

// Bounds and shape flags of 48-byte vertices into the record.
void fill_bounds(MeshResource& mesh, std::span<const std::uint8_t> vertex_bytes);
// The largest squared distance of a vertex from `centre`, at least `least`;
// a distance that is not a number is passed over.
float farthest_squared(std::span<const std::uint8_t> vertex_bytes, const std::array<float, 3>& centre, float least);
// Widens the sphere to reach rewritten vertices (their bytes).
void grow_bounds(MeshResource& mesh, std::span<const std::uint8_t> vertex_bytes);

// Command 0: stages new vertex bytes, cut to whole vertices within the
// mesh's vertex capacity (WARN when cut).
void stage_mesh_bytes(Core& core, front::MeshId mesh, std::span<const std::uint8_t> bytes);

// Command 1 and the regenerated levels after it.
void stage_texture_level(Core& core, front::TextureId texture, std::uint32_t level, std::uint32_t width,
                         std::uint32_t height, std::span<const std::uint8_t> bytes);

// Row pitch of a staged level: 4 w when w is a multiple of 64, else 4 w
// rounded up to 256.
std::uint32_t staged_row_pitch(std::uint32_t width);

void encode_staged_texture_writes(Core& core, layer::CommandEncoder& encoder);
void encode_staged_mesh_writes(Core& core, layer::CommandEncoder& encoder);

// Unmaps a mapped arena (before any submission that could use it).
void unmap_arena(Core& core);

// The staged writes into the frame encoder, then submitted.
void encode_pending_uploads(Core& core);

// Submits the frame encoder and the waiting command buffers in one
// submission, the belt finished before and recalled after.
void flush_staged_writes(Core& core);

// Closes the frame encoder, if there is one: its pass marks resolved, then
// finished onto the waiting command buffers unless finishing failed.
void close_frame_encoder(Core& core);

struct ResidencyStats {
  std::uint64_t texture_slots = 0, resident_textures = 0, texture_bytes = 0, mesh_slots = 0, live_meshes = 0,
                mesh_bytes = 0, mesh_buffer_bytes = 0, materials = 0;
};
ResidencyStats texture_residency_stats(const Core& core);

}  // namespace kvq_renderer::gpu::resources
