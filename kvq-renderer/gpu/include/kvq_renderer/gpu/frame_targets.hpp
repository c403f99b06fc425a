#pragma once

// What the frame keeps between frames: the depth and multisampled targets by
// size (at most 7 sizes live), and the ring of submissions still in flight.

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

#include "kvq_base/panic.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/base.hpp"

namespace kvq_renderer::gpu::frame {

namespace layer = kvq_platform::gpu;

// Width, height and a third word (the multisampled targets' samples | hdr << 8).
struct SizeKey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t extra = 0;
  friend bool operator==(const SizeKey&, const SizeKey&) = default;
};
struct SizeKeyHash {
  std::size_t operator()(const SizeKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.width} << 32) ^ (std::uint64_t{k.height} << 9) ^ k.extra);
  }
};

// A cache of targets by size: asking for a new size while more than 6 are
// held drops them all first, so a steady size is never rebuilt.
template <typename Value>
class SizeCache {
 public:
  template <typename Make>
  Value& get(const SizeKey& key, Make&& make) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
    if (entries_.size() > 6) entries_.clear();
    return entries_.emplace(key, make()).first->second;
  }
  void erase(const SizeKey& key) { entries_.erase(key); }
  bool contains(const SizeKey& key) const { return entries_.contains(key); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<SizeKey, Value, SizeKeyHash> entries_;
};

struct MsaaTargets {
  base::TargetTexture colour;  // "msaa colour"
  base::TargetTexture depth;   // "msaa depth"
  std::uint32_t samples = 1;
};

struct FrameCaches {
  SizeCache<base::TargetTexture> depth;
  SizeCache<MsaaTargets> msaa;
};

// The depth target of the size, made on first use.
const base::TargetTexture& frame_targets_for_size(FrameCaches& caches, const layer::Device& device,
                                                  std::uint32_t width, std::uint32_t height);
// The multisampled colour (the float format with `hdr`, else `format`) and
// depth of the size; none for one sample.
const MsaaTargets* ensure_msaa_targets(FrameCaches& caches, const layer::Device& device, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t samples, bool hdr,
                                       layer::TextureFormat format);

// Moves `last` to the back of the ring, then waits for the oldest entries
// until at most `keep` remain; `wait(index)` blocks until that submission is
// done, and `after()` runs after each wait.
template <typename Wait, typename After>
void throttle_ring(std::deque<layer::SubmissionIndex>& ring, std::optional<layer::SubmissionIndex>& last,
                   std::size_t keep, Wait&& wait, After&& after) {
  if (last) ring.push_back(*std::exchange(last, std::nullopt));
  while (ring.size() > keep) {
    const layer::SubmissionIndex index = ring.front();
    ring.pop_front();
    wait(index);
    after();
  }
}

}  // namespace kvq_renderer::gpu::frame
