/*
 * Collects option records for one car through chained calls, and on build applies them in call
 * order to a fresh option store to get that car's option map. The colour, fixed-point and real
 * setters all reduce to one plain 32-bit value record, while text and lists make longer records of
 * their own.
 */
#include "kvq_testkit/launch_script.hpp"

#include <bit>
#include <cmath>

namespace kvq_testkit::launch {
namespace {
namespace ko = kvq_net::options;
constexpr std::uint32_t kCar = 0;
}  // namespace

SeatMapBuilder& SeatMapBuilder::text(std::uint32_t id, std::string_view bytes) {
  const std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
  records_.push_back(ko::car_text_record(id, kCar, b));
  return *this;
}

SeatMapBuilder& SeatMapBuilder::number(std::uint32_t id, std::uint32_t value) {
  records_.push_back({id, kCar, value});
  return *this;
}

SeatMapBuilder& SeatMapBuilder::colour(std::uint32_t id, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return number(id, std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
}

// 16.16 fixed point, rounded to the nearest step: 1.5 is stored as 98304 (0x18000). A negative
// value wraps to two's complement, -1.0 giving 0xFFFF0000.
SeatMapBuilder& SeatMapBuilder::fixed(std::uint32_t id, double value) {
  return number(id, static_cast<std::uint32_t>(std::llround(value * 65536.0)));
}

SeatMapBuilder& SeatMapBuilder::real(std::uint32_t id, float value) { return number(id, std::bit_cast<std::uint32_t>(value)); }

// The third word is the count, so {5, 6} is stored as id, car, 2, 5, 6; an empty list still makes
// a record, with count 0.
SeatMapBuilder& SeatMapBuilder::list(std::uint32_t id, const std::vector<std::uint32_t>& words) {
  ko::OptionRecord r{id, kCar, static_cast<std::uint32_t>(words.size())};
  r.insert(r.end(), words.begin(), words.end());
  records_.push_back(std::move(r));
  return *this;
}

SeatMapBuilder& SeatMapBuilder::full_setup(double value) {
  for (std::uint32_t id = 551; id <= 568; ++id)
    if (id != 563) fixed(id, value);
  return *this;
}

// The builder keeps its records, so it can be extended and built again. With nothing stored for
// the car the result is an empty map.
ko::OptionMap SeatMapBuilder::build() const {
  ko::OptionStore store;
  for (const auto& r : records_) ko::apply_band_option(store, r, kCar + 1);
  const auto it = store.car_options.find(kCar);
  return it == store.car_options.end() ? ko::OptionMap{} : it->second;
}

}  // namespace kvq_testkit::launch
