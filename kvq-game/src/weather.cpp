/*
 * Simulates snow and rain in a box fixed to the view, and drops on the windscreen.
 * update_weather_view turns the tick count into a delta and passes it to the two layers and then
 * to the drops. Layers keep their particles in view space, so each update first re-projects them
 * from the stored view to the new one. Particle coordinates come from the effects state; sway
 * phases, gusts and drops come from GameRandom. Both are shared, so the order of calls affects the
 * result.
 */
#include "kvq_game/weather.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_base/numeric.hpp"
#include "kvq_game/windscreen.hpp"
#include "kvq_physics/random.hpp"

namespace kvq_game::weather {
namespace {

constexpr float kUnit16 = 1.0f / 65536.0f;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalised(Vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated test so that a NaN length also gives the zero vector.
  if (!(len > 0.0f)) return {};
  return {v.x / len, v.y / len, v.z / len};
}

// Rotation-transposed times a vector: a world vector in the view's frame.
Vec3 transpose_times(const std::array<float, 9>& m, Vec3 v) {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}
Vec3 times(const std::array<float, 9>& m, Vec3 v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// Uses the low 16 bits, so the result runs from 0 to 65535/65536 and never reaches 1.
float unit_draw(GameRandom& random) { return static_cast<float>(race::game_random(random) & 0xFFFFu) * kUnit16; }

// A coordinate in a range of size s from m, from the effects state.
float effects_coordinate(std::uint32_t& state, float m, float s) {
  return static_cast<float>(effects_random(state)) * s * kUnit16 + m;
}

bool differs(float a, float b) { return !(a == b); }  // a NaN always differs

void park_particle(PrecipitationLayer& layer, std::size_t i) {
  const auto& c = layer.config;
  layer.alive[i] = 0;
  // One box size below the minimum corner on each axis, for snow (-45, -16, -28). Dead slots below
  // live still get vertices, so the position itself has to keep them out of the box.
  layer.positions[i] = c.box_min - c.box_size;
}

std::int32_t round_count(float v) {
  // The saturating cast pins a value too large for 32 bits to the limit, where a plain cast would
  // be undefined.
  return kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(v));
}

}  // namespace

// update_windscreen_drops selects a row by the literal ages 20, 40, 60 and 400, not by the first
// column, so a change to one must be made in the other.
const std::array<DropStage, 4> kDropStages = {{
    {20, 0.05f, 0.05f, 0.2f, 255, 1},
    {40, 0.025f, 0.025f, 0.2f, 255, 1},
    {60, 0.025f, 0.025f, 0.03f, 255, 1},
    {400, 0.025f, 0.025f, 0.03f, 0, 1},
}};

const std::array<Vec3, 4> kDefaultWindscreen = {{
    {1.0f, 1.4f, -0.55f},
    {-1.0f, 1.4f, -0.55f},
    {-1.0f, 0.8f, -0.95f},
    {1.0f, 0.8f, -0.95f},
}};

std::uint32_t effects_random(std::uint32_t& state) noexcept {
  const auto step = kvq_physics::random::step_random(state);
  state = step.state;
  return step.value;
}

float layer_density(std::uint32_t level) noexcept {
  constexpr float kDensity[4] = {60.0f, 140.0f, 220.0f, 300.0f};
  return kDensity[std::min<std::uint32_t>(level, 3)];
}

// box_size must equal box_max - box_min on each axis: new coordinates are drawn from the minimum
// and the size, while wrap-around tests against the maximum.
LayerConfig snow_layer_config(std::uint32_t level) {
  LayerConfig c;
  c.short_name = "sno";
  c.name = "snow";
  c.box_min = {-15.0f, -3.0f, 1.0f};
  c.box_max = {15.0f, 10.0f, 30.0f};
  c.box_size = {30.0f, 13.0f, 29.0f};
  c.density = layer_density(level);
  c.half_width = 0.2f;
  c.tail = 0.2f;
  c.fall = {0.01f, -0.04f, 0.0f};
  c.gust = {0.02f, -0.02f, 0.15f};
  c.sway = 1;
  return c;
}

// Rain falls 0.8 a tick against 0.04 for snow. It has no sway, and a full gust slows it to 0.32.
LayerConfig rain_layer_config(std::uint32_t level) {
  LayerConfig c;
  c.short_name = "ran";
  c.name = "rain";
  c.box_min = {-15.0f, -3.0f, 2.5f};
  c.box_max = {15.0f, 10.0f, 15.0f};
  c.box_size = {30.0f, 13.0f, 12.5f};
  c.density = layer_density(level);
  c.half_width = 0.2f;
  c.tail = 0.5f;
  c.fall = {0.0f, -0.8f, 0.0f};
  c.gust = {0.0f, -0.32f, 0.0f};
  c.sway = 0;
  return c;
}

std::size_t layer_target_count(float amount, float density) noexcept {
  // Ties go to the even number, so a product of 30 (29.5) and one of 31 (30.5) both give 30.
  const std::int32_t k = round_count(amount * density - 0.5f);
  if (k < 3) return 0;
  if (k >= static_cast<std::int32_t>(kLayerSlots)) return kLayerSlots;
  return static_cast<std::size_t>(k);
}

PrecipitationLayer new_precipitation_layer(const LayerConfig& config, GameRandom& random) {
  PrecipitationLayer layer;
  // Entry i is the sine of i/128 of a full turn, which fits the mask of 127 used when the sway is
  // read.
  for (std::size_t i = 0; i < layer.sine.size(); ++i)
    layer.sine[i] = std::sin(static_cast<float>(i) * 0.0078125f * 6.2831855f);
  layer.config = config;
  randomize_sway_phases(layer, random);
  return layer;
}

void randomize_sway_phases(PrecipitationLayer& layer, GameRandom& random) {
  for (auto& phase : layer.sway_phases) phase = static_cast<std::int32_t>(unit_draw(random) * 1000.0f);
  layer.sway_offsets.fill(Vec3{});
}

// Fills the layer to its target in one go, scattered through the whole box. The target must
// therefore be up to date before the call.
void weather_respawn_drops(PrecipitationLayer& layer, std::uint32_t& effects_state, GameRandom& random) {
  layer.alive.fill(0);
  randomize_sway_phases(layer, random);
  layer.previous_sway = 0.0f;
  layer.speed_sq = 0.0f;
  layer.live = layer.target;
  const auto& c = layer.config;
  for (std::size_t i = 0; i < layer.live; ++i) {
    layer.alive[i] = 1;
    auto& p = layer.positions[i];
    p.x = effects_coordinate(effects_state, c.box_min.x, c.box_size.x);
    p.y = effects_coordinate(effects_state, c.box_min.y, c.box_size.y);
    p.z = effects_coordinate(effects_state, c.box_min.z, c.box_size.z);
  }
}

void update_precipitation_layer(PrecipitationLayer& layer, std::uint32_t ticks, float amount, const ViewPose& view,
                                bool reset, std::uint32_t& effects_state, GameRandom& random) {
  const auto& c = layer.config;
  const auto& n = view.rotation;
  // 1. Re-projection: every particle p becomes Nt (O p + e_old - e_new + drift).
  std::array<float, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec3 d;
  // Without an earlier view the rotation stays the identity and the shift zero, so the first
  // update moves particles by drift and sway alone.
  if (layer.has_view) {
    const auto& o = layer.view.rotation;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i * 3 + j] = n[0 + i] * o[0 + j] + n[3 + i] * o[3 + j] + n[6 + i] * o[6 + j];
    // Old eye minus new eye, so particles stay where they are in the world while the eye moves
    // past them.
    d = layer.view.eye - view.eye;
  }
  // 2., 3.
  layer.view = view;
  layer.has_view = 1;
  const std::uint32_t steps = std::clamp<std::uint32_t>(ticks, 1, 10);
  // The square of 64 times the horizontal distance per tick: one unit in one tick gives 4096. The
  // limits below, 2025 and 10000, are thus speeds of 45 and 100. The clamp to 1..10 affects this
  // figure only; drift and gusts use the full tick count.
  layer.speed_sq = 4096.0f / static_cast<float>(steps * steps) * (d.x * d.x + d.z * d.z);
  // 4.
  if (differs(amount, layer.amount)) {
    layer.amount = amount;
    layer.target = layer_target_count(amount, c.density);
  }
  // 5. Count adjustment.
  if (layer.speed_sq > 10000.0f && layer.target > 4 * layer.live) {
    weather_respawn_drops(layer, effects_state, random);
  } else if (layer.live < layer.target) {
    const std::size_t end = std::min(layer.target, layer.live + kMaxNewParticles);
    // Fast movement brings new particles in through the far face, slow movement through the top,
    // so they don't appear in the middle of the box.
    const bool fast = layer.speed_sq > 2025.0f;
    while (layer.live < end) {
      auto& p = layer.positions[layer.live];
      layer.alive[layer.live] = 1;
      if (fast) {
        p.x = effects_coordinate(effects_state, c.box_min.x, c.box_size.x);
        p.y = effects_coordinate(effects_state, c.box_min.y, c.box_size.y);
        p.z = c.box_max.z;
      } else {
        p.x = effects_coordinate(effects_state, c.box_min.x, c.box_size.x);
        p.y = c.box_max.y;
        p.z = effects_coordinate(effects_state, c.box_min.z, c.box_size.z);
      }
      ++layer.live;
    }
  } else if (layer.live > layer.target) {
    // Surplus particles are normally left to drift out of the box, where the wrap step parks them.
    // Only a fast view with a target of 0 parks them at once. The count then shrinks from the end
    // past dead slots, because live particles must stay below it.
    if (layer.speed_sq > 2025.0f && layer.target == 0)
      for (std::size_t i = 0; i < layer.live; ++i) park_particle(layer, i);
    while (layer.live > layer.target && !layer.alive[layer.live - 1]) --layer.live;
  }
  if (layer.live == 0) {
    layer.vertices.clear();
    return;
  }
  // 6. Gust.
  const float t = static_cast<float>(ticks);
  // A gust climbs 0.004 per tick, about 250 ticks to full, and then its target drops to 0. It
  // fades by 0.0015 per tick, about 667 ticks. At rest, when level and target are equal, each
  // update has a chance of 0.0015 per elapsed tick to start a new one.
  if (layer.gust_level < layer.gust_target) {
    layer.gust_level += 0.004f * t;
    if (layer.gust_level > layer.gust_target) layer.gust_target = 0.0f;
  } else if (layer.gust_level > layer.gust_target) {
    layer.gust_level -= 0.0015f * t;
    if (layer.gust_level < layer.gust_target) {
      layer.gust_level = 0.0f;
      layer.gust_target = 0.0f;
    }
  } else {
    const float r16 = unit_draw(random);
    if (0.0015f * t > r16) layer.gust_target = 1.0f;
  }
  // 7. Drift.
  const float g = layer.gust_level;
  if (!reset) {
    // Blends calm fall and gust by the gust level: at 0.25 three quarters of the movement is fall
    // and one quarter gust.
    Vec3 drift = c.fall * ((1.0f - g) * t);
    if (g > 0.0f) drift = drift + c.gust * (g * t);
    d = d + drift;
  }
  const Vec3 offset = transpose_times(n, d);
  // 8. Sway.
  if (c.sway) {
    float previous = layer.previous_sway;
    for (std::size_t k = 0; k < 8; ++k) {
      auto& phase = layer.sway_phases[k];
      // Done in unsigned arithmetic because the phase grows without bound and signed overflow
      // would be undefined.
      phase = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + 128u * ticks);
      const auto scaled = static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) * 128u);
      // The two factors amount to phase / 512. At 128 per tick the index moves one entry every
      // four ticks, so a full sway takes 512 ticks.
      const auto index = static_cast<std::uint32_t>(scaled / 65536) & 127u;
      const float s = layer.sine[index];
      // Each of the eight offsets is the step from the sine before it in the chain. The first
      // continues from the last sine of the previous update, which is why that value is stored in
      // the layer.
      const float dk = s - previous;
      layer.sway_offsets[k] = {9.0f * c.fall.x * g * dk, dk, 9.0f * c.fall.z * g * dk};
      previous = s;
    }
    layer.previous_sway = previous;
  }
  // 9. Transform.
  const bool sway = c.sway && !reset;
  for (std::size_t i = 0; i < layer.live; ++i) {
    // When the layer is short of its target, a dead slot is revived instead of skipped; it starts
    // from its parked position, from where the wrap step normally brings it back.
    if (!layer.alive[i]) {
      if (layer.live < layer.target)
        layer.alive[i] = 1;
      else
        continue;
    }
    Vec3 p = times(r, layer.positions[i]) + offset;
    if (sway) p = p + layer.sway_offsets[i % 8];
    layer.positions[i] = p;
  }
  // 10. Wrap-around.
  std::size_t moved = 0;
  for (std::size_t i = 0; i < layer.live; ++i) {
    if (!layer.alive[i]) continue;
    auto& p = layer.positions[i];
    bool m = false;
    if (p.z > c.box_max.z || p.z < c.box_min.z) {
      // A particle leaving through one face returns at the opposite one. Its other two coordinates
      // are redrawn, so the same pattern does not come round again.
      p.z = p.z > c.box_max.z ? c.box_min.z : c.box_max.z;
      p.x = effects_coordinate(effects_state, c.box_min.x, c.box_size.x);
      p.y = effects_coordinate(effects_state, c.box_min.y, c.box_size.y);
      m = true;
    }
    if (p.x > c.box_max.x || p.x < c.box_min.x) {
      p.x = p.x > c.box_max.x ? c.box_min.x : c.box_max.x;
      p.y = effects_coordinate(effects_state, c.box_min.y, c.box_size.y);
      p.z = effects_coordinate(effects_state, c.box_min.z, c.box_size.z);
      m = true;
    }
    if (p.y > c.box_max.y || p.y < c.box_min.y) {
      // The inset of 0.01 puts the particle just inside the face instead of on it.
      p.y = p.y > c.box_max.y ? c.box_min.y + 0.01f : c.box_max.y - 0.01f;
      p.x = effects_coordinate(effects_state, c.box_min.x, c.box_size.x);
      p.z = effects_coordinate(effects_state, c.box_min.z, c.box_size.z);
      m = true;
    }
    if (m) {
      // If more than half of a layer of over 20 wraps in one update, the view has jumped, and the
      // whole layer is scattered afresh instead of being left bunched on the faces.
      ++moved;
      if (i >= layer.target) park_particle(layer, i);
    }
  }
  // 11.
  if (layer.live > 20 && static_cast<float>(moved) > static_cast<float>(layer.live) * 0.5f)
    weather_respawn_drops(layer, effects_state, random);
  // 12. Vertices; the tail keeps the downward z unscaled.
  layer.vertices.clear();
  // The negated second row is the world's downward direction seen in the view's frame, so streaks
  // lean when the view rolls.
  const Vec3 down{-n[3], -n[4], -n[5]};
  const Vec3 side = Vec3{down.y, -down.x, 0.0f} * c.half_width;
  const Vec3 tail{c.tail * down.x, c.tail * down.y, down.z};
  layer.vertices.resize(3 * layer.live);  // within the capacity kept
  LayerVertex* out = layer.vertices.data();
  for (std::size_t i = 0; i < layer.live; ++i, out += 3) {
    const Vec3 p = layer.positions[i];
    const Vec3 pst = p + side + tail;
    out[0] = {p.x, p.y, p.z, 0.0f, 0.0f};
    // Each particle gets one half of the quad spanned by side and tail, even slots one triangle
    // and odd slots the other. The texture is thus shown whole across the layer at three vertices
    // per particle.
    if (i % 2 == 0) {
      const Vec3 pt = p + tail;
      out[1] = {pst.x, pst.y, pst.z, 1.0f, 1.0f};
      out[2] = {pt.x, pt.y, pt.z, 0.0f, 1.0f};
    } else {
      const Vec3 ps = p + side;
      out[1] = {ps.x, ps.y, ps.z, 1.0f, 0.0f};
      out[2] = {pst.x, pst.y, pst.z, 1.0f, 1.0f};
    }
  }
}

