#pragma once

// The frustum's sphere test over many spheres side by side, for the world
// cull's objects that pass the wedge.

#include <cstddef>
#include <cstdint>

#include "kvq_world/world/car_model/view_bounds.hpp"

namespace kvq_game::world::cull {

// Writes to `in`, in rising order, the index of every sphere (centre x, y,
// z and radius from the four columns) that view_bounds::FrustumTest's
// sphere_in keeps, bit for bit, and returns how many; `in` has room for n.
std::size_t spheres_in_frustum(const car_model::view_bounds::FrustumView& view, const float* x, const float* y,
                               const float* z, const float* r, std::size_t n, std::uint32_t* in) noexcept;

// The same four lanes at a time, as a processor without AVX takes it.
std::size_t spheres_in_frustum_narrow(const car_model::view_bounds::FrustumView& view, const float* x,
                                      const float* y, const float* z, const float* r, std::size_t n,
                                      std::uint32_t* in) noexcept;

}  // namespace kvq_game::world::cull
