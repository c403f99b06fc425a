/*
 * Pins the bytes and texts of session and name records. The session description and the leave
 * record are checked at fixed offsets and also read back, so an error shared by writer and reader
 * still shows. Names take one Latin-1 byte per character inside the records and are UTF-8 outside
 * them, with '~' between name and versions. The tests share no state.
 */
#include "kvq_net/comm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_testkit/net.hpp"

namespace comm_test {
namespace {

namespace c = kvq_net::comm;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

TEST(SessionIdentity, HasTheFixedShapeForAnyGuid) {
  const c::Guid guids[] = {c::kApplicationGuid, c::Guid{}, c::Guid{0xFFFFFFFF, 0xABCD, 0x0001, {1, 2, 3, 4, 5, 6, 7, 0xFF}}};
  for (const auto& g : guids) {
    const auto t = c::format_session_identity(g);
    EXPECT_EQ(t[42], 0);
    EXPECT_EQ(std::find(t.begin(), t.end(), 0) - t.begin(), 42);
    const std::string text(t.begin(), t.begin() + 42);
    EXPECT_EQ(text.substr(0, 7), "QZGAME:");
    EXPECT_EQ(text[15], '.');
    EXPECT_EQ(text[24], '.');
    EXPECT_EQ(text[33], '.');
    // The block is the first 32 characters and ends one digit short of the third group, so GUIDs
    // that differ only in their last four bytes share a block.
    const auto block = c::session_identity_block(g);
    EXPECT_EQ(text_of(block), text.substr(0, 32));
  }
  const auto t = c::format_session_identity(c::Guid{0xFFFFFFFF, 0xABCD, 0x0001, {1, 2, 3, 4, 5, 6, 7, 0xFF}});
  EXPECT_EQ(std::string(t.begin(), t.begin() + 42), "QZGAME:ffffffff.abcd0001.01020304.050607ff");
}

TEST(SessionDescription, ReadsWhatItWritesAndRefusesShortRecords) {
  c::SessionDescription d;
  d.id = 0x01020304;
  d.host_address = kvq_testkit::net::address_record({10, 1, 2, 3}, 9442);
  d.guid = c::kApplicationGuid;
  d.game_name = c::game_name_or_default("Harbour", "0.2.0");
  d.session_value1 = 0xA1B2C3D4;
  d.session_value2 = 0x11223344;
  d.max_players = 8;
  d.live_mask = 0x05;
  const auto bytes = c::write_session_description(d);
  EXPECT_EQ(bytes[0], 0x01);                                   // big-endian id
  EXPECT_EQ((Bytes{bytes[72], bytes[73]}), (Bytes{0xD4, 0xC3}));  // value 1 as stored, little-endian
  // Value 2 is stored low half first, with the high byte first in each half: 0x11223344 gives 33
  // 44, then 11 22. Reading it like value 1 would swap the bytes of both halves.
  EXPECT_EQ((Bytes{bytes[76], bytes[77], bytes[78], bytes[79]}), (Bytes{0x33, 0x44, 0x11, 0x22}));
  EXPECT_EQ(bytes[111], 0x05);

  struct Case {
    std::size_t length;
    bool ok;
  };
  // The live mask at offset 111 is the last byte needed, so 111 bytes fail and 112 pass. Longer
  // input is accepted.
  for (const Case k : {Case{111, false}, Case{112, true}, Case{172, true}, Case{0, false}}) {
    const auto got = c::read_session_description(std::span(bytes).first(k.length));
    ASSERT_EQ(got.has_value(), k.ok) << k.length;
    if (k.ok) {
      EXPECT_EQ(*got, d);
    } else {
      EXPECT_EQ(got.error(), (c::DescriptionTooShort{k.length, 112}));
    }
  }
  EXPECT_EQ(c::read_session_description(std::span(bytes).first(111)).error().message(),
            "session description too short: 111 bytes (needed 112)");
}

TEST(SessionRecords, LeaveRecordAndJoinPayload) {
  // The byte already in the vector shows that the writer appends. The record takes 28 bytes after
  // it: the id at 1, the 20-byte address at 5 and the value -1 at 25.
  Bytes out{0xAA};
  const auto addr = kvq_testkit::net::address_record({127, 0, 0, 1}, 9442);
  c::write_leave_record(out, 0xCAFEF00D, addr, -1);
  ASSERT_EQ(out.size(), 29u);
  EXPECT_EQ((Bytes{out[1], out[2], out[3], out[4]}), (Bytes{0xCA, 0xFE, 0xF0, 0x0D}));
  EXPECT_EQ((Bytes{out[25], out[26], out[27], out[28]}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(c::read_leave_record(std::span(out).subspan(1)), (c::LeaveRecord{0xCAFEF00D, addr, -1}));
  EXPECT_FALSE(c::read_leave_record(std::span(out).subspan(2)));

  const Bytes long_name = bytes_of("abcdefghijklmnopqrstuvwxy");  // 25 bytes
  // Both texts are longer than their fields. The 60 bytes are cut to 51 at offsets 20 to 70, with
  // a zero kept at 71; the 25-byte name is cut to 19 at 72.
  const Bytes first(60, 'P');
  const auto j = c::build_join_payload(9, addr, addr, first, long_name);
  EXPECT_EQ(j.join_id, 9u);
  EXPECT_EQ(j.join_key, (std::array<std::uint8_t, 16>{}));
  EXPECT_TRUE(std::equal(addr.begin(), addr.end(), j.payload.begin()));
  EXPECT_EQ(std::count(j.payload.begin() + 20, j.payload.begin() + 71, 'P'), 51);
  EXPECT_EQ(j.payload[71], 0);
  EXPECT_EQ(text_of(std::span(j.payload).subspan(72, 19)), "abcdefghijklmnopqrs");
  EXPECT_EQ(std::count(j.payload.begin() + 91, j.payload.end(), 0), 5);
}

TEST(Names, GameNamesAndNameTexts) {
  const auto dflt = c::game_name_or_default("", "0.2.0");
  EXPECT_EQ(text_of(std::span(dflt).first(10)), "Game~0.2.0");
  EXPECT_EQ(std::count(dflt.begin() + 10, dflt.end(), 0), 22);

  const std::string forty(40, 'n');
  // 31 characters and the closing zero fill the 32 bytes, so a long name pushes the version out
  // entirely.
  const auto cut = c::game_name_or_default(forty, "0.2.0");
  EXPECT_EQ(text_of(std::span(cut).first(31)), std::string(31, 'n'));
  EXPECT_EQ(cut[31], 0);
  const auto latin = c::game_name_or_default("Café €", "1");
  EXPECT_EQ(text_of(std::span(latin).first(8)), "Caf\xE9 ?~1");

  EXPECT_EQ(c::join_name_parts("Zoë", "1.0", "beta"), bytes_of(std::string("Zo\xEB~1.0~beta") + '\0'));

  struct PartsCase {
    std::string in;
    c::NameParts want;
  };
  // The third part skips leading white space and ends at the next one, so " beta x" gives beta.
  // The explicit length 10 keeps the embedded zero in the string, and the split stops there.
  const PartsCase parts[] = {
      {"Pat~1.0~ beta x", {"Pat", "1.0", "beta"}},
      {"Pat", {"Pat", "", ""}},
      {"Pat~1.0", {"Pat", "1.0", ""}},
      {std::string("Pat~1~2\0~3", 10), {"Pat", "1", "2"}},
      {"Zo\xEB~~\xA0w\x85z", {"Zo\u00EB", "", "w"}},  // no-break space and NEL are white space
  };
  for (const auto& p : parts) EXPECT_EQ(c::split_name_parts(bytes_of(p.in)), p.want) << p.in;
  EXPECT_EQ(c::split_name_suffix(bytes_of("Harbour")), (c::NameSuffix{"Harbour", ""}));
  EXPECT_EQ(c::split_name_suffix(bytes_of("Harbour~ 0.2.0 x")), (c::NameSuffix{"Harbour", "0.2.0"}));

  std::array<std::uint8_t, 32> full{};
  // The length ends at the first '~' or zero, or at 32 when neither occurs. Each step below puts a
  // new end before the previous one.
  full.fill('x');
  EXPECT_EQ(c::name_length(full), 32u);
  full[5] = '~';
  EXPECT_EQ(c::name_length(full), 5u);
  full[2] = 0;
  EXPECT_EQ(c::name_length(full), 2u);

  EXPECT_EQ(c::leading_digits("0123ab4"), "0123");
  EXPECT_EQ(c::leading_digits("x1"), "");
  // The limit counts input bytes: 2 take é and t, although the result is three bytes of UTF-8.
  EXPECT_EQ(c::latin1_text(bytes_of("\xE9t\xE9"), 2), "\u00E9t");
  EXPECT_EQ(c::latin1_text(bytes_of("ab"), 9), "ab");
}

}  // namespace
}  // namespace comm_test

namespace comm_test {
namespace {

// The 19-byte name field of a join: the text zero-padded, or cut without a zero.
Bytes name_field(std::string_view text) {
  Bytes f(c::kJoinNameTextSize, 0);
  std::copy_n(text.begin(), std::min(text.size(), f.size()), f.begin());
  return f;
}

// A zero-padded field holds the complete text: a missing version is a refusal, and the second
// version decides, so 3.5~3.50 names 3.50 but not 3.5. A text that fills all 19 bytes may have
// been cut, and passes unless the visible part already differs.
TEST(Names, JoinTextNamesTheVersion) {
  struct Case {
    std::string text;
    std::string version;
    bool names;
  };
  const Case cases[] = {
      {"Pat~3.5~3.5", "3.5", true},
      {"Pat~3.5~3.50", "3.50", true},             // a join through a lobby: the shipped version first
      {"Pat~3.50~3.50", "3.50", true},
      {"Pat~3.4~3.4", "3.5", false},
      {"Pat~3.5~3.50", "3.5", false},
      {"Pat~1.0~ beta x", "beta", false},          // the first version must be one of the two
      {"Pat", "3.5", false},
      {"", "3.5", false},
      {"ABCDEFGHIJKLMN~3.5~3.5", "3.5", true},      // cut after "~3.5~"
      {"ABCDEFGHIJKLMNO~3.5~3.5", "3.5", true},     // cut after "~3."
      {"ABCDEFGHIJKLMN~4.0~4.0", "3.5", false},     // cut, and what shows already differs
      {"ABCDEFGHIJKLMNOPQRSTU", "3.5", true},       // a name that fills the field shows no version
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c::join_text_names_version(name_field(k.text), k.version), k.names) << k.text << " / " << k.version;
  }
}

TEST(FillFormat, EachPercentSTakesTheNextValue) {
  const std::vector<std::string> two{"Ann", "hi"};
  struct Case {
    std::string_view format;
    std::string_view want;
  };
  // %d takes no value, so the %s after it still gets Ann. A %s with no value left becomes empty
  // text.
  for (const Case& k : {Case{"%s: %s", "Ann: hi"}, Case{"%s %s %s!", "Ann hi !"}, Case{"100%% %d %s", "100% %d Ann"},
                        Case{"%", "%"}, Case{"", ""}}) {
    EXPECT_EQ(c::fill_format(k.format, two), k.want) << k.format;
  }
}

}  // namespace
}  // namespace comm_test
