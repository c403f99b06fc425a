// A sequence of lobby messages, each as its length byte and its bytes, into
// one pair of lobby lists; then the texts of every listed game and player.
#include "kvq_fuzz.hpp"
#include "kvq_net/lobby.hpp"

namespace {

namespace l = kvq_net::lobby;

constexpr std::size_t kMaxMessages = 4096;

void run(std::span<const std::uint8_t> in) {
  l::LobbyLists lists;
  std::size_t at = 0;
  for (std::size_t n = 0; at < in.size() && n < kMaxMessages; ++n) {
    const std::size_t len = std::min<std::size_t>(in[at], in.size() - at - 1);
    kvq_fuzz::keep(l::apply_lobby_message(lists, in.subspan(at + 1, len)));
    at += 1 + len;
  }
  if (lists.games.size() > l::kMaxRows || lists.players.size() > l::kMaxRows) __builtin_trap();
  for (const auto& g : lists.games) {
    kvq_fuzz::keep(l::game_address(g.name));
    kvq_fuzz::keep(l::name_after_address(g.name));
    if (l::lobby_join_name(g.name, g.suffix).size() > 51) __builtin_trap();
  }
  for (const auto& p : lists.players) {
    if (p.name.size() > 2 * l::kMaxTextBytes) __builtin_trap();
  }
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  kvq_fuzz::keep(l::game_address(text));
  kvq_fuzz::keep(l::encode_player_message(in, in));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
