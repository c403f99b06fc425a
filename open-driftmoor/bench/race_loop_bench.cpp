// The blocking race loop over 3 minutes of the fixture race (the full field
// on AI drivers, a re-simulation record following every car so the hashes
// run, no frames, null services), beside the physics peer: one physics tick
// of the same 16 bodies (kvq-physics/bench BM_full_field_tick). Goals:
// at least 1000 x real time, i.e. at most 15 us a tick on average; no
// allocation in a pass after warm-up (the passes that write the "autotest"
// report line apart). Ratio = loop us_per_tick / peer time.
// The counted run's steady part (every pass after warm-up, the report
// passes apart) takes in the first skid marks (the fixture's one pool, first
// marked on tick 458, all 20 of its rings taken by tick 626) and the race
// over's tick, which makes the result, its log line and the first result
// page: steady_allocations counts its allocations (goal 0), beside the ticks
// of the first mark and the race over, so a run that missed either shows.
// BM_run_race_loop_phases runs the same with the race tick's per-phase
// breakdown (the phase observer adds its clock reads).
// BM_resim_road is a re-simulation's whole road in process on the demo
// tree: a package of eight seats and 60 s of frames, the start's plan, the
// launch through the race stages and the blocking loop to its report (the
// report line goes to standard output). Goal: at least 1000 x real time.
// BM_demo_race is the demo race in process: the start's plan for
// --autotest 600 --opponents 3 alps abc (two laps), the launch through the
// race stages, the opponents' driver on the player's car (as KVQ_AUTOPILOT=ai
// builds it) and the race's ticks until its result is made (the race over);
// the blocking loop's automatic replay after it is left out. Goal: at least
// 1000 x real time.
#include <array>
#include <chrono>
#include <string>
#include <type_traits>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "../../kvq-physics/bench/full_field.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/resim.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/race_start/launch.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/player_input.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main/startup.hpp"
#include "phase_clock.hpp"
#include "race_fixture.hpp"

namespace {

namespace gs = open_driftmoor::app::glue::scripted;
namespace sv = open_driftmoor::app::services;
namespace sim = open_driftmoor::app::simulate;
using open_driftmoor::app::state::AppState;

constexpr std::uint64_t kFramesTicks = 11'520;  // 3 minutes
constexpr std::uint64_t kWarmUpPasses = 64;

void BM_full_field_tick(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  full_field::Field f = full_field::field();
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 64) {
      state.PauseTiming();
      f = full_field::field();
      ticks = 0;
      state.ResumeTiming();
    }
    full_field::tick(f);
    benchmark::DoNotOptimize(f.cars.data());
  }
}
BENCHMARK(BM_full_field_tick);

// Allocations between the starts of consecutive ticks (one loop pass each),
// after warm-up, leaving out the report passes.
// Those made inside the tick's phases are counted apart, by phase.
class PassAllocations final : public sv::PhaseObserver {
 public:
  explicit PassAllocations(const AppState& app) : app_(app) {}
  std::uint64_t allocations = 0;
  std::uint64_t in_phases = 0;
  std::uint64_t passes = 0;
  std::array<std::uint64_t, sim::kPhaseCount> by_phase{};
  std::uint64_t first_marks_tick = 0;  // 0: none seen
  std::uint64_t race_over_tick = 0;
  void phase(sim::Phase phase, sv::PhaseEdge edge) override {
    const std::uint64_t now = kvq_testkit::allocation_count();
    if (first_marks_tick == 0 && !app_.race.contacts.skidmarks.pools.empty()) first_marks_tick = app_.race.race_tick;
    if (race_over_tick == 0 && app_.race.end.result) race_over_tick = app_.race.race_tick;
    if (edge == sv::PhaseEdge::end) {
      pending_[static_cast<std::size_t>(phase) - 1] += now - phase_start_;
      return;
    }
    phase_start_ = now;
    if (app_.race.race_tick == last_tick_) return;
    // A new tick: the pass that ran the last one is over.
    const std::uint64_t pass = last_tick_;
    if (pass != UINT64_MAX && pass >= kWarmUpPasses && pass % 64 != 0) {
      allocations += now - at_last_;
      for (std::size_t i = 0; i < pending_.size(); ++i) {
        in_phases += pending_[i];
        by_phase[i] += pending_[i];
      }
      passes += 1;
    }
    pending_ = {};
    last_tick_ = app_.race.race_tick;
    at_last_ = now;
    phase_start_ = kvq_testkit::allocation_count();
  }

