/*
 * Picks a collision weight for one car or appends the weights for a run of cars, numbering them
 * upwards from a given first index.
 */
#include "open_driftmoor/app/simulate/collision_weights.hpp"

namespace open_driftmoor::app::simulate {

// The heavy list outranks tiny: a listed tiny car still gets kHeavyWeight. With heavy at 0 the
// list is ignored.
float collision_weight(bool tiny, std::uint64_t index, std::uint8_t heavy, std::span<const std::uint64_t> heavy_list) {
  if (heavy != 0) {
    for (const std::uint64_t h : heavy_list) {
      if (h == index) return kHeavyWeight;
    }
  }
  return tiny ? kTinyWeight : kPlainWeight;
}

void collision_weights(std::span<const race_start::race_state::OpponentCar> cars, std::uint64_t first,
                       std::uint8_t heavy, std::span<const std::uint64_t> heavy_list, std::vector<float>& out) {
  out.reserve(out.size() + cars.size());
  for (std::uint64_t k = 0; k < cars.size(); ++k) {
    // Unsigned: an index near the top wraps rather than overflows.
    out.push_back(collision_weight(cars[k].tiny, first + k, heavy, heavy_list));
  }
}

}  // namespace open_driftmoor::app::simulate
