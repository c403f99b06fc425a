#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kvq_net/exchange.hpp"

// The re-simulation package: a JSON text with the host's view of one network
// race (the roster, the launch stream of option records and every exchange
// frame it delivered). The program reads packages and writes one of each
// race it runs, its player as the one seat.
namespace kvq_game::resim::package {

// Callers read a package with this cap: half an hour of frames is about
// 1.5 MB of text, so anything far larger is no package.
inline constexpr std::uint64_t kMaxResimPackageBytes = std::uint64_t{64} << 20;

// Deeper nesting is refused while parsing, before its values are built.
inline constexpr std::size_t kMaxResimNesting = 64;

// A race has at most 15 opponents.
inline constexpr std::uint32_t kMaxAiOpponents = 15;

struct RosterEntry {
  std::uint8_t pid = 0;  // the player id, also its slot in every frame
  bool in_race = false;
  friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

// One received block of option records, header included, as it came.
struct LaunchChunk {
  bool launch = false;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const LaunchChunk&, const LaunchChunk&) = default;
};

struct ResimSetup {
  std::vector<RosterEntry> roster;
  std::vector<LaunchChunk> options;
  std::vector<kvq_net::exchange::ExchangeFrame> frames;
  // The race indices that finished in the recorded race ("finish", written
  // by this program only; absent in a host's package: nobody is expected).
  std::vector<std::uint32_t> finish;
  // Opponents the recorded race drew and its AI drove ("ai_opponents",
  // written by this program only, at most 15): the run draws them again.
  std::uint32_t ai_opponents = 0;
  // The opponents' driver drove the recorded player's car ("autopilot":"ai",
  // written by this program only): its draws are part of the race, so the
  // run drives the car with it again under the recorded input.
  bool ai_autopilot = false;
  friend bool operator==(const ResimSetup&, const ResimSetup&) = default;
};

// The whole file's text. A failure is one of the fixed texts ("not JSON: "
// with the JSON reader's own description, "not a olresim1 package", ...).
// A malformed "finish" member is "bad finish", a malformed "ai_opponents"
// "bad ai_opponents", an "autopilot" other than "ai" "bad autopilot".
std::expected<ResimSetup, std::string> read_resim_setup(std::span<const std::uint8_t> text);

// The package as one line of JSON (hexadecimal in upper case) and a line
// feed; "finish" only when it lists a car, "ai_opponents" only when not 0,
// "autopilot" only when set.
std::string write_resim_package(const ResimSetup& setup);

}  // namespace kvq_game::resim::package
