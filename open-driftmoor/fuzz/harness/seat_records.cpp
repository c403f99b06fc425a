// The seats' car records of a network race as the race stages read them: the
// input is one option message (0xBC), its records filed per car as the room
// files them, then every seat's record matched and read item by item.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_net/options.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"

namespace {

namespace ko = kvq_net::options;
namespace ns = open_driftmoor::app::race_stages::net_seats;

std::vector<kvq_formats::career::CarDbEntry> catalogue() {
  std::vector<kvq_formats::career::CarDbEntry> cars(2);
  cars[0].model_code = "van";
  cars[0].variant_key = "van";
  cars[0].stock_parts = {1, 2};
  cars[1].model_code = "cab";
  return cars;
}

void run(std::span<const std::uint8_t> in) {
  ko::OptionStore store;
  for (const auto& r : ko::split_option_message(in)) ko::apply_band_option(store, r, 8);
  std::vector<ns::SeatMap> maps;
  for (const auto& [car, map] : store.car_options) maps.push_back(map);
  static const auto cars = catalogue();
  const std::vector<std::string> names{"a", "b"};
  const std::vector<std::array<std::uint8_t, 8>> grids{open_driftmoor::app::net::launch::seat_grid_entry(9)};
  std::vector<ns::OpponentEntry> entries(maps.size() < 7 ? maps.size() : 7);
  const auto records = ns::apply_seat_records(entries, {maps, names, grids, cars, {}});
  if (records.size() != entries.size()) __builtin_trap();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i] == nullptr) continue;
    const auto items = ns::network_items(*records[i], entries[i].car);
    if (items.model_values) ns::set_model_values(entries[i].car, *items.model_values);
    if (items.colours && items.colours->size() != 4) __builtin_trap();
    ns::log_network_setup(i, *records[i], items);
    kvq_fuzz::keep(entries[i].driver_name.size());
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
