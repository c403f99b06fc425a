/*
 * Builds the sprite data in app.effects from what the race has loaded: particle records become
 * two-layer definitions, the track's flares become tagged instances, and the sky's numbers become
 * the sun. fill_race_effects is the entry point; it replaces those three and then empties the
 * lists and counters that belong to running effects. Several source fields hold their bits under
 * another type, so they are reinterpreted rather than converted.
 */
#include "open_driftmoor/app/effects_load.hpp"

#include <bit>
#include <cmath>

#include "kvq_base/log.hpp"
#include "kvq_world/world.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::effects {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::effects");

// A size that is not a number draws nothing rather than a broken matrix.
float flare_size_of(std::uint32_t bits) {
  // Infinity is caught here as well as NaN: the bits 0x3F800000 give 1.0, while 0x7F800000 gives
  // 0.
  const float f = std::bit_cast<float>(bits);
  return std::isfinite(f) ? f : 0.0f;
}

// Reads four bytes, lowest first, so 01 02 00 00 gives 513. The tail has eight bytes, so the
// offset must not exceed 4.
std::uint32_t flare_tail_word(const std::array<std::uint8_t, 8>& tail, std::size_t at) {
  return static_cast<std::uint32_t>(tail[at]) | static_cast<std::uint32_t>(tail[at + 1]) << 8 |
         static_cast<std::uint32_t>(tail[at + 2]) << 16 | static_cast<std::uint32_t>(tail[at + 3]) << 24;
}

}  // namespace

std::vector<EffectSpriteDef> effect_definitions(std::span<const kvq_formats::particle_dat::FlareRecord> records) {
  std::vector<EffectSpriteDef> out;
  out.reserve(records.size());
  for (const auto& r : records) {
    EffectSpriteDef& d = out.emplace_back();
    d.layers[0] = {r.name_a, r.value_28, flare_size_of(r.value_52)};
    d.layers[1] = {r.name_b, r.value_32, flare_size_of(r.value_56)};
    d.tag = r.value_0;
    d.flags = r.value_76;
    d.phase = r.value_80;
    d.on = flare_tail_word(r.tail_84, 0);
    d.off = flare_tail_word(r.tail_84, 4);
  }
  return out;
}

std::optional<SunValues> sun_values(const std::optional<kvq_formats::sky::SkyBin>& sky) {
  if (!sky) return std::nullopt;
  SunValues s;
  s.a = std::bit_cast<float>(sky->tail_words[0]);
  s.b = std::bit_cast<float>(sky->tail_words[1]);
  s.height = sky->params_a[3];
  s.falloff = sky->params_a[2];
  s.turns = sky->params_a[0];
  s.distance = sky->tail_scale;
  return s;
}

std::vector<EffectInstance> tagged_instances(const kvq_game::world::TrackWorld& world) {
  std::vector<EffectInstance> out;
  for (const auto& f : world.track_flares) {
    // The tag is an integer kept in a float slot. A numeric conversion would lose it: the bits of
    // tag 3 read as a float are about 4e-45, which would convert to 0 and be skipped below as
    // untagged.
    const auto tag = std::bit_cast<std::uint32_t>(f.values[0]);
    if (tag == 0) continue;
    EffectInstance& e = out.emplace_back();
    e.id = f.article;
    e.position = f.position;
    e.axis = f.direction;
    e.tag = tag;
  }
  return out;
}

void fill_race_effects(state::AppState& app) {
  auto& fx = app.effects;
  fx.definitions = effect_definitions(app.race.visuals.lens_flare.records);
  // Without a track world the list is set to empty, so instances of an earlier race do not stay.
  fx.tagged_instances = app.race.track_world ? tagged_instances(*app.race.track_world) : std::vector<EffectInstance>{};
  fx.sun = sun_values(app.race.sky);
  fx.moved.clear();
  fx.placed_instances.clear();
  fx.instances.clear();
  fx.live_particles = 0;
  fx.streak_cursor = 0;
  KVQ_DEBUG("race effect sprites", field("definitions", fx.definitions.size()),
            field("instances", fx.tagged_instances.size()), field("sun", fx.sun.has_value()));
}

}  // namespace open_driftmoor::app::effects
