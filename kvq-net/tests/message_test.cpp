/*
 * Checks game messages in both directions against literal bytes, then checks who receives a chat
 * line. The routing test builds its expected bytes with encode_game_message, so it relies on the
 * encoding test for the layout and adds only the targets and their order.
 */
#include "kvq_net/message.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace message_test {
namespace {

namespace m = kvq_net::message;
using Bytes = std::vector<std::uint8_t>;

// The span borrows the characters and leaves out the terminator; the text must outlive it, as the
// literals here do.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(GameMessage, EncodesTheStandardFields) {
  const Bytes text300(300, 'a');
  const Bytes zero_inside{'h', 'i', 0, 'x'};
  struct Case {
    const char* name;
    Bytes got;
    Bytes want;
  };
  // An absent field takes no bytes, whereas an empty text still adds its zero. Ids keep their low
  // 24 bits and values all 32.
  const Case cases[] = {
      {"finish with value", m::encode_game_message(0xB7, 5, -2, std::nullopt),
       {0xB7, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"joined with text", m::encode_game_message(0xB0, -1, std::nullopt, bytes_of("abc")),
       {0xB0, 0xFF, 0xFF, 0xFF, 0x61, 0x62, 0x63, 0x00}},
      {"embedded zero", m::encode_game_message(0xBB, std::nullopt, std::nullopt, zero_inside),
       {0xBB, 'h', 'i', 0}},
      {"empty text", m::encode_game_message(0xC7, 1, std::nullopt, std::span<const std::uint8_t>{}),
       {0xC7, 0, 0, 1, 0}},
      {"id alone", m::encode_game_message(0xB3, std::nullopt, std::nullopt, std::nullopt), {0xB3}},
      {"24-bit cut", m::encode_game_message(0xC6, 0x12345678, std::nullopt, std::nullopt), {0xC6, 0x34, 0x56, 0x78}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // One id byte, three and four for the numbers, 191 of text and the closing zero make the limit
  // of 200.
  const Bytes cut = m::encode_game_message(0xBB, 1, -1, text300);
  ASSERT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.back(), 0);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), 'a'), 191);
}

TEST(GameMessage, DecodesChatRequestsAndPings) {
  struct ChatCase {
    Bytes in;
    bool present;
    std::int32_t recipient;
    std::string text;
  };
  // The 24-bit recipient is sign-extended, so FF FF FF is -1. Text ends at a zero or at the
  // message's end, and may be missing altogether.
  const ChatCase chats[] = {
      {{0xBB, 0xFF, 0xFF, 0xFF}, true, -1, ""},
      {{0xBB, 0x00, 0x00, 0x03, 'y', 'o', 0, 'z'}, true, 3, "yo"},
      {{0xBB, 0x00, 0x00, 0x03, 'n', 'o', 'e', 'n', 'd'}, true, 3, "noend"},
      {{0xBB, 0xFF, 0xFF}, false, 0, ""},
      {{0xBC, 0xFF, 0xFF, 0xFF}, false, 0, ""},
  };
  for (const auto& c : chats) {
    const auto got = m::decode_chat_request(c.in);
    ASSERT_EQ(got.has_value(), c.present);
    if (!got) continue;
    EXPECT_EQ(got->recipient, c.recipient);
    EXPECT_EQ(std::string(got->text.begin(), got->text.end()), c.text);
  }

  // Both numbers are signed: FF FF FE gives -2, and 80 00 00 01 gives INT32_MIN + 1.
  EXPECT_EQ(m::decode_ping(Bytes{0xC3, 0xFF, 0xFF, 0xFE, 0x80, 0, 0, 1}), (m::Ping{-2, INT32_MIN + 1}));
  EXPECT_FALSE(m::decode_ping(Bytes{0xC3, 0, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(m::decode_ping(Bytes{0xC4, 0, 0, 1, 0, 0, 0, 0}));
}

TEST(GameMessage, RoutesChatLines) {
  const std::vector<std::int32_t> room{0, 1, 3};
  const auto line = bytes_of("hi");
  const m::RoomTarget all = m::Everybody{};
  struct Case {
    std::int32_t recipient;
    std::vector<m::RoomTarget> targets;
  };
  // Player 1 is the sender and gets a copy of a private line, but only one when writing to itself.
  // Recipient 9 is not in the room, so the line goes to everybody as well as back to the sender.
  const Case cases[] = {
      {-1, {all}},
      {3, {m::ToPlayer{3}, m::ToPlayer{1}}},
      {9, {all, m::ToPlayer{1}}},
      {1, {m::ToPlayer{1}}},
  };
  for (const auto& c : cases) {
    const auto out = m::build_chat_messages(room, 1, c.recipient, line);
    ASSERT_EQ(out.size(), c.targets.size()) << c.recipient;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].target, c.targets[i]) << c.recipient;
      EXPECT_EQ(out[i].bytes, m::encode_game_message(m::kChat, 1, c.recipient, line));
    }
  }
}

}  // namespace
}  // namespace message_test
