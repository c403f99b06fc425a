/*
 * Checks falling snow and rain around the view and the drops on the windscreen. A state is built
 * from amounts and a detail level, then advanced frame by frame from a tick count and a view pose.
 * Particle layers live in view coordinates inside a box and are turned into triangles, and the
 * drops live on a rectangle fitted to the four windscreen corners. The layers draw from a small
 * multiplying generator and the drops take a separate game random, so tests can replay or compare
 * both streams.
 */
#include "kvq_game/weather.hpp"
#include "kvq_game/windscreen.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kw = kvq_game::weather;
using kvq_game::race::GameRandom;
using kvq_game::race::seed_game_random;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

kw::ViewPose view_at(float x, float y, float z, float yaw = 0.0f, float pitch = 0.0f) {
  // Columns right, up, forward; yaw about y, then pitch about the right axis.
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // A positive pitch looks down, since y of the forward vector is -sin(pitch).
  const kw::Vec3 f{sy * cp, -sp, cy * cp};
  const kw::Vec3 r{cy, 0.0f, -sy};
  // Forward cross right gives up: with no turn, (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  const kw::Vec3 u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  kw::ViewPose v;
  // Stored row by row, so the three axes become columns and the matrix takes view coordinates to
  // world ones.
  v.rotation = {r.x, u.x, f.x, r.y, u.y, f.y, r.z, u.z, f.z};
  v.eye = {x, y, z};
  return v;
}

kw::Vec3 to_world(const kw::ViewPose& v, kw::Vec3 p) {
  const auto& m = v.rotation;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + v.eye.x, m[3] * p.x + m[4] * p.y + m[5] * p.z + v.eye.y,
          m[6] * p.x + m[7] * p.y + m[8] * p.z + v.eye.z};
}

struct Weather {
  std::uint32_t fx = 987654321;
  GameRandom random = seed_game_random(7);
  // Members are initialised in declaration order. The state is built from fx and random, so it
  // must stay below them.
  kw::WeatherState state;
  explicit Weather(float snow, float rain, std::uint32_t level = 3)
      : state(kw::new_weather_state(level, snow, rain, fx, random)) {}
  void step(std::uint32_t tick, float snow, float rain, const kw::ViewPose& v, bool frozen = false) {
    kw::update_weather_view(state, tick, snow, rain, v, frozen, fx, random);
  }
};

}  // namespace

TEST(WeatherLayers, TargetCountsFromAmountAndLevel) {
  struct Case {
    float amount;
    std::uint32_t level;
    std::size_t want;
  };
  // The count is amount times density, and the density is 60, 140, 220 or 300 for levels 0 to 3,
  // with higher levels held at 300. An amount of 2 would give 600 and stops at 400. 0.0083 x 300 =
  // 2.49 gives none, while 0.0117 x 300 = 3.51 gives 3.
  const Case cases[] = {{0.0f, 3, 0},       {-1.0f, 3, 0},   {0.0083f, 3, 0},  {0.0117f, 3, 3}, {1.0f, 3, 300},
                        {1.0f, 0, 60},      {1.0f, 1, 140},  {1.0f, 2, 220},   {1.0f, 9, 300},  {2.0f, 3, 400},
                        {kNaN, 3, 0},       {1e30f, 3, 400}, {0.5f, 3, 150}};
  for (const auto& c : cases)
    EXPECT_EQ(kw::layer_target_count(c.amount, kw::layer_density(c.level)), c.want)
        << c.amount << " at level " << c.level;
  Weather w(1.0f, 1.0f, 0);
  EXPECT_EQ(w.state.snow.live, 60u);
  EXPECT_EQ(w.state.rain.live, 60u);
  EXPECT_EQ(w.state.snow.config.name, "snow");
  EXPECT_EQ(w.state.rain.config.short_name, "ran");
}