WeatherState new_weather_state(std::uint32_t level, float snow, float rain, std::uint32_t& effects_state,
                               GameRandom& random) {
  // The layers are built from a generator of their own, so construction takes no draws from the
  // caller's. The restart below replaces the phases with ones from the caller's generator.
  GameRandom local = race::seed_game_random(0);
  WeatherState state{new_precipitation_layer(snow_layer_config(level), local),
                     new_precipitation_layer(rain_layer_config(level), local), new_windscreen_drops(), 0};
  // Every layer keeps room for its full vertex list: frames then allocate nothing.
  state.snow.vertices.reserve(3 * kLayerSlots);
  state.rain.vertices.reserve(3 * kLayerSlots);
  restart_weather_state(state, snow, rain, effects_state, random);
  return state;
}

void restart_weather_state(WeatherState& state, float snow, float rain, std::uint32_t& effects_state,
                           GameRandom& random) {
  state.tick_stamp = 0;
  for (auto [layer, amount] : {std::pair{&state.snow, snow}, std::pair{&state.rain, rain}}) {
    // The target depends on the amount and the fixed density, so it is recomputed only on a
    // change, and before the respawn that reads it.
    if (differs(amount, layer->amount)) {
      layer->amount = amount;
      layer->target = layer_target_count(amount, layer->config.density);
    }
    weather_respawn_drops(*layer, effects_state, random);
  }
  reset_windscreen_drops(state.drops, rain, snow, random);
}

