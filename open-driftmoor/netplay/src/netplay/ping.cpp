/*
 * Asks the host for a player's ping at a limited rate and returns the value last stored for that
 * player. A client sends its request over the network, while a host answers from its own room and
 * exchange. Both paths share the pings table of the session, where a pending mark and a request
 * time hold back repeats.
 */
#include "open_driftmoor/netplay/ping.hpp"

#include "kvq_base/log.hpp"
#include "kvq_net/host.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::ping {
namespace {
KVQ_LOG_TARGET("open_driftmoor::netplay::ping");
}  // namespace

std::int32_t send_ping_request(session::NetSession& s, std::int32_t player) {
  const std::uint32_t now = session::session_clock_ms(s);
  const auto it = s.pings.find(player);
  if (it == s.pings.end()) return -1;
  auto& e = it->second;
  const bool may_send = !s.is_client || exchange::in_running_race(s);
  // The unsigned difference is read as signed, so a clock that wraps still counts right: requested
  // at 0xFFFFFFF0 and now 0x10 gives 32 ms. An entry still pending sends nothing.
  if (may_send && !e.pending && static_cast<std::int32_t>(now - e.requested_at) > static_cast<std::int32_t>(kPingIntervalMs)) {
    e.pending = true;
    e.requested_at = now;
    if (s.is_client) {
      const auto message = records::encode_ping_message(player, static_cast<std::int32_t>(s.own_round_trip_ms));
      if (auto sent = kvq_net::session::send_game_message(s.net, message); !sent) {
        KVQ_DEBUG("ping request not sent", field("error", sent.error().message()));
      }
    } else {
      records::send_room_messages(s, kvq_net::host::answer_ping(s.exchange, s.room, s.own_id, player,
                                                                static_cast<std::int32_t>(s.own_round_trip_ms)));
    }
  }
  // Answering on the host may have changed the map.
  const auto after = s.pings.find(player);
  return after == s.pings.end() ? -1 : after->second.value;
}

void ping_all_players(session::NetSession& s) {
  // The ids first: answering on the host may change the table.
  std::array<std::int32_t, 16> ids{};
  std::size_t n = 0;
  for (const auto& p : s.room.players) {
    if (n < ids.size()) ids[n++] = p.id;
  }
  // Ids past the sixteenth are not asked for.
  for (std::size_t i = 0; i < n; ++i) (void)send_ping_request(s, ids[i]);
}

}  // namespace open_driftmoor::netplay::ping
