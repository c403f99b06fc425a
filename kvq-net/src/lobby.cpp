/*
 * Keeps the lists of games and players from incoming lobby messages, and builds or reads the texts
 * used for joining. apply_lobby_message picks the change by the first byte, checks the length
 * before reading fields, and tells the caller which list to show again. The remaining functions
 * keep no state: game_address and name_after_address take apart the same dotted text, and
 * lobby_join_name and encode_player_message build bytes to send.
 */
#include "kvq_net/lobby.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "kvq_formats/text.hpp"
#include "kvq_net/comm.hpp"

namespace kvq_net::lobby {
namespace {

using Span = std::span<const std::uint8_t>;

// Unsigned, high byte first; the caller must have checked for at least 4 bytes.
std::uint32_t id24(Span m) { return (std::uint32_t{m[1]} << 16) | (std::uint32_t{m[2]} << 8) | m[3]; }

std::uint32_t le32_at(Span b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t le16_at(Span b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// Needs a full game record, as the offsets reach byte 79. The id is big-endian and the counts
// little-endian, matching encode_game_record.
LobbyGame read_game(Span m) {
  const comm::NameSuffix n = comm::split_name_suffix(m.subspan(24, 32));
  LobbyGame g;
  g.name = n.name;
  g.suffix = n.suffix;
  g.value_byte1 = m[57];
  g.value_byte2 = m[58];
  g.word_a = le16_at(m, 60);
  g.word_b = le16_at(m, 62);
  g.max_players = le32_at(m, 72);
  g.players = le32_at(m, 76);
  g.id = id24(m);
  return g;
}

void put_until_zero(std::vector<std::uint8_t>& out, Span text) {
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  out.insert(out.end(), text.begin(), end);
  out.push_back(0);
}

}  // namespace

// The result names the list a message concerns, not proof of a change: removing an unknown id
// still returns Games or Players.
LobbyChange apply_lobby_message(LobbyLists& lists, Span m) {
  if (m.empty()) return LobbyChange::None;
  switch (m[0]) {
    case 0xB2:
      lists.games.clear();
      return LobbyChange::Games;
    case 0xB4: {
      if (m.size() < kGameRecordSize) return LobbyChange::None;
      LobbyGame g = read_game(m);
      const auto it = std::find_if(lists.games.begin(), lists.games.end(), [&](const LobbyGame& x) { return x.id == g.id; });
      // A known id is replaced in place and keeps its row, even when the list is full. The
      // kMaxRows limit only stops new rows, which are counted as dropped.
      if (it != lists.games.end()) {
        *it = std::move(g);
      } else if (lists.games.size() < kMaxRows) {
        lists.games.push_back(std::move(g));
      } else {
        lists.dropped_games += 1;
      }
      return LobbyChange::Games;
    }
    case 0xB5: {
      if (m.size() < 4) return LobbyChange::None;
      const std::uint32_t id = id24(m);
      std::erase_if(lists.games, [&](const LobbyGame& g) { return g.id == id; });
      return LobbyChange::Games;
    }
    case 0xB8: {
      if (m.size() < 8) return LobbyChange::None;
      const std::uint32_t id = id24(m);
      const std::uint32_t v = (std::uint32_t{m[4]} << 24) | (std::uint32_t{m[5]} << 16) |
                              (std::uint32_t{m[6]} << 8) | m[7];
      // The value splits into two halves: the bytes 00 03 00 10 give high 3 and low 16.
      const auto high = static_cast<std::uint16_t>(v >> 16);
      const auto low = static_cast<std::uint16_t>(v);
      const auto it =
          std::find_if(lists.players.begin(), lists.players.end(), [&](const LobbyPlayer& p) { return p.id == id; });
      // A known player gets only the two numbers updated; the name is read just once, when the row
      // is added.
      if (it != lists.players.end()) {
        it->high = high;
        it->low = low;
      } else if (lists.players.size() < kMaxRows) {
        const Span rest = m.subspan(8);
        // The name ends at the first zero or, without one, at the end of the message.
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        const Span name = rest.first(static_cast<std::size_t>(end - rest.begin()));
        lists.players.push_back(LobbyPlayer{comm::latin1_text(name, kMaxTextBytes), 0, id, high, low});
      } else {
        lists.dropped_players += 1;
      }
      return LobbyChange::Players;
    }
    case 0xB9: {
      if (m.size() < 4) return LobbyChange::None;
      const std::uint32_t id = id24(m);
      std::erase_if(lists.players, [&](const LobbyPlayer& p) { return p.id == id; });
      return LobbyChange::Players;
    }
    default:
      return LobbyChange::None;
  }
}

// Reads four dotted numbers and an optional fifth as the port; fewer than four give no address.
// Numbers are cut to their low bits, so 256 becomes 0 in an address byte and 65537 becomes port 1.
std::optional<socket::SocketAddress> game_address(std::string_view text) {
  std::array<std::int64_t, 5> numbers{};
  std::size_t count = 0;
  std::string_view rest = text;
  while (count < numbers.size()) {
    const std::size_t dot = rest.find('.');
    const std::string_view field = rest.substr(0, dot);
    const std::string digits = comm::leading_digits(field);
    if (digits.empty()) break;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // A number too large for 64 bits rejects the whole text instead of ending the scan.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    numbers[count++] = v;
    // A field with other characters after its digits still counts, but is the last one read.
    if (digits.size() != field.size() || dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  if (count < 4) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(numbers[i] & 0xFF); };
  const std::uint16_t port = count == 5 ? static_cast<std::uint16_t>(numbers[4] & 0xFFFF) : kDefaultPort;
  return socket::SocketAddress::v4({byte(0), byte(1), byte(2), byte(3)}, port);
}

// Skips five dotted fields, the four address numbers and the port, and returns the rest, further
// dots included. With fewer than five dots the whole text comes back. The view points into the
// caller's text.
std::string_view name_after_address(std::string_view text) {
  std::size_t at = 0;
  for (int dots = 0; dots < 5; ++dots) {
    const std::size_t dot = text.find('.', at);
    if (dot == std::string_view::npos) return text;
    at = dot + 1;
  }
  return text.substr(at);
}

std::vector<std::uint8_t> lobby_join_name(std::string_view first, std::string_view second) {
  constexpr std::size_t kMaxBytes = 51;
  std::vector<std::uint8_t> out;
  out.reserve(kMaxBytes + 1);
  const auto put = [&](std::uint8_t b) { out.push_back(b); };
  out.push_back('c');
  kvq_formats::text::encode_latin1(first, put, 32);
  // The tilde is written only with a second part, so a name without one has no trailing mark.
  if (!second.empty()) {
    out.push_back('~');
    kvq_formats::text::encode_latin1(second, put, 7);
  }
  if (out.size() > kMaxBytes) out.resize(kMaxBytes);
  return out;
}

// The texts go out zero-terminated after FF 00: ab and c give FF 00 61 62 00 63 00. A zero inside
// a text cuts it there, so the reader still finds two strings.
std::vector<std::uint8_t> encode_player_message(Span first, Span second) {
  std::vector<std::uint8_t> out{0xFF, 0x00};
  put_until_zero(out, first);
  put_until_zero(out, second);
  return out;
}

}  // namespace kvq_net::lobby