TEST(WeatherLayers, EffectsStateStepsThreeDrawsPerParticle) {
  std::uint32_t s = 987654321;
  std::uint32_t want = 987654321;
  for (int k = 1; k <= 5; ++k) {
    kw::effects_random(s);
    // This copy is never cut to 16 bits between steps; its low 16 bits come out the same either
    // way.
    want *= 123456789u;
    EXPECT_EQ(s, want & 0xFFFFu) << k;
  }
  // 300 rain particles placed with three draws each; the snow has none.
  Weather w(0.0f, 1.0f);
  std::uint32_t expect = 987654321;
  // 300 particles x 3 draws = 900 steps.
  for (int k = 0; k < 900; ++k) expect *= 123456789u;
  EXPECT_EQ(w.fx, expect & 0xFFFFu);
  for (std::size_t i = 0; i < 300; ++i) {
    const auto p = w.state.rain.positions[i];
    EXPECT_TRUE(p.x >= -15.0f && p.x < 15.0f && p.y >= -3.0f && p.y < 10.0f && p.z >= 2.5f && p.z < 15.0f) << i;
  }
}

TEST(WeatherLayers, RisingAmountAddsTwentyAFrameWhileSlow) {
  Weather w(0.0f, 0.0f);
  w.step(1, 0.0f, 0.0f, view_at(0, 0, 0));
  EXPECT_EQ(w.state.rain.live, 0u);
  EXPECT_TRUE(w.state.rain.vertices.empty());
  for (std::uint32_t f = 1; f <= 4; ++f) {
    // 0.01 a tick is 0.64 units a second, slow enough for the gradual top-up: 20, 40, 60, then 80
    // of the 300 wanted.
    w.step(1 + f, 0.0f, 1.0f, view_at(0.01f * f, 0, 0));
    EXPECT_EQ(w.state.rain.target, 300u);
    EXPECT_EQ(w.state.rain.live, 20u * f);
    // Each particle is one triangle of three vertices.
    EXPECT_EQ(w.state.rain.vertices.size(), 60u * f);
  }
}

TEST(WeatherLayers, FastViewRespawnsTheWholeLayer) {
  Weather w(0.0f, 0.0f);
  w.step(1, 0.0f, 0.0f, view_at(0, 0, 0));
  // 2 units in one tick: 128 units a second.
  w.step(2, 0.0f, 1.0f, view_at(2.0f, 0, 0));
  EXPECT_EQ(w.state.rain.live, 300u);
  // With a quarter or more alive it only tops up.
  Weather slow(0.0f, 0.0f);
  slow.step(1, 0.0f, 0.0f, view_at(0, 0, 0));
  slow.step(2, 0.0f, 0.1f, view_at(0, 0, 0));  // target 30 - 1, reached at once
  ASSERT_EQ(slow.state.rain.live, 20u);
  // The view is as fast as before, but a quarter of 77 is 19.25 and 20 are alive, so only the
  // usual 20 are added.
  slow.step(3, 0.0f, 0.26f, view_at(2.0f, 0, 0));  // target 78 - 1: 20 alive is above a quarter
  EXPECT_EQ(slow.state.rain.live, 40u);
}

