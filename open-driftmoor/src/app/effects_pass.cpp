/*
 * Fills a view's draw list with effects: track effect sprites first, then streaks, then particle
 * sprites turned to the given axes. Emitters first write plain sprites and streaks into
 * app.effects, trackside ones before those of the cars, and the pass then makes draw items of
 * them. The race view has to be drawn before the mirror, because both share one streak mesh cursor
 * that only the race view resets. The last functions choose a special effects mode from level,
 * speed, replay and camera state.
 */
#include "open_driftmoor/app/effects_pass.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/camera/build.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::effects {
namespace {

using services::EffectSprite;
using services::EffectStreak;
using services::ParticlePlace;

constexpr std::string_view kCarEffectsTarget = "kvq_game::car_effects";
constexpr std::uint32_t kSprayGrey = 0x595959u;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Reorders alpha-first packing to red, green, blue, alpha: 0x80595959 gives 0.349 three times and
// 0.502.
std::array<float, 4> colour_of(std::uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// The bytes / 255 of the colours the sprites of a pass share: a sprite
// list holds few colours, so each is divided out once.
class PassColours {
 public:
  const std::array<float, 4>& of(std::uint32_t argb) {
    // Each colour has a single slot out of 16, and another colour that lands there replaces it.
    // The returned reference may therefore change at the next call, which suits a pass that
    // finishes one sprite at a time.
    Entry& e = entries_[(argb ^ (argb >> 13)) % entries_.size()];
    if (!e.filled || e.argb != argb) e = {argb, colour_of(argb), true};
    return e.colour;
  }

 private:
  struct Entry {
    std::uint32_t argb = 0;
    std::array<float, 4> colour{};
    bool filled = false;
  };
  std::array<Entry, 16> entries_{};
};

// rint(depth x k / max(d2, 1e-6)) with the pass's k = near x far / (far - near).
// Inline here: the pass takes one a sprite.
std::int32_t pass_depth_bias(double depth_k, float depth, float d2) {
  // The floor on d2 avoids a division by zero. With near 0.5 and far 1000, k is about 0.50025, so
  // depth 2 at d2 0.01 gives 100.05 and a bias of 100.
  const double x = static_cast<double>(depth) * depth_k / std::max(static_cast<double>(d2), 1e-6);
  // Converting NaN or an out-of-range value to int32 is undefined, so NaN becomes 0 and the rest
  // is cut to the limits.
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// Keeps the sign: -1.25 gives -0.25. A caller that needs a positive amount must take the absolute
// value.
float fraction(float x) { return x - std::trunc(x); }

ParticlePlace place_of(const kvq_physics::vehicle::Vehicle& v) {
  ParticlePlace p;
  p.position = {v.position.x, v.position.y, v.position.z};
  p.velocity = {v.velocity.x, v.velocity.y, v.velocity.z};
  return p;
}

// Set 0 the player's car, then the race cars, the cops and the traffic.
ParticlePlace car_place(const state::AppState& app, std::uint64_t i) {
  const auto& race = app.race;
  if (i == 0) return race.player_car ? place_of(race.player_car->vehicle) : ParticlePlace{};
  std::uint64_t k = i - 1;
  if (k < race.opponent_cars.size()) return place_of(race.opponent_cars[k].vehicle);
  // Each group's size is taken off in turn: with 3 opponents and 2 cops, set 5 starts as k = 4,
  // becomes 1 and is the second cop. Set 6 is the first traffic body.
  k -= race.opponent_cars.size();
  const std::uint64_t cops = race.police ? race.police->cops.size() : 0;
  if (k < cops) return place_of(race.police->cops[k].vehicle);
  k -= cops;
  if (race.traffic && k < race.traffic->bodies.size()) return place_of(race.traffic->bodies[k]);
  return {};
}

// The rain level at the camera's slice, with E26 on.
bool wet_track(const state::AppState& app) {
  const auto& race = app.race;
  if (!race.sky) return false;
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX)); };
  const auto slice = clamp32(app.scene_state.camera_slice.value_or(0));
  const auto period = clamp32(race.track ? race.track->slices.size() : 0);
  return kvq_formats::sky::sky_keyframe_sample(*race.sky, 5, slice, period) > 0.05f;
}

