/*
 * Computes a light sample for every receiver of a scene by tracing rays through a triangle tree,
 * spread over worker threads. bake_with_workers builds the tree, cuts the sample array into chunks
 * and starts workers that claim chunks from a shared counter; each chunk is filled by
 * bake_receiver. The random numbers derive from receiver and ray numbers alone, so the result does
 * not depend on the thread count or on which worker takes a chunk. Scene and tree are only read
 * while workers run.
 */
#include "kvq_world/gi/bake.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "kvq_base/panic.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_physics/maths.hpp"

namespace kvq_game::gi {

namespace {

constexpr float kTwoPi = 6.2831855f;

struct TangentFrame {
  Vec3 t1, t2;
};

// Builds two unit vectors perpendicular to n and to each other; n must have unit length. Normal
// (0, 1, 0) gives (1, 0, 0) and (0, 0, -1).
TangentFrame tangent_frame(const Vec3& n) {
  // Taking the sign of z keeps the divisor at magnitude 1 or more; with a fixed +1 it would reach
  // zero for a normal of (0, 0, -1).
  const float sigma = n[2] >= 0.0f ? 1.0f : -1.0f;
  const float a = -1.0f / (sigma + n[2]);
  const float b = n[0] * n[1] * a;
  return {{1.0f + sigma * n[0] * n[0] * a, sigma * b, -sigma * n[0]}, {b, sigma + n[1] * n[1] * a, -n[1]}};
}

Vec3 normalised_ray(const Vec3& d) {
  // There is no zero test, so callers must pass a vector with length.
  const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] * inv, d[1] * inv, d[2] * inv};
}

Vec3 receiver_normal(const Vec3& raw) {
  const bool finite = std::isfinite(raw[0]) && std::isfinite(raw[1]) && std::isfinite(raw[2]);
  // A vertex normal that cancelled out or was absent arrives as zero. Straight up takes its place,
  // because the tangent frame needs a unit vector.
  if (!finite || raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] < 1e-6f) return {0.0f, 1.0f, 0.0f};
  return normalised_ray(raw);
}

}  // namespace

