// The sky's per-frame step and the horizon strip for a heading.
#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_game/sky.hpp"
#include "sky/internal.hpp"

namespace kvq_game::sky {
namespace {

namespace fs = kvq_formats::sky;
namespace rf = kvq_renderer::front;

constexpr float kTwoPiLow = 6.2831845f;
constexpr std::size_t kLightningChannel = 6;

struct Tier {
  float chance;
  float spread;
  float base;
  std::uint32_t strength;
  std::array<std::size_t, 3> styles;
};
// The lightning value picks the row. The chance is per tick, so the first row starts about one
// flash in 30 ticks; spread and base place it as a share of half the sky's size, and styles are
// indices into kStyles.
constexpr Tier kTiers[3] = {
    {0.033333335f, 0.2f, 0.4f, 40, {0, 0, 1}},
    {0.06666667f, 0.1f, 0.3f, 80, {1, 1, 2}},
    {0.1f, 0.1f, 0.2f, 126, {2, 3, 4}},
};

// The countdown falls by one per update and launches stop when it reaches zero. The budget limits
// the points in use, and the rate is the number of launches per tick.
struct Style {
  std::int32_t countdown, budget;
  float spread;
  std::int32_t limit, rate;
};
constexpr Style kStyles[5] = {
    {90, 35, 0.82f, 255, 6}, {90, 8, 0.68f, 255, 5}, {90, 80, 0.3f, 255, 5},
    {90, 8, 0.26f, 255, 5},  {90, 33, 0.11f, 255, 18},
};

// Five random bits choose an entry, so repeats set the odds: in the first row 0 has 16 chances in
// 32, 1 and -1 have six each, and 2 and -2 two each.
constexpr std::array<std::array<std::int32_t, 32>, 3> kOffsets = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -2, -2},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0},
    {},
}};

std::int32_t rint_i32(double v) {
  return kvq_base::saturating_cast<std::int32_t>(kvq_base::round_ties_even(v));
}
float unit(std::uint32_t r) { return static_cast<float>(r & 0xFFFFu) * (1.0f / 65536.0f); }

void write_vertex_colours(SkyLayer& layer) {
  for (std::size_t k = 0; k < kGridVertices; ++k)
    for (std::size_t b = 0; b < 4; ++b) layer.vertices[k].colour[b] = static_cast<float>(layer.working[4 * k + b]) / 255.0f;
}

