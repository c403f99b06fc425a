// HD twin uploads of 200 twins of 1024 x 1024 (goal: 8 workers at least 4x
// faster than 1, side by side) and the bounce light's level change over
// 500,000 receiver vertices (goal: 40 ms) and its unchanged frame (goal:
// 5 us, no allocation).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_world/world/bounce_apply.hpp"
#include "kvq_world/world/hd_twins.hpp"

namespace {

namespace hd = kvq_game::world::hd_twins;
namespace rf = kvq_renderer::front;

// Members are destroyed in reverse order, so the temporary folder, declared first, goes after the
// pack and the jobs built from its files.
struct TwinFixture {
  kvq_testkit::TempDir dir;
  kvq_assets::hdpack::HdPack pack;
  std::vector<kvq_assets::texture::DecodedTexture> textures;
  std::vector<hd::HdTwinJob> jobs;
  TwinFixture() {
    // One encoded image serves as the content of all 200 files, so setup encodes once and the
    // files differ only by name.
    const auto png = kvq_testkit::hdpack::png_file(1024, 1024);
    kvq_testkit::hdpack::HdPackPlan plan;
    hd::TextureSlots slots;
    for (std::uint32_t i = 0; i < 200; ++i) {
      const std::string name = "t" + std::to_string(i);
      // Three names must agree for a file to become a job: the folder b is passed to
      // collect_track_hd_jobs below, and the file's stem is both the texture's name and its key in
      // slots. File 7 is track/b/t7.png, texture t7, slot {7, 0}.
      plan.files.push_back({"track/b/" + name + ".png", png});
      kvq_assets::texture::DecodedTexture t;
      t.name = name;
      t.width = t.height = 256;
      t.levels = {std::vector<std::uint8_t>(256 * 256 * 4, 128)};
      textures.push_back(std::move(t));
      slots[name] = {i, 0};
    }
    // The pack is written to disk and scanned back, so the jobs come from real files; the plan
    // must be complete before this point.
    pack = *kvq_assets::hdpack::scan_hd_pack_dir(kvq_testkit::hdpack::write_hd_pack(dir.path() / "hd", plan));
    jobs = hd::collect_track_hd_jobs(pack, "b", {}, textures, slots);
  }
};

// A headless front: the decode and mip work is measured, not a GPU's copy,
// and 200 resident twins would not fit beside the other helpers' runs.
void BM_UploadHdTwins(benchmark::State& state) {
  // Built on the first call and kept for later ones, so both worker counts get the same jobs and
  // the setup stays out of the timed loop.
  static TwinFixture f;
  const auto workers = static_cast<std::size_t>(state.range(0));
  auto front = rf::new_headless_front(8, 8);
  // Read after the fixture and the front exist, so their memory is not charged to the uploads.
  const auto bytes_before = kvq_testkit::allocated_bytes();
  for (auto _ : state) {
    // The set dies at the end of each pass, so releasing it is part of the measured time.
    auto set = hd::upload_hd_twins(front, f.pack, f.jobs, "bench", workers);
    benchmark::DoNotOptimize(set);
  }
  state.counters["twins"] = static_cast<double>(f.jobs.size());
  // Bytes per pass in MiB: growth of 419,430,400 bytes over two passes gives 200.
  state.counters["alloc_mib_per_run"] = static_cast<double>(kvq_testkit::allocated_bytes() - bytes_before) /
                                        static_cast<double>(state.iterations()) / (1 << 20);
}
// The argument is the worker count. Wall time is needed to compare them, because the default CPU
// time covers the main thread and would miss work done on other threads.
BENCHMARK(BM_UploadHdTwins)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

kvq_game::world::TrackWorld bounce_world(std::size_t parts, std::size_t per_part) {
  kvq_game::world::TrackWorld w;
  w.sections.resize(1);
  w.sections[0].variants.resize(1);
  w.sections[0].variants[0].items.resize(parts);
  kvq_game::world::BounceLight b;
  std::vector<kvq_game::gi::GiSample> samples;
  for (std::size_t p = 0; p < parts; ++p) {
    kvq_game::gi::ReceivingSubMesh r;
    r.item = p;
    for (std::size_t v = 0; v < per_part; ++v) {
      // The index is read before the sample is pushed, so it names the sample added just below.
      // With 1000 vertices per part, vertex 5 of part 2 gets index 2005.
      r.part.receivers.push_back(static_cast<std::uint32_t>(samples.size()));
      const float f = static_cast<float>(v % 97) / 97.0f;
      samples.push_back({f, 0.5f, 1 - f, f, 0.5f});
      r.part.vertices.push_back({{}, {0, 1, 0}, {}, {0.3f + 0.5f * f, 0.5f, 0.4f, 1}});
    }
    // A single triangle, whatever per_part is, so per_part must be at least 3 for these indices to
    // exist.
    r.part.indices = {0, 1, 2};
    b.bake.receiving.push_back(std::move(r));
  }
  // Moved only after the loop, since samples.size() supplies the running index across parts.
  b.bake.samples = std::move(samples);
  w.bounce_light = std::move(b);
  return w;
}

void BM_BounceLevelChange(benchmark::State& state) {
  auto w = bounce_world(500, 1000);
  auto front = rf::new_headless_front(8, 8);
  std::uint8_t level = 1;
  for (auto _ : state) {
    // Starting from 1, the calls ask for 2, 1, 2 and so on, so no call repeats the level before
    // it.
    level = level == 1 ? 2 : 1;
    kvq_game::world::enhance::apply_bounce_light(w, front, level);
  }
}
BENCHMARK(BM_BounceLevelChange)->Unit(benchmark::kMillisecond);

void BM_BounceUnchangedFrame(benchmark::State& state) {
  auto w = bounce_world(500, 1000);
  auto front = rf::new_headless_front(8, 8);
  // Brings the world to level 2 ahead of the count and the timing, so each timed call asks for the
  // level already applied.
  kvq_game::world::enhance::apply_bounce_light(w, front, 2);
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) kvq_game::world::enhance::apply_bounce_light(w, front, 2);
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
}
BENCHMARK(BM_BounceUnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
