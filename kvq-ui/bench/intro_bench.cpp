// The movie player's step per redraw with a decoder fake (goal: 5 us beside
// the decode), and the race loading screen's sprites for a full screen with
// eight markers into one reused list (goal: 50 us). Both count allocations:
// once warmed up they make none.

#include <benchmark/benchmark.h>

#include <cstring>

#include "kvq_ui/intro.hpp"
#include "kvq_ui/loading.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

using namespace kvq_game::intro;
namespace gl = kvq_game::loading;

MoviePlayback bench_movie(std::size_t chunks) {
  MoviePlayback pb;
  pb.kinds.assign(chunks, kDeltaFrame);
  for (std::size_t i = 0; i < chunks; i += 12) pb.kinds[i] = kKeyFrame;
  for (std::size_t i = 5; i < chunks; i += 12) pb.kinds[i] = kEndFrame;
  pb.ranges.resize(chunks);
  pb.frame_duration = (66u << 16) | 0x5555;
  pb.next_chunk = 0;
  return pb;
}

void BM_AdvanceMoviePlayback(benchmark::State& state) {
  // A 640 x 480 frame's buffer: the fake only touches its first bytes, so
  // the time is the player's own.
  auto decode = [](std::uint64_t i, std::vector<std::uint8_t>& px) {
    if (px.size() != 640 * 480 * 4) px.resize(640 * 480 * 4);
    std::memcpy(px.data(), &i, sizeof i);
  };
  auto skip = [] { return false; };
  MoviePlayback pb = bench_movie(4000);
  prefill_movie_frames(pb, decode);
  std::int32_t now = 0;
  std::uint64_t redraws = 0;
  // Warm every slot's buffer before counting.
  for (int i = 0; i < 50; ++i) advance_movie_playback(pb, MovieClock{now += 16, now, false}, decode, skip);
  const auto before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    if (pb.phase == MoviePhase::Done || !pb.next_chunk) {
      state.PauseTiming();
      pb = bench_movie(4000);
      now = 0;
      prefill_movie_frames(pb, decode);
      state.ResumeTiming();
    }
    now += 16;  // a 60 Hz redraw
    benchmark::DoNotOptimize(advance_movie_playback(pb, MovieClock{now, now, false}, decode, skip));
    ++redraws;
  }
  state.counters["allocs_per_redraw"] = static_cast<double>(kvq_testkit::allocation_count() - before) /
                                        static_cast<double>(redraws ? redraws : 1);
}
BENCHMARK(BM_AdvanceMoviePlayback);

void BM_LoadingScreenSprites(benchmark::State& state) {
  gl::LoadingScreenState st;
  st.white_texture = 1;
  for (std::uint32_t k = 0; k < 45; ++k) {
    const auto cell = gl::tile_cell(k);
    st.items.push_back({k + 2, cell->x, cell->y, cell->size, cell->size, 0});
  }
  for (std::uint32_t k = 0; k < 7; ++k) st.items.push_back({60 + k, 10.0f * k, 20, 200, 100, static_cast<std::uint8_t>(k & 1)});
  st.bar_shown = 1;
  st.bar_width = 99;
  for (std::uint32_t m = 0; m < 8; ++m) st.markers.push_back({m != 3, 20.0f + 70.0f * m, 80 + m, 54, 64, m});
  std::vector<gl::Sprite> out;
  gl::loading_screen_sprites(st, 1920, 1080, out);
  const auto before = kvq_testkit::allocation_count();
  std::uint64_t frames = 0;
  for (auto _ : state) {
    gl::loading_screen_sprites(st, 1920, 1080, out);
    benchmark::DoNotOptimize(out.data());
    ++frames;
  }
  state.counters["sprites"] = static_cast<double>(out.size());
  state.counters["allocs_per_frame"] =
      static_cast<double>(kvq_testkit::allocation_count() - before) / static_cast<double>(frames ? frames : 1);
}
BENCHMARK(BM_LoadingScreenSprites);

}  // namespace

BENCHMARK_MAIN();
