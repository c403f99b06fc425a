/*
 * Builds the draw items of camera-facing sprites for a view: the effects placed along the track,
 * and the sun. The track path gathers instances into a list kept in the effects state, finds each
 * one's definition by tag, checks its blink against the race tick and emits an item per textured
 * layer. The sun path projects the sun to the screen, rejects it when out of view and hands it to
 * the flare builder, which sizes sprites by screen rather than by world. Separate from both, the
 * last two functions find the four windscreen corners of the prepared car.
 */
#include "open_driftmoor/app/effects.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_assets/car.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_formats/crp/geometry.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/instance_queries.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::effects {
namespace {

namespace iq = kvq_game::world::instance_queries;
using kvq_renderer::scene::MaterialId;
using kvq_renderer::scene::MeshId;

constexpr float kTwoPi = 6.2831845f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector makes the factor infinite and the products NaN, so the finite check turns it into
// zero instead of letting NaN reach the draw items.
Vec3 unit_or_zero(const Vec3& v) {
  const Vec3 u = scale(v, 1.0f / std::sqrt(dot(v, v)));
  return std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2]) ? u : Vec3{};
}

// Alpha sits in the top byte of the input but comes last in the result: 0x80FF0000 gives red 1,
// green 0, blue 0, alpha 0.502.
std::array<float, 4> colour_of(std::uint32_t argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

struct SpriteTexture {
  MeshId mesh = 0;
  MaterialId material = 0;
};

// The race's sprite materials by texture name: the flare textures, then the
// sun's own.
std::optional<SpriteTexture> sprite_texture(const state::AppState& app, const std::string& name) {
  const auto& flare = app.race.visuals.lens_flare;
  // A name present in both maps resolves to the flare texture, because the first hit returns.
  for (const auto* map : {&flare.textures, &flare.sun_textures}) {
    if (const auto it = map->find(name); it != map->end()) return SpriteTexture{it->second.mesh, it->second.material};
  }
  return std::nullopt;
}

// A camera-facing sprite: two axes, the view axis, the place; lit by its
// own colour.
DrawItem sprite_item(const SpriteTexture& t, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p,
                     const std::array<float, 4>& colour, std::int32_t depth_bias) {
  DrawItem d;
  // Four groups of four floats: the sprite's two plane axes, the view axis, then the position with
  // a closing 1.
  d.model = {a[0], a[1], a[2], 0, b[0], b[1], b[2], 0, c[0], c[1], c[2], 0, p[0], p[1], p[2], 1};
  d.mesh = t.mesh;
  d.material = t.material;
  d.light = colour;
  d.layer_light = kvq_renderer::scene::LayerLight{{colour[0], colour[1], colour[2]}, {}, {}};
  d.depth_bias = depth_bias;
  return d;
}

const EffectSpriteDef* definition_of(const EffectsState& fx, std::uint32_t tag) {
  for (const auto& d : fx.definitions) {
    if (d.tag == tag) return &d;
  }
  return nullptr;
}

// A sun-tagged definition with no texture in either layer is passed over, so a later one can still
// supply the sprite.
const EffectSpriteDef* sun_definition(const EffectsState& fx) {
  for (const auto& d : fx.definitions) {
    if (d.tag == kSunTag && (d.layers[0].texture || d.layers[1].texture)) return &d;
  }
  return nullptr;
}

// The sun counts as absent only when both values lie within 0.02 of zero; one larger value is
// enough to keep it.
bool sun_absent(const std::optional<SunValues>& sun) {
  return !sun || (std::fabs(sun->a) <= 0.02f && std::fabs(sun->b) <= 0.02f);
}

// The camera's unit forward and screen-right axes; right turned round in a
// mirrored view.
std::pair<Vec3, Vec3> camera_axes(const state::AppState& app, const Camera& camera) {
  const Vec3 forward = unit_or_zero(sub(camera.target, camera.eye));
  Vec3 right = unit_or_zero(cross(forward, camera.up));
  if (app.scene_state.scene.mirror_view != 0) right = scale(right, -1.0f);
  return {forward, right};
}

// The matrix is three axis images followed by a translation, three floats each. A w of 1 moves a
// point; a w of 0 leaves out the translation, as a direction needs.
Vec3 transformed(const std::array<float, 12>& m, const Vec3& p, float w) {
  return {p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + w * m[9], p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + w * m[10],
          p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + w * m[11]};
}

}  // namespace

