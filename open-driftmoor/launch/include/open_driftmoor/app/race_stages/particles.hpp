#pragma once

// The second half of the launch's visual load: the particle definitions of
// particle.dat and carpart.dat, one quad and material per distinct
// (texture, blend) pair of particle.fsh, and the snow and rain slots chosen
// by the special-effects level.

#include <cstdint>
#include <optional>

#include "open_driftmoor/app/race_stages/visuals.hpp"

namespace open_driftmoor::app::race_stages::particles {

// `special_fx`: Graphics.SpecialFX's choice; none: level 3.
void load_particle_visuals(state::AppState& app, kvq_renderer::front::RendererFront& front,
                           const visuals::UnitQuad& quad, std::optional<std::uint32_t> special_fx);

}  // namespace open_driftmoor::app::race_stages::particles
