#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/options.hpp"

// Re-simulation packages as a host would record them: a roster, option
// chunks made with kvq_net's record builders and frames folded from scripted
// pad words by the exchange's own fold; and a small car catalogue to run
// them against.
namespace kvq_testkit::resim {

using Bytes = std::vector<std::uint8_t>;

// One roster entry and, for a seat, the car records the host received.
struct Seat {
  std::uint8_t pid = 0;
  bool in_race = true;
  std::string file = "abc";  // .FILENAME; empty: no record
  std::string variant;          // .SPECNAME; empty: no record
  std::string driver;        // .DRIVERNAME; empty: no record
  std::optional<std::uint32_t> model;         // .BODYSTYLE
  std::optional<std::uint32_t> tiny;          // .TINYCAR
  std::optional<std::uint32_t> colour;        // .COLOUR, 0xRRGGBB
  std::optional<std::uint32_t> starting_pos;  // .STARTINGPOS (position plus one)
  // Further band records, each (id, words after the car index).
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> more;
  // Pad words of the seat, two to an exchange entry.
  std::vector<kvq_net::exchange::PadWord> pads;
};

struct Chunk {
  bool launch = true;
  Bytes bytes;  // an option message, header included
};

struct Package {
  std::vector<Seat> seats;
  std::vector<Chunk> options;
  std::vector<kvq_net::exchange::ExchangeFrame> frames;
};

// The host's set-up records of a plain race on `track` (COMMSPOSITIONAL 0,
// no derby, rally or heavy) and a RAND_SEED record.
std::vector<kvq_net::options::OptionRecord> race_records(const std::string& track, std::uint32_t laps,
                                                         std::uint32_t seed);

// The band records of the seat at `race_index`.
std::vector<kvq_net::options::OptionRecord> seat_records(const Seat& seat, std::uint32_t race_index);

// A package of the seats: one launch chunk with the race records and every
// in-race seat's records (race indices in roster order), and the frames
// folded from the seats' pad words at their pids.
Package package_of(const std::vector<Seat>& seats, const std::string& track = "alps", std::uint32_t laps = 2,
                   std::uint32_t seed = 1234);
// The same with the given race records in place of race_records'.
Package package_with(const std::vector<Seat>& seats, std::vector<kvq_net::options::OptionRecord> race);

// `seats` of the demo car driving a scripted lap for `seconds` (32 pad words
// a second, so 16 frames a second).
Package driving_package(std::size_t seats, double seconds);

// The package as its JSON text.
std::string package_json(const Package& package);
// The package's JSON members as given, for malformed files: each is the raw
// JSON text of the member, none leaves it out.
std::string package_text(const std::optional<std::string>& format, const std::optional<std::string>& roster,
                         const std::optional<std::string>& options, const std::optional<std::string>& frames);

// Hexadecimal digit pairs, upper case.
std::string hex(const Bytes& bytes);

// kvq5.car of three entries: id 12 "abc"/"abc" (model 1, the demo car), id 20
// "Vee"/"vee_sport" (model 7, stock parts 5 and 6, no colour) and id 21
// "Vee"/"vee_sport" (model 8).
Bytes catalogue_file();
std::vector<kvq_formats::career::CarDbEntry> catalogue();

}  // namespace kvq_testkit::resim
