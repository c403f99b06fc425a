#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_replay/replay/record.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/resim/package.hpp"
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

  // ---- what the blocking run of the re-simulation reads and keeps ----
  // Per opponent car (the race's car i), its race index; none: the car is
  // not followed. The player is followed as local_index.
  std::vector<std::optional<std::uint32_t>> roster;
  std::uint64_t frames_ticks = 0;                 // frames_ticks(run), set by resimulate_race
  std::vector<std::uint32_t> expected_finishers;  // race indices
  // Opponents the race draws and its AI drives, followed after the seats;
  // only beside a single seat.
  std::uint32_t ai_opponents = 0;
  // The opponents' driver drives the followed seat's car under its input.
  bool ai_autopilot = false;
  std::string track;
  std::uint32_t laps = 0;
  // Set when the run starts (the loop's clock) when not set before.
  std::optional<std::chrono::steady_clock::time_point> start;
  struct Finish {
    std::uint32_t race_index = 0;
    std::optional<std::uint64_t> finish_ticks;  // none: not finished
    bool left = false;                          // the car left the race
    friend bool operator==(const Finish&, const Finish&) = default;
  };
  struct TickHash {
    std::uint64_t tick = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const TickHash&, const TickHash&) = default;
  };
  std::vector<Finish> finishes;  // as of the last pass
  // Every followed car's standing as of the pass that last ranked them (the
  // report's own), player first.
  struct Standing {
    std::uint32_t race_index = 0;
    std::uint32_t place = 0;                       // 1 for the leader
    std::optional<std::uint64_t> best_lap_ticks;  // none: no lap completed
    friend bool operator==(const Standing&, const Standing&) = default;
  };
  std::vector<Standing> standings;
  std::vector<TickHash> hashes;
  bool reported = false;  // the report line was made
  // Every seat's car as the run matched it (the catalogue entry with the
  // seat's own names), by race index: the launch builds the other seats'
  // cars from it.
  std::map<std::uint32_t, kvq_formats::career::CarDbEntry> seat_entries;
  // ---- end of the blocking run's block ----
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

// One exchange entry (bytes b0, b1, b2) as the samples of its two tick pairs.
std::array<replay::ReplaySample, 2> entry_samples(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);
// The entry whose samples are `sample` at the entry's resolution: steering
// in steps of 2, throttle and brake in steps of 4, the low byte as b0 (the
// second sample keeps only its flags).
kvq_net::exchange::ExchangeEntry sample_entry(replay::ReplaySample sample);

// The ticks the recorded frames cover: from the list of the smallest race
// index, 2 for none or one sample, else 2 × (length − 1) with bit 1 set.
std::uint64_t frames_ticks(const ResimRun& run);

}  // namespace kvq_game::resim::run
