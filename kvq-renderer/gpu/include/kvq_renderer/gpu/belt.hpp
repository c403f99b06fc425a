#pragma once

// The upload staging belt (the layer's C interface has none): chunks of
// MapWrite | CopySrc buffers mapped at creation, from which writes are carved
// at aligned offsets and copied by copies recorded in an encoder. Chunks are
// unmapped before each submission (submitting with a mapped buffer aborts
// the process) and re-mapped asynchronously afterwards; nothing ever waits
// for a map: a chunk still re-mapping is simply not used yet.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_platform/gpu.hpp"

namespace kvq_renderer::gpu::belt {

namespace layer = kvq_platform::gpu;

inline constexpr std::uint64_t kChunkBytes = 4u << 20;

class StagingBelt {
 public:
  StagingBelt() = default;
  explicit StagingBelt(layer::Device device, std::uint64_t chunk_bytes = kChunkBytes);

  struct Allocation {
    layer::Buffer buffer;
    std::uint64_t offset = 0;
    std::span<std::uint8_t> bytes;  // writable until finish()
  };
  // `size` bytes at a multiple of `alignment` (a power of two, at least 8).
  Allocation allocate(std::uint64_t size, std::uint64_t alignment);

  // Records a copy of `size` bytes into the target at the offset (both
  // multiples of 4) and returns the bytes to fill.
  std::span<std::uint8_t> write_buffer(layer::CommandEncoder& encoder, const layer::Buffer& target,
                                       std::uint64_t offset, std::uint64_t size);

  // Unmaps every chunk written since the last finish; call before submitting.
  void finish();
  // Starts re-mapping the finished chunks; call after submitting.
  void recall();

  std::size_t chunk_count() const { return active_.size() + closed_.size() + recalling_.size() + free_.size(); }

 private:
  struct Chunk {
    layer::Buffer buffer;
    std::span<std::uint8_t> mapped;
    std::uint64_t cursor = 0;
  };
  void collect_recalled();

  layer::Device device_;
  std::uint64_t chunk_bytes_ = kChunkBytes;
  std::vector<Chunk> active_;     // mapped, being written
  std::vector<Chunk> closed_;     // unmapped, in a submission
  std::vector<Chunk> recalling_;  // re-mapping
  std::vector<Chunk> free_;       // mapped, empty
};

}  // namespace kvq_renderer::gpu::belt