const race_stages::visuals::FlareTexture* particle_texture(state::AppState& app, std::string_view name,
                                                           std::uint32_t kind) {
  // Reuses one key held in app.effects, so a name that fits the string's present buffer needs no
  // new allocation.
  auto& key = app.effects.lookup_key;
  key.first.assign(name);
  key.second = kind;
  const auto& map = app.race.visuals.particle_textures;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The textures of one pass: a sprite list names few of them, most sprites
// after the first share its name's bytes, so the tree is searched once a name.
class TextureCache {
 public:
  explicit TextureCache(state::AppState& app) : app_(app) {}
  const race_stages::visuals::FlareTexture* find(std::string_view name, std::uint32_t kind) {
    for (const Entry& e : entries_) {
      if (e.filled && e.kind == kind && e.name.size() == name.size() && (e.name.data() == name.data() || e.name == name))
        return e.texture;
    }
    const auto* t = particle_texture(app_, name, kind);
    // A null result is stored too, so a missing texture is not searched for again at each sprite.
    // The oldest entry gives way when all eight are in use.
    entries_[next_] = {name, kind, t, true};
    next_ = (next_ + 1) % entries_.size();
    return t;
  }

 private:
  struct Entry {
    // A view into the sprite's name, not a copy, so the cache must not outlive the sprites it
    // serves.
    std::string_view name;
    std::uint32_t kind = 0;
    const race_stages::visuals::FlareTexture* texture = nullptr;
    bool filled = false;
  };
  state::AppState& app_;
  std::array<Entry, 8> entries_{};
  std::size_t next_ = 0;
};

// The item every particle draw starts from: copied whole, the large item
// costs less than being built field by field.
const DrawItem& particle_base() {
  static const DrawItem base = [] {
    DrawItem d;
    // Set here so that particle_item can write through layer_light without testing it.
    d.layer_light = kvq_renderer::scene::LayerLight{};
    return d;
  }();
  return base;
}

// Built in place at the end of `out`: the item is large.
DrawItem& particle_item(std::vector<DrawItem>& out, const race_stages::visuals::FlareTexture& t, const Vec3& a,
                        const Vec3& b, float angle, float size, const Vec3& position,
                        const std::array<float, 4>& colour, std::int32_t bias, float fade) {
  const float s = std::sin(angle), c = std::cos(angle);
  // Turns the two axes by the angle within their own plane: 0 degrees gives a and b, 90 degrees
  // gives b and -a. These two rows carry the size, the third does not.
  const Vec3 r0 = scale(add(scale(b, s), scale(a, c)), size);
  const Vec3 r1 = scale(sub(scale(b, c), scale(a, s)), size);
  const Vec3 r2 = cross(a, b);
  // The reference is good only until out grows again, so callers must set the particle field at
  // once.
  DrawItem& d = out.emplace_back(particle_base());
  d.model = {r0[0], r0[1], r0[2], 0, r1[0], r1[1], r1[2], 0, r2[0], r2[1], r2[2], 0, position[0], position[1], position[2], 1};
  d.mesh = t.mesh;
  d.material = t.material;
  d.light = colour;
  d.layer_light->ambient = {colour[0], colour[1], colour[2]};
  d.depth_bias = bias;
  d.soft_fade = fade;
  return d;
}

void draw_streaks(state::AppState& app, std::span<const EffectStreak> streaks, bool race, std::vector<DrawItem>& out) {
  auto& fx = app.effects;
  const auto& visuals = app.race.visuals;
  const auto& pool = visuals.batch_pool;
  if (pool.empty() || !app.front || app.front->headless) return;
  const auto& camera = app.scene_state.camera;
  constexpr std::size_t kBytes = kBatchVertices * sizeof(car_draw::LightVertex);
  fx.streak_vertices.resize(kBatchVertices);
  std::size_t i = 0;
  while (i < streaks.size()) {
    // One run: the same blend and the same two depth values.
    std::size_t end = i + 1;
    // One item has one material and one depth bias, so only neighbours that agree on both can
    // share it. Blends 1, 1, 2, 1 with equal depths give three items.
    while (end < streaks.size() && end - i < kStreaksPerBatch && streaks[end].blend == streaks[i].blend &&
           streaks[end].depth == streaks[i].depth && streaks[end].distance_sq == streaks[i].distance_sq) {
      ++end;
    }
    if (fx.streak_cursor >= pool.size()) return;  // the rest are dropped
    const auto mesh = pool[fx.streak_cursor++];
    const auto& first = streaks[i].start;
    // The whole buffer is uploaded, so vertices past the run's last streak are gathered in one
    // point with zero colour, where their triangles cover nothing.
    for (auto& v : fx.streak_vertices) v.values = {first[0], first[1], first[2], 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t k = i; k < end; ++k) {
      const auto& s = streaks[k];
      const auto c = colour_of(s.colour);
      const auto put = [&](std::size_t at, const std::array<float, 3>& p, float lift) {
        fx.streak_vertices[at].values = {p[0], p[1] + lift, p[2], 0, 1, 0, 0, 0, c[0], c[1], c[2], c[3]};
      };
      // Three vertices a streak make a sliver that is 0.025 high at the start and narrows to a
      // point at the end. kBatchVertices has to hold three for each of kStreaksPerBatch.
      const std::size_t at = (k - i) * 3;
      put(at, s.start, 0.025f);
      put(at + 1, s.end, 0.0f);
      put(at + 2, s.start, 0.0f);
    }
    const auto& slots = app.front->mesh_slots;
    if (mesh < slots.size() && slots[mesh].vertex_bytes >= kBytes) {
      kvq_renderer::front::update_mesh_data(
          *app.front, mesh,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(fx.streak_vertices.data()), kBytes));
    }
    DrawItem d;
    d.mesh = mesh;
    d.material = visuals.batch_materials[std::min<std::uint32_t>(streaks[i].blend, 2)];
    d.layer_light = kvq_renderer::scene::LayerLight{{1.0f, 1.0f, 1.0f}, {}, {}};
    d.depth_bias = sprite_depth_bias(streaks[i].depth, camera.near, app.scene_state.sprite_far, streaks[i].distance_sq);
    d.particle = race ? 1 : 0;
    out.push_back(d);
    i = end;
  }
}

