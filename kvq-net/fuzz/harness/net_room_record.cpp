// A sequence of room messages from one sender, each as its length byte and
// its bytes, applied to one room and then offered to the host's handlers. The
// first byte is the sender's id as the session knows it (-128: none known).
// Ends with the room's own picture paced out over a few clock steps.
#include <vector>

#include "kvq_fuzz.hpp"
#include "kvq_net/host.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/room.hpp"

namespace {

namespace h = kvq_net::host;
namespace m = kvq_net::message;
namespace r = kvq_net::room;

constexpr std::size_t kMaxMessages = 4096;

void check_bounds(const r::RoomState& room) {
  if (room.players.size() > r::kMaxPlayers) __builtin_trap();
  for (const auto& p : room.players) {
    if (p.name.size() > r::kMaxNameBytes || p.files.size() > r::kMaxFileKinds) __builtin_trap();
    for (const auto& f : p.files) {
      if (f.data.size() != f.total || (p.id != room.own_id && f.total > r::kMaxPeerFileBytes)) __builtin_trap();
    }
  }
  for (const auto& [slot, list] : room.slot_options) {
    if (slot < 0 || slot > 7 || list.size() > r::kMaxSlotOptions) __builtin_trap();
  }
}

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  const auto first = static_cast<std::int8_t>(in[0]);
  const std::optional<std::int32_t> known = first == -128 ? std::nullopt : std::optional<std::int32_t>(first);
  const std::int32_t sender = known.value_or(1);
  r::RoomState room;
  kvq_net::exchange::ExchangeState exchange;
  h::RoomRecord record;
  record.game_name[0] = 'G';
  std::uint32_t now = 0xFFFFF000u;  // the clock wraps during the run
  std::size_t at = 1;
  for (std::size_t n = 0; at < in.size() && n < kMaxMessages; ++n) {
    const std::size_t len = std::min<std::size_t>(in[at], in.size() - at - 1);
    const auto msg = in.subspan(at + 1, len);
    at += 1 + len;
    now += 37;
    kvq_fuzz::keep(r::apply_room_record(room, msg, known));
    kvq_fuzz::keep(h::handle_room_message(exchange, room, sender, msg, now));
    if (const auto ping = m::decode_ping(msg)) kvq_fuzz::keep(h::answer_ping(exchange, room, sender, ping->player_id, ping->value));
    if (!msg.empty() && msg[0] == m::kOptions) kvq_fuzz::keep(h::relay_option_message(room, sender, msg));
    if (!msg.empty() && msg[0] == m::kJoined) {
      const auto name = msg.size() > 4 ? msg.subspan(4) : msg.subspan(0, 0);
      kvq_fuzz::keep(h::build_room_messages(exchange, room, record, m::player_id_field(msg).value_or(0), name));
    }
    if (!msg.empty() && msg[0] == m::kFinishOrReturn) {
      kvq_fuzz::keep(r::room_finish_or_return(room, sender, m::player_id_field(msg).value_or(0)));
    }
    check_bounds(room);
  }
  if (exchange.player_values.size() > r::kMaxPlayers) __builtin_trap();
  r::queue_own_file(room, 0, in.subspan(0, std::min<std::size_t>(in.size(), 2000)));
  std::size_t sent = 0;
  for (std::uint32_t ms = 0; ms < 400; ms += 7) {
    r::send_file_chunks(room, now + ms, [&] { return (ms & 8) != 0; }, [&](std::span<const std::uint8_t> b) {
      if (b.size() > 8 + r::kChunkBytes) __builtin_trap();
      sent += 1;
    });
  }
  kvq_fuzz::keep(sent);
  check_bounds(room);
}

}  // namespace

// A first chunk of eight bytes may announce a picture of kMaxPeerFileBytes.
const kvq_fuzz::Harness kvq_fuzz_harness{r::kMaxPeerFileBytes / 8 + 64, run};
