#pragma once

// The network race around the race step: the input packet of each due
// tick and the step gate (race_net_pump), the late-frames and link notices
// with the teardown (race_net_notices), which car the camera views, and
// the two conversions between the exchange's 32-bit input word and the
// race's 64-bit pad word. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "open_driftmoor/app/services/net_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::race {

// Peer words are held to the sender's limits before doubling, so that no
// byte spills into its neighbour of the pad word.
inline constexpr std::int32_t kMaxWordSteer = 63;
inline constexpr std::uint32_t kMaxWordPedal = 126;

// An exchange input word as a pad word: steering doubled (negated in a
// mirrored race), throttle and brake doubled, the command code, the flag.
std::uint64_t decode_input_word(std::uint32_t word, bool mirrored) noexcept;
// Byte 0 bit 1 of the word.
constexpr std::uint8_t second_flag(std::uint32_t word) noexcept { return static_cast<std::uint8_t>((word >> 1) & 1u); }

// The packet word sent for a tick from the pad word and the horn.
std::uint32_t input_packet_word(std::uint64_t pad_word, bool mirrored, bool horn) noexcept;

// Which car the camera shows: another car than the player's, and its
// position in the viewer seat list. Seats of -1 take no part.
struct ViewedCar {
  bool other = false;
  std::uint64_t index = 0;
  friend bool operator==(const ViewedCar&, const ViewedCar&) = default;
};
ViewedCar viewed_car(std::optional<std::span<const std::int32_t>> seats, std::int32_t own_seat,
                     std::uint64_t view_index);

// The link code the notices act on.
std::uint32_t link_code(const services::NetRaceClock& clock);
// The first race tick that may not run yet.
std::uint64_t step_limit(const services::NetRaceClock& clock);
// The notice's text id of a link code; none for codes without one.
std::optional<std::uint32_t> link_notice_text(std::uint32_t code);

inline constexpr std::uint32_t kTextGone = 18182;
inline constexpr std::uint32_t kTextLate = 18193;
inline constexpr std::int32_t kLagTeardown = -256;
inline constexpr std::int32_t kLagLate = -32;
inline constexpr std::int32_t kLagBack = -16;
inline constexpr std::int64_t kWaitingLimitNs = 16'000'000'000;

// Sends the input of every due tick, then answers whether the race may take
// one more tick. False without a session.
bool race_net_pump(state::AppState& app);

// Measures the exchange's lag, shows and hides the notices, and tears the
// session down when the network is gone.
void race_net_notices(state::AppState& app);

// After each tick's record pass: the record's newest state hash to the other
// side, and the first mismatch it reports logged ("desync"), put on the
// race's notice and into the race's report.
void check_race_state(state::AppState& app);

// A session line for the log, control characters escaped (\n, \r, \t,
// \xNN), so that a peer's text cannot start a log line of its own.
std::string escape_line(std::string_view line);

// The player's pad word for the pump (the racers' own reader once it lands).
std::uint64_t pump_pad_word(state::AppState& app);

}  // namespace open_driftmoor::app::net::race
