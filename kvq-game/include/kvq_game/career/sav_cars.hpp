#pragma once

// A garage or market car as the profile's .sav holds it: the title's own car
// record framed by this car's paint, trim, money and condition, with two
// lists of (part id, float bits). The title's record inside is copied, never
// interpreted, apart from the car id and its two colour tables.

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/sav/accessors.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"

namespace kvq_game::career::sav_cars {

// block: the record bytes; first_pairs: the stock parts; second_pairs: the
// fitted parts with their states.
using SavCarRecord = kvq_formats::sav::SavCarRecord;
using PartPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

inline constexpr std::size_t kSavCarBytes = 1880;

record::OwnedCar sav_car_to_owned_car(const SavCarRecord& car, const catalogues::GameCatalogues& c);
// owned: a garage car (a market car is not).
SavCarRecord owned_car_to_sav_car(const record::OwnedCar& car, const catalogues::GameCatalogues& c, bool owned);
// A fresh car of catalogue car `car_id` in colour entry `colour` and interior
// entry `interior`; `package` and `decal` are stored as given.
SavCarRecord new_car_sav_record(const catalogues::GameCatalogues& c, std::uint16_t car_id, std::uint32_t colour,
                                std::uint32_t interior, std::uint32_t package, std::uint32_t decal);

struct PaintIndices {
  std::uint16_t car_id = 0;
  std::uint32_t colour = 0;    // the colour entry holding the body colour, 0 when none does
  std::uint32_t interior = 0;  // the interior entry holding the interior colour
  std::uint32_t package = 0;   // the raw values at 1668 and 1672
  std::uint32_t decal = 0;
  friend bool operator==(const PaintIndices&, const PaintIndices&) = default;
};
PaintIndices car_record_paint_indices(std::span<const std::uint8_t> bytes);

// The pairs whose id is a catalogue part's, order kept.
std::vector<record::PartStatePair> known_part_pairs(const PartPairs& pairs, const catalogues::GameCatalogues& c);
std::vector<std::int16_t> known_part_ids(const PartPairs& pairs, const catalogues::GameCatalogues& c);
// Each fitted id with its first part_state entry, else the catalogue part's
// initial state (the raw record's last four bytes), else 0.
PartPairs parts_with_states(const record::OwnedCar& car, const catalogues::GameCatalogues& c);

}  // namespace kvq_game::career::sav_cars
