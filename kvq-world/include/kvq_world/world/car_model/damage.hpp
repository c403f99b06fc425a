#pragma once

// A car's ten damage zones shown on its model: deformable meshes dented
// along their damage directions, damage pages repainted from the pages as
// loaded. Only a change of what was last shown does any work.

#include <array>
#include <cstdint>

#include "kvq_assets/car.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

void update_car_damage_mesh(CarModel& model, kvq_renderer::front::RendererFront& front,
                            const std::array<float, 10>& damage, bool hold_zones, std::uint8_t deform);

// The paint record of a damage patch: its image placed at its position.
kvq_assets::car::DamageRecord damage_record_of(const kvq_assets::car::CarPageImage& patch);

}  // namespace kvq_game::world::car_model
