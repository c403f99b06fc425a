#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "kvq_net/exchange.hpp"
#include "kvq_net/room.hpp"
#include "open_driftmoor/netplay/race_link_state.hpp"
#include "open_driftmoor/netplay/session.hpp"

// The application side of an input-exchange race: the local player's
// samples into the network layer's exchange, received frame packets into the
// per-seat ring, each tick's inputs out of it, and the room clock that says
// how many samples are due and how far the race may run. Main thread only.
namespace open_driftmoor::netplay::exchange {

using kvq_net::exchange::PadWord;
using race_link::RoomClock;
using session::NetSession;
// (player id, race seat).
using SeatPair = std::pair<std::uint32_t, std::uint32_t>;

inline constexpr std::size_t kFramePacketSize = 24;
inline constexpr std::int64_t kStepNs = 7'812'500;  // 1/128 s
inline constexpr std::uint8_t kGoneCode = 1;        // a seat whose player is gone

// One input sample: steering halved (negated first on a mirrored track) and
// held to -63..63, throttle and brake halved and held to 0..126.
PadWord input_sample(std::uint8_t flags, std::uint8_t code, std::int64_t steering, std::uint32_t throttle,
                     std::uint32_t brake, bool mirrored);

// The host always; a client joined, at comm state 14, its host link alive.
bool in_running_race(const NetSession& s);

// The race's seat list, rebuilt from the room unless a launch fixed one.
// The span lives until the next call.
std::span<const SeatPair> seat_list(NetSession& s);

// Offers one sample to the exchange; every second one goes out.
void send_input_packet(NetSession& s, PadWord word);

enum class StoreResult : std::uint8_t { ignored, overflow, stored };

// Echo lags and the two ring records of one frame packet. Packets under 24
// bytes and a stopped ring are ignored; the first full slot stops the ring.
StoreResult store_frame_packet(kvq_net::exchange::InputFold& fold, race_link::RaceLinkState& link, bool& halted,
                               std::span<const std::uint8_t> packet, std::uint8_t own_id,
                               std::span<const SeatPair> seats, std::span<const kvq_net::room::RoomPlayer> players,
                               std::uint32_t now);

// One received frame packet; an overflow takes this machine out of the race.
void push_input_ring(NetSession& s, std::span<const std::uint8_t> packet);

// Loads ring record (index mod 128) into the current inputs; the seat count, at most 8.
std::uint32_t race_seat_count(NetSession& s, std::uint64_t index);

// Advances the room clock to now; the samples due.
std::uint32_t room_ticks_due(NetSession& s, bool catch_up_only);

// Prepares the exchange and the room clock for a new race.
void reset_race_link(NetSession& s);

// The fixed clock when one is set, else `now_ns` of the session's clock in
// milliseconds plus one hour.
std::uint32_t session_clock_ms(std::optional<std::uint32_t> clock_override, std::int64_t now_ns);

// The host's per-pump allowance of frames a seat: 7 for a seat with an
// input source (the network layer keeps no frame-window map to raise it),
// unlimited for one without.
class SeatFrameAllowance {
 public:
  explicit SeatFrameAllowance(const NetSession& s);
  bool operator()(std::uint8_t seat);

 private:
  std::array<std::uint32_t, race_link::kSeats> counters_{};
  std::array<bool, race_link::kSeats> sourced_{};
};
inline constexpr std::uint32_t kDefaultFrameWindow = 7;

}  // namespace open_driftmoor::netplay::exchange
