// The own car's and the surroundings' steps of one odd race audio tick
// (engine input, click, wrong-way cue, the effect phase with its tyre loops,
// the ambience steps, triggers and reverb), for a sliding own car with a
// boost loop near the camera. Goals: at most 0.3 us with no sound component,
// at most 2 us with every component on a capturing output, measured beside
// the audio engine's own calls for the same inputs in the same run; no
// allocation. And the race pause with no change at most 50 ns; the sound
// service's gathering of the view over the race fixture's full field.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/race_audio/own_car.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_audio/surroundings.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace ra = open_driftmoor::app::race_audio;
namespace tk = kvq_testkit;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace fx = kvq_audio::sfx;

struct OwnField {
  tk::TempDir dir;
  kvq_physics::specs::CarSpecs specs;
  kvq_physics::vehicle::Vehicle own;
  ra::RaceAudioView view;
  ra::RaceAudioState state;
  ra::RaceAudioComponents audio;
  ra::ListenerFrame frame;
  std::unique_ptr<kvq_audio::mixer::MixerRt> rt;

  explicit OwnField(bool with_audio) {
    specs.redline = 6000.0f;
    specs.shift_ticks = 8;
    own.position = {0.0f, 0.0f, 8.0f};
    own.velocity = {0.0f, 0.0f, 25.0f};
    own.rpm = 4500.0f;
    own.boost = 0.8f;
    own.throttle_raw = 200;
    own.wheels[0].slip = 3.0f;
    own.wheels[2].slip = 2.0f;
    view.own = ra::AudioCar{&own, &specs, "car"};
    view.has_track_world = true;
    view.camera = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}};
    view.tick = 1;
    frame = ra::listener_frame(view.camera, false);
    if (!with_audio) return;
    std::vector<std::uint32_t> coll(130);
    std::iota(coll.begin(), coll.end(), 0u);
    dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 32));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
    tk::EngineSetPlan plan;
    plan.bank = tk::pcm_slot_bank(std::vector<std::uint32_t>{2, 3, 4, 5, 20, 21, 70, 71}, 80);
    plan.layer_files = {std::vector<tk::EngineLayerPlan>{tk::engine_layer(20, 0, 512, 200),
                                                         tk::engine_layer(70, 0, 512, 200)},
                        std::nullopt,
                        std::vector<tk::EngineLayerPlan>{tk::engine_layer(21, 0, 512, 200),
                                                         tk::engine_layer(71, 0, 512, 200)},
                        std::nullopt};
    dir.write("Car.VIV", tk::engine_sound_set(plan));
    auto [h, m] = rc::new_mixer(22050, false);
    audio.output.emplace();
    audio.output->handle = std::move(h);
    rt = std::move(m);
    audio.engine = kvq_audio::engine::load_engine_sound(dir.path(), "car", "carsim", false).value();
    audio.sfx = fx::load_collision_bank(dir.path(), false).value();
    for (std::uint64_t s = 0; s < 130; ++s) {
      kvq_audio::mixer::patch::get_or_load_patch(audio.sfx->coll.patches, s, audio.sfx->coll.bank,
                                                 audio.sfx->coll.data);
    }
    audio.ambience.emplace();
  }
  void steps() {
    ra::ambience_steps(audio, view, frame);
    ra::audio_triggers(audio, view);
    ra::reverb_step(state, audio, view);
    ra::own_car_sounds(state, audio, view, frame, 2);
    view.tick += 2;
  }
  // The audio engine's calls of the same steps with the arguments they take.
  void engine_calls(const kvq_audio::engine::EngineTickInput& in, const fx::RoadCallInput& road,
                    const fx::DriveLoopInput& loop) {
    auto& out = *audio.output;
    kvq_audio::engine::engine_sound_tick(*audio.engine, out, in);
    fx::play_collision_sfx(*audio.sfx, out, state.own_queue.events, 0);
    fx::play_road_call(*audio.sfx, out, road);
    fx::update_wobble_loop(*audio.sfx, out, false);
    fx::update_sfx_loop(*audio.sfx, out, loop);
  }
  void mix() {
    if (!rt) return;
    kvq_audio::rt::mixer_render(*rt);
    kvq_audio::rt::retire_items(*rt);
  }
};

template <class F>
void measure(benchmark::State& state, OwnField& f, F&& body) {
  for (int i = 0; i < 64; ++i) {
    body();
    f.mix();
  }
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    body();
    allocs += kvq_testkit::allocation_count() - a;
    if (f.rt) {
      state.PauseTiming();
      f.mix();
      state.ResumeTiming();
    }
  }
  state.counters["allocations"] = static_cast<double>(allocs);
}

void BM_OwnCarStepsNoComponents(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  OwnField f(false);
  measure(state, f, [&] { f.steps(); });
}
BENCHMARK(BM_OwnCarStepsNoComponents);

void BM_OwnCarStepsAllComponents(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  OwnField f(true);
  measure(state, f, [&] { f.steps(); });
}
BENCHMARK(BM_OwnCarStepsAllComponents);

void BM_OwnCarEngineCallsAlone(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  OwnField f(true);
  const auto in = ra::engine_sound_input(f.state, f.view, f.frame, 2);
  fx::RoadCallInput road;
  road.speed = 25.0f;
  road.scale = 128;
  road.shift = 1;
  road.pan = in.pan;
  fx::DriveLoopInput loop{0.8f, 4500.0f, 6000.0f, 200, 128, 127, 0x10000, in.pan};
  measure(state, f, [&] { f.engine_calls(in, road, loop); });
}
BENCHMARK(BM_OwnCarEngineCallsAlone);

void BM_RacePauseWithoutChange(benchmark::State& state) {
  ra::RaceAudioState st;
  ra::RaceAudioComponents audio;
  auto [h, m] = rc::new_mixer(22050, false);
  audio.output.emplace();
  audio.output->handle = std::move(h);
  const open_driftmoor::app::audio::PauseInput in{};
  for (auto _ : state) {
    open_driftmoor::app::audio::pause_race_audio(st, audio, in);
    benchmark::DoNotOptimize(st.pause_applied);
  }
}
BENCHMARK(BM_RacePauseWithoutChange);

// The sound service over the race fixture's full field without components:
// the view gathered from the race state and the silent tick.
void BM_RaceSoundServiceOverTheFullField(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::build_race(app, open_driftmoor::testing::full_field());
  ra::install_race_sound(app, {});
  auto& sound = *app.services.sound;
  for (int i = 0; i < 4; ++i) sound.race_audio_tick(1);
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    sound.race_audio_tick(1);
    allocs += kvq_testkit::allocation_count() - a;
  }
  state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_RaceSoundServiceOverTheFullField);

}  // namespace

BENCHMARK_MAIN();
