/*
 * Hands out mapped staging memory for buffer uploads and reuses it. A chunk goes from active to
 * closed in finish, to recalling in recall, to free once the device has mapped it again, and back
 * to active. finish has to come before the command submission, since a mapped buffer cannot be
 * submitted, and recall after it.
 */
#include "kvq_renderer/gpu/belt.hpp"

#include <algorithm>
#include <utility>

#include "kvq_base/panic.hpp"

namespace kvq_renderer::gpu::belt {

namespace {
// Works for powers of two only: align_up(13, 8) is 20 with the low three bits cleared, 16.
std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
}  // namespace

StagingBelt::StagingBelt(layer::Device device, std::uint64_t chunk_bytes)
    : device_(std::move(device)), chunk_bytes_(chunk_bytes) {}

// Does not wait: pending chunks stay for a later call. Removal moves the last chunk into slot i,
// so i is not advanced and that chunk is checked next.
void StagingBelt::collect_recalled() {
  if (recalling_.empty()) return;
  device_.poll();
  for (std::size_t i = 0; i < recalling_.size();) {
    auto& c = recalling_[i];
    const auto state = c.buffer.map_state();
    if (state == layer::MapState::Pending) {
      ++i;
      continue;
    }
    if (state == layer::MapState::Mapped) {
      if (auto range = c.buffer.mapped_range_mut(0, c.buffer.size())) {
        c.mapped = *range;
        c.cursor = 0;
        free_.push_back(std::move(c));
      }
    }
    // A failed map drops the chunk.
    recalling_[i] = std::move(recalling_.back());
    recalling_.pop_back();
  }
}

StagingBelt::Allocation StagingBelt::allocate(std::uint64_t size, std::uint64_t alignment) {
  const std::uint64_t padded = align_up(std::max<std::uint64_t>(size, 8), 8);
  for (auto& c : active_) {
    const std::uint64_t at = align_up(c.cursor, alignment);
    // The first test keeps the unsigned subtraction from wrapping around.
    if (at <= c.mapped.size() && padded <= c.mapped.size() - at) {
      c.cursor = at + padded;
      return Allocation{c.buffer, at, c.mapped.subspan(at, size)};
    }
  }
  collect_recalled();
  for (std::size_t i = 0; i < free_.size(); ++i) {
    if (free_[i].mapped.size() >= padded) {
      active_.push_back(std::move(free_[i]));
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
      auto& c = active_.back();
      c.cursor = padded;
      return Allocation{c.buffer, 0, c.mapped.subspan(0, size)};
    }
  }
  // An oversized request gets its own larger chunk: 3000 bytes with a chunk size of 1024 gives
  // 3072.
  const std::uint64_t bytes = std::max(chunk_bytes_, align_up(padded, 256));
  Chunk c;
  c.buffer = device_.create_buffer({"staging belt", bytes, layer::buffer_usage::kMapWrite | layer::buffer_usage::kCopySrc,
                                    true});
  auto range = c.buffer.mapped_range_mut(0, bytes);
  if (!range) kvq_base::panic("staging belt chunk mapped at creation: " + range.error().text);
  c.mapped = *range;
  c.cursor = padded;
  active_.push_back(std::move(c));
  auto& back = active_.back();
  return Allocation{back.buffer, 0, back.mapped.subspan(0, size)};
}

// The copy is recorded before the caller fills the returned bytes, which must happen before finish
// unmaps them. WebGPU needs offset and size to be multiples of 4.
std::span<std::uint8_t> StagingBelt::write_buffer(layer::CommandEncoder& encoder, const layer::Buffer& target,
                                                  std::uint64_t offset, std::uint64_t size) {
  if (size == 0) kvq_base::panic("non-empty write");
  auto a = allocate(size, 8);
  encoder.copy_buffer_to_buffer(a.buffer, a.offset, target, offset, size);
  return a.bytes;
}

void StagingBelt::finish() {
  for (auto& c : active_) {
    c.buffer.unmap();
    c.mapped = {};
    closed_.push_back(std::move(c));
  }
  active_.clear();
}

void StagingBelt::recall() {
  for (auto& c : closed_) {
    // A chunk whose map request is refused stays behind and is dropped by the clear.
    if (c.buffer.map_write_async()) recalling_.push_back(std::move(c));
  }
  closed_.clear();
}

}  // namespace kvq_renderer::gpu::belt