TEST(WeatherLayers, FrozenTurningFrameKeepsParticlesFixedInTheWorld) {
  Weather w(1.0f, 1.0f);
  const auto first = view_at(5, 1, 2);
  w.step(1, 1.0f, 1.0f, first);
  // Copies, because the frozen frames below rewrite the positions in place.
  const auto before_snow = w.state.snow.positions;
  const auto before_rain = w.state.rain.positions;
  const auto drops = w.state.drops.position;
  const auto turned = view_at(5, 1, 2, 0.15f, 0.05f);
  // Frozen frames turn the particles against the view. The tick count stays at 1, so no time
  // passes for drift or fall.
  w.step(1, 1.0f, 1.0f, turned, true);
  w.step(1, 1.0f, 1.0f, view_at(5, 1, 2, 0.3f, -0.05f), true);
  const auto last = view_at(5, 1, 2, 0.3f, -0.05f);
  std::size_t fixed = 0;
  for (std::size_t i = 0; i < w.state.snow.live; ++i) {
    const auto a = to_world(first, before_snow[i]);
    const auto b = to_world(last, w.state.snow.positions[i]);
    // Positions are compared in world coordinates, each with the pose it was stored under, since
    // the view coordinates themselves do change.
    if (std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f) ++fixed;
  }
  for (std::size_t i = 0; i < w.state.rain.live; ++i) {
    const auto a = to_world(first, before_rain[i]);
    const auto b = to_world(last, w.state.rain.positions[i]);
    if (std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f) ++fixed;
  }
  // Only the particles the turn carried out of the box are redrawn.
  EXPECT_GT(fixed, (w.state.snow.live + w.state.rain.live) / 2);
  // Without a turn a frozen frame moves nothing: no drift, no sway.
  const auto held = w.state.snow.positions;
  w.step(1, 1.0f, 1.0f, last, true);
  const auto& box = w.state.snow.config;
  for (std::size_t i = 0; i < w.state.snow.live; ++i) {
    const auto h = held[i];
    // A particle left on a face of the box may round out of it and wrap.
    if (std::fabs(std::fabs(h.x) - 15.0f) < 1e-3f || std::fabs(h.y - box.box_min.y) < 0.02f ||
        std::fabs(h.y - box.box_max.y) < 0.02f || std::fabs(h.z - box.box_min.z) < 1e-3f ||
        std::fabs(h.z - box.box_max.z) < 1e-3f)
      continue;
    EXPECT_NEAR(w.state.snow.positions[i].x, held[i].x, 1e-5f) << i;
    EXPECT_NEAR(w.state.snow.positions[i].y, held[i].y, 1e-5f) << i;
    EXPECT_NEAR(w.state.snow.positions[i].z, held[i].z, 1e-5f) << i;
  }
  EXPECT_EQ(w.state.drops.position, drops);
  EXPECT_EQ(w.state.tick_stamp, 1u);
}

TEST(WeatherLayers, EqualTickCountsStepNothing) {
  Weather w(0.5f, 0.7f);
  w.step(10, 0.5f, 0.7f, view_at(0, 0, 0));
  const auto snow = w.state.snow.positions;
  const auto rain = w.state.rain.vertices;
  const auto drops = w.state.drops.position;
  const auto fx = w.fx;
  const auto random = w.random;
  // The view has moved and turned, yet without the frozen flag an unchanged tick count skips the
  // frame: positions, vertices, drops and both random streams stay as they were.
  w.step(10, 0.5f, 0.7f, view_at(3, 0, 1, 0.5f));
  EXPECT_EQ(w.state.snow.positions, snow);
  EXPECT_EQ(w.state.rain.vertices, rain);
  EXPECT_EQ(w.state.drops.position, drops);
  EXPECT_EQ(w.fx, fx);
  EXPECT_EQ(w.random, random);
}

TEST(WeatherLayers, ZeroAmountDrawsTheLiveSlotsUntilTheyWrapOut) {
  Weather w(0.0f, 1.0f);
  w.step(1, 0.0f, 1.0f, view_at(0, 0, 0));
  // With a target of 0 the particles are not cut off at once. Those alive go on falling and are
  // drawn until they leave the box.
  w.step(2, 0.0f, 0.0f, view_at(0, 0, 0));
  EXPECT_EQ(w.state.rain.target, 0u);
  EXPECT_GT(w.state.rain.live, 0u);
  EXPECT_EQ(w.state.rain.vertices.size(), 3 * w.state.rain.live);
  std::uint32_t tick = 2;
  while (w.state.rain.live > 0 && tick < 200) w.step(++tick, 0.0f, 0.0f, view_at(0, 0, 0));
  EXPECT_EQ(w.state.rain.live, 0u);
  EXPECT_TRUE(w.state.rain.vertices.empty());
  // A NaN amount gives no particles either.
  Weather n(kNaN, kNaN);
  EXPECT_EQ(n.state.snow.live + n.state.rain.live, 0u);
}

