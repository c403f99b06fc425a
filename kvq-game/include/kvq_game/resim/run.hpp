#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_game/replay/record.hpp"
#include "kvq_game/replay/stream.hpp"
#include "kvq_game/resim/package.hpp"
#include "kvq_net/options.hpp"

// A recorded network race turned into a launch: the replay record the race
// starts from, one list of input samples per seat, the seat the report
// follows and remarks for the report.
namespace kvq_game::resim::run {

struct ResimRun {
  replay::ReplayRecord replay;  // without stream bytes
  std::vector<std::uint32_t> race_indices;  // every seat's, in roster order
  std::vector<std::string> notes;
  // Per race index: a zero sample, then two per frame; sample k serves
  // ticks 2k and 2k+1.
  std::map<std::uint32_t, std::vector<replay::ReplaySample>> pad_words;
  std::uint32_t local_index = 0;
};

// One seat's band records and a copy of the catalogue entry of its car.
struct SeatCar {
  kvq_net::options::OptionMap records;
  kvq_formats::career::CarDbEntry entry;
};
using SeatCars = std::map<std::uint32_t, SeatCar>;

// Pure: reads nothing but its arguments. A failure is one of the fixed texts.
std::expected<ResimRun, std::string> resimulate_race(const package::ResimSetup& setup,
                                                     std::span<const kvq_formats::career::CarDbEntry> catalogue);

// The seat's text record for `id` (bytes up to the first zero, Latin-1), or
// none without such a record.
std::optional<std::string> seat_option_text(const kvq_net::options::OptionMap& records, std::uint32_t id);

// The first seat by race index that is not a TINYCAR.
std::optional<std::uint32_t> first_plain_seat(const SeatCars& seats);
// Some seat is a TINYCAR.
bool any_tiny_seat(const SeatCars& seats);

// The ticks the recorded frames cover: from the list of the smallest race
// index, 2 for none or one sample, else 2 × (length − 1) with bit 1 set.
std::uint64_t frames_ticks(const ResimRun& run);

}  // namespace kvq_game::resim::run
