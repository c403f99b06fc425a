/*
 * Feeds hand-built lobby records to apply_lobby_message and checks the game and player lists they
 * leave behind, then checks the address parsing and the texts sent to the lobby. game_record and
 * entry write each field at a fixed offset, so the tests can tell which bytes a parsed field came
 * from. Within a test the records share one LobbyLists, and each expectation rests on the records
 * applied before it, so their order matters.
 */
#include "kvq_net/lobby.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lobby_test {
namespace {

namespace l = kvq_net::lobby;
using kvq_net::socket::SocketAddress;
using Bytes = std::vector<std::uint8_t>;

// The id takes 24 bits, high byte first. The name is copied without a length check and must stay
// within 32 bytes, or it runs into the fields from byte 56 on.
Bytes game_record(std::uint32_t id, std::string_view name, std::uint32_t players) {
  Bytes b(80, 0);
  b[0] = 0xB4;
  b[1] = static_cast<std::uint8_t>(id >> 16);
  b[2] = static_cast<std::uint8_t>(id >> 8);
  b[3] = static_cast<std::uint8_t>(id);
  std::copy(name.begin(), name.end(), b.begin() + 24);
  // Every byte differs so that a wrong offset or byte order shows: 0x22 and 0x33 are read singly,
  // while 01 02 and 03 04 read low byte first as 0x0201 and 0x0403.
  b[56] = 0x11, b[57] = 0x22, b[58] = 0x33, b[59] = 0x44;
  b[60] = 0x01, b[61] = 0x02, b[62] = 0x03, b[63] = 0x04;
  b[72] = 8;
  b[76] = static_cast<std::uint8_t>(players);
  return b;
}

// The name gets no terminator, so its length follows from the record's size. Id and value are
// written high byte first: id 5 with value 0x00010002 starts B8 00 00 05 00 01 00 02.
Bytes entry(std::uint32_t id, std::uint32_t value, std::string_view name) {
  Bytes b(8 + name.size(), 0);
  b[0] = 0xB8;
  for (int i = 0; i < 3; ++i) b[1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (16 - 8 * i));
  for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  std::copy(name.begin(), name.end(), b.begin() + 8);
  return b;
}

TEST(GameAddress, DottedAddressAtTheFront) {
  struct Case {
    std::string_view text;
    std::optional<SocketAddress> address;
  };
  // An address without a port gets 9442. Numbers too large for their field keep their low bits, so
  // 300 becomes 44 and port 70000 becomes 4464, but a twenty-digit number yields no address at
  // all.
  const std::vector<Case> cases{
      {"192.168.0.5.9000.Race", SocketAddress::v4({192, 168, 0, 5}, 9000)},
      {"10.0.0.7.Race", SocketAddress::v4({10, 0, 0, 7}, 9442)},
      {"10.0.0.Race", std::nullopt},
      {"300.1.2.3", SocketAddress::v4({44, 1, 2, 3}, 9442)},
      {"1.2.3.4x.5", SocketAddress::v4({1, 2, 3, 4}, 9442)},  // the field's rest ends the address
      {"1.2.3.4.70000", SocketAddress::v4({1, 2, 3, 4}, 70000 & 0xFFFF)},
      {"1.2.3.99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(l::game_address(c.text), c.address) << c.text;
  // A fifth number is taken as the port and removed with the address; later dots belong to the
  // name, and text without an address comes back whole.
  EXPECT_EQ(l::name_after_address("192.168.0.5.9000.Race"), "Race");
  EXPECT_EQ(l::name_after_address("My.Race"), "My.Race");
  EXPECT_EQ(l::name_after_address("1.2.3.4.5.My.Race"), "My.Race");
}

TEST(ApplyLobbyMessage, GamesByIdReplacedRemovedAndCleared) {
  l::LobbyLists lists;
  EXPECT_EQ(l::apply_lobby_message(lists, game_record(7, "10.0.0.7.Race~1.2 beta", 3)), l::LobbyChange::Games);
  ASSERT_EQ(lists.games.size(), 1u);
  // g refers into the vector, which the next applied record may reallocate, so it is read only
  // before that.
  const l::LobbyGame& g = lists.games[0];
  EXPECT_EQ(g.name, "10.0.0.7.Race");
  EXPECT_EQ(g.suffix, "1.2");
  EXPECT_EQ(g.value_byte1, 0x22);
  EXPECT_EQ(g.value_byte2, 0x33);
  EXPECT_EQ(g.word_a, 0x0201);
  EXPECT_EQ(g.word_b, 0x0403);
  EXPECT_EQ(g.max_players, 8u);
  EXPECT_EQ(g.players, 3u);
  EXPECT_EQ(g.id, 7u);
  l::apply_lobby_message(lists, game_record(9, "b", 1));
  // A known id overwrites its row in place: id 7 stays at index 0 and the count stays at two.
  l::apply_lobby_message(lists, game_record(7, "a", 4));
  ASSERT_EQ(lists.games.size(), 2u);
  EXPECT_EQ(lists.games[0].name, "a");
  EXPECT_EQ(lists.games[0].players, 4u);
  Bytes short_record = game_record(11, "c", 1);
  short_record.pop_back();
  EXPECT_EQ(l::apply_lobby_message(lists, short_record), l::LobbyChange::None);
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB5, 0, 0, 7}), l::LobbyChange::Games);
  EXPECT_EQ(lists.games.size(), 1u);
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB5, 0, 0}), l::LobbyChange::None);
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB2}), l::LobbyChange::Games);
  EXPECT_TRUE(lists.games.empty());
  // These carry a full eight bytes, so it is the tag and not the length that gets them refused.
  for (std::uint8_t other : {0xB3, 0xB6, 0xB7, 0x00}) {
    EXPECT_EQ(l::apply_lobby_message(lists, Bytes{other, 0, 0, 1, 0, 0, 0, 0}), l::LobbyChange::None);
  }
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{}), l::LobbyChange::None);
}

