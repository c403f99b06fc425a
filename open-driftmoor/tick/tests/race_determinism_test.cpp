#include <bit>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_base/log.hpp"
#include "kvq_game/sky.hpp"
#include "kvq_game/weather.hpp"
#include "kvq_platform/env.hpp"
#include "kvq_testkit/process.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace race_determinism_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;

constexpr int kTicks = 4096;
// The full field after 4,096 ticks, the player on the autopilot's driver
// and every opponent on its own, the same in every build. Re-pinned by
// each change that makes a phase move the race.
constexpr std::uint64_t kPinnedHash = 0x67d66430e67f85bdull;
constexpr const char* kChildVariable = "KVQ_TEST_RACE_HASH_CHILD";
// The child's C library is held to its baseline routines (no AVX, no FMA),
// so the pin cannot lean on this machine's choice of them.
constexpr const char* kRestricted = "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4";

std::vector<std::uint64_t> run_hashes() {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, ts::full_field());
  ts::drive_field_by_ai(app);
  std::vector<std::uint64_t> hashes;
  hashes.reserve(kTicks);
  for (int i = 0; i < kTicks; ++i) {
    sim::step_race(app);
    hashes.push_back(sim::race_state_hash(app.race));
  }
  return hashes;
}

std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

TEST(RaceDeterminism, FullFieldHashTwiceInAChildAndPinned) {
  const auto a = run_hashes();
  const auto b = run_hashes();
  ASSERT_EQ(a.size(), static_cast<std::size_t>(kTicks));
  EXPECT_EQ(a, b);
  EXPECT_EQ(hex(a.back()), hex(kPinnedHash));

  const auto child = kvq_testkit::run_child(KVQ_TESTS_PATH, {"--gtest_filter=RaceDeterminismChild.PrintsTheHash"},
                                            {{kChildVariable, "1"}, {"GLIBC_TUNABLES", kRestricted}});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_NE(child.out.find("race_state_hash=" + hex(a.back())), std::string::npos) << child.out;
}

// The child's half: run only when the parent asks for it.
TEST(RaceDeterminismChild, PrintsTheHash) {
  if (!kvq_platform::env::var_bytes(kChildVariable)) GTEST_SKIP() << "run by the parent test";
  const auto hashes = run_hashes();
  std::printf("race_state_hash=%s\n", hex(hashes.back()).c_str());
}

TEST(RaceStateHash, RecordLayoutAndWhatItCovers) {
  kvq_physics::vehicle::Vehicle car;
  car.position = {1.0f, 2.0f, 3.0f};
  car.rpm = 4000.0f;
  const auto r = sim::car_state_record(7, car);
  EXPECT_EQ(r[0], 7);
  EXPECT_EQ(r[4], 0x00);  // 1.0f little-endian: 00 00 80 3f
  EXPECT_EQ(r[6], 0x80);
  EXPECT_EQ(r[7], 0x3f);
  float rpm = 0;
  std::memcpy(&rpm, r.data() + 76, 4);
  EXPECT_EQ(rpm, 4000.0f);
  for (std::size_t i = 80; i < 88; ++i) EXPECT_EQ(r[i], 0) << i;
  // FNV-1a of nothing but the generator's four bytes.
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : zero) h = (h ^ b) * 1099511628211ull;
  EXPECT_EQ(sim::state_hash({}, 0), h);

  open_driftmoor::app::state::AppState app;
  ts::build_race(app);
  const auto before = sim::race_state_hash(app.race);
  app.race.opponent_cars[3].vehicle.rpm += 1.0f;
  EXPECT_NE(sim::race_state_hash(app.race), before);
  app.race.opponent_cars[3].vehicle.rpm -= 1.0f;
  EXPECT_EQ(sim::race_state_hash(app.race), before);
  app.race.player_car->vehicle.engine_alive += 5;  // not in the record
  EXPECT_EQ(sim::race_state_hash(app.race), before);
}

