// The race's sound as the program runs it: the demo tree's sound sets loaded
// by the launch's audio phase onto a device-mode mixer, the race fixture's
// full field (the own car, 7 race cars, 4 cops, 4 traffic cars) named with
// the demo's engine sets, and the sound service's odd-tick work (the view
// gathered from the race state, then the race audio tick). Goals: at most
// 20 us a tick, no allocation once the banks are loaded; the device callback
// that mixes what the race leaves playing at most 1 % of its buffer's period,
// no allocation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace ra = open_driftmoor::app::race_audio;
namespace au = open_driftmoor::app::race_start::audio;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace rt = kvq_audio::rt;
using Error = kvq_base::Error;

constexpr std::uint32_t kRate = 44100;

// The audio engine's loaders with a device-mode mixer whose callback the
// benchmark runs itself.
struct BenchLoaders final : au::RaceAudioLoaders {
  rt::CallbackContext* ctx = nullptr;
  std::expected<kvq_audio::mixer::output::AudioOutput, Error> start_output() override {
    auto [h, m] = rc::new_mixer(kRate, false);
    ctx->mixer = std::move(m);
    ctx->channels = 2;
    ctx->device_rate = kRate;
    return kvq_audio::mixer::output::AudioOutput{std::move(h), kRate, nullptr};
  }
};

struct ProgramRace {
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  rt::CallbackContext ctx;
  std::vector<float> buffer;
  kvq_platform::audio::CallbackInfo info{};
  ra::AudioRaceSound* sound = nullptr;

  explicit ProgramRace(std::size_t frames) : buffer(2 * frames) {
    kvq_testkit::demo::write_demo_data(dir.path());
    open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
    app.game_data_root = dir.path();
    app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
    auto& race = app.race;
    race.settings.sound_set = kvq_testkit::demo::kDemoCar;
    race.opponent_names.clear();
    for (std::size_t i = 0; i < race.opponent_cars.size(); ++i)
      race.opponent_names.emplace_back(kvq_testkit::demo::kDemoOpponents[i % 3]);
    race.cop_sound_sets.assign(race.police->cops.size(), kvq_testkit::demo::kDemoCop);
    race.traffic_sound_sets.clear();
    for (std::size_t i = 0; i < race.traffic->cars.size(); ++i) race.traffic_sound_sets.emplace_back(i % 2 ? "TBus" : "tfa");
    for (auto& car : race.opponent_cars) car.vehicle.rpm = 4000.0f;
    race.player_car->vehicle.rpm = 3000.0f;
    race.player_car->vehicle.throttle_raw = 200;

    BenchLoaders loaders;
    loaders.ctx = &ctx;
    au::AudioPhaseInputs in;
    in.run_pending = true;
    ra::install_race_sound(app, au::load_race_audio(app, {}, loaders, in));
    sound = dynamic_cast<ra::AudioRaceSound*>(app.services.sound.get());
    for (int i = 0; i < 64; ++i) {
      tick();
      callback();
    }
  }
  void tick() {
    app.race.race_tick += 2;
    sound->race_audio_tick(app.race.race_tick);
  }
  void callback() { rt::device_data_callback(ctx, buffer, info); }
};

void BM_ProgramRaceAudioTick(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("error"));
  ProgramRace r(kRate / 32);  // one odd tick's share of the mix
  std::uint64_t allocs = 0;
  std::uint64_t commands = 0;
  const auto& handle = *r.sound->binding().components().output->handle;
  for (auto _ : state) {
    const std::uint64_t posted = handle.sender.posted;
    const std::uint64_t a = kvq_testkit::allocation_count();
    r.tick();
    allocs += kvq_testkit::allocation_count() - a;
    commands += handle.sender.posted - posted;
    state.PauseTiming();
    r.callback();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["allocations"] = static_cast<double>(allocs);
  state.counters["commands_per_tick"] = static_cast<double>(commands) / n;
  state.counters["voices"] = static_cast<double>(r.ctx.mixer->voices.size());
}
BENCHMARK(BM_ProgramRaceAudioTick);

void BM_ProgramRaceDeviceCallback(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("error"));
  const auto frames = static_cast<std::size_t>(state.range(0));
  ProgramRace r(frames);
  std::uint64_t allocs = 0;
  double seconds = 0.0;
  // The race ticks that fall in one buffer's period, before each callback.
  const double ticks_per_callback = static_cast<double>(frames) * 32.0 / kRate;
  double due = 0.0;
  for (auto _ : state) {
    for (due += ticks_per_callback; due >= 1.0; due -= 1.0) r.tick();
    const std::uint64_t a = kvq_testkit::allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    r.callback();
    const auto t1 = std::chrono::steady_clock::now();
    allocs += kvq_testkit::allocation_count() - a;
    const double s = std::chrono::duration<double>(t1 - t0).count();
    seconds += s;
    state.SetIterationTime(s);
    benchmark::DoNotOptimize(r.buffer.data());
  }
  const double period = static_cast<double>(frames) / kRate;
  state.counters["period_pct"] = 100.0 * seconds / static_cast<double>(state.iterations()) / period;
  state.counters["allocations"] = static_cast<double>(allocs);
  state.counters["voices"] = static_cast<double>(r.ctx.mixer->voices.size());
}
BENCHMARK(BM_ProgramRaceDeviceCallback)->Arg(512)->Arg(1024)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
