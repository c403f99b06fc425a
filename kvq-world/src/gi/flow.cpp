/*
 * Gets a track's bounce light from its cache file or by baking it, and keeps the samples in the
 * caller's BounceLightBake. bake_bounce_light is polled: it reads the cache, starts a BakeThread
 * on a miss, and returns nothing until a later call finds the thread finished and joins it.
 * bounce_light_at_launch does the work in one blocking call instead. Both bake through run_step,
 * where a step set in state.bake replaces the default read, bake and write. Once samples are set
 * they are simply handed back, and a failure drops state.scene so that the bake is not tried
 * again.
 */
#include "kvq_world/gi/flow.hpp"

#include <chrono>
#include <system_error>

#include "kvq_base/log.hpp"
#include "kvq_world/gi/cache.hpp"

namespace kvq_game::gi {

KVQ_LOG_TARGET("kvq_game::gi");

namespace {

// Whole seconds and leftover nanoseconds are converted apart and added as doubles: 2.5 s becomes 2
// + 500000000 / 1e9.
float seconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0.0f;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<float>(static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9);
}

using CacheFile = std::expected<std::filesystem::path, std::string>;

// The bake and its cache write once the cache file `path` has missed; `key`
// (the scene's) only counts when there is a path.
BakeResult bake_after_miss(const std::string& track, const GiScene& scene, const std::filesystem::path& cache_dir,
                           const CacheFile& path, std::uint64_t key, std::stop_token stop) {
  const auto start = std::chrono::steady_clock::now();
  auto samples = bake_with_workers(scene, std::move(stop));
  if (!samples) return std::unexpected(samples.error());
  const float seconds = seconds_since(start);
  // Neither a missing path nor a failed write costs the samples: both only warn, and the outcome
  // still goes back as baked.
  if (!path) {
    cache::warn_not_cached(cache_dir / track, path.error());
  } else if (auto written = cache::write_gi_cache(*path, key, *samples); !written) {
    cache::warn_not_cached(*path, written.error().message());
  }
  return BakeOutcome{std::move(*samples), true, seconds};
}

BakeResult run_step(const BakeStep& step, const std::string& track, const GiScene& scene,
                    const std::filesystem::path& cache_dir, std::stop_token stop) {
  if (step) return step(track, scene, cache_dir, std::move(stop));
  return bake_and_cache_bounce_light(track, scene, cache_dir, std::move(stop));
}

void warn_bake_failed() { KVQ_WARN("ENHANCEMENT E32: the bake failed"); }

}  // namespace

BakeThread& BakeThread::operator=(BakeThread&& other) noexcept {
  if (this != &other) {
    if (handle_.joinable()) handle_.request_stop();
    handle_ = std::move(other.handle_);
    done_ = std::move(other.done_);
  }
  return *this;
}

BakeThread::~BakeThread() {
  // The handle's own destructor then waits for the thread.
  if (handle_.joinable()) handle_.request_stop();
}

bool BakeThread::start(std::function<BakeResult(std::stop_token)> body) {
  // Owned by the thread and this object together, so the flag outlives whichever lets go first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    handle_ = kvq_base::spawn_joinable("gi bake", [body = std::move(body), done](std::stop_token stop) {
      // Set however the body ends, a panic included.
      struct MarkDone {
        std::atomic<bool>& flag;
        // Runs once the return value has been built. The release store lets a reader that acquires
        // the flag see all the body wrote.
        ~MarkDone() { flag.store(true, std::memory_order_release); }
      } mark{*done};
      return body(std::move(stop));
    });
  } catch (const std::system_error&) {
    return false;
  }
  done_ = std::move(done);
  return true;
}

std::optional<BakeOutcome> BakeThread::join() {
  auto result = handle_.join();
  done_.reset();
  // The outer test is for the join, the inner one for the bake's own error. Both become nullopt,
  // and the error itself is dropped.
  if (!result || !*result) return std::nullopt;
  return std::move(**result);
}