// One layer's colours; true when its vertex colours were rewritten.
bool step_layer_colours(SkyModel& sky, SkyLayer& layer, std::uint32_t ticks, std::int32_t d, std::int32_t s,
                        GameRandom& random) {
  const bool keyed = sky.settings.has_value();
  if (layer.flash) {
    layer.working = layer.flash_base;
    if (!keyed) return false;
    --layer.countdown;
    const std::size_t tier = std::min<std::uint64_t>(layer.flash_tier, 2);
    if (!sky.flash_active) {
      // The sky's flash ended: so does the layer's.
      for (auto& p : layer.points) p.brightness = 0;
      layer.flash = 0;
      // A blend between 0 and 1 has no negative weights, so this pair forces the next blend step
      // to rewrite the colours.
      layer.weights = {-1, -1};
    } else {
      const std::size_t n = std::min<std::size_t>(layer.points.size(), static_cast<std::size_t>(std::max(layer.budget, 0)));
      const std::int64_t max_launches = static_cast<std::int64_t>(layer.rate) * ticks;
      std::int64_t launches = 0;
      std::int64_t spent = 0;
      for (std::size_t i = 0; i < n; ++i) {
        FlashPoint& p = layer.points[i];
        // Negative brightness marks a dark point, which is either launched or counted as spent,
        // and the flash ends once the spent count reaches the budget. With a budget of 35 dark
        // points and a rate of 6, one tick launches 6 and leaves 29 spent, so the flash goes on.
        if (p.brightness < 0) {
          if (launches < max_launches && layer.countdown > 0) {
            const std::int32_t column = layer.flash_centre[0];
            std::int32_t dx = 0;
            // Tier 2 offsets are all 0, so this ends for any centre on the grid.
            for (int tries = 0; tries < 1024; ++tries) {
              dx = kOffsets[tier][race::game_random(random) & 31];
              if (column + dx >= 0) break;
            }
            const std::int32_t dy = kOffsets[tier][race::game_random(random) & 31];
            p.cell = static_cast<std::int64_t>(layer.flash_centre[1] + dy) * 16 + column + dx;
            // A cell off the grid (a row-0 centre with dy below 0) is not lit.
            p.launched = (p.cell >= 0 && p.cell < 256) ? 1 : 0;
            // The palette acts as a 7 by 7 table with no offset at entry 24; dx = 1 and dy = -1
            // give 30.
            const auto& entry = sky.palette[static_cast<std::size_t>(std::clamp(dx * 7 + dy + 24, 0, 48))];
            p.caps = {static_cast<std::int32_t>(entry[0]), static_cast<std::int32_t>(entry[1]),
                      static_cast<std::int32_t>(entry[2]), static_cast<std::int32_t>(entry[3])};
            p.brightness = 0;
            // A point that has faded still has a negative step and could not rise again without
            // this.
            p.step = p.step < 0 ? -p.step : p.step;
            ++launches;
          } else {
            ++spent;
          }
          continue;
        }
        // With step 8 and turn 20, brightness climbs 8, 16, 24 and then falls 16, 8, 0, -8, where
        // the point is dark again.
        if (p.step > 0 && p.brightness >= p.turn) p.step = -p.step;
        p.brightness += p.step;
        if (p.brightness >= 0 && p.launched) {
          const auto base = static_cast<std::size_t>(p.cell) * 4;
          for (std::size_t c = 0; c < 3; ++c) {
            const std::int64_t v = static_cast<std::int64_t>(layer.working[base + c]) +
                                   static_cast<std::int64_t>(p.brightness) * ticks;
            // The cap limits the resulting colour, not the amount added: 100 with brightness 24
            // over two ticks would be 148, but a cap of 120 holds it there. Alpha is left as it
            // was.
            const std::int64_t cap = std::clamp<std::int64_t>(p.caps[c + 1], 0, 255);
            layer.working[base + c] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::min(v, cap), 0, 255));
          }
        }
      }
      if (spent >= layer.budget) {
        layer.flash = 0;
        layer.weights = {-1, -1};
      }
    }
    write_vertex_colours(layer);
    return true;
  }
  if (keyed && sky.flash_active) {
    const float r = unit(race::game_random(random));
    // The truncated values 0, 1 and 2 become -0.5, 0.5 and 1.5, which round to even as 0, 0 and 2.
    // A draw below two thirds thus takes the first style and a higher one the third.
    const auto l = std::clamp(rint_i32(std::trunc(r * 3.0f) - 0.5f), 0, 2);
    const std::size_t tier = std::min<std::uint64_t>(sky.tier, 2);
    const Style& st = kStyles[kTiers[tier].styles[static_cast<std::size_t>(l)]];
    layer.flash_base = layer.working;
    layer.flash_centre = {static_cast<std::int32_t>(sky.flash_centre[0]), static_cast<std::int32_t>(sky.flash_centre[1])};
    layer.countdown = st.countdown;
    layer.budget = st.budget;
    layer.spread = st.spread;
    layer.limit = st.limit;
    layer.rate = st.rate;
    layer.flash_tier = sky.tier;
    scatter_flash_points(layer, random);
    layer.flash = 1;
    return false;
  }
  if (!layer.second) {
    if (layer.weights != std::array<std::int32_t, 2>{-1, -1}) return false;
    layer.weights = {65536, 0};
  } else {
    if (layer.weights == std::array<std::int32_t, 2>{d, s}) return false;
    layer.weights = {d, s};
    for (std::size_t i = 0; i < kColourBytes; ++i) {
      // A weight of 65536 stands for 1. With d = 49152 and s = 16384, a day value of 200 and a
      // second value of 100 give 175.
      const std::int64_t v = (static_cast<std::int64_t>(layer.day[i]) * d + static_cast<std::int64_t>((*layer.second)[i]) * s) >> 16;
      layer.working[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
    }
  }
  write_vertex_colours(layer);
  return true;
}

