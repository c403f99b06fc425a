#pragma once

// What the start needs of the front end's shop until it exists: the offered
// cars, the shop's car order and the pad's default bindings.

#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "open_driftmoor/app/standin/bindings.hpp"

namespace open_driftmoor::app::standin::shop {

using kvq_formats::career::CarDbEntry;

// The shop's three sort keys of an entry: first, second, then the 16-bit one.
using ShopKeys = std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>;

class ShopService {
 public:
  virtual ~ShopService() = default;
  // Sorted by the shop's keys; `all_cars`: every car, else the shop's list
  // for `era`.
  virtual std::vector<CarDbEntry> offered_cars(std::span<const CarDbEntry> db, std::uint32_t era,
                                               bool all_cars) = 0;
  virtual ShopKeys order_keys(const CarDbEntry& entry) = 0;
  // Sets `rows` to the connected pad's defaults for layout `layout`.
  virtual void default_controller_bindings(bindings::BindingList& rows, std::uint32_t layout) = 0;
};

// The stand-in: listed cars (every car with `all_cars`) in catalogue order,
// equal keys, no pad defaults.
ShopService& shop_service();

}  // namespace open_driftmoor::app::standin::shop