// Each step can be undone in 32-bit arithmetic, so different inputs give different outputs.
std::uint32_t mix32(std::uint32_t s) noexcept {
  std::uint32_t x = s ^ (s >> 16);
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A second mix, so that one seed yields two unlike values, one for each axis of a sample.
std::uint32_t mix32b(std::uint32_t s) noexcept {
  std::uint32_t x = s ^ (s >> 16);
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x9C2D0D6Fu;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1. 0x80000000
// gives 0.5.
float unit_fraction(std::uint32_t h) noexcept { return static_cast<float>(h >> 8) * 0x1p-24f; }

// Decides partial opacity by chance instead of splitting rays: a triangle of opacity 0.25 stops
// about a quarter of them. The same ray and triangle get the same answer however often or in
// whatever order the tree asks.
bool gi_hit_filter(const GiScene& scene, std::uint32_t ray_value, std::uint32_t triangle) noexcept {
  const float o = scene.opacity[triangle];
  if (o >= 1.0f) return true;
  return o > unit_fraction(mix32((triangle * 0x2545F491u) ^ ray_value));
}

GiSample bake_receiver(const GiScene& scene, const bvh::GiBvh& bvh, std::uint32_t receiver) {
  namespace maths = kvq_physics::maths;
  const Vec3& p = scene.receiver_positions[receiver];
  const Vec3 n = receiver_normal(scene.receiver_normals[receiver]);
  const TangentFrame f = tangent_frame(n);
  // The start is lifted off the surface so that rays do not hit the triangles the receiver lies
  // on.
  const Vec3 o{p[0] + 0.05f * n[0], p[1] + 0.05f * n[1], p[2] + 0.05f * n[2]};
  const std::uint32_t m = mix32(receiver ^ 0x9E3779B9u);
  // Turns the sample pattern by a different angle per receiver, which makes the remaining error
  // look like noise and not like bands.
  const float rotation = unit_fraction(m) * kTwoPi;

  Vec3 colour{0.0f, 0.0f, 0.0f};
  std::uint32_t sky = 0;
  for (std::uint32_t k = 0; k < kHemisphereRays; ++k) {
    const std::uint32_t s = m ^ (k * 0x68E31DA4u);
    // The low four bits of k pick one of 16 rings and the upper bits one of 16 sectors, with a
    // random spot inside. Ray 37 has ring 5 and sector 2, so u lies between 5/16 and 6/16.
    const float u = (unit_fraction(mix32(s)) + static_cast<float>(k & 15)) * 0.0625f;
    const float phi = (unit_fraction(mix32b(s)) + static_cast<float>(k >> 4)) * 0.0625f * kTwoPi + rotation;
    // An even spread over the unit disc, lifted onto the hemisphere, gives directions weighted by
    // the cosine to the normal. A plain average is then already the right weighting.
    const float r = std::sqrt(u);
    const float c = maths::cos(phi) * r, sn = maths::sin(phi) * r;
    const float up = std::sqrt(std::max(0.0f, 1.0f - u));
    const Vec3 d = normalised_ray({f.t1[0] * c + f.t2[0] * sn + n[0] * up, f.t1[1] * c + f.t2[1] * sn + n[1] * up,
                                   f.t1[2] * c + f.t2[2] * sn + n[2] * up});
    const std::uint32_t value = m ^ k;
    const auto hit = bvh::trace_gi_ray(bvh, o, d, 0.02f, kHemisphereLength,
                                       [&](std::uint32_t t) { return gi_hit_filter(scene, value, t); });
    if (hit.hit != 0) {
      const auto& tri = scene.triangles[hit.triangle];
      const float w0 = 1.0f - hit.u - hit.v;
      for (std::size_t ch = 0; ch < 3; ++ch) {
        // The weights follow the order of the triangle's corners: u belongs to the second and v to
        // the third. Distance does not reduce the colour.
        colour[ch] += w0 * scene.albedo[tri[0]][ch] + hit.u * scene.albedo[tri[1]][ch] +
                      hit.v * scene.albedo[tri[2]][ch];
      }
    } else if (d[1] > 0.0f) {
      // Only escaping rays that point upwards count as sky. Those that escape downwards add
      // nothing but still count in the average.
      ++sky;
    }
  }

  float sun = 0.0f;
  if (scene.sun) {
    const Vec3& l = *scene.sun;
    // A surface turned away from the sun keeps 0 and needs no rays.
    if (n[0] * l[0] + n[1] * l[1] + n[2] * l[2] > 0.0f) {
      const TangentFrame g = tangent_frame(l);
      std::uint32_t open = 0;
      for (std::uint32_t j = 0; j < 4; ++j) {
        const std::uint32_t s = m ^ (0xABCCu + j);
        const float alpha = unit_fraction(mix32(s)) * kTwoPi;
        // The square root spreads the rays evenly over a small disc around the sun's direction,
        // about 1.5 degrees in radius, for soft shadow edges. Four rays give steps of 0.25.
        const float rho = std::sqrt(unit_fraction(mix32b(s))) * 0.026f;
        const float c = maths::cos(alpha) * rho, sn = maths::sin(alpha) * rho;
        const Vec3 d = normalised_ray({l[0] + g.t1[0] * c + g.t2[0] * sn, l[1] + g.t1[1] * c + g.t2[1] * sn,
                                       l[2] + g.t1[2] * c + g.t2[2] * sn});
        const std::uint32_t value = m ^ (0x5554u + j);
        const auto hit = bvh::trace_gi_ray(bvh, o, d, 0.02f, 2000.0f,
                                           [&](std::uint32_t t) { return gi_hit_filter(scene, value, t); });
        if (hit.hit == 0) ++open;
      }
      sun = static_cast<float>(open) * 0.25f;
    }
  }
  // This is 1/256 and must change together with kHemisphereRays and the 16 by 16 pattern above.
  constexpr float kPerRay = 0.00390625f;
  return {colour[0] * kPerRay, colour[1] * kPerRay, colour[2] * kPerRay, static_cast<float>(sky) * kPerRay, sun};
}

std::vector<BakeChunk> split_bake_chunks(std::span<GiSample> samples, std::size_t chunk_size) {
  const std::size_t size = std::max<std::size_t>(chunk_size, 1);
  // Rounds up, so the last chunk may be shorter: 600 samples in chunks of 256 give 256, 256 and
  // 88. The chunks view the samples, which must not be resized or freed while they are in use.
  std::vector<BakeChunk> chunks((samples.size() + size - 1) / size);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const std::size_t start = c * size;
    chunks[c].samples = samples.subspan(start, std::min(size, samples.size() - start));
  }
  return chunks;
}

void bake_worker(std::atomic<std::size_t>& counter, std::vector<BakeChunk>& chunks, std::size_t chunk_size,
                 const GiScene& scene, const bvh::GiBvh& bvh, std::stop_token stop) {
  // A stop is noticed only between chunks. A claimed chunk is finished, which lets the caller
  // judge completeness from the counter.
  while (!stop.stop_requested()) {
    const std::size_t c = counter.fetch_add(1);
    if (c >= chunks.size()) return;
    BakeChunk& chunk = chunks[c];
    std::lock_guard guard(chunk.lock);
    if (chunk.poisoned) kvq_base::panic("bake chunk");
    // Stays set if this worker fails inside the chunk.
    chunk.poisoned = true;
    for (std::size_t j = 0; j < chunk.samples.size(); ++j) {
      // The receiver number is rebuilt from the chunk number, so chunk_size must be the one used
      // for the split: chunk 2, entry 5, size 256 is receiver 517.
      chunk.samples[j] = bake_receiver(scene, bvh, static_cast<std::uint32_t>(c * chunk_size + j));
    }
    chunk.poisoned = false;
  }
}

std::expected<std::vector<GiSample>, BakeFailure> bake_with_workers(const GiScene& scene, unsigned processors,
                                                                    std::stop_token stop) {
  const bvh::GiBvh tree = bvh::build_gi_bvh(scene);
  std::vector<GiSample> samples(scene.receiver_count());
  const std::size_t workers = processors == 0 ? 4 : processors;
  // About eight chunks per processor let quick workers take over work from slow ones. 100000
  // samples on 8 processors give 64 chunks of up to 1563; the minimum of 256 keeps small bakes
  // from being cut too finely.
  const std::size_t spread = processors == 0 ? 32 : 8 * std::size_t{processors};
  const std::size_t chunk_size = std::max<std::size_t>(256, (samples.size() + spread - 1) / spread);
  auto chunks = split_bake_chunks(samples, chunk_size);
  std::atomic<std::size_t> counter{0};

  // The workers watch their own stop, which the caller's stop and a failed
  // start both set.
  std::stop_source own;
  // If the caller has already asked to stop, this runs at once and the workers start out stopped.
  std::stop_callback forward(stop, [&own] { own.request_stop(); });
  std::vector<kvq_base::JoinHandle<void>> threads;
  threads.reserve(workers);
  bool failed = false;
  for (std::size_t w = 0; w < workers; ++w) {
    try {
      threads.push_back(kvq_base::spawn_joinable("gi worker", [&, token = own.get_token()] {
        bake_worker(counter, chunks, chunk_size, scene, tree, token);
      }));
    } catch (const std::system_error&) {
      failed = true;
      // Without this, the workers already running would bake the whole scene before the joins
      // below return.
      own.request_stop();
      break;
    }
  }
  // The join stands first in the expression so that it runs for each thread even after a failure.
  // The threads hold references to locals of this function and must end before it returns.
  for (auto& t : threads) failed = !t.join().has_value() || failed;
  if (failed) return std::unexpected(BakeFailure::worker_failed);
  // A stop after the last chunk was taken still left every sample baked.
  if (counter.load() < chunks.size()) return std::unexpected(BakeFailure::interrupted);
  return samples;
}

std::expected<std::vector<GiSample>, BakeFailure> bake_with_workers(const GiScene& scene, std::stop_token stop) {
  return bake_with_workers(scene, kvq_base::usable_processors(), std::move(stop));
}

}  // namespace kvq_game::gi