void set_live_particles(state::AppState& app) {
  auto& fx = app.effects;
  // Starts from 0 and returns at the first emitter with live particles; trackside ones count only
  // when their kind is 100.
  fx.live_particles = 0;
  if (const auto& track = app.race.track_effects) {
    for (const auto& e : track->particles.emitters) {
      if (e.active != 0 && e.kind == 100 && !e.particles.empty()) {
        fx.live_particles = 1;
        return;
      }
    }
  }
  const auto* effects = app.services.effects.get();
  if (effects == nullptr || !effects->has_car_effects()) return;
  for (const auto& set : effects->car_effect_sets()) {
    if (!set.active) continue;
    for (const auto& e : set.emitters) {
      if (e.present && e.named && e.live != 0) {
        fx.live_particles = 1;
        return;
      }
    }
  }
}

}  // namespace

void car_effects_draw(std::vector<EffectSprite>& sprites, std::vector<EffectStreak>& streaks,
                      services::RaceEffects& effects, const state::AppState& app) {
  const std::size_t first_sprite = sprites.size();
  const std::size_t first_streak = streaks.size();
  const auto sets = effects.car_effect_sets();
  static const services::TrackEffects kNoTrack;
  const auto& track = app.race.track_effects ? *app.race.track_effects : kNoTrack;
  // The index serves both as the car number for car_place and as the set number of the emitter, so
  // the two orders have to agree.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i].active) continue;
    const ParticlePlace place = car_place(app, i);
    for (std::uint32_t e = 0; e < services::kCarEmitters; ++e) {
      if (!sets[i].emitters[e].present) continue;
      effects.draw_track_particles(track, {i, e}, place, sprites, streaks);
    }
  }
  if (kvq_base::log::enabled(kvq_base::log::Level::Trace, kCarEffectsTarget)) {
    const std::string_view first = sprites.size() > first_sprite ? sprites[first_sprite].texture : std::string_view{};
    KVQ_LOG_TRACE(kCarEffectsTarget, "car effects draw (0x43F6E0)", field("sprites", sprites.size() - first_sprite),
                  field("streaks", streaks.size() - first_streak), field("first", first));
  }
}