std::optional<std::span<const GiSample>> bake_bounce_light(BounceLightBake& state) {
  if (state.samples) return std::span<const GiSample>(*state.samples);
  if (!state.thread.running()) {
    if (!state.scene) return std::nullopt;
    // A second reference: state.scene stays set while the thread works on this one, and is dropped
    // after the join.
    std::shared_ptr<const GiScene> scene = state.scene;
    const auto start = std::chrono::steady_clock::now();
    const CacheFile path = cache::gi_cache_file(state.cache_dir, state.track_name);
    const std::uint64_t key = path ? cache::gi_cache_key(*scene) : 0;
    std::optional<std::vector<GiSample>> hit;
    if (path) hit = cache::read_gi_cache(*path, key, scene->receiver_count());
    if (hit) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      state.samples = std::move(*hit);
      state.scene.reset();
      KVQ_INFO("ENHANCEMENT E32: bounce light from the cache", field("track", state.track_name),
               field("vertices", state.samples->size()), field("ms", std::max<std::int64_t>(0, ms.count())));
      return std::span<const GiSample>(*state.samples);
    }
    KVQ_INFO("ENHANCEMENT E32: baking the bounce light", field("track", state.track_name),
             field("receivers", scene->receiver_count()), field("triangles", scene->triangle_count()));
    // The thread reads the cache again before it bakes: another start of the
    // same track may have written it meanwhile.
    BakeStep step = state.bake;
    const bool started = state.thread.start(
        [track = state.track_name, scene = std::move(scene), dir = state.cache_dir, step = std::move(step)](
            std::stop_token stop) mutable {
          return bake_thread_main(std::move(track), std::move(scene), std::move(dir), step, std::move(stop));
        });
    // With the scene gone, later calls leave at the `!state.scene` test above and do not try a
    // thread again.
    if (!started) {
      warn_bake_failed();
      state.scene.reset();
    }
    return std::nullopt;
  }
  // The join waits for this, so a call made while the bake is still working returns at once.
  if (!state.thread.finished()) return std::nullopt;
  auto outcome = state.thread.join();
  state.scene.reset();
  if (!outcome) {
    warn_bake_failed();
    return std::nullopt;
  }
  state.samples = std::move(outcome->samples);
  // An outcome with `baked` false came from the thread's own second cache read, so its time is
  // logged as 0.
  KVQ_INFO("ENHANCEMENT E32: bounce light baked", field("track", state.track_name),
           field("vertices", state.samples->size()), field("seconds", outcome->baked ? outcome->seconds : 0.0f));
  return std::span<const GiSample>(*state.samples);
}

void bounce_light_at_launch(BounceLightBake& state) {
  if (state.samples || state.thread.running()) return;
  // Taken out of the state first, so the scene is gone however this ends and a failed bake is not
  // repeated.
  const std::shared_ptr<const GiScene> scene = std::move(state.scene);
  state.scene.reset();
  if (!scene) return;
  // Blocks the calling thread until done; an empty stop token can never ask for a stop.
  auto outcome = run_step(state.bake, state.track_name, *scene, state.cache_dir, {});
  if (!outcome) {
    // The race starts all the same, with the track's own colours.
    warn_bake_failed();
    return;
  }
  if (outcome->baked) {
    KVQ_INFO("ENHANCEMENT E32: bounce light baked", field("track", state.track_name),
             field("receivers", outcome->samples.size()), field("triangles", scene->triangle_count()),
             field("seconds", outcome->seconds));
  } else {
    KVQ_INFO("ENHANCEMENT E32: bounce light from the cache", field("track", state.track_name),
             field("receivers", outcome->samples.size()));
  }
  state.samples = std::move(outcome->samples);
}

// The default step. `baked` in the outcome tells its two ways apart: false with 0 seconds for a
// cache hit, true with the bake's time otherwise.
BakeResult bake_and_cache_bounce_light(const std::string& track, const GiScene& scene,
                                       const std::filesystem::path& cache_dir, std::stop_token stop) {
  const std::uint64_t key = cache::gi_cache_key(scene);
  const auto path = cache::gi_cache_file(cache_dir, track);
  if (path) {
    if (auto hit = cache::read_gi_cache(*path, key, scene.receiver_count())) return BakeOutcome{std::move(*hit), false, 0};
  }
  return bake_after_miss(track, scene, cache_dir, path, key, std::move(stop));
}

// Owns its track, scene and directory, so the thread reads nothing from the BounceLightBake that
// started it; `step` refers to the copy held in the thread's closure.
BakeResult bake_thread_main(std::string track, std::shared_ptr<const GiScene> scene, std::filesystem::path cache_dir,
                            const BakeStep& step, std::stop_token stop) {
  BakeResult result = run_step(step, track, *scene, cache_dir, std::move(stop));
  scene.reset();
  track.clear();
  return result;
}

}  // namespace kvq_game::gi