 private:
  const AppState& app_;
  std::uint64_t last_tick_ = UINT64_MAX;
  std::uint64_t at_last_ = 0;
  std::uint64_t phase_start_ = 0;
  std::array<std::uint64_t, sim::kPhaseCount> pending_{};
};

struct LoopRun {
  std::uint64_t ticks = 0;
};

// The timed runs watch nothing, as the program's loop.
struct Unwatched {};

// One whole run; `after` sees the observer before the race is dropped.
// An untimed run is left out of the timing whole.
template <class Observer, class After>
LoopRun run_once(benchmark::State& state, After&& after, bool timed = true) {
  state.PauseTiming();
  AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  open_driftmoor::testing::drive_field_by_ai(app);
  app.resim = open_driftmoor::testing::fixture_resim_record(app, kFramesTicks);
  constexpr bool watched = std::is_base_of_v<sv::PhaseObserver, Observer>;
  Observer* watch = nullptr;
  if constexpr (watched) {
    auto observer = std::make_unique<Observer>(app);
    watch = observer.get();
    app.services.observer = std::move(observer);
  }
  static const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  static const auto env = kvq_platform::env::Environment::from_map({});
  gs::RaceLoopSeams seams;
  seams.switches = &switches;
  seams.env = &env;
  open_driftmoor::app::race_start::launch_services::LoopContext loop;
  if (timed) state.ResumeTiming();
  gs::run_race_loop(app, static_cast<float>(kFramesTicks) / 64.0f + 1.0f, loop, seams);
  if (timed) state.PauseTiming();
  LoopRun r{app.race.race_tick};
  if (!loop.exit_requested) state.SkipWithError("the run did not end with its report");
  if constexpr (watched) {
    after(*watch);
  } else {
    after(Observer{});
  }
  state.ResumeTiming();
  return r;
}