void update_weather_view(WeatherState& state, std::uint32_t tick_count, float snow, float rain, const ViewPose& view,
                         bool frozen, std::uint32_t& effects_state, GameRandom& random) {
  // While frozen, the layers follow the camera without drift or sway, and the windscreen drops
  // stay as they are. tick_stamp is not moved either, so ticks counted meanwhile go into the next
  // running update.
  if (frozen) {
    update_precipitation_layer(state.snow, 1, snow, view, true, effects_state, random);
    update_precipitation_layer(state.rain, 1, rain, view, true, effects_state, random);
    return;
  }
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 1 gives 3.
  const std::uint32_t delta = tick_count - state.tick_stamp;
  state.tick_stamp = tick_count;
  // Returns before the view is stored, so any movement in between is picked up by the next update
  // with a non-zero delta.
  if (delta == 0) return;
  update_precipitation_layer(state.snow, delta, snow, view, false, effects_state, random);
  update_precipitation_layer(state.rain, delta, rain, view, false, effects_state, random);
  update_windscreen_drops(state.drops, delta, rain, snow, view.eye, view.rotation[4], random);
}

// ---- windscreen drops ----

std::array<Vec3, 4> order_windscreen_corners(const std::array<Vec3, 4>& k) {
  // Heights within 0.08 count as level, so a slightly tilted edge does not change which corners
  // are taken as the upper ones.
  const auto above = [](Vec3 a, Vec3 b) { return a.y - b.y > 0.08f; };
  // 1. and 2.: the upper edge A, B and the lower edge O, R.
  int a_index = 0;
  if (above(k[2], k[0]))
    a_index = 2;
  else if (above(k[3], k[0]))
    a_index = 3;
  const Vec3 a = k[a_index];
  const Vec3 o = a_index == 2 ? k[0] : k[2];
  Vec3 r = a_index == 3 ? k[0] : k[3];
  Vec3 b = k[1];
  // If the candidate for the lower edge lies above k[1], the two trade places, so that both upper
  // corners end up together.
  if (above(r, k[1])) {
    b = r;
    r = k[1];
  }
  // 3.
  const bool b_right = a.x < b.x;
  const bool r_left = r.x < o.x;
  // Upper pair first, then the lower pair, each with the smaller x first; fit_windscreen_frame
  // relies on this for a width that isn't negative.
  return {b_right ? a : b, b_right ? b : a, r_left ? r : o, r_left ? o : r};
}

