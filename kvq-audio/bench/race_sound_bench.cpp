// One race tick's sounds at the worst case: 32 engine layers, 8 AI cars with
// their four voices, ambience over 2,000 elements, a collision burst, two
// sirens and the loops (goal 15 us with every element in reach), beside a
// bare loop of the same walk and posts. The mixer's half runs outside the
// timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/ambience.hpp"
#include "kvq_audio/engine.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace tk = kvq_testkit;
namespace en = kvq_audio::engine;
namespace ai = kvq_audio::ai_engine;
namespace fx = kvq_audio::sfx;
namespace am = kvq_audio::ambience;
namespace rc = kvq_audio::mixer::rt_cmd;

// The mixer's half of a tick: the block rendered and its items retired.
void mixer_half(kvq_audio::mixer::MixerRt& rt) {
  // Rendering comes first and retiring second, so items this block finishes with can be retired in
  // the same pass instead of waiting for the next tick.
  kvq_audio::rt::mixer_render(rt);
  kvq_audio::rt::retire_items(rt);
}

// Builds small sound files in a temporary directory, loads them through the real loaders, then
// times one tick per iteration. Google Benchmark may call this function several times while it
// settles on an iteration count, and each call sets everything up anew.
void BM_RaceSoundTick(benchmark::State& state) {
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn"));
  tk::TempDir dir;
  tk::EngineSetPlan set;
  std::vector<std::uint32_t> slots(128);
  std::iota(slots.begin(), slots.end(), 0u);
  set.bank = tk::pcm_slot_bank(slots, 128, 64);
  for (std::size_t f = 0; f < 4; ++f) {
    std::vector<tk::EngineLayerPlan> layers;
    // Every layer sounds over the whole rpm range, half with a high slot.
    for (std::uint32_t r = 0; r < 8; ++r) {
      // Even r keeps the slot low and odd r adds 64, so the 32 layers name 32 different slots: f =
      // 0, r = 0 gives 10 and f = 3, r = 7 gives 10 + 24 + 7 + 64 = 105. The highest must stay
      // below the bank's 128 slots.
      layers.push_back(tk::engine_layer(static_cast<std::uint8_t>(10 + f * 8 + r + (r % 2) * 64), 0, 512, 150));
    }
    set.layer_files[f] = layers;
  }
  dir.write("car.viv", tk::engine_sound_set(set));
  const std::vector<tk::AiBankPlan> cars{{"vxa"}, {"vxb"}};
  dir.write("zzzwzzz.viv", tk::ai_engine_archive(cars));
  std::vector<std::uint32_t> coll(130);
  std::iota(coll.begin(), coll.end(), 0u);
  dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 64));
  dir.write("track.viv", tk::track_sound_archive(std::vector<tk::TrackBankPlan>{{"amb100.bnk", 1, true},
                                                                                 {"amb101.bnk", 2, true}}));
  dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));

  // The files must be written before this point. value() throws if a load failed, so a broken
  // setup ends the run rather than timing a tick without sounds.
  auto engine = en::load_engine_sound(dir.path(), "car", "car", false).value();
  auto ai_cars = ai::load_ai_engine_bank(dir.path(), false).value();
  auto sfx = fx::load_collision_bank(dir.path(), false).value();
  // Asking for all 130 slots here keeps their first loads out of the timed ticks.
  for (std::uint64_t s = 0; s < 130; ++s) {
    kvq_audio::mixer::patch::get_or_load_patch(sfx.coll.patches, s, sfx.coll.bank, sfx.coll.data);
  }
  std::vector<am::AmbienceTrigger> triggers;
  // Spacing 3: all 2,000 within reach of the listener; 30: spread along a
  // course, most skipped by the ground-plane estimate.
  const auto spacing = static_cast<float>(state.range(0));
  // A grid of 40 columns by 50 rows. At spacing 3 it spans 117 by 147 units with the listener on
  // element 1020 (column 20, row 25), and the farthest corner is about 96 units away. At 30 it
  // spans 1170 by 1470 and the listener sits near one corner.
  for (int i = 0; i < 2000; ++i) {
    // Eleven values, the fewest that still make an element. The second alternates between 100 and
    // 101, the numbers in the two bank names written above.
    triggers.push_back(am::AmbienceTrigger{"t", {static_cast<float>(i % 40) * spacing, 0.0f,
                                                 static_cast<float>(i / 40) * spacing},
                                           {0, static_cast<float>(100 + i % 2), 40, 5, 0, 0, 0, 0, 0, 0, 90}});
  }
  const std::vector<std::vector<am::AmbienceTrigger>> groups{triggers};
  auto amb = am::load_ambience(dir.path(), groups, 110, false).value();
  am::preload_track_banks(amb, 0, 0);

  auto [handle, rt] = rc::new_mixer(48000, false);
  kvq_audio::mixer::output::AudioOutput audio;
  audio.handle = handle;
  rc::audio_send_command(*handle, rc::SetQuality{1, false, 22050, 10, 256, nullptr});
  am::Listener l;
  l.position = {60.0f, 0.0f, 75.0f};
  l.axis_a = {1, 0, 0};
  l.axis_b = {0, 0, 1};
  const std::array<fx::CollisionEvent, 6> burst{
      fx::CollisionEvent{0, 2, 40.0f, 0, 0}, fx::CollisionEvent{6, 0, 30.0f, 2, 0},
      fx::CollisionEvent{1, 1, 20.0f, 0, 0}, fx::CollisionEvent{7, 0, 9.0f, 0, 0},
      fx::CollisionEvent{9, 18, 0.7f, 0, 40}, fx::CollisionEvent{9, 2, 0.5f, 0, 41}};

  // The tick lambda captures by reference, so this counter runs on from the warm-up into the timed
  // loop: the first timed tick is number 64.
  std::uint32_t t = 0;
  std::uint64_t commands = 0;
  std::uint64_t ticks = 0;
  std::uint64_t allocs = 0;
  const auto tick = [&] {
    en::EngineTickInput in;
    in.tick = t;
    // The rpm climbs from 4000 to 4099 and wraps every 100 ticks, so the engine sees a new value
    // each tick.
    in.rpm = 4000.0f + static_cast<float>(t % 100);
    in.redline = 6500.0f;
    in.engine_alive = true;
    in.throttle_raw = 200;
    in.mode = 1;
    in.spread = 64;
    in.enginelevel = 120;
    en::engine_sound_tick(engine, audio, in);
    en::update_player_horn(engine, audio, true, 1, 0.0f, 0, 127);
    for (std::uint32_t car = 0; car < 8; ++car) {
      ai::AiEngineInput ain{0x8000, 5.0f + static_cast<float>(car), 0.1f, 0x200000};
      // Odd cars use vxa and even ones vxb, so both banks are in use in every tick. Distances run
      // from 5 to 12.
      ai::ai_engine_tick(ai_cars, audio, car, car % 2 ? "vxa" : "vxb", ain, 0x10000, 0x1000,
                         ai::AiEngineSettings{false, 1, 64, 120, 120, 100}.pack());
      ai::ai_engine_voice_update(ai_cars, audio, car, true, 3.0f, 0x10000, 0, 100);
    }
    // Set back before each burst, so that every tick starts from the same gate value and not from
    // one left by the tick before.
    sfx.loudness_gate = 0;
    fx::play_collision_sfx(sfx, audio, burst, 0x1000);
    fx::drain_ai_sfx(sfx, audio, 3, burst, 5.0f, false, 0x3000);
    fx::update_siren(sfx, audio, 4, true, 10.0f, 0x10000, 0x200, 100);
    fx::update_siren(sfx, audio, 7, true, 20.0f, 0x10000, 0x200, 100);
    fx::update_sfx_loop(sfx, audio, {1.0f, in.rpm, in.redline, 200, 100, 100, 0x10000, 0});
    fx::play_road_call(sfx, audio, {30.0f, 3, 200, 0, 0x10000, 0});
    am::next_bank_preload(amb.readiness);
    am::ambience_tick_quarter(amb, audio, t, l);
    am::ambience_tick_all(amb, audio, t, l);
    am::play_thunder(amb, audio);
    // Advanced last, so that the engine and both ambience calls of one tick see the same number.
    ++t;
  };
  // Warm-up: every bank and slot loaded, every voice started.
  for (int i = 0; i < 64; ++i) {
    tick();
    mixer_half(*rt);
  }
  for (auto _ : state) {
    // Both running counts are read right before and after the tick, and only the difference is
    // added. Whatever the mixer's half does stays out of both counters.
    const std::uint64_t posted = handle->sender.posted;
    const std::uint64_t a = kvq_testkit::allocation_count();
    tick();
    allocs += kvq_testkit::allocation_count() - a;
    commands += handle->sender.posted - posted;
    ++ticks;
    // The mixer's half still has to run in every iteration, since it takes up what the tick
    // posted; only its time is left out.
    state.PauseTiming();
    mixer_half(*rt);
    state.ResumeTiming();
  }
  // An average over the timed ticks; the max keeps the division valid if none ran. The allocations
  // counter below is a total for the whole run, not a figure per tick.
  state.counters["commands_per_tick"] = static_cast<double>(commands) / static_cast<double>(std::max<std::uint64_t>(ticks, 1));
  state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_RaceSoundTick)->Arg(3)->Arg(30)->Unit(benchmark::kMicrosecond);

