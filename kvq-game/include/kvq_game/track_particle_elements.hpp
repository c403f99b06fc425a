#pragma once

// The trackside particle elements of a loaded track's scenes, as the
// records `build_track_particles` takes.

#include <cstdint>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_game/track_particles.hpp"

namespace kvq_game::world {
struct TrackWorld;
}

namespace kvq_game::track_particles {

// One PARTICLE_ELEMENT of a scene: its position; the orientation's first two
// rows as the first and second axes ((1, 0, 0) and (0, 1, 0) without one);
// its first value row of three or more as the rest position (the position
// without one); its text's first four letters as the kind (0 without).
ParticleElement particle_element(const kvq_formats::scn::ScnElement& element, std::uint64_t first_id);

// The cull group an emitter at this point is seen with: the first placed
// group of a still kind (as stored or enlarged) whose box holds the point
// across the ground, else such a group with the nearest centre; 0 without
// one.
std::uint64_t element_group(const world::TrackWorld& world, Vec3 point);

// The particle elements of the scenes the track's placements come from: the
// race set-up's extra scenes, else the start scene of the direction.
std::vector<ParticleElement> scene_particle_elements(const kvq_assets::track::TrackAssets& track,
                                                     const world::TrackWorld& world);

}  // namespace kvq_game::track_particles
