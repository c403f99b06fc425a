#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kvq_net/options.hpp"

// The script of a network session as the race launch sees it: who plays,
// when the other players reach each launch barrier and the room's go, and
// the seat car records and option values the host sent.
namespace kvq_testkit::launch {

struct ScriptPlayer {
  std::vector<std::uint8_t> name;  // Windows-1252, as sent
  std::uint32_t seat = 0;
};

struct LaunchScript {
  bool room_mode = false;
  bool link_up = true;
  bool left = false;
  std::uint8_t players_mask = 0;
  std::int32_t own_id = 0;
  std::uint8_t own_seat = 255;
  bool start_request = false;
  // Barrier k (0 the one before the first frame) passes once the clock
  // reaches arrivals[k]; none, or a barrier past the list, never passes.
  std::vector<std::optional<std::int64_t>> arrivals;
  // The round's marks come this long after its message (all four rounds).
  std::int64_t round_ns = 0;
  // The go stays pending until this instant; none: never comes.
  bool go_pending = false;
  std::optional<std::int64_t> go_at;
  bool send_fails = false;
  bool in_lobby_room = false;
  bool is_room_host = false;
  bool positional = false;
  std::vector<ScriptPlayer> players;
  // Opponent car index -> the race seat of the player who drives it.
  std::map<std::uint64_t, std::uint32_t> remote_seats;
  std::map<std::string, std::uint32_t> host_options;
};

// A seat car record built option by option as the room delivers it: each
// option goes through the option layer's record form of its number, so lists
// carry their count and texts their zero byte.
class SeatMapBuilder {
 public:
  // Bytes as sent (Windows-1252), at most 63.
  SeatMapBuilder& text(std::uint32_t id, std::string_view bytes);
  SeatMapBuilder& number(std::uint32_t id, std::uint32_t value);
  SeatMapBuilder& colour(std::uint32_t id, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  SeatMapBuilder& fixed(std::uint32_t id, double value);  // 16.16
  SeatMapBuilder& real(std::uint32_t id, float value);    // the float's bits
  SeatMapBuilder& list(std::uint32_t id, const std::vector<std::uint32_t>& words);
  // The seventeen set-up options 551-568 (without 563), all `value`.
  SeatMapBuilder& full_setup(double value);
  kvq_net::options::OptionMap build() const;

 private:
  std::vector<kvq_net::options::OptionRecord> records_;
};

}  // namespace kvq_testkit::launch
