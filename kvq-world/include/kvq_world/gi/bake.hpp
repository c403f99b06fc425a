#pragma once

// The bounce-light bake: per receiver 256 cosine-weighted hemisphere rays and
// 4 sun rays, every random draw a hash of the receiver's and the ray's
// numbers, so that the samples are the same bits for any number of workers,
// any chunk order and any machine.

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "kvq_world/gi.hpp"
#include "kvq_world/gi/bvh.hpp"

namespace kvq_game::gi {

struct GiSample {
  float bounce_red = 0, bounce_green = 0, bounce_blue = 0;  // mean albedo seen over the hemisphere
  float sky = 0;  // share of the hemisphere rays that escape upward
  float sun = 0;  // share of the 4 sun rays that reach the sky
  friend bool operator==(const GiSample&, const GiSample&) = default;
};

inline constexpr std::uint32_t kHemisphereRays = 256;
inline constexpr float kHemisphereLength = 60.0f;

// Why a bake returned no samples.
enum class BakeFailure : std::uint8_t {
  worker_failed,  // a worker panicked or could not be started
  interrupted,    // asked to stop between chunks
};

std::uint32_t mix32(std::uint32_t s) noexcept;
std::uint32_t mix32b(std::uint32_t s) noexcept;
// (h >> 8) × 2^-24: a fraction in [0, 1).
float unit_fraction(std::uint32_t h) noexcept;

// Whether triangle T stops the ray with this value: always at opacity 1 or
// more, otherwise when the opacity exceeds the ray's hashed threshold.
bool gi_hit_filter(const GiScene& scene, std::uint32_t ray_value, std::uint32_t triangle) noexcept;

GiSample bake_receiver(const GiScene& scene, const bvh::GiBvh& bvh, std::uint32_t receiver);

// A run of consecutive samples with its own lock; a chunk a failed worker
// held stays poisoned.
struct BakeChunk {
  std::mutex lock;
  bool poisoned = false;
  std::span<GiSample> samples;
};

std::vector<BakeChunk> split_bake_chunks(std::span<GiSample> samples, std::size_t chunk_size);

// Takes chunk numbers from the counter until none is left or a stop is asked.
void bake_worker(std::atomic<std::size_t>& counter, std::vector<BakeChunk>& chunks, std::size_t chunk_size,
                 const GiScene& scene, const bvh::GiBvh& bvh, std::stop_token stop);

// One worker per reported processor (4 when the count reads 0); the calling
// thread only waits. A worker's failure is the result once all have ended.
std::expected<std::vector<GiSample>, BakeFailure> bake_with_workers(const GiScene& scene, unsigned processors,
                                                                    std::stop_token stop = {});
// The platform's processor count.
std::expected<std::vector<GiSample>, BakeFailure> bake_with_workers(const GiScene& scene,
                                                                    std::stop_token stop = {});

}  // namespace kvq_game::gi