bool mesh_has_room(const RendererFront& front, std::uint32_t mesh) {
  return mesh < front.mesh_slots.size() && front.mesh_slots[mesh].vertex_bytes >= kGridVertices * sizeof(SkyVertex);
}

}  // namespace

// Fresh randoms are drawn on each enabled step, even when no targets are due. The timers subtract
// their period instead of resetting, so leftover ticks count towards the next change.
void step_sky_jitter(SkyJitter& j, std::uint32_t ticks, float speed, float amplitude, GameRandom& random) {
  if (!j.enabled) return;
  draw_jitter_randoms(j, random);
  j.target_timer += ticks;
  j.velocity_timer += ticks;
  if (j.target_timer > 31) {
    j.target_timer -= 32;
    fill_jitter_targets_for_frame(j, amplitude);
  }
  if (j.velocity_timer >= 4) {
    j.velocity_timer -= 4;
    // At one tick this is 2/15 of the speed, so a vertex at rest needs eight changes in one
    // direction to reach full speed.
    const float o = static_cast<float>(4 * ticks) * speed * static_cast<float>(ticks) * 0.033333335f;
    for (std::size_t i = 0; i < kGridVertices; ++i)
      for (std::size_t c = 0; c < 2; ++c) {
        float& v = j.velocities[i][c];
        v = j.offsets[i][c] <= j.targets[i][c] ? std::min(v + o, speed) : std::max(v - o, -speed);
      }
  }
  const float t = static_cast<float>(ticks);
  for (std::size_t i = 0; i < kGridVertices; ++i)
    for (std::size_t c = 0; c < 2; ++c) j.offsets[i][c] += j.velocities[i][c] * t;
}

