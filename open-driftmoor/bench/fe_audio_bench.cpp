// The menus' sound, the network race preparation and the way back from a
// race. Goals: a click once the output and the bank exist at most 2 us and
// no allocation; the screen hook without a change at most 1 us; the
// preparation outside a network game at most 100 ns, the host's options, car
// record and records on a fake session at most 200 us; the re-entry on the
// demo tree with a headless front at most 40 ms, beside one screen load.
#include <benchmark/benchmark.h>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/net/launch_prepare.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace au = open_driftmoor::app::audio;
namespace nl = open_driftmoor::app::net::launch;
namespace rc = kvq_audio::mixer::rt_cmd;
using open_driftmoor::app::state::AppState;

struct RingLoaders final : open_driftmoor::app::race_start::audio::RaceAudioLoaders {
  std::unique_ptr<kvq_audio::mixer::MixerRt> rt;
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    auto [h, m] = rc::new_mixer(22050, false);
    rt = std::move(m);
    return kvq_audio::mixer::output::AudioOutput{std::move(h), 22050, nullptr};
  }
  std::expected<kvq_audio::music::player::MusicPlayer, kvq_base::Error> music(
      const std::filesystem::path&, const std::filesystem::path&, const kvq_audio::music::AudioSettings&,
      bool) override {
    return kvq_audio::music::player::MusicPlayer{};
  }
  // What the mixer does with the ring: takes each command and publishes
  // how many it applied.
  void drain() {
    while (rt->commands.pop()) ++rt->applied;
    auto guard = rt->published->lock.lock();
    rt->published->state.applied = rt->applied;
  }
};

struct DemoFront {
  kvq_testkit::TempDir dir;
  AppState app;
  DemoFront() {
    kvq_testkit::demo::write_demo_data(dir.path());
    app.game_data_root = dir.path();
  }
};

void BM_PlayFeSound(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  DemoFront d;
  RingLoaders loaders;
  au::set_fe_audio_loaders(&loaders);
  au::play_fe_sound(d.app, 5);  // opens the output and the bank, decodes slot 5
  loaders.drain();
  std::uint64_t allocs = 0;
  std::uint64_t queued = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    au::play_fe_sound(d.app, 5);
    allocs += kvq_testkit::allocation_count() - before;
    // The mixer's side, out of the timing, once a batch: pausing the clock
    // each click costs more than the click.
    if (++queued == 1024) {
      state.PauseTiming();
      loaders.drain();
      queued = 0;
      state.ResumeTiming();
    }
  }
  state.counters["allocs_per_click"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  au::set_fe_audio_loaders(nullptr);
}
BENCHMARK(BM_PlayFeSound);

void BM_SyncFeScreenUnchanged(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  DemoFront d;
  d.app.options.screenshot = std::string("silent");
  d.app.fe.fe_screen = open_driftmoor::app::fe_screens::set_background_screen(d.app, "quickrace").value();
  (void)au::sync_fe_screen(d.app);
  for (auto _ : state) benchmark::DoNotOptimize(au::sync_fe_screen(d.app));
}
BENCHMARK(BM_SyncFeScreenUnchanged);

void BM_PrepareFeRaceOffline(benchmark::State& state) {
  AppState app;
  app.race_setup.emplace();
  for (auto _ : state) nl::prepare_fe_race(app);
}
BENCHMARK(BM_PrepareFeRaceOffline);

// The host's side on a fake session: the event's options, the traffic
// draw, the records and the plan from the option set they fill.
void BM_HostOptionsAndPlan(benchmark::State& state) {
  kvq_formats::career::TrackRecord track;
  track.name = "alps";
  std::vector<kvq_formats::career::CarDbEntry> cars(8);
  for (std::size_t i = 0; i < cars.size(); ++i) cars[i].car_id = static_cast<std::uint16_t>(30 + i);
  const std::vector<std::string> laps{"alps"};
  const std::vector<std::uint16_t> models{30, 31};
  const std::vector<std::pair<std::int32_t, std::uint32_t>> seats{{0, 0}, {1, 1}, {2, 2}};
  auto random = kvq_game::race::seed_game_random(1);
  for (auto _ : state) {
    nl::EventInputs in;
    in.track_name = "alps";
    in.track = &track;
    in.lap_tracks = laps;
    in.laps = 3;
    in.traffic = 2;
    in.players = 3;
    in.play_list = {1, 2, 3};
    auto options = nl::build_event_options(in);
    if (auto car = nl::traffic_car_entry(options.traffic_level, models, cars, random)) options.traffic_cars.push_back(*car);
    const auto records = nl::event_option_records(options);
    kvq_net::options::OptionStore store;
    for (const auto& r : records) kvq_net::options::apply_option_record(store, r);
    nl::PlanInputs p;
    p.options = &store;
    p.seat_map = seats;
    p.own_id = 0;
    p.event = &options;
    p.players = 3;
    benchmark::DoNotOptimize(nl::build_launch_plan(p));
  }
}
BENCHMARK(BM_HostOptionsAndPlan)->Unit(benchmark::kMicrosecond);

void BM_ReenterFeAfterRace(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  DemoFront d;
  kvq_testkit::demo::write_demo_profile(d.dir.path());
  const auto saves = kvq_testkit::demo::demo_save_folder(d.dir.path());
  for (auto _ : state) {
    d.app.fe_parked = true;
    d.app.parked_game_type = 0;
    open_driftmoor::app::race_end::reenter_fe_after_race(d.app, false, saves);
  }
}
BENCHMARK(BM_ReenterFeAfterRace)->Unit(benchmark::kMillisecond);

void BM_LoadFeScreenAlone(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  DemoFront d;
  for (auto _ : state) open_driftmoor::app::fe_screens::load_fe_screen(d.app, "quickrace");
}
BENCHMARK(BM_LoadFeScreenAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
