/*
 * Provides one shared shop service that filters the car database for sale, returns zeroed order
 * keys and leaves controller bindings untouched.
 */
#include "open_driftmoor/app/standin/shop.hpp"

#include "open_driftmoor/app/catalogue.hpp"

namespace open_driftmoor::app::standin::shop {
namespace {

class StandinShopService final : public ShopService {
 public:
  std::vector<CarDbEntry> offered_cars(std::span<const CarDbEntry> db, std::uint32_t, bool all_cars) override {
    std::vector<CarDbEntry> out;
    // Database order is kept, and all_cars lets through even the entries the catalogue excludes.
    for (const CarDbEntry& e : db)
      if (all_cars || !catalogue::excluded(e)) out.push_back(e);
    return out;
  }
  ShopKeys order_keys(const CarDbEntry&) override { return {0, 0, 0}; }
  void default_controller_bindings(bindings::BindingList&, std::uint32_t) override {}
};

}  // namespace

ShopService& shop_service() {
  static StandinShopService service;
  return service;
}

}  // namespace open_driftmoor::app::standin::shop