WindscreenFrame fit_windscreen_frame(const std::array<Vec3, 4>& k) {
  const auto [tl, tr, bl, br] = order_windscreen_corners(k);
  // 4.
  WindscreenFrame f;
  f.width = tr.x - tl.x;
  f.height = std::sqrt((tr.y - bl.y) * (tr.y - bl.y) + (tr.z - bl.z) * (tr.z - bl.z));
  // The factor is 1/1.3, so an area of 1.3 or more counts as full coverage. The default
  // windscreen, 2 wide and about 0.72 high, has 1.44 and is capped at 1.
  f.coverage = std::min(1.0f, f.width * f.height * 0.7692308f);
  f.centre = {(k[0].x + k[1].x + k[2].x + k[3].x) / 4.0f, (k[0].y + k[1].y + k[2].y + k[3].y) / 4.0f,
              (k[0].z + k[1].z + k[2].z + k[3].z) / 4.0f};
  // 5.
  const float x = (tr.y - tl.y) * (tr.z - bl.z) - (tr.z - tl.z) * (tr.y - bl.y);
  const float y = (tr.z - tl.z) * (tl.x - bl.x) - (tr.z - bl.z) * (tl.x - tr.x);
  const float z = (tl.x - tr.x) * (tr.y - bl.y) - (tr.y - tl.y) * (tl.x - bl.x);
  f.normal = normalised({x, y, z});
  // 6.
  f.up = normalised({0.0f, -f.normal.z, f.normal.y});
  f.across = {-1.0f, 0.0f, 0.0f};
  // The middle of the lower edge; place_windscreen_drop measures heights from here.
  f.base = f.centre - f.up * (f.height / 2.0f);
  // A quarter of the height below the centre; drops run away from this point while streaming.
  f.stream = f.centre - f.up * (f.height / 4.0f);
  // The height is measured along the slope, so up.y reduces it to the vertical extent that the
  // inside test needs.
  f.top = f.centre.y + f.height / 2.0f * f.up.y;
  f.bottom = f.centre.y - f.height / 2.0f * f.up.y;
  f.right = f.centre.x + f.width / 2.0f;
  f.left = f.centre.x - f.width / 2.0f;
  return f;
}

