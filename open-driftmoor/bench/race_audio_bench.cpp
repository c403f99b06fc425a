// The race audio tick for a full field (the own car, 7 race cars, 4 cops and
// 4 traffic cars, all within hearing), on odd ticks. Goals: with no sound
// component at most 0.5 us; with every component on a capturing output the
// module's own work at most 5 us, measured beside the engine calls the tick
// makes for the same four slots (at most 20 us), in the same run; no
// allocation once every bank is loaded. The mixer's half runs outside the
// timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_audio/sfx.hpp"
#include "kvq_base/log.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/race_audio/listener.hpp"
#include "open_driftmoor/app/race_audio/tick.hpp"

namespace {

namespace ra = open_driftmoor::app::race_audio;
namespace tk = kvq_testkit;
namespace rc = kvq_audio::mixer::rt_cmd;
namespace ai = kvq_audio::ai_engine;
namespace fx = kvq_audio::sfx;
using kvq_physics::Vec3;

// Specs for a car with eight gear slots, enough for the audio code to work out an engine pitch
// from a speed.
kvq_physics::specs::CarSpecs bench_specs() {
  kvq_physics::specs::CarSpecs s;
  s.redline = 6000.0f;
  s.gear_slots = 8;
  s.ratio_rpm_per_mps = {300, 0, 250, 180, 130, 100, 80, 65};
  // Slot 1 has a ratio of 0, whose inverse would be infinite, so it borrows slot 2: 1 / 250 =
  // 0.004. The other slots take their own inverse, such as 1 / 300 for slot 0. The ratios must be
  // set before this loop.
  for (std::size_t k = 0; k < 8; ++k) s.mps_per_rpm[k] = 1.0f / s.ratio_rpm_per_mps[k == 1 ? 2 : k];
  s.final_drive = 55.0f;
  return s;
}

// A full field of cars and the audio state that a tick works on. The cars and views hold pointers
// and spans into the other members, so a Field must stay where it was built, and the vectors they
// point into mustn't be resized afterwards.
struct Field {
  tk::TempDir dir;
  kvq_physics::specs::CarSpecs specs = bench_specs();
  kvq_physics::vehicle::Vehicle own;
  std::vector<kvq_physics::vehicle::Vehicle> bodies = std::vector<kvq_physics::vehicle::Vehicle>(7);
  std::vector<ra::AudioCar> cars;
  std::vector<ra::AudioCop> cops = std::vector<ra::AudioCop>(4);
  std::vector<kvq_physics::vehicle::Vehicle> cop_bodies = std::vector<kvq_physics::vehicle::Vehicle>(4);
  std::vector<kvq_physics::specs::CarSpecs> cop_specs = std::vector<kvq_physics::specs::CarSpecs>(4, bench_specs());
  // The names alternate between the two sound sets written to the archive. The race cars use all
  // seven, the cops and the traffic cars the first four.
  std::vector<std::string> names{"vxa", "vxb", "vxa", "vxb", "vxa", "vxb", "vxa"};
  ra::PoliceView police;
  std::vector<ra::AudioTrafficCar> traffic_cars = std::vector<ra::AudioTrafficCar>(4);
  std::vector<kvq_physics::vehicle::Vehicle> traffic_bodies = std::vector<kvq_physics::vehicle::Vehicle>(4);
  ra::TrafficView traffic;
  ra::RaceAudioView view;
  std::vector<ra::TyreListEntry> tyres;
  ra::RaceAudioState state;
  ra::RaceAudioComponents audio;
  std::unique_ptr<kvq_audio::mixer::MixerRt> rt;

