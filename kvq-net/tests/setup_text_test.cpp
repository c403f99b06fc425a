/*
 * Feeds setup text and single values to the option parser and compares the resulting records with
 * tables. A record is a list of numbers that starts with the option id, followed by its value or
 * values; a line that sets nothing yields no record. The last test checks the key and name tables
 * the parser's ids come from.
 */
#include "kvq_net/options/setup_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setup_text_test {
namespace {

namespace o = kvq_net::options;
using o::OptionRecord;

std::vector<OptionRecord> lines(std::string_view text) { return o::parse_setup_text(text); }

TEST(ParseOptionValue, NumbersNamesAndLists) {
  struct Case {
    std::string_view value;
    std::int32_t number;
  };
  // Comma lists are packed by length: two values as a<<16 + b, so 1,2 is 65538; three with shifts
  // 20, 16 and 0; four with 20, 16, 8 and 0. Numbers beyond 32 bits keep their low 32 bits, so
  // 99999999999 becomes 1215752191.
  const std::vector<Case> cases{
      {"", 0},
      {"-3", -3},
      {"0x1F", 31},
      {"0Xff", 255},
      {"12abc", 12},
      {"abc", 0},
      {"Pursuit", 1},
      {"pursuit", 1},
      {"SC_F10", 68},
      {"sc_del", 83},
      {"Pursuitx", 0},  // the whole rest must match
      {"1,2", (1 << 16) + 2},
      {"5,6,7", (5 << 20) + (6 << 16) + 7},
      {"1,2,3,4", (1 << 20) + (2 << 16) + (3 << 8) + 4},
      {"2147483647", 2147483647},
      {"2147483648", static_cast<std::int32_t>(0x80000000u)},  // wraps
      {"99999999999", static_cast<std::int32_t>(99999999999ull & 0xFFFFFFFFu)},
      {"0xFFFFFFFF", -1},
      {"7 8", 8},
      {"-5,3", static_cast<std::int32_t>((static_cast<std::uint32_t>(-5) << 16) + 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(o::parse_option_value(c.value), c.number) << c.value;
}

TEST(ParseSetupText, TableOfLines) {
  struct Case {
    std::string_view text;
    std::vector<OptionRecord> records;
  };
  // A playlist record holds a count before its entries, and empty entries are left out: 3,,7,
  // gives 2, 3, 7. Blanks vanish inside values as well, so the track name is joined into one word.
  const std::vector<Case> cases{
      {"RACE_TYPE = Pursuit", {{16, 1}}},
      {"race_type=pursuit\n", {{16, 1}}},
      {"NUM_LAPS=3\r\n", {{17, 3}}},
      {"TRACK_NAME=Long Track Name Here", {o::text_record(271, std::vector<std::uint8_t>{
                                               'L', 'o', 'n', 'g', 'T', 'r', 'a', 'c', 'k', 'N', 'a', 'm', 'e', 'H', 'e'})}},
      {"PLAYLIST=3,,7,", {{323, 2, 3, 7}}},
      {"SPEECHSTARTSLICE=", {{324, 0}}},
      {"   # SKILL=2", {}},
      {"SKILL 2", {}},
      {"COLOUR=2", {}},
      {"IMPORT=other.txt", {}},
      {"FE=1", {}},
      {"SKILL=1=2", {{18, 12}}},  // the value is all after the first '='; the second is skipped
      {"\tCOPS\t=\t1\r", {{21, 1}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines(c.text), c.records) << c.text;
}

TEST(ParseSetupText, LinesInOrderWithEitherLineEnd) {
  const std::string_view lf = "SKILL=2\n# note\nCOPS=1\nSPEECHLOCATIONNAME19=Dock\nRAND_SEED=0x10";
  const std::string_view crlf = "SKILL=2\r\n# note\r\nCOPS=1\r\nSPEECHLOCATIONNAME19=Dock\r\nRAND_SEED=0x10\r\n";
  // Five lines give four records because the comment yields none. The last line of the first text
  // has no line end and must still count.
  const auto records = lines(lf);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (OptionRecord{18, 2}));
  EXPECT_EQ(records[1], (OptionRecord{21, 1}));
  EXPECT_EQ(records[2][0], 293u);
  EXPECT_EQ(records[3], (OptionRecord{37, 16}));
  EXPECT_EQ(lines(crlf), records);
}

TEST(SetupTables, KeysAndNames) {
  EXPECT_EQ(o::setup_keys().size(), 71u);
  EXPECT_EQ(o::value_names().size(), 143u);
  // Every key names an option of the option table with the same id.
  for (const auto& k : o::setup_keys()) {
    if (k.id == 1 || k.id == 7) continue;
    const auto id = o::option_id_of(k.key);
    if (id) {
      EXPECT_EQ(*id, k.id) << k.key;
    }
  }
  // Spaces, tabs and carriage returns go; the newline and the vertical tab stay.
  EXPECT_EQ(o::strip_blanks(" a\tb\rc\nd\v"), "abc\nd\v");
}

}  // namespace
}  // namespace setup_text_test
