#pragma once

// A further car of an already loaded model: it shares what never changes and
// owns GPU copies of what its damage and morphs rewrite (damageable and
// morphing meshes, the pages damage repaints and their HD twins), with every
// draw pointed at its own copies.

#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

CarModel build_car_render_model(const CarModel& source, kvq_renderer::front::RendererFront& front);

}  // namespace kvq_game::world::car_model