std::size_t drop_target_count(float rain, float snow, float coverage) noexcept {
  const float total = std::min(1.0f, rain + snow);  // a NaN sum counts as 1
  // Up to 150 drops at full coverage: a total of 0.5 gives 75, and a coverage of 0.5 then cuts
  // that to 37.
  const std::int32_t k = round_count(total * 150.0f);
  const std::int32_t n =
      kvq_base::saturating_cast<std::int32_t>(std::trunc(static_cast<double>(coverage) * static_cast<double>(k)));
  if (n < 1) return 0;
  if (n > static_cast<std::int32_t>(kDropSlots)) return kDropSlots;
  return static_cast<std::size_t>(n);
}

WindscreenDrops new_windscreen_drops() {
  WindscreenDrops d;
  d.colour.fill(0xFFFFFFFFu);
  d.frame = fit_windscreen_frame(kDefaultWindscreen);
  return d;
}

namespace {
bool is_snowy(float rain, float snow) { return rain <= 0.5f && snow >= 0.5f; }

void set_drop_total(WindscreenDrops& d, float rain, float snow) {
  const float total = std::min(1.0f, rain + snow);
  // Only a changed total triggers the count, so a new frame by itself leaves the target as it was.
  if (differs(total, d.amount)) {
    d.amount = total;
    d.target = drop_target_count(rain, snow, d.frame.coverage);
  }
}
}  // namespace