// Lit while the remainder is 0 to `on` inclusive: with on 3 and off 5 the period is 8, so
// remainders 0 to 3 are lit and 4 to 7 dark. A zero period means steadily lit, and returning early
// also avoids a modulo by zero.
bool blink_on(std::uint32_t phase, std::uint32_t on, std::uint32_t off, std::uint32_t ticks) {
  const std::uint32_t period = on + off;
  if (period == 0 || (on == 0 && off == 0)) return true;
  return (phase + ticks) % period <= on;
}

// Perspective depth changes with distance in proportion to near * far / (far - near) / distance
// squared, so `k` acts like a fixed shift along the view. With k -250000, near 1, far 1001 and d2
// 10000 the bias is about -25. The floor on d2 keeps a sprite at the eye from dividing by zero;
// far must differ from near.
std::int32_t sprite_depth_bias(double k, float near, float far, float d2) {
  const double depth_k = static_cast<double>(near) * far / (static_cast<double>(far) - near);
  return car_lights::rint_saturated(k * depth_k / std::max(static_cast<double>(d2), 1e-6));
}

// Appends without clearing `out`. Tagged instances pass a visibility test by their id; placed ones
// are added after them with no test.
void collect_effect_instances(std::vector<EffectInstance>& out, const EffectsState& effects,
                              const kvq_game::world::TrackWorld& world,
                              std::span<const kvq_game::world::cull::CullResult> visibility, std::uint16_t window) {
  for (const EffectInstance& instance : effects.tagged_instances) {
    if (iq::world_instance_pass_class(world, visibility, instance.id, window, iq::kWindowPass).pass_class ==
        iq::kHidden) {
      continue;
    }
    // The move is applied to a copy: the stored position stays the unmoved one, so transforms do
    // not pile up from call to call. The first move with a matching id wins.
    EffectInstance e = instance;
    for (const MovedInstance& m : effects.moved) {
      if (m.id != instance.id) continue;
      e.position = transformed(m.transform, instance.position, 1.0f);
      e.axis = transformed(m.transform, instance.axis, 0.0f);
      break;
    }
    out.push_back(e);
  }
  out.insert(out.end(), effects.placed_instances.begin(), effects.placed_instances.end());
}

void draw_track_effect_sprites(state::AppState& app, std::vector<DrawItem>& out, const Vec3& view_direction,
                               const Vec3& right, const Vec3& up,
                               std::span<const kvq_game::world::cull::CullResult> visibility, std::uint16_t window) {
  auto& fx = app.effects;
  if (!app.race.track_world || fx.definitions.empty()) return;
  // The list is reused between calls, and a nested call would clear it while the outer one is
  // still walking it.
  if (fx.instances_borrowed) kvq_base::panic("the effect instance list is already borrowed");
  fx.instances_borrowed = true;
  // The destructor drops the flag on every way out of the function; a flag left set would make the
  // next call panic.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{fx.instances_borrowed};
  fx.instances.clear();
  collect_effect_instances(fx.instances, fx, *app.race.track_world, visibility, window);

  const auto& camera = app.scene_state.camera;
  const auto ticks = static_cast<std::uint32_t>(app.race.race_tick);
  for (const EffectInstance& instance : fx.instances) {
    const EffectSpriteDef* def = definition_of(fx, instance.tag);
    if (def == nullptr) continue;
    // Without the flag, all instances of a definition blink in step; with it, each is offset by
    // its own phase.
    const std::uint32_t own = (def->flags & kOwnPhase) != 0 ? instance.phase : 0;
    if (!blink_on(def->phase + own, def->on, def->off, ticks)) continue;
    const Vec3 to = sub(instance.position, camera.eye);
    const float d2 = dot(to, to);
    float angle = 0.0f;
    if ((def->flags & kRotates) != 0) {
      // The sprite turns as the view moves. With unit vectors, an axis along the view at distance
      // 50 gives -120 + 180 = 60 degrees, and an axis across the view gives 180.
      const float degrees = -120.0f * dot(instance.axis, view_direction) + 3.6f * car_lights::fast_sqrt(d2);
      angle = degrees * kTwoPi / 360.0f;
    }
    const std::int32_t bias = sprite_depth_bias(-250000.0, camera.near, app.scene_state.sprite_far, d2);
    const float s = std::sin(angle), c = std::cos(angle);
    for (const SpriteLayer& layer : def->layers) {
      if (!layer.texture) continue;
      const auto texture = sprite_texture(app, *layer.texture);
      if (!texture) continue;
      const float k = layer.size * 0.1f;
      // Turns the right and up axes within the sprite's plane: at angle 0 they are used as they
      // are, at a quarter turn the first becomes up and the second minus right.
      out.push_back(sprite_item(*texture, scale(add(scale(up, s), scale(right, c)), k),
                                scale(sub(scale(up, c), scale(right, s)), k), cross(right, up), instance.position,
                                colour_of(layer.colour), bias));
    }
  }
}

