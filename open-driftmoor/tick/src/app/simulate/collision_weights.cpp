#include "open_driftmoor/app/simulate/collision_weights.hpp"

namespace open_driftmoor::app::simulate {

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
  const std::size_t base = out.size();
  out.resize(base + cars.size());
  float* w = out.data() + base;
  // The list read once into a mask of the first 64 cars (index - first,
  // wrapping as the indices do); a car past them searches the list.
  constexpr std::uint64_t kMaskCars = 64;
  std::uint64_t listed = 0;
  if (heavy != 0) {
    for (const std::uint64_t h : heavy_list) {
      const std::uint64_t k = h - first;
      if (k < kMaskCars) listed |= std::uint64_t{1} << k;
    }
  }
  for (std::uint64_t k = 0; k < cars.size(); ++k) {
    if (k < kMaskCars) {
      w[k] = (listed >> k & 1u) != 0 ? kHeavyWeight : cars[k].tiny ? kTinyWeight : kPlainWeight;
    } else {
      w[k] = collision_weight(cars[k].tiny, first + k, heavy, heavy_list);
    }
  }
}

}  // namespace open_driftmoor::app::simulate