// Blend, parallax and lightning work from the time and camera saved by the previous call; the ones
// passed in are only stored at the end. Lightning comes after the colours, so a flash started or
// ended here reaches the layers on the next call. Reordering the steps would also change which
// random numbers each one gets.
void update_sky(SkyModel& sky, RendererFront& front, std::array<float, 3> camera, std::uint32_t time,
                std::int32_t period, std::uint64_t tick_count, GameRandom& random) {
  // 1. One sky step per two race ticks.
  std::uint32_t ticks = 1;
  if (sky.has_last) {
    const std::uint64_t d = tick_count >= sky.last_tick ? tick_count - sky.last_tick : 0;
    // A gap of 1 or 3 gives one step, 10 gives 5 and 200 is held to 64. An unchanged or lower tick
    // count gives zero.
    ticks = d == 1 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(d / 2, 64));
  }
  sky.has_last = true;
  sky.last_tick = tick_count;
  const auto t_prev = static_cast<std::int32_t>(sky.last_time);
  // 2. Blend.
  const float f = fs::cyclic_curve_at(sky.blend_keys, t_prev, period).value_or(0.0f);
  const std::int32_t wd = rint_i32((1.0f - f) * 65536.0f);
  const std::int32_t ws = rint_i32(f * 65536.0f);
  // 3. Colours.
  std::array<bool, 16> changed_small{};
  std::vector<bool> changed_big;
  const bool small = sky.layers.size() <= changed_small.size();
  if (!small) changed_big.assign(sky.layers.size(), false);
  const auto mark = [&](std::size_t i, bool v) {
    if (small)
      changed_small[i] = changed_small[i] || v;
    else
      changed_big[i] = changed_big[i] || v;
  };
  const auto was = [&](std::size_t i) { return small ? changed_small[i] : static_cast<bool>(changed_big[i]); };
  for (std::size_t i = 0; i < sky.layers.size(); ++i) mark(i, step_layer_colours(sky, sky.layers[i], ticks, wd, ws, random));
  // 4. Jitter.
  auto& j = sky.jitter;
  step_sky_jitter(j, ticks, j.speed_a + (j.speed_b - j.speed_a) * f, j.amplitude_a + (j.amplitude_b - j.amplitude_a) * f,
                  random);
  // 5. Geometry.
  const float x_prev = sky.last_camera[0], z_prev = sky.last_camera[2];
  for (std::size_t i = 0; i < sky.layers.size(); ++i) {
    SkyLayer& layer = sky.layers[i];
    const std::array<float, 2> scale = {layer.scale_a[0] + (layer.scale_b[0] - layer.scale_a[0]) * f,
                                        layer.scale_a[1] + (layer.scale_b[1] - layer.scale_a[1]) * f};
    const bool differs = !(scale[0] == layer.cached_scale[0]) || !(scale[1] == layer.cached_scale[1]);
    if (differs || j.enabled) {
      layer.cached_scale = scale;
      for (std::size_t k = 0; k < kGridVertices; ++k)
        layer.vertices[k].uv = {static_cast<float>(k % 16) * scale[0] + j.offsets[k][0],
                                static_cast<float>(k / 16) * scale[1] + j.offsets[k][1]};
      mark(i, true);
    }
    // The flag outlives the update when writes are deferred or the mesh slot is too small, so the
    // change is still uploaded later.
    layer.mesh_stale = layer.mesh_stale || was(i);
    if (layer.mesh_stale && !sky.defer_mesh_writes && mesh_has_room(front, layer.mesh)) {
      rf::update_mesh_data(front, layer.mesh,
                           {reinterpret_cast<const std::uint8_t*>(layer.vertices.data()), sizeof(layer.vertices)});
      layer.mesh_stale = false;
    }
    if (layer.scroll) {
      for (std::size_t c = 0; c < 2; ++c) {
        float o = layer.offset[c] + (layer.velocity_a[c] + (layer.velocity_b[c] - layer.velocity_a[c]) * f) *
                                        static_cast<float>(ticks);
        o = std::fmod(o, 1.0f);
        // fmod keeps the sign, so -0.25 has to be moved up to 0.75.
        if (o < 0.0f) o += 1.0f;
        layer.offset[c] = o;
      }
    } else if (layer.parallax) {
      const float phi = layer.rotation * -kTwoPiLow;
      const float h = layer.parallax_a + (layer.parallax_b - layer.parallax_a) * f;
      // Turns the previous camera position into the layer's own axes. Only the fraction is kept,
      // and the first part is negated: p = 2.3 gives -0.3, while q = 2.3 gives 0.3.
      const float p = (z_prev * std::sin(phi) + x_prev * std::cos(phi)) * scale[0] * h;
      const float q = scale[1] * (std::cos(phi) * z_prev - std::sin(phi) * x_prev) * h;
      layer.offset = {-(p - std::floor(p)), q - std::floor(q)};
    }
  }
  // 6. Lightning.
  if (sky.settings) {
    const float v = fs::sky_keyframe_sample(*sky.settings, kLightningChannel, t_prev, period);
    sky.flash_clock += ticks;
    if (!sky.flash_active) {
      if (v >= 0.04f) {
        sky.tier = v < 0.33f ? 0 : v < 0.66f ? 1 : 2;
        const Tier& tier = kTiers[sky.tier];
        const float r1 = unit(race::game_random(random));
        // Two ticks double the chance, and an update of zero ticks cannot start a flash because
        // the random is not below zero.
        if (tier.chance * static_cast<float>(ticks) > r1) {
          const float r2 = unit(race::game_random(random));
          const float r3 = unit(race::game_random(random));
          const float r4 = unit(race::game_random(random));
          const float r5 = unit(race::game_random(random));
          sky.flash_end = sky.flash_clock + static_cast<std::uint32_t>(rint_i32((r2 + 1.0f) * 60.0f));
          const float size = sky.size;
          const float distance = (r3 * tier.spread + tier.base) * (size * 0.5f);
          const double angle = static_cast<double>(r4 * 6.28318452835083);
          const auto sn = static_cast<float>(std::sin(angle));
          const auto cs = static_cast<float>(std::cos(angle));
          if (r5 < 0.1f) {
            sky.flash_event.pending = 1;
            sky.flash_event.strength = tier.strength;
            sky.flash_event.direction = static_cast<std::uint32_t>(rint_i32(r4 * 65535.0f));
            sky.flash_event.random = race::game_random(random);
          }
          const auto cell = [](float x) { return std::clamp(x, 0.0f, 15.0f); };
          // The size cancels out, leaving grid units: size 100, distance 25 and angle 0 give {7.5,
          // 11.25}, which the layers cut to column 7 and row 11.
          sky.flash_centre = {cell(((size * 0.5f - sn * distance) / size) * 15.0f),
                              cell(((size * 0.5f + cs * distance) / size) * 15.0f)};
          sky.flash_active = 1;
        }
      }
    } else if (sky.flash_clock > sky.flash_end) {
      sky.flash_active = 0;
    }
  }
  // 7.
  sky.last_camera = camera;
  sky.last_time = time;
}