// The position may belong to a sun behind the camera, where depth is negative, so callers must
// test the depth before drawing.
std::optional<SunScreen> sun_screen_position(const state::AppState& app, const Camera& camera, float aspect,
                                             const std::array<float, 4>& viewport) {
  const auto& fx = app.effects;
  if (sun_absent(fx.sun) || sun_definition(fx) == nullptr) return std::nullopt;
  const SunValues& sv = *fx.sun;
  const auto [forward, right] = camera_axes(app, camera);
  const float theta = sv.turns * kTwoPi;
  const float sn = std::sin(theta), cs = std::cos(theta);
  // The offset is measured from the eye, so moving the camera does not shift the sun. The pair a,
  // b is turned about the vertical: a 0, b 1 and a quarter turn give x 1, z 0. Height drops with
  // the squared length of the pair.
  const Vec3 offset = scale(Vec3{sv.b * sn + sv.a * cs, sv.height - sv.falloff * (sv.a * sv.a + sv.b * sv.b),
                                 sv.b * cs - sv.a * sn},
                            sv.distance);
  const float depth = dot(forward, offset);
  if (depth == 0.0f) return std::nullopt;
  const Vec3 up = cross(right, forward);
  const float t = std::tan(camera.fov / 2.0f);
  const float nx = dot(offset, right) / (depth * t * aspect);
  const float ny = dot(offset, up) / (depth * t);
  SunScreen out;
  // Maps -1..1 onto the viewport with y pointing down: nx and ny of 0.5 on a 640 by 480 viewport
  // at the origin give x 480, y 120.
  out.screen = {(nx + 1.0f) * 0.5f * viewport[2] + viewport[0], (1.0f - ny) * 0.5f * viewport[3] + viewport[1]};
  out.offset = offset;
  out.depth = depth;
  return out;
}

void draw_sun_sprite(std::vector<DrawItem>& out, const state::AppState& app, const Camera& camera, float aspect,
                     const std::array<float, 4>& viewport) {
  // Cleared before any early return, so a hidden sun leaves an empty list rather than the previous
  // sprites.
  out.clear();
  const auto& fx = app.effects;
  if (sun_absent(fx.sun) || fx.definitions.empty()) return;
  const EffectSpriteDef* def = sun_definition(fx);
  if (def == nullptr || !blink_on(def->phase, def->on, def->off, static_cast<std::uint32_t>(app.race.race_tick))) {
    return;
  }
  const auto sun = sun_screen_position(app, camera, aspect, viewport);
  // Written as a negated range so that a NaN depth is rejected too; the screen test below does the
  // same.
  if (!sun || !(sun->depth > 0.0f && sun->depth < 700.0f)) return;
  if (!(sun->screen[0] >= 0.0f && sun->screen[0] < 640.0f && sun->screen[1] >= 0.0f && sun->screen[1] < 480.0f)) {
    return;
  }
  FlareSpriteParams p;
  p.definition = def;
  p.screen = sun->screen;
  p.size_scale = camera.near < 1.0f ? 1.0f : 2.0f * camera.near;
  // Dividing by depth gives a point one unit ahead of the eye, which is then pushed out to
  // `size_scale`. That lies beyond the near plane in both cases: near 0.5 gives 1, near 2 gives 4.
  p.world = add(camera.eye, scale(sun->offset, p.size_scale / sun->depth));
  p.fade = 1.0f;
  p.depth_state = false;
  push_flare_sprites(app, out, camera, aspect, viewport, p);
}

