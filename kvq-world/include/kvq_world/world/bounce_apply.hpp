#pragma once

// The baked bounce light on screen: a recoloured copy of each receiving
// part's mesh, shown in place of the base mesh while the enhancement is on,
// and the live refresh of the track's HD twins.

#include <cstdint>

#include "kvq_assets/track.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_world/world.hpp"

namespace kvq_game::world::enhance {

// Level 0, or no samples yet: the base meshes. Otherwise the copies, built
// once and recoloured in place only when the level changes.
void apply_bounce_light(TrackWorld& world, kvq_renderer::front::RendererFront& front, std::uint8_t level);

// New HD twins for the loaded track, in place of its current set.
void reapply_track_enhancements(TrackWorld& world, kvq_renderer::front::RendererFront& front,
                                const kvq_assets::track::TrackAssets& track);

}  // namespace kvq_game::world::enhance
