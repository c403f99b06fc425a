#pragma once

// The order in which a network race processes its cars: by network seat, so
// that every machine steps the cars and resolves their contacts alike.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvq_game::race::seat_order {

// The seat of a car that no seat is known for: it sorts after every seat.
inline constexpr std::uint32_t kNoSeat = 0xFFFFFFFFu;

// One car of the order: the own (human) car when `racer` is none, else the
// racer of that index in the race's car list.
struct SeatedCar {
  std::uint32_t seat = kNoSeat;
  std::optional<std::uint64_t> racer;
  friend bool operator==(const SeatedCar&, const SeatedCar&) = default;
};

// One other seat of an input-exchange seat table.
struct SeatPair {
  std::uint64_t car = 0;   // racer index
  std::uint32_t seat = 0;  // seat id
  friend bool operator==(const SeatPair&, const SeatPair&) = default;
};

// Stable by seat, ascending (unsigned compare): equal seats keep their
// order. In place, without scratch storage.
void sort_by_seat(std::span<SeatedCar> cars) noexcept;

// The own car and the table's cars sorted by seat (the own entry first among
// equal seats), then every racer 0 .. car_count - 1 that no entry holds yet,
// in index order, with kNoSeat. Replaces `out`'s contents, reusing its storage.
void seat_car_order(std::uint32_t own_seat, std::span<const SeatPair> table, std::uint64_t car_count,
                    std::vector<SeatedCar>& out);

}  // namespace kvq_game::race::seat_order