// A network race's two machines: each holds its own player first, the
// other seat as its opponent. Hashed by seat they agree; the race's own
// order is the same hash as before.
TEST(RaceStateHash, BySeatTheMachinesOfANetworkRaceAgree) {
  open_driftmoor::app::state::AppState host;
  ts::build_race(host, {.opponents = 1});
  host.race.opponent_cars[0].vehicle.position.x += 3.0f;
  open_driftmoor::app::state::AppState join;
  ts::build_race(join, {.opponents = 1});
  join.race.player_car->vehicle = host.race.opponent_cars[0].vehicle;
  join.race.opponent_cars[0].vehicle = host.race.player_car->vehicle;
  const std::optional<std::uint32_t> host_roster[] = {1u};
  const std::optional<std::uint32_t> join_roster[] = {0u};
  const auto h = sim::race_state_hash_by_index(host.race, 0, host_roster);
  EXPECT_EQ(sim::race_state_hash_by_index(join.race, 1, join_roster), h);
  EXPECT_NE(sim::race_state_hash(join.race, 1, std::span<const std::optional<std::uint32_t>>(join_roster)), h);
  EXPECT_EQ(h, sim::race_state_hash(host.race));
  // A car left out of the roster is left out of the hash.
  const std::optional<std::uint32_t> none[] = {std::nullopt};
  open_driftmoor::app::state::AppState alone;
  ts::build_race(alone, {.opponents = 0});
  alone.race.player_car->vehicle = host.race.player_car->vehicle;
  EXPECT_EQ(sim::race_state_hash_by_index(host.race, 0, none), sim::race_state_hash(alone.race));
}

}  // namespace
}  // namespace race_determinism_test

// The race frame's sky and weather step: frame-paced, on the frame's own
// generator, so the race comes out the same at any frame rate.
namespace sky_weather_frame_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using kvq_assets::texture::DecodedTexture;

DecodedTexture texture(const char* name, std::uint32_t w, std::uint32_t h) {
  DecodedTexture t;
  t.name = name;
  t.width = w;
  t.height = h;
  t.kind = 0x7D;
  t.levels.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200));
  return t;
}

kvq_formats::sky::SkyBin stormy_sky() {
  kvq_formats::sky::SkyBin s;
  s.params_a = {0.0f, 100.0f, 0.001f, 40.0f};
  s.tail_scale = 1.0f;
  s.lead_indices = {0, 4, 2};
  s.lead_range = {-10.0f, 30.0f};
  kvq_formats::sky::SkyKeyframe k;
  k.channels[5] = std::bit_cast<std::uint32_t>(0.6f);  // rain
  k.channels[6] = std::bit_cast<std::uint32_t>(0.9f);  // lightning
  s.keyframes.rows = {k, k};
  s.keyframes.rows[1].time = 100;
  return s;
}

struct FramedRace {
  std::uint64_t hash = 0;
  std::size_t rain = 0;
  std::uint64_t frames = 0;
  open_driftmoor::app::state::AppState app;
};

// 1,024 ticks with the sky and the weather stepped `fps` times a second.
void run(FramedRace& r, std::uint32_t fps) {
  auto& app = r.app;
  ts::build_race(app, ts::full_field());
  ts::drive_field_by_ai(app);
  app.front = kvq_renderer::front::new_headless_front(64, 64);
  app.race.sky = stormy_sky();
  kvq_assets::track::TrackAssets track;
  track.name = "storm";
  track.sky_textures = {texture("horz", 32, 8), texture("hzcl", 16, 2)};
  track.sky_settings = app.race.sky;
  app.race.sky_model = kvq_game::sky::build_sky(*app.front, track, 1, app.scene_state.frame_rng);
  ASSERT_TRUE(app.race.sky_model);
  app.race.track_effects.emplace();
  app.race.track_effects->particles.random_state = 12345;
  app.race.weather = app.services.effects->weather_tick(3, 0.0f, 0.6f, app.race.track_effects->particles.random_state,
                                                        app.scene_state.frame_rng);
  open_driftmoor::app::frame::FrameServices frames;
  std::uint32_t owed = 0;
  for (int i = 0; i < 1024; ++i) {
    sim::step_race(app);
    for (owed += fps; owed >= 64; owed -= 64) {
      app.scene_state.camera.eye = {static_cast<float>(i) * 0.1f, 2.0f, 0.0f};
      app.scene_state.camera.target = {static_cast<float>(i) * 0.1f, 2.0f, 10.0f};
      app.scene_state.camera.up = {0, 1, 0};
      frames.update_sky_and_weather(app);
      ++r.frames;
    }
  }
  r.hash = sim::race_state_hash(app.race);
  r.rain = app.race.weather->rain.live;
}

}  // namespace

