#pragma once

// The bounce light of one track world: taken from the cache or baked on a
// background thread while the world is drawn unlit (the poll), or baked at
// race launch before the race starts. The main thread never waits for the
// bake thread; it joins it only once it has finished.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "kvq_base/thread.hpp"
#include "kvq_world/gi.hpp"
#include "kvq_world/gi/bake.hpp"

namespace kvq_game::gi {

// A receiving sub-mesh with its place in the world's lists and its meshes.
struct ReceivingSubMesh {
  GiReceiverPart part;
  std::uint64_t section = 0, variant = 0, item = 0;
  std::uint32_t unlit_mesh = 0;
  std::optional<std::uint32_t> lit_mesh;  // made when the light is first applied
};

struct BakeOutcome {
  std::vector<GiSample> samples;
  bool baked = false;  // false: read from the cache
  float seconds = 0;   // the bake's duration; 0 from the cache
};

using BakeResult = std::expected<BakeOutcome, BakeFailure>;
// The cache-or-bake step (tests put in their own).
using BakeStep = std::function<BakeResult(const std::string& track, const GiScene& scene,
                                          const std::filesystem::path& cache_dir, std::stop_token stop)>;

// The running bake thread. Dropping it asks the bake to stop between chunks
// and waits for it.
class BakeThread {
 public:
  BakeThread() = default;
  BakeThread(BakeThread&&) noexcept = default;
  BakeThread& operator=(BakeThread&& other) noexcept;
  ~BakeThread();

  // False on a failed start (nothing runs then).
  bool start(std::function<BakeResult(std::stop_token)> body);
  bool running() const noexcept { return handle_.joinable(); }
  bool finished() const noexcept { return done_ && done_->load(std::memory_order_acquire); }
  // Only for a finished thread; a panic or a failed bake gives none.
  std::optional<BakeOutcome> join();

 private:
  std::shared_ptr<std::atomic<bool>> done_;
  kvq_base::JoinHandle<BakeResult> handle_;
};

struct BounceLightBake {
  std::string track_name;  // names the cache file and every log line
  std::vector<ReceivingSubMesh> receiving;
  std::optional<std::vector<GiSample>> samples;  // one per receiver once ready
  std::shared_ptr<const GiScene> scene;          // until ready or failed
  std::filesystem::path cache_dir;
  BakeStep bake;  // empty: bake_and_cache_bounce_light
  BakeThread thread;
};

// The non-blocking poll: the samples once they are ready.
std::optional<std::span<const GiSample>> bake_bounce_light(BounceLightBake& state);

// Makes the samples ready on the calling thread, baking when no cache
// matches; does nothing while samples exist or a bake thread runs. A failed
// bake leaves the track unlit.
void bounce_light_at_launch(BounceLightBake& state);

BakeResult bake_and_cache_bounce_light(const std::string& track, const GiScene& scene,
                                       const std::filesystem::path& cache_dir, std::stop_token stop = {});

// The bake thread's body, on its own copy of the name and its own reference
// to the scene.
BakeResult bake_thread_main(std::string track, std::shared_ptr<const GiScene> scene,
                            std::filesystem::path cache_dir, const BakeStep& step, std::stop_token stop);

}  // namespace kvq_game::gi
