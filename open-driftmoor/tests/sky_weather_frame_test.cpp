// The race frame's sky and weather step: frame-paced, on the frame's own
// generator, so the race comes out the same at any frame rate.
#include <bit>
#include <memory>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_game/sky.hpp"
#include "kvq_game/weather.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace sky_weather_frame_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using kvq_assets::texture::DecodedTexture;

// Every byte of the single level is 200, four bytes a texel, so "horz" at 32 by 8 carries 1,024
// bytes and the sky can be built with no asset files.
DecodedTexture texture(const char* name, std::uint32_t w, std::uint32_t h) {
  DecodedTexture t;
  t.name = name;
  t.width = w;
  t.height = h;
  t.kind = 0x7D;
  t.levels.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200));
  return t;
}

// The two keyframes differ only in time, so the rain stays 0.6 and the lightning 0.9 wherever the
// race sits between them.
kvq_formats::sky::SkyBin stormy_sky() {
  kvq_formats::sky::SkyBin s;
  s.params_a = {0.0f, 100.0f, 0.001f, 40.0f};
  s.tail_scale = 1.0f;
  s.lead_indices = {0, 4, 2};
  s.lead_range = {-10.0f, 30.0f};
  kvq_formats::sky::SkyKeyframe k;
  // Channels hold raw 32-bit words, so the float's bits are stored; a plain assignment would
  // convert 0.6 to 0.
  k.channels[5] = std::bit_cast<std::uint32_t>(0.6f);  // rain
  k.channels[6] = std::bit_cast<std::uint32_t>(0.9f);  // lightning
  s.keyframes.rows = {k, k};
  s.keyframes.rows[1].time = 100;
  return s;
}

// What one run leaves behind; it keeps the whole state, so the test can still read the weather and
// the sky afterwards.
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
  // A fixed start value gives the three runs the same effects generator.
  app.race.track_effects->random_state = 12345;
  app.race.weather = app.services.effects->weather_tick(3, 0.0f, 0.6f, app.race.track_effects->random_state,
                                                        app.scene_state.frame_rng);
  open_driftmoor::app::frame::FrameServices frames;
  std::uint32_t owed = 0;
  for (int i = 0; i < 1024; ++i) {
    sim::step_race(app);
    // Carries the remainder in 64ths of a tick. At 30 the sum goes 30, 60, 90, so the third tick
    // draws the first frame and keeps 26; at 120 the first tick draws one frame and the second
    // two; at 0 none is drawn.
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
  // 1,024 ticks are 16 seconds: 1,920 frames against 480, and three times 480 is 1,440.
  EXPECT_GT(fast->frames, 3 * slow->frames);
  EXPECT_EQ(slow->hash, fast->hash);
  // The run without frames shows that the step leaves the hashed state alone altogether, not just
  // equally at both rates.
  EXPECT_EQ(slow->hash, none->hash);
  // The frames did step: 0.6 rain at level 3 asks for 180 particles.
  EXPECT_EQ(fast->app.race.weather->rain.target, 180u);
  EXPECT_EQ(fast->rain, 180u);
  EXPECT_GT(fast->app.race.sky_model->flash_clock, 0u);
}

}  // namespace sky_weather_frame_test