  // The sound files are written in both cases, but the mixer and the banks are set up only when
  // with_audio is true. Otherwise output, sfx and rt stay empty, which tick() has to cope with and
  // mix() checks.
  explicit Field(bool with_audio) {
    const std::vector<tk::AiBankPlan> sets{{"vxa"}, {"vxb"}};
    dir.write("zzzwzzz.viv", tk::ai_engine_archive(sets));
    std::vector<std::uint32_t> coll(130);
    std::iota(coll.begin(), coll.end(), 0u);
    dir.write("SND_coll.bnk", tk::pcm_slot_bank(coll, 130, 32));
    dir.write("game.spl", tk::spl_file(std::vector<std::uint32_t>(15, 100)));
    for (std::size_t i = 0; i < 7; ++i) {
      // Car 0 stands at x -9, z 10 and car 6 at x 9, z 82, so no two cars are at the same place.
      bodies[i].position = {static_cast<float>(i) * 3.0f - 9.0f, 0.0f, 10.0f + 12.0f * static_cast<float>(i)};
      bodies[i].rpm = 4000.0f;
      bodies[i].v_local.z = 30.0f;
      bodies[i].velocity = {0.0f, 0.0f, 30.0f};
      bodies[i].wheels[0].slip = 3.0f;
      bodies[i].wheels[2].slip = 2.0f;
      // The address stays valid because bodies got its full size of 7 in its initializer and isn't
      // grown here.
      cars.push_back(ra::AudioCar{&bodies[i], &specs, names[i]});
    }
    for (std::size_t i = 0; i < 4; ++i) {
      cops[i] = ra::AudioCop{1, 1, {4.0f, 0.0f, 15.0f + 20.0f * static_cast<float>(i)}, {0, 0, 25}, {0, 0, 1}, 1.0f,
                             25.0f, 10.0f, &cop_bodies[i]};
      // The body repeats the cop's position and velocity so that both sources agree, whichever one
      // the audio code reads. The traffic cars below are treated the same way.
      cop_bodies[i].position = cops[i].position;
      cop_bodies[i].velocity = cops[i].velocity;
      traffic_cars[i].active = 1;
      traffic_cars[i].flags = ai::kHornPatternBit;
      traffic_cars[i].position = {-4.0f, 0.0f, 8.0f + 25.0f * static_cast<float>(i)};
      traffic_cars[i].velocity = {0.0f, 0.0f, 12.0f};
      traffic_cars[i].forward = {0.0f, 0.0f, 1.0f};
      traffic_cars[i].forward_speed = 12.0f;
      traffic_cars[i].nearest = 20.0f;
      traffic_bodies[i].position = traffic_cars[i].position;
      traffic_bodies[i].velocity = traffic_cars[i].velocity;
    }
    police = ra::PoliceView{cops, cop_specs, std::span<const std::string>(names).first(4)};
    traffic = ra::TrafficView{traffic_cars, traffic_bodies, {}, &specs, std::span<const std::string>(names).first(4)};
    view.own = ra::AudioCar{&own, &specs, "vxa"};
    // Set after the loop that fills cars, since push_back can move the elements.
    view.cars = cars;
    view.police = &police;
    view.traffic = &traffic;
    view.has_track_world = true;
    view.camera = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 10.0f}};
    // Starting at 1 and adding 2 in tick() keeps the tick odd.
    view.tick = 1;
    if (with_audio) {
      // The mixer comes in two halves: the handle goes to the audio output that the tick posts to,
      // and the other half stays in rt for mix() to run by hand.
      auto [h, m] = rc::new_mixer(22050, false);
      audio.output.emplace();
      audio.output->handle = std::move(h);
      rt = std::move(m);
      audio.ai_engine = ai::load_ai_engine_bank(dir.path(), false).value();
      audio.sfx = fx::load_collision_bank(dir.path(), false).value();
      // All 130 slots are asked for here, so that a patch's first load can't fall into a timed
      // tick and show up as an allocation.
      for (std::uint64_t s = 0; s < 130; ++s) {
        kvq_audio::mixer::patch::get_or_load_patch(audio.sfx->coll.patches, s, audio.sfx->coll.bank,
                                                   audio.sfx->coll.data);
      }
      audio.ambience.emplace();
    }
  }
  void tick() {
    // The tyre list is a member passed in on each tick, so its storage can be used again instead
    // of being allocated anew.
    ra::race_audio_tick(state, audio, view, 2, tyres);
    view.tick += 2;
  }
  // Outside the timing: the mixer's half, and the collision phases' share of
  // the next tick (every car hit something).
  void mix() {
    // rt is set together with output and sfx, so this return also keeps the lines below from
    // reading empty optionals. It means that a run without components gets no collision events
    // either.
    if (!rt) return;
    // One event goes into each queue the state already has; a car without a queue gets none.
    for (auto& [key, q] : state.queues) {
      fx::CollisionEvent e;
      e.kind = 2;
      e.value = 20.0f;
      q.events.push_back(e);
    }
    audio.sfx->loudness_gate = 0;
    kvq_audio::rt::mixer_render(*rt);
    kvq_audio::rt::retire_items(*rt);
    // As the speech player's tick would: a ticket query trims the handle's
    // log of applied starts.
    rc::audio_is_playing(*audio.output->handle, 0);
  }
};