void reset_windscreen_drops(WindscreenDrops& d, float rain, float snow, GameRandom& random) {
  d.alive.fill(0);
  d.direction.fill(Vec3{});
  d.target_direction.fill(Vec3{});
  d.side.fill(Vec3{});
  d.length.fill(0.0f);
  d.width.fill(0.0f);
  d.age.fill(0);
  d.snowy = is_snowy(rain, snow) ? 1 : 0;
  set_drop_total(d, rain, snow);
  d.live = d.target;
  for (std::size_t i = 0; i < d.live; ++i) {
    d.alive[i] = 1;
    place_windscreen_drop(d, i, random);
  }
}

void place_windscreen_drop(WindscreenDrops& d, std::size_t i, GameRandom& random) {
  const auto& f = d.frame;
  // Drawn in separate statements to fix which value goes to the width and which to the height;
  // inside one expression that order could be left open.
  const float r1 = unit_draw(random);
  const float r2 = unit_draw(random);
  const float s = f.width * (-0.5f + r1);
  const float t = f.height * r2;
  d.position[i] = f.base + f.across * s + f.up * t;
}

void drop_target_direction(WindscreenDrops& d, std::size_t i) {
  if (d.streaming)
    d.target_direction[i] = normalised(d.position[i] - d.frame.stream);
  else
    d.target_direction[i] = d.inverted ? d.frame.up : d.frame.up * -1.0f;
}