void draw_effects_pass(state::AppState& app, const Vec3& view_direction, const Vec3& axis_a, const Vec3& axis_b,
                       std::span<const kvq_game::world::cull::CullResult> visibility, bool race,
                       std::vector<DrawItem>& out) {
  out.clear();
  auto& fx = app.effects;
  // The main view starts the streak meshes; the mirror takes the ones after.
  if (race) fx.streak_cursor = 0;
  draw_track_effect_sprites(app, out, view_direction, axis_a, axis_b, visibility, 0);

  fx.sprites.clear();
  fx.streaks.clear();
  std::size_t first_car_sprite = 0;
  auto* effects = app.services.effects.get();
  if (app.race.track_effects && effects != nullptr) {
    auto& track = *app.race.track_effects;
    // The main race view decides which trackside emitters stay alive.
    if (race && app.race.track_world) {
      effects->mark_visible_emitters(track, *app.race.track_world, visibility, app.scene_state.sprite_far);
    }
    for (std::size_t i = 0; i < track.particles.emitters.size(); ++i) {
      effects->draw_track_particles(track, {services::kTracksideSet, static_cast<std::uint32_t>(i)}, {}, fx.sprites,
                                    fx.streaks);
    }
    // Sprites from this index on came from a car; the loop below relies on the trackside ones
    // having been added first.
    first_car_sprite = fx.sprites.size();
    if (effects->has_car_effects()) car_effects_draw(fx.sprites, fx.streaks, *effects, app);
  }
  if (race) set_live_particles(app);

  draw_streaks(app, fx.streaks, race, out);

  const auto& camera = app.scene_state.camera;
  const float far = app.scene_state.sprite_far;
  const double depth_k = static_cast<double>(camera.near) * far / (static_cast<double>(far) - camera.near);
  PassColours colours;
  const std::uint8_t e26 = kvq_game::enhanced::settings::level_of(app.enhancements, "E26");
  // wet_track is asked last, so the sky is sampled only for a race view with E26 on.
  const bool wet = race && e26 >= 1 && wet_track(app);
  const Vec3 world_up{0.0f, 1.0f, 0.0f};
  TextureCache textures(app);
  for (std::size_t i = 0; i < fx.sprites.size(); ++i) {
    const EffectSprite& s = fx.sprites[i];
    const bool car_sprite = i >= first_car_sprite;
    const float angle = s.rotation * 3.14159265f / 180.0f;
    const std::int32_t bias = pass_depth_bias(depth_k, s.depth, s.distance_sq);
    const auto& colour = colours.of(s.colour);
    if (wet && car_sprite && s.kind == 0 && (s.colour & 0xFFFFFFu) == kSprayGrey) {
      if (const auto* t = textures.find(s.texture, 0)) {
        // The seeds come from the sprite's position, so the same place gives the same scatter in
        // every pass, while n sets the copies apart.
        const float s1 = s.position[2] * 78.233f + s.position[0] * 12.9898f;
        const float s2 = s.position[0] * 78.233f + s.position[2] * 12.9898f;
        // Level 1 adds one copy, level 2 and up two, at 1.45 and 1.8 times the sprite's size.
        for (int n = 0; n < std::min<int>(e26, 2); ++n) {
          const float h1 = fraction(std::sin(static_cast<float>(n) * 37.7f + s1) * 43758.547f);
          const float h2 = fraction(std::sin(static_cast<float>(n) * 11.3f + s2) * 43758.547f);
          // h2 is made positive so that a copy is lifted and not lowered, while h1 may push it
          // either way along axis_a.
          const Vec3 offset =
              add(scale(axis_a, (h1 - 0.5f) * s.size * 0.9f), scale(world_up, std::fabs(h2) * s.size * 0.5f));
          const float size = (static_cast<float>(n) * 0.35f + 1.45f) * s.size;
          const std::array<float, 4> grey{0.4013726f, 0.4013726f, 0.4188236f, colour[3] * 0.45f};
          particle_item(out, *t, axis_a, axis_b, angle, size, add(s.position, offset), grey, bias,
                        std::min(0.6f, std::max(0.2f, size * 0.25f)))
              .particle = 2;
        }
      }
    }
    const auto* t = textures.find(s.texture, s.kind);
    if (t == nullptr) continue;
    // The fade is a quarter of the size, held between 0.2 and 0.5: sizes 0.4, 1.2 and 4 give 0.2,
    // 0.3 and 0.5.
    particle_item(out, *t, axis_a, axis_b, angle, s.size, s.position, colour, bias,
                  std::min(0.5f, std::max(0.2f, s.size * 0.25f)))
        .particle = race && car_sprite && s.kind == 0 ? 2 : 0;
  }
}

// Gathers what the mode rule reads into plain values, leaving a field at its default where its
// source is absent.
FxModeInputs fx_mode_inputs(const state::AppState& app) {
  FxModeInputs in;
  in.race = app.race.player_car.has_value();
  if (in.race) in.player_speed_est = app.race.player_car->vehicle.speed_est;
  in.replay_playing = app.services.replay && app.services.replay->stream_mode() >= 2;
  in.camera_view = app.scene_state.resolved_view;
  // The trackside camera's own half-angle, against the race camera's base.
  if (app.race.trackside_cameras) in.trackside_angle = app.race.trackside_cameras->camera.zoom;
  if (app.services.scene) in.base_half_angle = app.services.scene->field_of_view().base_half_angle;
  return in;
}

// With effects active, level 1 or less gives 0 and level 3 or more gives 1; level 2 looks at the
// scene. Outside a replay, a race at a speed of 15 or more gives 0 and anything else 2.
std::uint8_t special_fx_mode(const FxModeInputs& in, bool active, std::uint8_t level) {
  if (!active) return 1;
  if (level <= 1) return 0;
  if (level >= 3) return 1;
  if (!in.replay_playing) return in.race && in.player_speed_est >= 15.0f ? 0 : 2;
  const bool tv = in.camera_view == camera::TVCam || in.camera_view == camera::LastCam;
  // During a replay, only a trackside camera narrower than the base view gives 1: 0.3 against 0.6
  // does, equal angles give 2. A missing or non-finite angle also ends at 2.
  if (tv && in.trackside_angle && std::isfinite(*in.trackside_angle) && std::isfinite(in.base_half_angle)) {
    return *in.trackside_angle < in.base_half_angle ? 1 : 2;
  }
  return 2;
}

std::uint8_t special_fx_mode(const state::AppState& app, bool active, std::uint8_t level) {
  return special_fx_mode(fx_mode_inputs(app), active, level);
}

}  // namespace open_driftmoor::app::effects