TEST(WeatherLayers, VerticesFollowTheSlotParityAndKeepTheTailDepth) {
  Weather w(0.0f, 0.5f);
  // The pitch gives the fall direction a depth in view space. Without it d.z would be 0 and the
  // check on the tail depth would prove nothing.
  const auto v = view_at(0, 0, 0, 0.0f, 0.3f);
  w.step(1, 0.0f, 0.5f, v);
  const auto& layer = w.state.rain;
  ASSERT_GE(layer.live, 2u);
  // World down in view coordinates: the negated second row of the rotation, which holds the y
  // parts of right, up and forward.
  const kw::Vec3 d{-v.rotation[3], -v.rotation[4], -v.rotation[5]};
  // The streak's width, at right angles to the fall direction on the screen.
  const kw::Vec3 s{0.2f * d.y, -0.2f * d.x, 0.0f};
  // Only the screen parts of the tail are halved; the depth is kept whole.
  const kw::Vec3 t{0.5f * d.x, 0.5f * d.y, d.z};
  ASSERT_NE(d.z, 0.0f);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto p = layer.positions[i];
    const auto* q = &layer.vertices[3 * i];
    EXPECT_EQ(q[0], (kw::LayerVertex{p.x, p.y, p.z, 0, 0}));
    // Neighbouring slots use different halves of the same quad, the even one p, p + s + t, p + t
    // and the odd one p, p + s, p + s + t, each with matching texture corners.
    if (i == 0) {
      EXPECT_EQ(q[1], (kw::LayerVertex{p.x + s.x + t.x, p.y + s.y + t.y, p.z + s.z + t.z, 1, 1}));
      EXPECT_EQ(q[2], (kw::LayerVertex{p.x + t.x, p.y + t.y, p.z + t.z, 0, 1}));
    } else {
      EXPECT_EQ(q[1], (kw::LayerVertex{p.x + s.x, p.y + s.y, p.z + s.z, 1, 0}));
      EXPECT_EQ(q[2], (kw::LayerVertex{p.x + s.x + t.x, p.y + s.y + t.y, p.z + s.z + t.z, 1, 1}));
    }
  }
}

TEST(WeatherLayers, FramesAllocateNothingOnceBuilt) {
  Weather w(1.0f, 1.0f);
  w.step(1, 1.0f, 1.0f, view_at(0, 0, 0));
  const auto* snow = w.state.snow.vertices.data();
  const auto* rain = w.state.rain.vertices.data();
  // A vector that has to grow moves its storage, so an unchanged data pointer shows that the
  // buffers were reused in each frame.
  for (std::uint32_t t = 2; t < 60; ++t) w.step(t, 1.0f, 1.0f, view_at(0.3f * t, 0, 0.1f * t, 0.01f * t));
  EXPECT_EQ(w.state.snow.vertices.data(), snow);
  EXPECT_EQ(w.state.rain.vertices.data(), rain);
}

// ---- windscreen drops ----