// The loop shared by both tick benches. The 64 warm-up rounds let queues, lists and voices reach
// their usual size first, so that the allocations counted are those of a steady race.
void run(benchmark::State& state, Field& f) {
  for (int i = 0; i < 64; ++i) {
    f.tick();
    f.mix();
  }
  std::uint64_t commands = 0;
  std::uint64_t ticks = 0;
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    // The handle counts the commands posted so far, so the difference across the tick is what that
    // tick sent. Without an output both the count and the counter stay 0.
    const std::uint64_t posted = f.audio.output ? f.audio.output->handle->sender.posted : 0;
    const std::uint64_t a = kvq_testkit::allocation_count();
    f.tick();
    // Taken before the trace line is printed, so that printing can't add to the count. Printing
    // does fall into the timed part, so times from a run with the variable set aren't comparable.
    const std::uint64_t grown = kvq_testkit::allocation_count() - a;
    if (grown != 0 && std::getenv("KVQ_BENCH_ALLOC_TRACE") != nullptr) std::fprintf(stderr, "tick %llu: %llu\n", static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(grown));
    allocs += grown;
    if (f.audio.output) commands += f.audio.output->handle->sender.posted - posted;
    ++ticks;
    if (f.rt) {
      state.PauseTiming();
      f.mix();
      state.ResumeTiming();
    }
  }
  // The max with 1 avoids a division by zero when no tick was run.
  state.counters["commands_per_tick"] = static_cast<double>(commands) / static_cast<double>(std::max<std::uint64_t>(ticks, 1));
  // For example, 41 commands a tick give 100 * 41 / 4096, about 1.0.
  state.counters["ring_share_pct"] = 100.0 * state.counters["commands_per_tick"] / 4096.0;
  state.counters["allocations"] = static_cast<double>(allocs);
}

void BM_RaceAudioTickNoComponents(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  Field f(false);
  run(state, f);
}
BENCHMARK(BM_RaceAudioTickNoComponents);

void BM_RaceAudioTickAllComponents(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  Field f(true);
  run(state, f);
}
BENCHMARK(BM_RaceAudioTickAllComponents);

// The audio engine's calls that a tick of the full field makes for its four
// slots, with the arguments the tick gives them (computed once, outside the
// timing), made directly: the tick's own work is the difference.
struct SlotCalls {
  std::uint32_t slot = 0;
  // Points into the names of the Field, which must outlive the list of calls.
  std::string_view name;
  ai::AiEngineInput input;
  std::uint16_t pan = 0;
  float distance = 0.0f;
  bool horn = false;   // traffic: the horn voice is updated
  bool siren = false;  // cop: the siren is updated
  std::vector<fx::CollisionEvent> events;
};

