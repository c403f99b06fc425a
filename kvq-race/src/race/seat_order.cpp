/*
 * Lists the seated cars by ascending seat, then appends, with no seat, each car number that no
 * seated entry holds.
 */
#include "kvq_race/race/seat_order.hpp"

#include <algorithm>

namespace kvq_game::race::seat_order {

void sort_by_seat(std::span<SeatedCar> cars) noexcept {
  // Insertion sort: the lists hold at most a few dozen cars, and it is stable.
  for (std::size_t i = 1; i < cars.size(); ++i) {
    const SeatedCar moving = cars[i];
    std::size_t j = i;
    // Strictly greater, so entries with equal seats keep their order.
    while (j > 0 && cars[j - 1].seat > moving.seat) {
      cars[j] = cars[j - 1];
      --j;
    }
    cars[j] = moving;
  }
}

void seat_car_order(std::uint32_t own_seat, std::span<const SeatPair> table, std::uint64_t car_count,
                    std::vector<SeatedCar>& out) {
  out.clear();
  // The own entry has no car number, so it matches no i below; on an equal seat it stays ahead of
  // the table's entry.
  out.push_back({own_seat, std::nullopt});
  for (const SeatPair& p : table) out.push_back({p.seat, p.car});
  sort_by_seat(out);
  // Fixed before the appends, so only seated entries are searched. The iterators are taken afresh
  // each pass because push_back can move the storage.
  const std::size_t seated = out.size();
  for (std::uint64_t i = 0; i < car_count; ++i) {
    const auto first = out.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(seated);
    const bool held = std::any_of(first, last, [&](const SeatedCar& c) { return c.racer == i; });
    if (!held) out.push_back({kNoSeat, i});
  }
}

}  // namespace kvq_game::race::seat_order