TEST(WindscreenDrops, DefaultWindscreenFrame) {
  const auto f = kw::new_windscreen_drops().frame;
  EXPECT_NEAR(f.normal.x, 0.0f, 1e-6f);
  EXPECT_NEAR(f.normal.y, 0.5547f, 1e-4f);
  EXPECT_NEAR(f.normal.z, -0.83205f, 1e-4f);
  EXPECT_NEAR(f.up.y, 0.83205f, 1e-4f);
  EXPECT_NEAR(f.up.z, 0.5547f, 1e-4f);
  EXPECT_FLOAT_EQ(f.width, 2.0f);
  // The pane rises 0.6 and runs 0.4 in depth, and the root of 0.36 + 0.16 is 0.7211. Divided by
  // that length, the same two numbers give the up vector.
  EXPECT_NEAR(f.height, 0.7211f, 1e-4f);
  EXPECT_FLOAT_EQ(f.coverage, 1.0f);
  EXPECT_NEAR(f.centre.y, 1.1f, 1e-6f);
  EXPECT_NEAR(f.centre.z, -0.75f, 1e-6f);
  // The base is the centre less half the height along up: 1.1 - 0.3 = 0.8 and -0.75 - 0.2 = -0.95.
  EXPECT_NEAR(f.base.y, 0.8f, 1e-5f);
  EXPECT_NEAR(f.base.z, -0.95f, 1e-5f);
  EXPECT_EQ(f.across, (kw::Vec3{-1, 0, 0}));
  // The corners in any order give the same frame.
  const auto& k = kw::kDefaultWindscreen;
  const std::array<std::array<int, 4>, 4> orders = {{{2, 3, 0, 1}, {3, 0, 1, 2}, {1, 0, 3, 2}, {2, 1, 0, 3}}};
  for (const auto& o : orders) {
    const std::array<kw::Vec3, 4> shuffled{k[o[0]], k[o[1]], k[o[2]], k[o[3]]};
    // Left is the smaller x: top left, top right, bottom left, bottom right.
    EXPECT_EQ(kw::order_windscreen_corners(shuffled), (std::array<kw::Vec3, 4>{k[1], k[0], k[2], k[3]}));
    const auto g = kw::fit_windscreen_frame(shuffled);
    EXPECT_NEAR(g.normal.y, f.normal.y, 1e-5f);
    EXPECT_NEAR(g.normal.z, f.normal.z, 1e-5f);
    EXPECT_FLOAT_EQ(g.width, f.width);
    EXPECT_NEAR(g.base.y, f.base.y, 1e-5f);
  }
}

