/*
 * Checks the order of cars by seat: seated cars and the own car ascend by seat id, then the racers
 * without a seat follow in index order. The cases compare racer indices alone, with -1 for the own
 * car.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_race/race/seat_order.hpp"

namespace kvq_game::race::seat_order {
namespace {

// The racer indices of an order, -1 for the own car.
std::vector<int> racers_of(const std::vector<SeatedCar>& order) {
  std::vector<int> out;
  for (const SeatedCar& c : order) out.push_back(c.racer ? static_cast<int>(*c.racer) : -1);
  return out;
}

TEST(SeatCarOrder, SortsBySeatThenAppendsTheUnseated) {
  struct Case {
    const char* what;
    std::uint32_t own;
    std::vector<SeatPair> table;
    std::uint64_t cars;
    std::vector<int> expected;
  };
  // In the first case seats 1, 5 and 9 give racer 2, the own car and racer 0; racers 1 and 3 have
  // no table entry and follow.
  const Case cases[] = {
      {"own 5, car 0 at 9, car 2 at 1", 5, {{0, 9}, {2, 1}}, 4, {2, -1, 0, 1, 3}},
      {"an equal seat keeps the own car first", 3, {{1, 3}}, 4, {-1, 1, 0, 2, 3}},
      {"no table", 0, {}, 3, {-1, 0, 1, 2}},
      {"seat ids compare unsigned", 7, {{0, 0x80000000u}, {1, 2}}, 2, {1, -1, 0}},
      {"a table car past the count is kept", 1, {{9, 0}}, 1, {9, -1, 0}},
  };
  // One list serves all cases without being cleared, so each call must replace the old contents.
  std::vector<SeatedCar> out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seat_car_order(c.own, c.table, c.cars, out);
    EXPECT_EQ(racers_of(out), c.expected);
  }
  // The appended racers carry no seat.
  seat_car_order(5, std::vector<SeatPair>{{0, 9}, {2, 1}}, 4, out);
  EXPECT_EQ(out.back(), (SeatedCar{kNoSeat, 3}));
}

TEST(SeatCarOrder, SortBySeatIsStableAndReusesTheList) {
  std::vector<SeatedCar> cars{{kNoSeat, 0}, {4, std::nullopt}, {kNoSeat, 1}, {2, 2}, {4, 3}};
  sort_by_seat(cars);
  EXPECT_EQ(racers_of(cars), (std::vector<int>{2, -1, 3, 0, 1}));

  std::vector<SeatedCar> out;
  out.reserve(32);
  // The own car and 15 racers make 16 entries, within the reserved 32, so the buffer must stay
  // put.
  const auto* storage = out.data();
  for (int round = 0; round < 3; ++round) seat_car_order(1, std::vector<SeatPair>{{0, 2}}, 15, out);
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out.size(), 16u);
}

}  // namespace
}  // namespace kvq_game::race::seat_order