void push_flare_sprites(const state::AppState& app, std::vector<DrawItem>& out, const Camera& camera, float aspect,
                        const std::array<float, 4>& viewport, const FlareSpriteParams& params) {
  if (params.definition == nullptr || params.fade < 0.05f) return;
  const bool virtual_screen = viewport == std::array<float, 4>{0.0f, 0.0f, 640.0f, 480.0f};
  std::array<float, 2> pixels{640.0f, 480.0f};
  if (app.front && !app.front->headless) {
    pixels = {static_cast<float>(app.front->surface_width), static_cast<float>(app.front->surface_height)};
  }
  const float ratio = pixels[0] / pixels[1];
  constexpr float kFourThirds = 1.3333334f;
  // Undoes the stretch of a 4:3 picture over the real surface, so sprites keep their shape: 1920
  // by 1080 gives sx 0.75 and sy 1. Without a surface the ratio is 4:3 and both stay 1.
  const float sx = ratio > kFourThirds ? kFourThirds / ratio : 1.0f;
  const float sy = ratio <= kFourThirds ? ratio / kFourThirds : 1.0f;
  const auto [forward, right] = camera_axes(app, camera);
  const Vec3 up = cross(right, forward);
  float angle = 0.0f;
  if ((params.definition->flags & kRotates) != 0) {
    const float px = params.screen[0] / 640.0f * pixels[0];
    const float py = params.screen[1] / 480.0f * pixels[1];
    // One degree for every 4 pixels of x plus y: the centre of a 640 by 480 surface gives 560 /
    // 1440 of a turn, or 140 degrees.
    angle = (px + py) / 1440.0f * kTwoPi;
  }
  const float s = std::sin(angle), c = std::cos(angle);
  const Vec3 turned_right = add(scale(right, c), scale(up, s));
  const Vec3 turned_up = sub(scale(up, c), scale(right, s));
  const float t = std::tan(camera.fov / 2.0f);
  for (const SpriteLayer& layer : params.definition->layers) {
    if (!layer.texture) continue;
    const auto texture = sprite_texture(app, *layer.texture);
    if (!texture) continue;
    auto colour = colour_of(layer.colour);
    // Faded alpha is rounded down to a whole 255th: alpha 1 at fade 0.5 becomes 127 / 255. A full
    // fade leaves it untouched.
    if (params.fade < 1.0f) colour[3] = std::max(0.0f, std::floor(colour[3] * 255.0f * params.fade)) / 255.0f;
    const float hx = layer.size * 0.1f * sx / (viewport[2] * 0.5f);
    const float hy = layer.size * 0.1f * sy / (viewport[3] * 0.5f);
    // The view's half width at this depth is aspect * t * size_scale, so the factor cancels the
    // distance and the sprite covers the same share of the screen whatever `size_scale` is.
    DrawItem d = sprite_item(*texture, scale(turned_right, aspect * t * hx * params.size_scale * 2.0f),
                             scale(turned_up, t * hy * params.size_scale * 2.0f), forward, params.world, colour, 0);
    // The fade pair: near-plane sized, and drawn over the virtual screen.
    d.soft_fade = params.size_scale == 1.0f ? 0.0f : 1.0f;
    d.overlay = virtual_screen && !params.depth_state ? 1 : 0;
    d.near = params.depth_state ? 1 : 0;
    out.push_back(d);
  }
}

// Name, style and the scaling option bit are what the corners below vary with, so a changed key
// means they need computing again.
std::optional<CornerKey> windscreen_corner_key(const state::AppState& app) {
  if (!app.race.player_car || !app.prepared.car) return std::nullopt;
  const auto& files = app.prepared.car->files;
  return CornerKey{files.name, files.style, (app.race.option_bits & 2u) != 0};
}

// On false, `out` may already hold some points and must not be used.
bool windscreen_corners(std::array<Vec3, 4>& out, const state::AppState& app) {
  if (!app.prepared.car) return false;
  const auto& files = app.prepared.car->files;
  namespace crp = kvq_formats::crp;
  crp::CrpFileBudget budget(files.crp_bytes.size());
  const auto sets = crp::read_crp_entry_geometry(files.crp.levels, files.crp_bytes, crp::tag_code("Wndo"), &budget);
  if (!sets) return false;
  const auto switches = kvq_assets::car::read_car_style(files.tpg, files.style + 1).geometry_switches;
  const float k = (app.race.option_bits & 2u) != 0 ? 0.4f : 1.0f;
  std::size_t n = 0;
  for (const crp::CrpPointSet& set : *sets) {
    // A point set counts only when the style's switch named by header[0] has the value in
    // header[4]; sets for other variants would add extra points.
    if (kvq_assets::car::switch_value(switches, set.header[0]) != static_cast<std::int32_t>(set.header[4])) continue;
    for (const auto& p : set.points) {
      // Counting goes on past four without storing, so a car with more points fails the final test
      // instead of passing with its first four.
      if (n < 4) out[n] = {p[0] * k, p[1] * k, p[2] * k};
      ++n;
    }
  }
  return n == 4;
}

}  // namespace open_driftmoor::app::effects
