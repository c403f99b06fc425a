// What a lobby server and the hosts of a LAN can send, into one lobby link
// and one LAN browser: chunks of a kind byte, a length byte and that many
// bytes. An even kind is a lobby record for the link; an odd kind a probe
// answer (a session description) from 127.0.0.1 on port kind / 2 for the
// browser. Bits 5 to 7 of the kind move the clock on by that many half
// seconds first, so entries expire and probes fall due.
#include <memory>
#include <optional>

#include "kvq_fuzz.hpp"
#include "kvq_net/comm.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace {

using namespace open_driftmoor::netplay;

void check(const session::NetSession& s, const lobby::LanBrowser& b) {
  const auto& link = *s.lobby;
  if (link.lists.players.size() > kvq_net::lobby::kMaxRows) __builtin_trap();
  if (link.lists.games.size() > kvq_net::lobby::kMaxRows) __builtin_trap();
  if (link.probes.size() > link.lists.players.size()) __builtin_trap();
  if (link.reach.size() > link.probes.size()) __builtin_trap();
  if (b.found.size() > lobby::kMaxFoundSessions) __builtin_trap();
  if (b.last_heard.size() > b.found.size() || b.ping_ms.size() > b.found.size()) __builtin_trap();
}

void run(std::span<const std::uint8_t> in) {
  auto now = std::make_shared<std::int64_t>(1'000'000'000);
  session::OpenContext context;
  context.clock = [now] { return *now; };
  auto s = internet::lobby_link({std::nullopt, "Fuzz", "account", "secret", "3.5"}, context);
  lobby::BrowserContext bc;
  bc.clock = context.clock;
  bc.switches.probe = "off";  // no probe leaves the machine
  bc.game_version = "3.5";
  auto b = lobby::open_lan_browser("Fuzz", bc);
  if (!s || !b) return;  // no sockets on this machine
  s->link = session::LinkJoined{};
  s->comm_state = 14;
  std::size_t at = 0;
  while (at + 2 <= in.size()) {
    const std::uint8_t kind = in[at];
    const std::size_t n = std::min<std::size_t>(in[at + 1], in.size() - at - 2);
    const auto bytes = in.subspan(at + 2, n);
    at += 2 + n;
    *now += std::int64_t{kind >> 5} * 500'000'000;
    if ((kind & 1) == 0) {
      records::handle_net_record(*s, bytes);
      internet::lobby_step(*s);
      s->lobby->selection = kind;
      kvq_fuzz::keep(internet::lobby_entry_rows(*s).size());
      kvq_fuzz::keep(internet::lobby_game_rows(*s).size());
      kvq_fuzz::keep(internet::selected_lobby_address(*s).has_value());
      if (!bytes.empty() && bytes[0] == 0x42) kvq_fuzz::keep(internet::send_join_request(*s, bytes.size()));
    } else if (const auto d = kvq_net::comm::read_session_description(bytes)) {
      kvq_net::session::event::Found f;
      f.from = kvq_platform::udp::SocketAddress::v4({127, 0, 0, 1}, static_cast<std::uint16_t>(kind >> 1));
      f.describe = *d;
      lobby::take_probe_answer(*b, f, *now);
      b->selection = kind >> 5;
      lobby::poll_lan_browser(*b);
      for (const auto& row : lobby::lan_session_rows(*b)) kvq_fuzz::keep(row.name.size());
      kvq_fuzz::keep(lobby::browser_game_name(*b).size());
    }
    check(*s, *b);
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
