// The per-frame weather step with both layers full and the camera moving,
// the sky's frame step with four layers and a flash running (neither may
// allocate once warm), and the sky's build on a recording front.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kvq_game/sky.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace {

namespace kw = kvq_game::weather;
namespace ks = kvq_game::sky;
namespace rf = kvq_renderer::front;
using kvq_assets::texture::DecodedTexture;

kw::ViewPose view_at(float x, float z, float yaw) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  kw::ViewPose v;
  // A turn about the y axis; yaw 0 gives the identity matrix.
  v.rotation = {c, 0, s, 0, 1, 0, -s, 0, c};
  v.eye = {x, 1.0f, z};
  return v;
}

void BM_UpdateWeatherView(benchmark::State& state) {
  std::uint32_t fx = 987654321;
  auto random = kvq_game::race::seed_game_random(3);
  auto w = kw::new_weather_state(3, 2.0f, 2.0f, fx, random);
  std::uint32_t tick = 0;
  // Forty steps before the count is read let the layers' storage reach its working size. Ticks
  // start at 1, and the camera moves 0.1 along x each step.
  for (int i = 0; i < 40; ++i) kw::update_weather_view(w, ++tick, 2.0f, 2.0f, view_at(0.1f * i, 0, 0), false, fx, random);
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    // The tick is raised in its own statement because several arguments of the call below use it,
    // and the order in which arguments are evaluated is not fixed.
    ++tick;
    // The modulos keep the camera in bounds: x below 100, z below 30 and yaw below 2 radians.
    // Their periods of 500, 300 and 1,000 ticks make the whole path repeat every 3,000, with a
    // jump back at each wrap.
    kw::update_weather_view(w, tick, 2.0f, 2.0f, view_at(0.2f * static_cast<float>(tick % 500), 0.1f * (tick % 300),
                                                         0.002f * (tick % 1000)),
                            false, fx, random);
    benchmark::DoNotOptimize(w.rain.vertices.data());
  }
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
  state.counters["particles"] = static_cast<double>(w.snow.live + w.rain.live);
}
BENCHMARK(BM_UpdateWeatherView);

DecodedTexture texture(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t kind, std::uint8_t alpha) {
  DecodedTexture t;
  t.name = name;
  t.width = w;
  t.height = h;
  t.kind = kind;
  // Widening w before multiplying keeps the byte count from overflowing 32 bits. A 16 by 16
  // texture takes 1,024 bytes.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 100);
  // Starts at 3 and steps by 4 to reach only the fourth byte of each pixel; the other three stay
  // at 100.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = alpha;
  t.levels.push_back(std::move(px));
  return t;
}

// One multi entry of three layers (the bench copies one for a fourth), a
// horizon, and key frames with strong lightning.
kvq_assets::track::TrackAssets bench_track() {
  kvq_assets::track::TrackAssets t;
  t.name = "bench";
  t.sky_names = {"begin", "all", "multinormal", "yes"};
  // Both parts get the same 18 strings. With the four before them and the four after, the list has
  // 44, and its order matters because the entries carry no keys.
  for (int part = 0; part < 2; ++part) {
    const std::vector<std::string> p = {"c1", "c2", "c3", "2", "2", "2", "2", "2", "2", "1.5", "0.1", "0.1", "0.1",
                                        "0", "90", "180", "9", "0.02"};
    t.sky_names.insert(t.sky_names.end(), p.begin(), p.end());
  }
  for (const char* n : {"i1", "i2", "i3", "end"}) t.sky_names.push_back(n);
  for (const char* n : {"c1", "c2", "c3"}) t.sky_textures.push_back(texture(n, 16, 16, 0x7D, 200));
  for (const char* n : {"i1", "i2", "i3"}) t.sky_textures.push_back(texture(n, 64, 64, 0x7D, 255));
  t.sky_textures.push_back(texture("horz", 256, 64, 0x7D, 255));
  t.sky_textures.push_back(texture("hzcl", 16, 2, 0x7D, 255));
  kvq_formats::sky::SkyBin s;
  s.params_a = {0.1f, 200.0f, 0.001f, 40.0f};
  s.tail_scale = 1.0f;
  s.lead_indices = {0, 4, 4};
  s.lead_range = {-10.0f, 30.0f};
  kvq_formats::sky::SkyKeyframe k;
  // The channel holds the float's bit pattern in an integer. A plain conversion of 0.9 would store
  // 0.
  k.channels[6] = std::bit_cast<std::uint32_t>(0.9f);
  s.keyframes.rows = {k, k};
  // Both rows carry the same channels and differ only in time, so the strong lightning holds from
  // one key to the other.
  s.keyframes.rows[1].time = 1000;
  s.curve = {{0, 0.2f}, {500, 0.8f}};
  t.sky_settings = s;
  return t;
}

void BM_UpdateSkyFlashing(benchmark::State& state) {
  const auto track = bench_track();
  auto front = rf::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 64);
  auto random = kvq_game::race::seed_game_random(5);
  auto sky = ks::build_sky(front, track, 1, random);
  // Three layers are expected from bench_track; any other result skips the run, since the copy
  // below would then not make four.
  if (!sky || sky->layers.size() != 3) {
    state.SkipWithError("no sky");
    return;
  }
  sky->layers.push_back(sky->layers[0]);
  // The search for a first flash steps the tick by 2 and gives up at 1,000,000, so a sky that
  // never flashes cannot hang the benchmark. The same counter runs on through the later calls, so
  // ticks never go backwards.
  std::uint64_t tick = 0;
  while (!sky->flash_active && tick < 1000000) ks::update_sky(*sky, front, {0, 0, 0}, 0, 1000, tick += 2, random);
  for (int i = 0; i < 4; ++i) ks::update_sky(*sky, front, {0, 0, 0}, 0, 1000, tick += 2, random);
  rf::flush_to_core(front);
  std::uint64_t allocations = 0;
  std::uint64_t flashing = 0;
  for (auto _ : state) {
    // A flash that ended is started again, so every pass paints one.
    sky->flash_active = 1;
    // The end is moved 1,000 past the flash clock on every pass, so the flash does not depend on
    // the random lightning or on how the search above ended.
    sky->flash_end = sky->flash_clock + 1000;
    // Read inside the loop, so only update_sky is charged, and not the clearing below or the timer
    // calls.
    const auto before = kvq_testkit::allocation_count();
    tick += 2;
    ks::update_sky(*sky, front, {1.0f * static_cast<float>(tick % 100), 0, 0}, static_cast<std::uint32_t>(tick % 1000),
                   1000, tick, random);
    allocations += kvq_testkit::allocation_count() - before;
    for (const auto& l : sky->layers) flashing += l.flash;
    // Nothing flushes the front in this loop, so its commands and arena would grow with every
    // pass. They are emptied with the timer stopped.
    state.PauseTiming();
    front.commands.clear();
    front.arena.clear();
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  // Divided by the iteration count, this gives flashing layers per pass: 4 when all four layers
  // flash each time.
  state.counters["flashing_layers"] = benchmark::Counter(static_cast<double>(flashing), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateSkyFlashing);

void BM_BuildSkyRecording(benchmark::State& state) {
  const auto track = bench_track();
  for (auto _ : state) {
    // A new front and a freshly seeded random state make every pass build the same sky. Creating
    // the front and flushing it are part of the measured time.
    auto front = rf::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 64, 64);
    auto random = kvq_game::race::seed_game_random(5);
    auto sky = ks::build_sky(front, track, 1, random);
    rf::flush_to_core(front);
    benchmark::DoNotOptimize(sky);
  }
}
BENCHMARK(BM_BuildSkyRecording)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
