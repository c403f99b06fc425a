#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_net/options.hpp"
#include "open_driftmoor/netplay/session.hpp"

// This machine's side of the game-setup records (0xBC): the launch records,
// the host's set-up values, the per-seat loading step, the player slot
// records; whether every player is ready; ejecting a player; and the chat
// list's lines. Main thread only; nothing here blocks or retries.
namespace open_driftmoor::netplay::launch {

using kvq_net::options::OptionRecord;
using session::NetSession;

// What one 0xBC record can carry: 59 words after the header fill the
// 281-byte body of a game datagram.
inline constexpr std::size_t kMaxLaunchWords = 59;

// The records packed into 0xBC messages in order: a record joins the
// pending message while the words fit, else the pending one is closed. A
// record of more than 59 words fits no message and is left out; `refused`
// counts those.
std::vector<std::vector<std::uint8_t>> pack_launch_records(std::span<const OptionRecord> records,
                                                           std::size_t* refused = nullptr);

// Publishes the launch records; false when a record was too long (WARN
// "launch record too long") or a message could not be sent.
bool send_launch_record(NetSession& s, std::span<const OptionRecord> records);

// The host's set-up value: true when a changed value went out. The first
// value of an id is kept (the host keeps it in the room for later
// greetings) but not sent.
bool send_option_record(NetSession& s, std::uint32_t id, std::int32_t value);

// This machine's loading step (0x256, its race seat or 0, the step).
void send_loading_step(NetSession& s, std::int32_t step);

// This machine's player slot records, one 0xBC record each.
void send_player_slot_record(NetSession& s, std::span<const OptionRecord> items);

bool all_players_ready(NetSession& s);

// Ejects player `id` (0..7): through the lobby, or as a direct host that
// tells the peer (0xC6 9), frees its place and tells everybody (0xB1).
bool eject_player(NetSession& s, std::int32_t id);

// One text per stored chat line: "%s: %s" to everybody, else one of the
// private formats filled by kvq_net::comm::fill_format.
std::vector<std::string> chat_list_lines(NetSession& s, std::string_view default_name, std::string_view to_me,
                                         std::string_view to_other);

}  // namespace open_driftmoor::netplay::launch
