/*
 * Derives a car's condition from the states of its fitted parts, and turns set-up values into
 * slider positions and text. Part states come from the car when recorded there and from the
 * catalogue otherwise; the summary averages them by category.
 */
#include "kvq_game/career/condition.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kvq_base/numeric.hpp"
#include "kvq_base/panic.hpp"

namespace kvq_game::career::condition {

using catalogues::PartRecord;

// The first pair recorded for the id wins.
float part_state_on(const record::OwnedCar& car, const PartRecord& part) {
  const std::int16_t id = catalogues::part_id(part);
  for (const auto& [pid, state] : car.part_state)
    if (pid == id) return state;
  return catalogues::part_initial_state(part);
}

DamageSummary car_damage_summary(const catalogues::GameCatalogues& c, const record::OwnedCar& car) {
  std::array<double, 10> sums{};
  std::array<int, 10> counts{};
  for (const std::int16_t id : car.parts) {
    const PartRecord* p = catalogues::find_part(c, id);
    if (p == nullptr) continue;
    const std::int16_t category = catalogues::part_category(*p);
    // Categories 1..10 map to indexes 0..9; parts outside that range do not count.
    if (category < 1 || category > 10) continue;
    sums[static_cast<std::size_t>(category - 1)] += part_state_on(car, *p);
    ++counts[static_cast<std::size_t>(category - 1)];
  }
  DamageSummary s;
  // A category without parts stays 0 and is never divided; states 10 and 30 give 20.
  for (std::size_t k = 0; k < 10; ++k)
    s.categories[k] = static_cast<float>(counts[k] > 1 ? sums[k] / counts[k] : sums[k]);
  s.bodywork = (s.categories[5] + s.categories[6]) * 0.5f;
  const auto& f = s.categories;
  const double total = static_cast<double>(f[0]) + f[1] + f[2] + f[3] + f[4] + s.bodywork + f[7] + f[8] + f[9];
  // Nine terms, as bodywork stands for two categories, hence one ninth.
  s.overall = total * 0.1111111119389534;
  return s;
}

std::int32_t damage_total(const std::array<float, 10>& zones) noexcept {
  std::int32_t total = 0;
  // Made whole after each zone, so fractions do not build up: ten zones of 0.4 give 0.
  for (const float z : zones) total = kvq_base::saturating_cast<std::int32_t>(static_cast<double>(total) + z);
  return total;
}

bool within_damage_limit(std::int32_t limit, const std::array<float, 10>& zones) noexcept {
  return limit >= damage_total(zones);
}

namespace {

const record::SetupSlider& slider_row(std::size_t row) {
  if (row >= record::kSetupValues) kvq_base::panic(fmt::format("set-up row {} beyond the 17 of the table", row));
  return record::car_setup_sliders[row];
}

}  // namespace

std::pair<std::int64_t, std::int64_t> setup_value_index(std::size_t row, float value) {
  const auto& r = slider_row(row);
  const std::int64_t count = record::setup_positions(r);
  // Nearest position: minimum 1, step 0.5 and value 2.2 give 2.
  const float at = std::round((value - r.minimum) / r.step);
  // The inner max keeps clamp's upper bound from falling below 0.
  const std::int64_t index = std::clamp<std::int64_t>(kvq_base::saturating_cast<std::int64_t>(at), 0,
                                                      std::max<std::int64_t>(count - 1, 0));
  return {index, count};
}

std::string setup_value_text(std::size_t row, float value) {
  const auto& r = slider_row(row);
  // Shows the value of the nearest position, not the raw input.
  const float shown = record::setup_value_at(r, setup_value_index(row, value).first);
  return fmt::format("{:.{}f}", shown, r.digits);
}

}  // namespace kvq_game::career::condition
