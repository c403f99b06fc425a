#pragma once

// What the race's effect sprites need from the loaded race: the sprite
// definitions of the flare table, the world's tagged flares and the sky's
// sun. Filled once at race load, after the track world and the flare table.

#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/particle_dat.hpp"
#include "kvq_formats/sky/levels.hpp"
#include "open_driftmoor/app/effects.hpp"

namespace open_driftmoor::app::effects {

// One definition per flare record, in record order: the kind is the tag,
// the two names the layers; colours at 28 and 32, sizes (f32) at 52 and 56,
// flags at 76, the blink phase at 80 and the on and off ticks at 84 and 88.
std::vector<EffectSpriteDef> effect_definitions(std::span<const kvq_formats::particle_dat::FlareRecord> records);

// The sky settings' sun (the values the sun's light direction is made of);
// none without settings.
std::optional<SunValues> sun_values(const std::optional<kvq_formats::sky::SkyBin>& sky);

// The world's own flares that carry a tag (the first word after their
// direction), at their placement.
std::vector<EffectInstance> tagged_instances(const kvq_game::world::TrackWorld& world);

// Replaces the race's definitions, tagged instances and sun, and empties
// the per-frame lists.
void fill_race_effects(state::AppState& app);

}  // namespace open_driftmoor::app::effects
