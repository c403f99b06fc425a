// A room message as a peer sends it: both decoders, the name splitting
// of the texts they carry, and the host's judgement of who may send it.
#include <algorithm>

#include "kvq_fuzz.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/session.hpp"

namespace {

namespace m = kvq_net::message;
namespace c = kvq_net::comm;

void run(std::span<const std::uint8_t> in) {
  const auto chat = m::decode_chat_request(in);
  kvq_fuzz::keep(chat);
  if (chat) {
    // The text views the message, up to its first zero byte.
    if (chat->text.data() < in.data() + 4 || chat->text.data() + chat->text.size() > in.data() + in.size()) {
      __builtin_trap();
    }
    if (std::find(chat->text.begin(), chat->text.end(), std::uint8_t{0}) != chat->text.end()) __builtin_trap();
    kvq_fuzz::keep(c::split_name_parts(chat->text));
  }
  kvq_fuzz::keep(m::decode_ping(in));
  kvq_fuzz::keep(m::player_id_field(in));
  const auto text = in.size() > 4 ? in.subspan(4) : std::span<const std::uint8_t>{};
  kvq_fuzz::keep(c::split_name_parts(text));
  kvq_fuzz::keep(c::split_name_suffix(text));
  kvq_fuzz::keep(c::latin1_text(in, 63));
  if (in.size() >= 32) kvq_fuzz::keep(c::name_length(in.first<32>()));
  // The host's own messages are never taken from a player; a barrier mark
  // or car state only under the sender's own id (slot + 1).
  for (const std::size_t slot : {std::size_t{0}, std::size_t{6}}) {
    if (!kvq_net::session::peer_may_send(slot, in) || in.empty()) continue;
    if (m::host_only(in[0])) __builtin_trap();
    if (in[0] == m::kCarState && in[1] != slot + 1) __builtin_trap();
    if (in[0] == m::kLaunchBarrier && in[3] != slot + 1 && in[3] != slot + 9) __builtin_trap();
  }
  // Echoed back as a host's line, the message never passes 200 bytes.
  const auto echoed = m::encode_game_message(m::kChat, 1, -1, in);
  if (echoed.size() > m::kMaxBuiltMessage || echoed.back() != 0) __builtin_trap();
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
