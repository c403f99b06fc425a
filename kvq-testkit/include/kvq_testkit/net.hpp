#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/options.hpp"

// Network records as peers send them, for tests, seeds and re-simulation
// packages.
namespace kvq_testkit::net {

using Bytes = std::vector<std::uint8_t>;

// All records in one option message 0xBC.
Bytes option_message(std::span<const kvq_net::options::OptionRecord> records);
// One option message per record, in order.
std::vector<Bytes> option_messages(std::span<const kvq_net::options::OptionRecord> records);

// Frames as the host fills them from each slot's scripted pad words: every
// two words of a slot fold into its next entry; frame k holds entry k of
// each slot. A slot without words shows the filler entry; a slot whose words
// ran out keeps its last flags and axes without the event code.
std::vector<kvq_net::exchange::ExchangeFrame> exchange_frames(
    const std::array<std::vector<kvq_net::exchange::PadWord>, kvq_net::exchange::kSlots>& words);

// An IPv4 address record: family 2 little-endian, port big-endian, the four
// address bytes, twelve zero bytes.
kvq_net::comm::AddressRecord address_record(std::array<std::uint8_t, 4> ip, std::uint16_t port);

// A host's description of a game named `game_name` with the given live slots.
Bytes session_description(std::string_view game_name, std::uint32_t live_mask, std::uint32_t max_players = 8,
                          std::uint32_t id = 0);

// The 96-byte join payload of a player (name~second~third) from 10.0.0.2.
Bytes join_payload(std::string_view player, std::string_view second, std::string_view third);

// A whole 'j' datagram, tag included: the join id, an empty address record,
// a join key of 16 `key` bytes, and the 96-byte payload with the label (at
// most 51 bytes) and the player name text (at most 19), copied as given so
// that a test can send bytes the writer would never put there.
Bytes join_datagram(std::uint32_t join_id, std::uint8_t key, std::string_view label, std::string_view name_text);

// A 0xBE message of a car at `position` moving at `velocity`, rotated by
// `rotation` (row-major).
Bytes car_state_message(std::uint8_t seat, std::uint32_t tick, std::array<float, 3> position,
                        std::array<float, 3> velocity, const kvq_net::car_state::RotationMatrix& rotation);

}  // namespace kvq_testkit::net