void BM_run_race_loop(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  std::uint64_t ticks = 0, allocations = 0, in_phases = 0, passes = 0, first_marks = 0, race_over = 0;
  std::array<std::uint64_t, sim::kPhaseCount> by_phase{};
  bool counted = false;
  for (auto _ : state) {
    // The allocations are counted in one untimed run of the same race with
    // its phases watched; the timed runs make no call the program's loop
    // does not.
    if (!counted) {
      counted = true;
      (void)run_once<PassAllocations>(
          state,
          [&](const PassAllocations& watch) {
            allocations = watch.allocations;
            in_phases = watch.in_phases;
            passes = watch.passes;
            by_phase = watch.by_phase;
            first_marks = watch.first_marks_tick;
            race_over = watch.race_over_tick;
          },
          false);
    }
    ticks += run_once<Unwatched>(state, [](const Unwatched&) {}).ticks;
  }
  const double per_pass = passes == 0 ? 0.0 : 1.0 / static_cast<double>(passes);
  // The loop's own share: a pass's allocations outside the tick's phases.
  state.counters["loop_allocations_per_pass"] = static_cast<double>(allocations - in_phases) * per_pass;
  for (std::size_t i = 0; i < by_phase.size(); ++i) {
    if (by_phase[i] == 0) continue;
    state.counters["tick_allocations_" + std::to_string(i + 1) + "_" +
                   std::string(sim::phase_name(static_cast<sim::Phase>(i + 1)))] =
        static_cast<double>(by_phase[i]) * per_pass;
  }
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(ticks) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(ticks) / 64.0, benchmark::Counter::kIsRate);
  state.counters["allocations_per_pass"] = static_cast<double>(allocations) * per_pass;
  state.counters["steady_allocations"] = static_cast<double>(allocations);
  state.counters["first_marks_tick"] = static_cast<double>(first_marks);
  state.counters["race_over_tick"] = static_cast<double>(race_over);
  if (first_marks <= kWarmUpPasses || race_over <= kWarmUpPasses) {
    state.SkipWithError("the counted part missed the first skid marks or the race over");
  }
}
BENCHMARK(BM_run_race_loop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same race stepped by hand (step_race and the same hash every 64
// ticks, no loop), for the loop's own share of the time.
void BM_step_race_by_hand(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  std::uint64_t ticks = 0, allocations = 0, steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    AppState app;
    open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
    open_driftmoor::testing::drive_field_by_ai(app);
    state.ResumeTiming();
    std::uint64_t hash = 0;
    for (std::uint64_t t = 0; t < 10'063; ++t) {
      const std::uint64_t before = kvq_testkit::allocation_count();
      sim::step_race(app);
      if (app.race.race_tick % 64 == 0) hash ^= sim::race_state_hash(app.race);
      if (t >= kWarmUpPasses && t % 64 != 0) {
        allocations += kvq_testkit::allocation_count() - before;
        steps += 1;
      }
    }
    benchmark::DoNotOptimize(hash);
    ticks += app.race.race_tick;
  }
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(ticks) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_tick"] = steps == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(steps);
}
BENCHMARK(BM_step_race_by_hand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_run_race_loop_phases(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  for (auto _ : state) {
    run_once<open_driftmoor::bench::PhaseClock>(state, [&](const open_driftmoor::bench::PhaseClock& clock) {
      clock.report(state);
    });
  }
}
BENCHMARK(BM_run_race_loop_phases)->Unit(benchmark::kMillisecond)->Iterations(1);

// The launch of a prepared start's race on a headless front, its replay
// saved in the bench's own folder.
bool launch_headless(benchmark::State& state, AppState& app, const std::filesystem::path& dir,
                     open_driftmoor::app::race_start::launch_services::LoopContext& loop,
                     open_driftmoor::app::race_stages::StagesLaunchServices& services) {
  app.own_replay_path = dir / "save" / "replay.prpl";
  if (open_driftmoor::app::race_start::launch::launch_race(app, kvq_renderer::front::new_headless_front(0, 0),
                                                           nullptr, loop, services))
    return true;
  state.SkipWithError("launch failed");
  return false;
}

// Ticks a run, microseconds a tick and the multiple of real time.
void set_tick_counters(benchmark::State& state, std::uint64_t ticks) {
  state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(ticks) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(ticks) / 64.0, benchmark::Counter::kIsRate);
}

void BM_resim_road(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  const auto package = dir.write(
      "package.json", kvq_testkit::resim::package_json(kvq_testkit::resim::driving_package(8, 60.0)));
  // The start reads the process environment once: a save folder of the
  // bench's own, so nothing of the user's is read or written.
  ::setenv("KVQ5_SAVE_DIR", (dir.path() / "save").c_str(), 1);
  open_driftmoor::main::CommandLineOptions options;
  options.resim = package.string();
  const kvq_assets::GameDataRoot root{dir.path() / "title"};
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    auto prepared = open_driftmoor::main::startup::prepare_app_state(options, root, true);
    if (!prepared || !*prepared) {
      state.SkipWithError("start-up failed");
      break;
    }
    AppState& app = **prepared;
    open_driftmoor::app::race_stages::StagesLaunchServices services;
    open_driftmoor::app::race_start::launch_services::LoopContext loop;
    if (!launch_headless(state, app, dir.path(), loop, services)) break;
    gs::run_pending_race_loop(app, loop, services);
    if (!app.resim || !app.resim->reported) state.SkipWithError("the run did not end with its report");
    ticks += app.race.race_tick;
    state.PauseTiming();
    prepared->reset();  // the race is dropped outside the timing
    state.ResumeTiming();
  }
  set_tick_counters(state, ticks);
}
BENCHMARK(BM_resim_road)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::uint64_t kDemoRaceMostTicks = 38'400;  // the run's 600 s

void BM_demo_race(benchmark::State& state) {
  kvq_physics::random::set_random_trace(false);
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  ::setenv("KVQ5_SAVE_DIR", (dir.path() / "save").c_str(), 1);
  open_driftmoor::main::CommandLineOptions options;
  options.autotest = true;
  options.autotest_seconds = 600.0f;
  options.opponents = 3;
  options.positional = {kvq_testkit::demo::kDemoTrack, kvq_testkit::demo::kDemoCar};
  const kvq_assets::GameDataRoot root{dir.path() / "title"};
  const auto autopilot = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_AUTOPILOT", "ai"}});
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    auto prepared = open_driftmoor::main::startup::prepare_app_state(options, root, true);
    if (!prepared || !*prepared) {
      state.SkipWithError("start-up failed");
      break;
    }
    AppState& app = **prepared;
    open_driftmoor::app::race_stages::StagesLaunchServices services;
    open_driftmoor::app::race_start::launch_services::LoopContext loop;
    if (!launch_headless(state, app, dir.path(), loop, services)) break;
    app.autopilot = true;
    sim::setup_autopilot(app, autopilot);
    // The race's ticks up to its result (the blocking loop would play the
    // automatic replay after it).
    while (!app.race.end.result && app.race.race_tick < kDemoRaceMostTicks) sim::step_race(app);
    if (!app.race.end.result) {
      state.SkipWithError("the race did not end with its result");
      break;
    }
    ticks += app.race.race_tick;
    state.PauseTiming();
    prepared->reset();
    state.ResumeTiming();
  }
  set_tick_counters(state, ticks);
}
BENCHMARK(BM_demo_race)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
