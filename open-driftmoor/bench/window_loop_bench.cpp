// The window loop's frame costs: a race frame without its ticks (pads
// polled, pacing without a cap, the accumulator), the cap with warm caches,
// and the pacer's real cadence at 120 frames a second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/pads.hpp"
#include "open_driftmoor/app/frame/redraw.hpp"
#include "open_driftmoor/app/idle.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"
#include "window_loop_fakes.hpp"

namespace {

using open_driftmoor::app::state::AppState;
namespace idle = open_driftmoor::app::idle;
namespace settings = kvq_game::enhanced::settings;

// The table's row number is also the index into the levels. An id that is not in the table changes
// nothing and gives no error.
void set_level(AppState& app, std::string_view id, std::uint8_t value) {
  for (std::size_t i = 0; i < settings::ENHANCEMENT_TABLE.size(); ++i)
    if (settings::ENHANCEMENT_TABLE[i].id == id) app.enhancements.level[i] = value;
}

// Frames 0.1 ms apart: the accumulator never reaches a tick.
void BM_RaceFrameWithoutTicks(benchmark::State& state) {
  kvq_testkit::FakePadBackend fake;
  fake.pads.push_back(kvq_testkit::FakePad{});
  fake.record = false;
  AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  // The pads' clock returns the same instant each time, so no time passes for them.
  app.pads.emplace(kvq_input::gamepad::open_gamepads(fake, [] { return kvq_input::Instant{}; }));
  open_driftmoor::testing::FakePacerPlatform platform;
  open_driftmoor::testing::give_window(app);
  // Starting from the fake platform's own time keeps the first frame from seeing a long gap.
  app.last_frame = platform.t;
  for (int i = 0; i < 100; ++i) open_driftmoor::app::frame::race_frame(app, nullptr, platform);  // warm-up
  const auto ticks = app.race.race_tick;
  // Counted once around the whole loop, so the total includes the clock step as well as the frame.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    platform.advance(std::chrono::microseconds(100));
    open_driftmoor::app::frame::race_frame(app, nullptr, platform);
    // Without this reset the 0.1 ms steps would add up, ten frames to 1 ms, until a tick ran
    // inside the timed frame. The ticks counter should therefore stay at 0.
    app.tick_accumulator = std::chrono::nanoseconds{0};
  }
  state.counters["allocations"] = static_cast<double>(kvq_testkit::allocation_count() - before);
  state.counters["ticks"] = static_cast<double>(app.race.race_tick - ticks);
}
BENCHMARK(BM_RaceFrameWithoutTicks);

void BM_FrameRateCapWarm(benchmark::State& state) {
  AppState app;
  set_level(app, "E22", 6);
  set_level(app, "E6", 1);
  open_driftmoor::testing::give_window(app)->refresh_hz = 144.0;
  open_driftmoor::testing::FakePacerPlatform platform;
  platform.battery = true;
  // The first call fills the caches before timing. Its power query still counts in the counter
  // below, which covers this call and the loop.
  benchmark::DoNotOptimize(idle::frame_rate_cap(app, platform));
  for (auto _ : state) benchmark::DoNotOptimize(idle::frame_rate_cap(app, platform));
  state.counters["power_queries"] = platform.power_queries;
}
BENCHMARK(BM_FrameRateCapWarm);

// 240 frames at 120 per second on the real clock: the spread of the
// intervals between released frames.
void BM_PacerCadence120(benchmark::State& state) {
  for (auto _ : state) {
    AppState app;
    set_level(app, "E22", 3);
    std::vector<double> intervals;
    // The first paced frame comes before the clock is read, so its irregular start is not among
    // the intervals.
    idle::pace_frame(app);
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 240; ++i) {
      idle::pace_frame(app);
      const auto now = std::chrono::steady_clock::now();
      intervals.push_back(std::chrono::duration<double, std::micro>(now - last).count());
      last = now;
    }
    // The percentiles are read by position, so the list must be sorted: of 240 intervals, index
    // 120 is the median and index 237 the third longest. An even cadence would put both near 8333
    // us.
    std::sort(intervals.begin(), intervals.end());
    state.counters["p50_us"] = intervals[intervals.size() / 2];
    state.counters["p99_us"] = intervals[intervals.size() * 99 / 100];
    state.counters["margin_us"] = std::chrono::duration<double, std::micro>(app.pacer_spin_margin).count();
  }
}
// One iteration is enough: it waits in real time, about 2 s for 240 frames.
BENCHMARK(BM_PacerCadence120)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