// Warms up a field, works out from its held slots the arguments of each call, then times the calls
// alone. The arguments are fixed from then on, so the cars don't move during the loop.
void BM_EngineCallsOfTheTick(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("warn"));
  Field f(true);
  // The warm-up also fills held_now, from which the calls are built; without it the list would be
  // empty and the loop would time nothing.
  for (int i = 0; i < 64; ++i) {
    f.tick();
    f.mix();
  }
  const auto frame = ra::listener_frame(f.view.camera, false);
  const std::uint64_t flags = ai::AiEngineSettings{false, 0, f.state.engine_duck, 127, 127, 127}.pack();
  fx::CollisionEvent hit;
  hit.kind = 2;
  hit.value = 20.0f;
  std::vector<SlotCalls> calls;
  for (const auto& h : f.state.held_now) {
    SlotCalls c;
    c.slot = static_cast<std::uint32_t>(h.slot);
    c.events.push_back(hit);
    // A race car's index reaches into the seven bodies and names. The cops and traffic cars in the
    // other branch have indices into vectors of four.
    if (h.key.kind == kvq_audio::slots::kRaceCar) {
      const auto& body = f.bodies[h.key.index];
      const auto src = ra::source_at(frame, body.position);
      c.name = f.names[h.key.index];
      // The 30 is the speed the Field constructor gives each race car, so the two must be changed
      // together.
      c.input = {ai::pitch_ratio_of_rpm(body.rpm, f.specs.redline), src.distance, 1.0f, ai::speed16_of(30.0f)};
      c.pan = src.pan;
      c.distance = src.distance;
      fx::CollisionEvent loop;
      loop.kind = 9;
      loop.channel = 18;
      loop.value = 3.0f;
      loop.sample = 43;
      c.events.push_back(loop);
      // push_back has copied the first loop event, so changing the channel and value here makes a
      // second one that shares its kind and sample. A race car thus ends up with three events, the
      // other cars with one.
      loop.channel = 20;
      loop.value = 1.0f;
      c.events.push_back(loop);
    } else {
      // A key that is neither a race car nor a cop is taken as a traffic car.
      const bool cop = h.key.kind == kvq_audio::slots::kCopCar;
      const Vec3 p = cop ? f.cops[h.key.index].position : f.traffic_cars[h.key.index].position;
      const Vec3 v = cop ? f.cops[h.key.index].velocity : f.traffic_cars[h.key.index].velocity;
      const auto src = ra::source_at(frame, p);
      c.name = f.names[h.key.index];
      // The Field sets no rpm for cops and traffic cars, so their pitch is worked out from the
      // velocity through the gearbox of the specs: 25 along z for a cop, 12 for a traffic car.
      c.input = {ai::simulated_engine(ai::Gearbox{f.specs.redline, f.specs.gear_slots, f.specs.ratio_rpm_per_mps,
                                                  f.specs.mps_per_rpm, f.specs.final_drive},
                                      v.x, v.z, v.z)
                     .pitch,
                 src.distance, 1.0f, ai::speed16_of(v.z)};
      c.pan = src.pan;
      c.distance = src.distance;
      c.horn = !cop;
      c.siren = cop;
    }
    calls.push_back(std::move(c));
  }
  auto& s = *f.audio.ai_engine;
  auto& sfx = *f.audio.sfx;
  const auto& out = *f.audio.output;
  std::uint64_t allocs = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::uint64_t a = kvq_testkit::allocation_count();
    for (const SlotCalls& c : calls) {
      ai::ai_engine_tick(s, out, c.slot, c.name, c.input, 0x10000, c.pan, flags);
      // n counts iterations, not slots, so all horns switch together: on for iterations 0 to 7,
      // off for 8 to 15, and so on.
      if (c.horn) ai::ai_engine_voice_update(s, out, c.slot, (n / 8) % 2 == 0, c.distance, 0x10000, c.pan, 127);
    }
    for (const SlotCalls& c : calls) {
      if (c.siren) fx::update_siren(sfx, out, c.slot, true, c.distance, 0x10000, c.pan, 127);
    }
    // The calls are const here, so the same events are played in each iteration and the lists are
    // not emptied.
    for (const SlotCalls& c : calls) fx::drain_ai_sfx(sfx, out, c.slot, c.events, c.distance, false, c.pan);
    sfx.loudness_gate = 0;
    allocs += kvq_testkit::allocation_count() - a;
    ++n;
    state.PauseTiming();
    f.mix();
    state.ResumeTiming();
  }
  // Shows how many slots were held after the warm-up; the time can be set against the full tick
  // only if this is the four slots expected.
  state.counters["slots"] = static_cast<double>(calls.size());
  state.counters["allocations"] = static_cast<double>(allocs);
}
BENCHMARK(BM_EngineCallsOfTheTick);

}  // namespace

BENCHMARK_MAIN();