SkyStrip sky_strip_for_heading(const SkyModel& sky, const SkyView& view, std::uint32_t pass) {
  SkyStrip strip;
  const float fx = view.forward[0], fy = view.forward[1], fz = view.forward[2];
  // For a view straight up or down, fx and fz are near zero, and fy keeps the division below from
  // being zero by zero.
  const float g = (std::fabs(fz) <= 0.001f && fx <= 0.001f) ? fy : 0.0f;
  const double angle = std::acos(static_cast<double>(fz) /
                                 std::sqrt(static_cast<double>(fz) * fz + static_cast<double>(fx) * fx +
                                           static_cast<double>(g) * g));
  float turn = static_cast<float>(angle * 0.15915495);
  // acos covers only half a turn, so the sign of fx picks the other half: fx = -1 with fz = 0
  // turns 0.25 into 0.75.
  if (fx < 0.0f) turn = 1.0f - turn;
  float m = turn - sky.horizon_rotation;
  if (m < 0.0f) m += 1.0f;
  // Covers an eighth of a turn to either side plus one spare segment. For m = 0.5 the range is 5
  // to 11; for m = 0 it is -3 to 3, which the shift below makes 13 to 19, using the repeated
  // segments past 15.
  strip.first = rint_i32((m - 0.125f) * 16.0f) - 1;
  strip.last = rint_i32((m + 0.125f) * 16.0f) + 1;
  if (strip.first < 0) {
    strip.first += 16;
    strip.last += 16;
  }
  if (sky.strip_test == 1 && view.flag) {
    const auto normalise = [](std::array<float, 3> v) {
      const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (!(l > 0.0f)) return std::array<float, 3>{};
      return std::array<float, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    const auto f = normalise(view.forward);
    const auto& s = view.second;
    const auto n = normalise({-(f[1] * s[2] - f[2] * s[1]), -(f[2] * s[0] - f[0] * s[2]), -(f[0] * s[1] - f[1] * s[0])});
    // The height of view.second once its part along the view direction is removed and the rest
    // normalised. Forward {0, 0, 1} with second {0, 1, 0} gives 1. Below 0.95 the strip is drawn;
    // otherwise the key for the saved time decides.
    const float test = f[2] * n[0] - f[0] * n[2];
    if (test < 0.95f) {
      strip.draw = 1;
    } else if (sky.flag_keys.size() >= 2) {
      const auto now = static_cast<std::int64_t>(sky.last_time);
      // A time before the first key or after the last one uses the last key, so the keys carry
      // over from the end of the cycle to its start.
      std::size_t k = sky.flag_keys.size() - 1;
      for (std::size_t i = 0; i + 1 < sky.flag_keys.size(); ++i)
        if (sky.flag_keys[i].number <= now && now < sky.flag_keys[i + 1].number) {
          k = i;
          break;
        }
      strip.draw = sky.flag_keys[k].byte == 0 ? 1 : 0;
    }
  }
  strip.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {view.eye[0], view.eye[1], view.eye[2], 1}}};
  // The strip only borrows the list, so the model must stay in place while the strip is in use.
  strip.draw_list = &sky.draw_list;
  strip.pass = pass;
  return strip;
}

}  // namespace kvq_game::sky
