#include "open_driftmoor/app/simulate/collision_weights.hpp"

namespace open_driftmoor::app::simulate {

void collision_weights(std::span<const race_start::race_state::OpponentCar> cars, std::uint64_t first,
                       std::uint8_t heavy, std::span<const std::uint64_t> heavy_list, std::vector<float>& out) {
  out.reserve(out.size() + cars.size());
  for (std::uint64_t k = 0; k < cars.size(); ++k) {
    const std::uint64_t j = first + k;  // unsigned: an index near the top wraps rather than overflows
    bool listed = false;
    if (heavy != 0) {
      for (const std::uint64_t h : heavy_list) {
        if (h == j) {
          listed = true;
          break;
        }
      }
    }
    out.push_back(listed ? kHeavyWeight : cars[k].tiny ? kTinyWeight : kPlainWeight);
  }
}

}  // namespace open_driftmoor::app::simulate
