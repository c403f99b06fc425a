/*
 * Drives the renderer's GPU resource functions on the shared core and checks both the host-side
 * tables and what reaches the device. Meshes get ranges in arenas or free chunks, textures get a
 * mip chain, and later writes queue in the core until encode_pending_uploads records them; only
 * then do the read-backs hold the new bytes. Because the tests change one core, a test that counts
 * staged writes needs the queue empty when it starts, and those that stage successfully drain it
 * before ending. Refused or trimmed input is observed through captured log lines and fallback
 * textures.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_gfxdata/mip.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace resources_tests {

namespace gpu = kvq_renderer::gpu;
namespace res = kvq_renderer::gpu::resources;
namespace layer = kvq_platform::gpu;
using gpu_core_support::GpuCoreTest;
using gpu_core_support::read_level;
using Levels = std::vector<std::vector<std::uint8_t>>;

// Packs vertices of 12 floats, 48 bytes each: position, normal, texture coordinates, then colour
// with alpha last. The literal 48 must stay equal to the array's size.
std::vector<std::uint8_t> vertex_bytes(std::initializer_list<std::array<float, 12>> vertices) {
  std::vector<std::uint8_t> out;
  for (const auto& v : vertices) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    out.insert(out.end(), p, p + 48);
  }
  return out;
}

// Byte i is seed + 7i modulo 256, so two pictures of equal size with different seeds differ in
// every byte and a read-back can't confuse them.
std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

TEST_F(GpuCoreTest, MeshReservationsAndShape) {
  auto& core = core_env::core();
  const auto empty = res::create_gpu_resource(core, {}, {});
  // The reference is read only before the next create call, which may add an entry to the mesh
  // table.
  const auto& e = core.meshes[empty];
  // An empty mesh still reserves one vertex (48 bytes) and 8 index bytes, while its index count
  // stays 0.
  EXPECT_EQ(e.vertex_capacity, 48u);
  EXPECT_EQ(e.index_capacity, 8u);
  EXPECT_EQ(e.opaque, 1);
  EXPECT_EQ(e.sphere, (std::array<float, 4>{}));
  EXPECT_EQ(e.index_count, 0u);
  EXPECT_EQ(e.arena_backed, 1);

  const auto tri = vertex_bytes({{0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, {2, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                                 {0, 0.2f, 2, 0, 1, 0, 0, 0, 1, 1, 1, 0.5f}});
  const std::vector<std::uint32_t> three{0, 1, 2};
  const auto id = res::create_gpu_resource(core, tri, three);
  const auto& m = core.meshes[id];
  EXPECT_EQ(m.index_capacity, 16u);  // 12 rounded up to 8
  EXPECT_EQ(m.vertex_bytes, 144u);
  // The third vertex has alpha 0.5, and one such vertex is enough to clear the flag.
  EXPECT_EQ(m.opaque, 0);
  EXPECT_EQ(m.flat, 1);
  // x runs from 0 to 2, so the centre is the middle of the extent, 1; averaging the three vertices
  // would give 2/3.
  EXPECT_FLOAT_EQ(m.sphere[0], 1.0f);
  EXPECT_FLOAT_EQ(m.height, 0.2f);
  EXPECT_EQ(m.vertex_identity, core.meshes[empty].vertex_identity);  // one arena
  const std::vector<std::uint32_t> four{0, 1, 2, 0};
  // Four indices take exactly 16 bytes, so a size already on a multiple of 8 isn't raised further.
  EXPECT_EQ(core.meshes[res::create_gpu_resource(core, tri, four)].index_capacity, 16u);

  // Bigger than an arena: its own, then the next mesh opens another.
  const std::vector<std::uint8_t> big(48 * 87400, 0);  // above 4 MiB
  // 48 x 87400 is 4,195,200 bytes, 896 more than 4 MiB.
  const auto b = res::create_gpu_resource(core, big, {});
  EXPECT_EQ(core.meshes[b].vertex_buffer.size(), 48u * 87400);
  const auto after = res::create_gpu_resource(core, tri, three);
  EXPECT_NE(core.meshes[after].vertex_identity, core.meshes[b].vertex_identity);
  EXPECT_EQ(core.mesh_arena.state, gpu::MeshArena::State::Mapped);
  // Staging first gives the encode call something to upload; creating the mesh above left the
  // arena mapped.
  res::stage_mesh_bytes(core, after, tri);
  res::encode_pending_uploads(core);  // unmapped before the submission
  EXPECT_EQ(core.mesh_arena.state, gpu::MeshArena::State::Unmapped);
}

TEST_F(GpuCoreTest, ChunkBestFitAndFreeIds) {
  auto& core = core_env::core();
  const auto& arena = core.mesh_arena;
  // Hand-made neighbouring ranges: vertex offset and size, index offset and size, then the
  // identity. The first is roomy, the other two fit the request exactly.
  core.free_chunks = {{arena.vertices, arena.indices, 0, 960, 0, 64, 77},
                      {arena.vertices, arena.indices, 960, 480, 64, 48, 78},
                      {arena.vertices, arena.indices, 1440, 480, 112, 48, 79}};
  const std::vector<std::uint8_t> ten(480, 0);
  const std::vector<std::uint32_t> twelve(12, 0);
  // The request is 10 vertices (480 bytes) and 12 indices (48 bytes). The 960-byte chunk would
  // also do and comes first in the list, but the exact fit at 960 wins, and the earlier of the two
  // equal fits is taken.
  const auto id = res::create_gpu_resource(core, ten, twelve);
  EXPECT_EQ(core.meshes[id].vertex_offset, 960u);
  EXPECT_EQ(core.meshes[id].vertex_identity, 78u);
  EXPECT_EQ(core.free_chunks.size(), 2u);
  // Drops the two invented chunks so that no later mesh is placed in them.
  core.free_chunks.clear();

  core.free_mesh_ids.push_back(id);
  EXPECT_EQ(res::create_gpu_resource(core, {}, {}), id);  // the free stack first
  // The free stack is empty again by now, so the new mesh goes at the end of the table.
  const auto next = res::create_gpu_resource(core, {}, {});
  EXPECT_EQ(next, core.meshes.size() - 1);
}

TEST_F(GpuCoreTest, StagedLevelsReadBackThroughTheBelt) {
  auto& core = core_env::core();
  // Rows are padded to multiples of 256: 100 texels x 4 bytes = 400 becomes 512, while 64 x 4 =
  // 256 is already aligned.
  EXPECT_EQ(res::staged_row_pitch(100), 512u);
  EXPECT_EQ(res::staged_row_pitch(64), 256u);

  // Generated mips: level 0 and its chain are staged.
  const auto level0 = rgba(100, 6, 1);
  const std::vector<std::vector<std::uint8_t>> one{level0};
  const auto id = res::insert_texture(core, res::upload_texture(res::upload_context(core), 100, 6, one, 0, 0));
  // The width halves through 100, 50, 25, 12, 6, 3, 1, which makes seven levels.
  ASSERT_EQ(core.textures[id].texture.desc().mip_levels, 7u);
  const auto first = rgba(100, 6, 9);
  const auto second = rgba(100, 6, 50);
  res::stage_texture_level(core, id, 0, 100, 6, first);
  res::stage_texture_level(core, id, 0, 100, 6, second);  // replaces the first
  // Seven rather than fourteen: staging level 0 again replaces the whole generated chain, not just
  // its own entry. Level 0 sits last in the queue.
  EXPECT_EQ(core.staged_texture_writes.size(), 7u);
  EXPECT_EQ(core.staged_texture_writes.back().level, 0u);
  EXPECT_EQ(core.staged_texture_writes.back().row_pitch, 512u);
  res::encode_pending_uploads(core);
  EXPECT_TRUE(core.staged_texture_writes.empty());
  EXPECT_EQ(read_level(core.device, core.textures[id].texture, 0, 100, 6), second);
  // The built chain leaves out level 0, so chain[k - 1] is compared with texture level k: chain[0]
  // is 50 x 3 and chain[5] is 1 x 1.
  const auto chain = kvq_gfxdata::mip::build_mip_chain(second, 100, 6, false, 0);
  EXPECT_EQ(read_level(core.device, core.textures[id].texture, 1, 50, 3), chain[0]);
  EXPECT_EQ(read_level(core.device, core.textures[id].texture, 6, 1, 1), chain[5]);

  // Mip mode 2 stages level 0 alone.
  const auto kept = res::insert_texture(core, res::upload_texture(res::upload_context(core), 4, 4,
                                                                  Levels{rgba(4, 4, 0), rgba(2, 2, 0)}, 2, 0));
  res::stage_texture_level(core, kept, 0, 4, 4, rgba(4, 4, 3));
  EXPECT_EQ(core.staged_texture_writes.size(), 1u);
  res::encode_pending_uploads(core);
  // Level 1 still holds the bytes from the upload, since nothing was regenerated from the new
  // level 0.
  EXPECT_EQ(read_level(core.device, core.textures[kept].texture, 1, 2, 2), rgba(2, 2, 0));
}

TEST_F(GpuCoreTest, BeltWritesReadBackAndChunksReturn) {
  auto& core = core_env::core();
  namespace bu = layer::buffer_usage;
  const auto target = core.device.create_buffer({"belt target", 1024, bu::kCopyDst | bu::kCopySrc});
  kvq_renderer::gpu::belt::StagingBelt belt(core.device, 4096);
  for (int round = 0; round < 3; ++round) {
    auto encoder = core.device.create_command_encoder("belt");
    auto bytes = belt.write_buffer(encoder, target, 16, 96);
    // The pattern shifts by 10 each round, so byte 5 reads 5, 15, then 25 and data left from an
    // earlier round would fail. The largest value, 20 + 95 = 115, fits a byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(round * 10 + i);
    auto big = belt.allocate(5000, 256);  // larger than a chunk: a chunk of its own
    EXPECT_EQ(big.bytes.size(), 5000u);
    // The order matters: finish closes the written chunks before the submission, and recall
    // follows it so they can be reused.
    belt.finish();
    auto commands = encoder.finish();
    ASSERT_TRUE(commands);
    ASSERT_TRUE(core.device.wait_for(core.device.submit(*commands)));
    belt.recall();
    const auto back = gpu_core_support::read_buffer(core.device, target, 16, 96);
    ASSERT_EQ(back.size(), 96u);
    EXPECT_EQ(back[5], round * 10 + 5);
  }
  // A round opens at most two chunks, one of 4096 bytes and one for the 5000-byte request, so
  // three rounds stay within 6 even when none has returned in time.
  EXPECT_LE(belt.chunk_count(), 6u);  // recalled chunks are used again, never waited for
}

TEST_F(GpuCoreTest, UploadHostChecks) {
  auto& core = core_env::core();
  const auto ctx = res::upload_context(core);
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::vector<std::uint8_t>> levels;
    std::uint8_t mode;
    std::uint32_t want_w, want_levels;
  };
  // Sizes count four bytes a texel: the short 4 x 4 level has 48 bytes of the 64 needed. A bad
  // level 0 replaces the texture, whereas a bad later level only ends the list, even if another
  // follows.
  const std::vector<Case> cases{
      {"zero width", 0, 4, {rgba(1, 1, 0)}, 0, 1, 1},
      {"too big", 9000, 1, {rgba(1, 1, 0)}, 2, 1, 1},
      {"short level", 4, 4, {rgba(4, 3, 0)}, 2, 1, 1},
      {"extra bytes ignored", 2, 2, {std::vector<std::uint8_t>(40, 5)}, 2, 2, 1},
      {"levels past the chain", 2, 2, {rgba(2, 2, 0), rgba(1, 1, 0), rgba(1, 1, 0)}, 2, 2, 2},
      {"a short second level ends the list", 4, 4, {rgba(4, 4, 0), rgba(1, 1, 0), rgba(1, 1, 0)}, 2, 4, 1},
      {"1x1 never generates", 1, 1, {rgba(1, 1, 0)}, 0, 1, 1},
      {"256x64 mode 0", 256, 64, {rgba(256, 64, 0)}, 0, 256, 9},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps the warning count to that case alone.
    kvq_testkit::LogCapture log;
    const auto e = res::upload_texture(ctx, c.w, c.h, c.levels, c.mode, 0);
    EXPECT_EQ(e.width, c.want_w) << c.name;
    EXPECT_EQ(e.texture.desc().mip_levels, c.want_levels) << c.name;
    // Width 1 marks a replacement except where 1 x 1 was asked for, which is a valid upload and
    // must not warn.
    if (c.want_w == 1 && c.w != 1) {
      EXPECT_EQ(read_level(core.device, e.texture, 0, 1, 1), (std::vector<std::uint8_t>{255, 255, 255, 255}))
          << c.name;
      EXPECT_EQ(log.count("replaced by a 1 x 1 white texture"), 1u) << c.name;
    }
  }
}

TEST_F(GpuCoreTest, StagingSkipsWithOneWarningATexture) {
  auto& core = core_env::core();
  const auto id =
      res::insert_texture(core, res::upload_texture(res::upload_context(core), 4, 4, Levels{rgba(4, 4, 0)}, 2, 0));
  kvq_testkit::LogCapture log;
  res::stage_texture_level(core, id, 3, 1, 1, rgba(1, 1, 0));  // no such level
  res::stage_texture_level(core, id, 0, 2, 2, rgba(2, 2, 0));  // wrong size
  EXPECT_TRUE(core.staged_texture_writes.empty());
  // Two refused writes to the same texture log a single line.
  EXPECT_EQ(log.count("texture level not staged"), 1u);
  // A short level still lowers min_alpha.
  std::vector<std::uint8_t> short_level(8, 255);
  // Byte 3 is the first texel's alpha. The uploaded picture's lowest alpha is 17, so a minimum of
  // 9 can only come from this level, although its 8 bytes are too few to stage.
  short_level[3] = 9;
  res::stage_texture_level(core, id, 0, 4, 4, short_level);
  EXPECT_EQ(core.textures[id].min_alpha, 9);
  EXPECT_TRUE(core.staged_texture_writes.empty());
  res::stage_texture_level(core, 100000, 0, 4, 4, rgba(4, 4, 0));  // outside the table: ignored
}

TEST_F(GpuCoreTest, VertexWritesCutToWholeVertices) {
  auto& core = core_env::core();
  const auto tri = vertex_bytes({{0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}});
  const auto id = res::create_gpu_resource(core, tri, {});
  kvq_testkit::LogCapture log;
  std::vector<std::uint8_t> longer(48 * 3 + 5, 0);
  res::stage_mesh_bytes(core, id, longer);
  ASSERT_EQ(core.staged_mesh_writes.size(), 1u);
  // The mesh holds two vertices, so the 149 bytes offered are cut to 2 x 48 = 96, dropping the
  // third vertex as well as the 5 odd bytes.
  EXPECT_EQ(core.staged_mesh_writes[0].length, 96u);
  EXPECT_EQ(log.count("vertex write cut to whole vertices"), 1u);
  EXPECT_EQ(core.meshes[id].version, 1u);
  EXPECT_EQ(core.meshes[id].opaque, 0);  // alpha 0 written
  res::encode_pending_uploads(core);
  EXPECT_TRUE(core.staged_mesh_writes.empty());
}

TEST_F(GpuCoreTest, Bc7TextureUploadsAndSamples) {
  auto& core = core_env::core();
  // A mode 6 block of one colour: both endpoints (r, g, b, a) = (201, 81, 41, 255).
  std::array<std::uint8_t, 16> block{};
  // Writes the low bits of v from bit position first, lowest bit first. It only sets bits, so the
  // block must start zeroed and fields mustn't overlap.
  const auto put = [&](unsigned first, unsigned count, std::uint32_t v) {
    for (unsigned i = 0; i < count; ++i) {
      if ((v >> i) & 1u) block[(first + i) / 8] = static_cast<std::uint8_t>(block[(first + i) / 8] | (1u << ((first + i) % 8)));
    }
  };
  put(0, 7, 1u << 6);
  for (int e = 0; e < 2; ++e) {
    // Each endpoint channel stores 7 bits and the p-bit becomes the lowest: 2 x 100 + 1 = 201, 2 x
    // 40 + 1 = 81, 2 x 20 + 1 = 41, 2 x 127 + 1 = 255. With equal endpoints the zero indices don't
    // affect the colour.
    put(7 + 7 * e, 7, 100);
    put(21 + 7 * e, 7, 40);
    put(35 + 7 * e, 7, 20);
    put(49 + 7 * e, 7, 127);
  }
  put(63, 2, 3);  // both p-bits 1
  std::vector<std::uint8_t> level(block.begin(), block.end());
  std::vector<std::uint8_t> level0;
  for (int i = 0; i < 4; ++i) level0.insert(level0.end(), level.begin(), level.end());  // 8 x 8
  // Four 16-byte blocks cover 8 x 8; the 4 x 4, 2 x 2 and 1 x 1 levels each still take one whole
  // block.
  const auto e = res::upload_texture_bc7(res::upload_context(core), 8, 8, Levels{level0, level, level, level});
  EXPECT_EQ(e.texture.desc().format, layer::TextureFormat::Bc7RgbaUnorm);
  EXPECT_EQ(e.texture.desc().mip_levels, 4u);
  EXPECT_EQ(e.min_alpha, 255);
  const auto texels = read_level(core.device, e.texture, 0, 8, 8);
  ASSERT_EQ(texels.size(), 256u);
  EXPECT_EQ((std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4)), (std::vector<std::uint8_t>{201, 81, 41, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(texels.end() - 4, texels.end())), (std::vector<std::uint8_t>{201, 81, 41, 255}));
  // Not a multiple of 4: white.
  kvq_testkit::LogCapture log;
  const auto odd = res::upload_texture_bc7(res::upload_context(core), 6, 4, Levels{level0});
  EXPECT_EQ(odd.texture.desc().format, layer::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(log.count("BC7 texture upload replaced"), 1u);
}

TEST_F(GpuCoreTest, ResidencyStats) {
  auto& core = core_env::core();
  // Compared with the live tables rather than fixed numbers, since other tests add to the same
  // core.
  const auto s = res::texture_residency_stats(core);
  EXPECT_EQ(s.texture_slots, core.textures.size());
  EXPECT_EQ(s.mesh_slots, core.meshes.size());
  EXPECT_GE(s.texture_bytes, 4u);
  EXPECT_EQ(s.materials, core.materials.size());
}

}  // namespace resources_tests
