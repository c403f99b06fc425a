// Game records from one admitted peer, applied to a host and to a client:
// a first byte of switches (bit 0 lobby link on the client, bit 1 chat shown),
// then records, each a length byte and that many bytes.
#include <optional>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

using namespace open_driftmoor::netplay;
namespace udp = kvq_platform::udp;

class Loopback final : public udp::Resolver {
 public:
  std::expected<std::vector<udp::SocketAddress>, udp::SocketError> resolve(std::string_view, std::uint16_t) override {
    return std::vector{udp::SocketAddress::v4({127, 0, 0, 1}, 9)};
  }
};

void check(const session::NetSession& s) {
  if (s.chat_lines.size() > session::kMaxChatLines) __builtin_trap();
  if (s.own_id >= session::kPlayerIds && s.own_id != session::kNoPlayer) __builtin_trap();
  if (s.room.players.size() > 64) __builtin_trap();
  if (s.applied_option_list.size() > session::kMaxAppliedOptions) __builtin_trap();
  if (s.pings.size() > session::kPlayerIds) __builtin_trap();
  if (s.voice.received.size() > kvq_audio::voicechat::kMaxReceivedFrames) __builtin_trap();
}

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  Loopback resolver;
  session::OpenContext context;
  context.resolver = &resolver;
  auto host = session::open_session({"host:0", {'H'}, "race", 0, "3.5"}, context);
  auto client = session::open_session({"join:127.0.0.1:9", {'C'}, "race", 0, "3.5"}, context);
  if (!host || !client) return;  // no sockets on this machine
  if (in[0] & 1) client->lobby = std::make_unique<session::LobbyLink>();
  host->chat_shown = client->chat_shown = (in[0] & 2) != 0;
  client->link = session::LinkJoined{};
  std::size_t at = 1;
  while (at < in.size()) {
    const std::size_t n = std::min<std::size_t>(in[at], in.size() - at - 1);
    const auto record = in.subspan(at + 1, n);
    at += 1 + n;
    records::handle_net_record(*client, record);
    // The host takes the peer's requests as its pump does, then the record.
    if (!record.empty() && (record[0] == 0xB3 || record[0] == 0xB7 || record[0] == 0xC5)) {
      records::process_room_messages(*host, 1, record);
    } else {
      records::handle_net_record(*host, record, 1);
    }
    check(*client);
    check(*host);
  }
  kvq_fuzz::keep(host->race_mask);
  kvq_fuzz::keep(client->race_mask);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