void smooth_drop_direction(WindscreenDrops& d, std::size_t i, bool snap) {
  Vec3& dir = d.direction[i];
  const Vec3 target = d.target_direction[i];
  if (dir == target) return;
  const Vec3 diff = target - dir;
  if (snap || (std::fabs(diff.x) < 0.01f && std::fabs(diff.y) < 0.01f && std::fabs(diff.z) < 0.01f))
    dir = target;
  else
    dir = dir + diff * 0.016666668f;
  // side must follow any change of direction, since the triangles take their width from it. The
  // early return may skip it because the direction is unchanged.
  d.side[i] = cross(dir, d.frame.normal);
}

void respawn_windscreen_drop(WindscreenDrops& d, std::size_t i, GameRandom& random) {
  place_windscreen_drop(d, i, random);
  // Needs the new position, because while streaming the direction depends on where the drop sits.
  drop_target_direction(d, i);
  d.age[i] = 0;
  // Red, green and blue are forced to full, so just the alpha in the top byte comes from the draw.
  d.colour[i] = race::game_random(random) | 0xFFFFFFu;
  smooth_drop_direction(d, i, true);
}

void update_windscreen_drops(WindscreenDrops& d, std::uint32_t ticks, float rain, float snow, Vec3 eye, float up_y,
                             GameRandom& random) {
  // 1.
  d.snowy = is_snowy(rain, snow) ? 1 : 0;
  set_drop_total(d, rain, snow);
  // 2.
  if (d.target > d.live) {
    // Growth is capped per update, so a sudden downpour builds up over several updates.
    const std::size_t end = std::min(d.target, d.live + kMaxNewDrops);
    while (d.live < end) {
      d.alive[d.live] = 1;
      respawn_windscreen_drop(d, d.live, random);
      ++d.live;
    }
  } else if (d.target < d.live) {
    while (d.live > d.target && !d.alive[d.live - 1]) --d.live;
    // The count shrinks only past dead drops at the end; surplus ones still visible remain until
    // the last step retires them.
    if (d.live == 0) return;
  }
  // 3. Speed, by the bit-level square root.
  const float dx = eye.x - d.last_view.x;
  const float dz = eye.z - d.last_view.z;
  d.last_view = eye;
  const float q = dx * dx + dz * dz;
  // The same exponent halving as for the emitters: 1.0f (0x3F800000) comes back as exactly 1.0f.
  const auto bits = static_cast<std::uint32_t>((std::bit_cast<std::int32_t>(q) >> 1) + 0x1FC00000);
  const float root = std::bit_cast<float>(bits);
  const float m = static_cast<float>(std::clamp<std::uint32_t>(ticks, 1, 10));
  const float speed = root * 64.0f / m;
  // Streaming starts above roughly 0.35 units of horizontal eye movement per tick (22.2 / 64), and
  // not at all while it counts as snowy.
  const std::uint8_t streaming = (!d.snowy && std::min(speed, 44.444443f) > 22.222221f) ? 1 : 0;
  // 4.
  if (d.live < d.target)
    for (std::size_t i = 0; i < d.live; ++i) d.alive[i] = 1;
  // 5.
  const std::uint8_t inverted = up_y <= 0.0f ? 1 : 0;
  // Targets are renewed only when the mode flips; smooth_drop_direction then turns the drops over
  // many updates instead of at once.
  if (streaming != d.streaming || inverted != d.inverted) {
    d.streaming = streaming;
    d.inverted = inverted;
    for (std::size_t i = 0; i < d.live; ++i)
      if (d.alive[i]) drop_target_direction(d, i);
  }
  // 6.
  const auto& f = d.frame;
  const float t = static_cast<float>(ticks);
  for (std::size_t i = 0; i < d.live; ++i) {
    if (!d.alive[i]) continue;
    d.age[i] = static_cast<std::uint16_t>(d.age[i] + ticks);
    if (d.age[i] < 400) {
      const std::size_t s = d.age[i] < 20 ? 0 : d.age[i] < 40 ? 1 : d.age[i] < 60 ? 2 : 3;
      const DropStage& st = kDropStages[s];
      // Moves the length a fraction of the way to half its target: from 0 in the first stage, one
      // tick adds 0.025 * 0.2 * 0.5 = 0.0025.
      const float j = (st.length_target * 0.5f - d.length[i]) * st.rate * t * 0.5f;
      // Pulling the start back by half the growth makes the drop lengthen equally at both ends.
      d.position[i] = d.position[i] - d.direction[i] * (j * 0.5f);
      d.length[i] += j;
      d.width[i] += (st.width_target * 0.5f - d.width[i]) * st.rate * t * 0.5f;
      // Alpha moves one step per tick and stops at the target; the min in the falling case keeps
      // the unsigned value from wrapping below zero.
      const std::uint32_t alpha = d.colour[i] >> 24;
      std::uint32_t next = alpha;
      if (alpha < st.alpha_target)
        next = std::min<std::uint32_t>(alpha + ticks, st.alpha_target);
      else if (alpha > st.alpha_target)
        next = alpha - std::min<std::uint32_t>(ticks, alpha - st.alpha_target);
      d.colour[i] = (d.colour[i] & 0xFFFFFFu) | (next << 24);
    }
    smooth_drop_direction(d, i, false);
    const Vec3 p = d.position[i];
    const bool inside = f.left <= p.x && p.x <= f.right && f.bottom <= p.y && p.y <= f.top;
    // The low three bytes are all ones, so this compares alpha alone: 15 or more stays. A drop at
    // 255 when the fade begins at age 60 falls to 14 near age 300 and is replaced.
    if (inside && d.colour[i] > 0x0EFFFFFFu) continue;
    if (i < d.target) {
      respawn_windscreen_drop(d, i, random);
    } else {
      d.alive[i] = 0;
      // Dead drops below the live count are still turned into triangles, so they are moved five
      // heights under the glass.
      d.position[i] = {f.base.x, f.base.y - 5.0f * f.height, f.base.z};
    }
  }
}

void car_drop_triangles(const WindscreenDrops& d, std::vector<DropVertex>& out) {
  out.clear();
  for (std::size_t i = 0; i < d.live; ++i) {
    const Vec3 p = d.position[i];
    const Vec3 q = p + d.direction[i] * d.length[i];
    // The drop is a triangle with its point at the position and its broad end at q, twice width
    // across. Even and odd slots use the two halves of the texture, split along one diagonal.
    const Vec3 a = q - d.side[i] * d.width[i];
    const Vec3 b = q + d.side[i] * d.width[i];
    const std::uint32_t c = d.colour[i];
    if (i % 2 == 0) {
      out.push_back({1.0f, 0.0f, p.x, p.y, p.z, c});
      out.push_back({1.0f, 1.0f, a.x, a.y, a.z, c});
      out.push_back({0.0f, 0.0f, b.x, b.y, b.z, c});
    } else {
      out.push_back({0.0f, 1.0f, p.x, p.y, p.z, c});
      out.push_back({0.0f, 0.0f, a.x, a.y, a.z, c});
      out.push_back({1.0f, 1.0f, b.x, b.y, b.z, c});
    }
  }
}

}  // namespace kvq_game::weather