// The tick's peer: a bare loop that only looks at the quarter of the 2,000
// elements a tick visits (their squared distances to the listener) and posts
// as many commands as the tick does, all to one ticket; the mixer's half
// again outside the timing.
void BM_BareTickLoop(benchmark::State& state) {
  // A fixed number, not taken from the other benchmark. After a change to the tick, compare it
  // with that benchmark's commands_per_tick counter, or the two loops no longer post alike.
  constexpr int kCommandsPerTick = 122;
  const auto spacing = static_cast<float>(state.range(0));
  std::vector<std::array<float, 3>> positions;
  for (int i = 0; i < 2000; ++i) {
    positions.push_back({static_cast<float>(i % 40) * spacing, 0.0f, static_cast<float>(i / 40) * spacing});
  }
  auto [handle, rt] = rc::new_mixer(48000, false);
  rc::audio_send_command(*handle, rc::SetQuality{1, false, 22050, 10, 256, nullptr});
  const rc::SoundTicket ticket = rc::audio_start_patch(*handle, rc::PatchStart{});
  const std::array<float, 3> listener{60.0f, 0.0f, 75.0f};
  std::uint32_t t = 0;
  std::uint64_t allocs = 0;
  const auto tick = [&] {
    // Rounded up so that four parts cover any list size. With 2,000 positions q is 501 and the
    // parts start at 0, 501, 1002 and 1503; the last holds 497, which is why the loop also tests
    // the list's end.
    const std::size_t q = positions.size() / 4 + 1;
    // Each part is visited on two ticks running: ticks 0 and 1 take the first, 2 and 3 the second,
    // and tick 8 starts over.
    const std::size_t first = q * ((t >> 1) & 3);
    double sum = 0.0;
    for (std::size_t i = first; i < first + q && i < positions.size(); ++i) {
      double d2 = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double c = static_cast<double>(positions[i][k] - listener[k]);
        d2 += c * c;
      }
      sum += d2;
    }
    // Without this use of the sum the compiler could drop the whole distance loop.
    benchmark::DoNotOptimize(sum);
    for (int c = 0; c < kCommandsPerTick; ++c) {
      // The third value differs for each command of a tick, from 4096 to 4217, which fits 16 bits.
      rc::audio_send_command(*handle, rc::SetVolumePitch{ticket, 0.5f, static_cast<std::uint16_t>(4096 + c), 64});
    }
    ++t;
  };
  for (int i = 0; i < 64; ++i) {
    tick();
    mixer_half(*rt);
  }
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    tick();
    allocs += kvq_testkit::allocation_count() - a;
    state.PauseTiming();
    mixer_half(*rt);
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(allocs);
}
// The same two spacings as the race tick, so that results can be compared pair by pair.
BENCHMARK(BM_BareTickLoop)->Arg(3)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