TEST(WindscreenDrops, TargetCounts) {
  struct Case {
    float rain, snow, coverage;
    std::size_t want;
  };
  // Rain and snow are added and held at 1, so 0.3 + 0.8 gives the full 150. A NaN counts as a full
  // amount here, unlike in the layers, where it gives none. Coverage scales the result: 150 x 0.5
  // = 75.
  const Case cases[] = {{1, 0, 1, 150},    {0.3f, 0.8f, 1, 150}, {kNaN, 0, 1, 150}, {0, 0, 1, 0},
                        {5, 5, 1, 150},    {0.1f, 0, 1, 15},      {1, 0, 0.5f, 75},  {0.001f, 0, 1, 0},
                        {1, 0, 0.001f, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(kw::drop_target_count(c.rain, c.snow, c.coverage), c.want) << c.rain << " " << c.snow;
  GameRandom r = seed_game_random(3);
  auto d = kw::new_windscreen_drops();
  kw::reset_windscreen_drops(d, kNaN, 0.0f, r);
  // The NaN is replaced by 1 when it is stored, so it cannot spread into later frames.
  EXPECT_EQ(d.amount, 1.0f);
  EXPECT_EQ(d.snowy, 0);
  EXPECT_EQ(d.live, 150u);
}

TEST(WindscreenDrops, SnowNeverStreamsRainStreamsWhenFast) {
  struct Case {
    float rain, snow, step;  // eye step per tick
    std::uint8_t snowy, streaming;
  };
  // 0.5 units a tick is 32 units a second; 0.3 is 19.2.
  const Case cases[] = {{0.3f, 0.8f, 0.5f, 1, 0}, {0.8f, 0.0f, 0.5f, 0, 1}, {0.8f, 0.0f, 0.3f, 0, 0},
                        {0.8f, 0.0f, 5.0f, 0, 1}};
  for (const auto& c : cases) {
    GameRandom r = seed_game_random(5);
    auto d = kw::new_windscreen_drops();
    kw::reset_windscreen_drops(d, c.rain, c.snow, r);
    // Speed comes from the movement of the eye over the ticks, so the eye advances in each of the
    // one-tick calls.
    for (std::uint32_t t = 1; t <= 3; ++t)
      kw::update_windscreen_drops(d, 1, c.rain, c.snow, {c.step * t, 1, 0}, 1.0f, r);
    EXPECT_EQ(d.snowy, c.snowy) << c.rain;
    EXPECT_EQ(d.streaming, c.streaming) << c.rain << " " << c.step;
  }
}

TEST(WindscreenDrops, StageStepEndsExactlyAtItsTarget) {
  GameRandom r = seed_game_random(9);
  auto d = kw::new_windscreen_drops();
  kw::reset_windscreen_drops(d, 1.0f, 0.0f, r);
  // Starting at the centre keeps the drop clear of the edges while its colour is checked.
  d.position[0] = d.frame.centre;
  d.colour[0] = 0xFCFFFFFFu;  // 3 below stage 0's 255
  // Opacity is the top byte, here 0xFC = 252. Five ticks could carry it past 255, so it has to
  // stop there and not wrap into a nearly clear drop.
  kw::update_windscreen_drops(d, 5, 1.0f, 0.0f, {}, 1.0f, r);
  EXPECT_EQ(d.age[0], 5u);
  EXPECT_EQ(d.colour[0], 0xFFFFFFFFu);
  // Stage 3 fades by the ticks and stops at 0; below 15 the drop respawns.
  d.position[1] = d.frame.centre;
  d.age[1] = 100;
  d.colour[1] = 0x20FFFFFFu;
  kw::update_windscreen_drops(d, 4, 1.0f, 0.0f, {}, 1.0f, r);
  // 0x20 = 32 less 4 ticks is 28 = 0x1C, still above 15, so the same drop is there to be checked.
  EXPECT_EQ(d.colour[1] >> 24, 0x1Cu);
}

TEST(WindscreenDrops, UpsideDownViewRunsTheDropsUp) {
  GameRandom r = seed_game_random(11);
  auto d = kw::new_windscreen_drops();
  kw::reset_windscreen_drops(d, 1.0f, 0.0f, r);
  kw::update_windscreen_drops(d, 1, 1.0f, 0.0f, {}, 1.0f, r);
  // A negative value for the view's upright turns the running direction over, and the positive one
  // further down turns it back.
  kw::update_windscreen_drops(d, 1, 1.0f, 0.0f, {}, -0.5f, r);
  EXPECT_EQ(d.inverted, 1);
  for (std::size_t i = 0; i < d.live; ++i)
    if (d.alive[i]) {
      EXPECT_EQ(d.target_direction[i], d.frame.up) << i;
    }
  kw::update_windscreen_drops(d, 1, 1.0f, 0.0f, {}, 0.7f, r);
  EXPECT_EQ(d.inverted, 0);
  const kw::Vec3 down{-d.frame.up.x, -d.frame.up.y, -d.frame.up.z};
  for (std::size_t i = 0; i < d.live; ++i)
    if (d.alive[i]) {
      EXPECT_EQ(d.target_direction[i], down) << i;
    }
}

TEST(WindscreenDrops, TrianglesPerSlotInCarCoordinates) {
  GameRandom r = seed_game_random(13);
  auto d = kw::new_windscreen_drops();
  kw::reset_windscreen_drops(d, 1.0f, 0.0f, r);
  for (std::uint32_t t = 1; t <= 10; ++t) kw::update_windscreen_drops(d, 1, 1.0f, 0.0f, {}, 1.0f, r);
  // Seven leftover vertices show that the call sets the size of the list itself and does not
  // append to it.
  std::vector<kw::DropVertex> out(7);
  kw::car_drop_triangles(d, out);
  ASSERT_EQ(out.size(), 3 * d.live);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto* q = &out[3 * i];
    // Two slots are enough to see both texture layouts, which alternate between even and odd
    // slots.
    EXPECT_EQ(q[0].x, d.position[i].x);
    EXPECT_EQ(q[0].colour, d.colour[i]);
    EXPECT_EQ((std::array<float, 6>{q[0].u, q[0].v, q[1].u, q[1].v, q[2].u, q[2].v}),
              (i == 0 ? std::array<float, 6>{1, 0, 1, 1, 0, 0} : std::array<float, 6>{0, 1, 0, 0, 1, 1}));
  }
  EXPECT_EQ(d.target, 150u);
  EXPECT_LE(d.live, 150u);
}