TEST(ApplyLobbyMessage, PlayersKeepTheirNames) {
  l::LobbyLists lists;
  EXPECT_EQ(l::apply_lobby_message(lists, entry(5, 0x00010002, "Pat")), l::LobbyChange::Players);
  // A repeated id updates the two 16-bit halves of the value, here 3 and 4, but the first name
  // stays.
  EXPECT_EQ(l::apply_lobby_message(lists, entry(5, 0x00030004, "Renamed")), l::LobbyChange::Players);
  ASSERT_EQ(lists.players.size(), 1u);
  EXPECT_EQ(lists.players[0], (l::LobbyPlayer{"Pat", 0, 5, 3, 4}));
  l::apply_lobby_message(lists, entry(6, 0, std::string(80, 'q')));
  EXPECT_EQ(lists.players[1].name, std::string(63, 'q'));
  // The explicit length carries the zero byte into the record; a plain literal would end at "Z".
  l::apply_lobby_message(lists, entry(7, 0, std::string_view("Z\0junk", 6)));
  EXPECT_EQ(lists.players[2].name, "Z");
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB9, 0, 0, 6}), l::LobbyChange::Players);
  // Removing an id that is already gone still reports Players, so the result does not prove that a
  // row was erased.
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB9, 0, 0, 6}), l::LobbyChange::Players);
  ASSERT_EQ(lists.players.size(), 2u);
  EXPECT_EQ(lists.players[1].id, 7u);
  EXPECT_EQ(l::apply_lobby_message(lists, Bytes{0xB8, 0, 0, 1, 0, 0, 0}), l::LobbyChange::None);
}

TEST(ApplyLobbyMessage, ListsAreCapped) {
  l::LobbyLists lists;
  // 300 distinct ids against 256 rows leave 44 dropped in each list.
  for (std::uint32_t i = 0; i < 300; ++i) {
    l::apply_lobby_message(lists, game_record(i, "g", 1));
    l::apply_lobby_message(lists, entry(i, 0, "p"));
  }
  EXPECT_EQ(lists.games.size(), l::kMaxRows);
  EXPECT_EQ(lists.players.size(), l::kMaxRows);
  EXPECT_EQ(lists.dropped_games, 44u);
  EXPECT_EQ(lists.dropped_players, 44u);
  // A listed game is still replaced.
  l::apply_lobby_message(lists, game_record(3, "new", 2));
  EXPECT_EQ(lists.games[3].name, "new");
}

TEST(LobbyTexts, JoinNameAndPlayerMessage) {
  const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
  EXPECT_EQ(text(l::lobby_join_name("Pat", "")), "cPat");
  // The second text is cut to seven characters and joined with '~', which is left out when that
  // text is empty. The longest result is 1 + 32 + 1 + 7 = 41 bytes.
  EXPECT_EQ(text(l::lobby_join_name("Pat", "abcdefghij")), "cPat~abcdefg");
  EXPECT_EQ(text(l::lobby_join_name(std::string(40, 'n'), "")), "c" + std::string(32, 'n'));
  // The UTF-8 input becomes one byte a character: U+00E9 fits as 0xE9, U+20AC does not and turns
  // into '?'.
  EXPECT_EQ(l::lobby_join_name("\xC3\xA9\xE2\x82\xAC", "x"), (std::vector<std::uint8_t>{'c', 0xE9, '?', '~', 'x'}));
  EXPECT_EQ(l::lobby_join_name(std::string(40, 'n'), "abcdefgh").size(), 41u);
  const std::vector<std::uint8_t> first{'i', 'd', 0, 'x'};
  const std::vector<std::uint8_t> second{'p', 'w'};
  EXPECT_EQ(l::encode_player_message(first, second),
            (std::vector<std::uint8_t>{0xFF, 0, 'i', 'd', 0, 'p', 'w', 0}));
}

}  // namespace
}  // namespace lobby_test