TEST(SkyWeatherFrame, RaceHashTheSameAtThirtyAndOneHundredTwentyFrames) {
  auto slow = std::make_unique<FramedRace>();
  auto fast = std::make_unique<FramedRace>();
  auto none = std::make_unique<FramedRace>();
  run(*slow, 30);
  run(*fast, 120);
  run(*none, 0);
  EXPECT_GT(fast->frames, 3 * slow->frames);
  EXPECT_EQ(slow->hash, fast->hash);
  EXPECT_EQ(slow->hash, none->hash);
  // The frames did step: 0.6 rain at level 3 asks for 180 particles.
  EXPECT_EQ(fast->app.race.weather->rain.target, 180u);
  EXPECT_EQ(fast->rain, 180u);
  EXPECT_GT(fast->app.race.sky_model->flash_clock, 0u);
}

}  // namespace sky_weather_frame_test

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace race_tick_allocations_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;

#if defined(__SANITIZE_ADDRESS__)
// Allocations made on this thread while `counting` is set, through the
// sanitizer's allocation hook (every operator new reaches its malloc).
thread_local bool counting = false;
thread_local std::uint64_t counted = 0;
void on_malloc(const volatile void*, std::size_t) {
  if (counting) ++counted;
}
void on_free(const volatile void*) {}
bool hook_installed() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  return installed;
}
#endif

// The full field's ticks from 64 on, through its first skid marks, every
// car's laps (their lines logged) and the race over (the result, its line
// and the first result page) to 64 ticks after it.
TEST(RaceTickAllocations, AWarmFullFieldAllocatesNothingThroughMarksAndFinish) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "counted through the address sanitizer's allocation hook";
#else
  if (!hook_installed()) GTEST_SKIP() << "the sanitizer took no more allocation hooks";
  // The default log level, whatever KVQ_LOG asks for: its lines are the race's own.
  struct InfoLog {
    InfoLog() { kvq_base::log::set_filter(kvq_base::log::Filter()); }
    ~InfoLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
  } info_log;
  auto app = std::make_unique<open_driftmoor::app::state::AppState>();
  ts::build_race(*app, ts::full_field());
  ts::drive_field_by_ai(*app);
  constexpr int kWarm = 64, kAfter = 64, kMostTicks = 12'000;
  for (int i = 0; i < kWarm; ++i) sim::step_race(*app);
  ASSERT_TRUE(app->race.contacts.skidmarks.pools.empty()) << "no mark yet: the window holds the first";
  // The program's start-up lines come before any race's.
  KVQ_LOG_INFO("race_tick_allocations_test", "a line before the race's own");
  counted = 0;
  counting = true;
  const auto probe = std::make_unique<std::array<char, 64>>();
  counting = false;
  ASSERT_EQ(counted, 1u) << "the hook counts this thread's allocations";
  EXPECT_NE(probe->data(), nullptr);
  std::uint64_t hash = 0;
  int after = 0;
  counted = 0;
  counting = true;
  for (int i = kWarm; i < kMostTicks && after < kAfter; ++i) {
    sim::step_race(*app);
    if (app->race.race_tick % 64 == 0) hash ^= sim::race_state_hash(app->race);
    if (app->race.end.result) ++after;
  }
  counting = false;
  EXPECT_EQ(counted, 0u) << "allocations in the " << app->race.race_tick - kWarm << " ticks after warm-up";
  // The window did hold marks, laps and the race over, not a quiet stretch.
  EXPECT_FALSE(app->race.contacts.skidmarks.pools.empty());
  ASSERT_TRUE(app->race.end.result.has_value());
  EXPECT_EQ(app->race.end.result->records.size(), 1 + app->race.opponent_cars.size());
  EXPECT_FALSE(app->race.end.page_list.empty()) << "the result's first page";
  EXPECT_NE(hash, 0u);
#endif
}

}  // namespace
}  // namespace race_tick_allocations_test
