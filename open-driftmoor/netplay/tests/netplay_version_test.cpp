/*
 * Checks the netplay helpers for the game version, network port, frame interval, hex words and
 * name file path against fixed expectations. The version cases write real files into a fresh
 * temporary folder, because the sources are looked up under a data root. The port cases pass their
 * switch in a map, so the process environment is not changed.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/netplay.hpp"

namespace netplay_version_test {

using namespace open_driftmoor::netplay;
using kvq_game::enhanced::EnvSwitches;
using kvq_testkit::TempDir;

// Ends in a line break, so a case's value lines can be appended directly under the key.
constexpr std::string_view kRegHead =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelan\\Quellrun - Torvane Driftmoor]\r\n";

TEST(GameVersion, SourcesInTurn) {
  struct Case {
    std::string name;
    std::optional<std::string> version_txt;
    std::optional<std::string> reg_values;
    std::string expected;
  };
  // The explicit length 8 keeps the bytes after the zero in the second case; a plain literal would
  // stop at "1.0". An export that lacks a usable value gives "0.0", while having no source at all
  // gives "3.5".
  const Case cases[] = {
      {"a line after five bytes", std::string("3.50a\n"), std::nullopt, "3.50a"},
      {"up to a zero byte", std::string("1.0\0more", 8), std::nullopt, "1.0"},
      {"empty file passed over, export", std::string(), std::string("\"Client Version\"=\"3.501\"\r\n"), "3.50"},
      {"export without the value", std::nullopt, std::string("\"Other\"=\"x\"\r\n"), "0.0"},
      {"export value of another kind", std::nullopt, std::string("\"Client Version\"=dword:00000001\r\n"), "0.0"},
      {"nothing at all", std::nullopt, std::nullopt, "3.5"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto root = dir.path() / "data";
    std::filesystem::create_directories(root);
    if (c.version_txt) dir.write("data/Version.TXT", *c.version_txt);
    if (c.reg_values) dir.write("data/regs/game.reg", std::string(kRegHead) + *c.reg_values);
    EXPECT_EQ(game_version(kvq_assets::GameDataRoot{root}), c.expected) << c.name;
  }
  EXPECT_EQ(game_version(std::nullopt), "3.5");
}

TEST(NetPort, SwitchTexts) {
  // 65535 is the last value taken; 65536 falls back to 9442 instead of wrapping to 0. A leading
  // plus is accepted, a leading space or trailing letter is not.
  const std::pair<std::optional<std::string>, std::uint16_t> cases[] = {
      {"+7000", 7000}, {"0", 0},      {"65535", 65535}, {"65536", 9442}, {"-1", 9442}, {" 7000", 9442},
      {"70a", 9442},   {"", 9442},    {"+", 9442},      {std::nullopt, 9442},
  };
  for (const auto& [text, port] : cases) {
    kvq_platform::env::Environment::Map vars;
    // An unset case leaves the key out, which keeps it distinct from the empty text.
    if (text) vars["KVQ_NET_PORT"] = *text;
    EXPECT_EQ(net_port(EnvSwitches::from_map(vars)), port) << text.value_or("(unset)");
  }
}

TEST(FrameInterval, LimitsAndMinimised) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(frame_interval(144.0, true), nanoseconds(33'333'333));
  // The longer interval wins when minimised: 20 frames a second needs 50 ms, more than the 33.3 ms
  // floor.
  EXPECT_EQ(frame_interval(20.0, true), nanoseconds(50'000'000));
  EXPECT_EQ(frame_interval(144.0, false), nanoseconds(6'944'444));
  EXPECT_EQ(frame_interval(std::nullopt, true), nanoseconds(33'333'333));
  EXPECT_EQ(frame_interval(std::nullopt, false), std::nullopt);
  // A limit that cannot pace is no limit (it used to divide by zero).
  EXPECT_EQ(frame_interval(0.0, false), std::nullopt);
  EXPECT_EQ(frame_interval(-5.0, true), nanoseconds(33'333'333));
  EXPECT_EQ(frame_interval(std::numeric_limits<double>::infinity(), false), std::nullopt);
  EXPECT_EQ(frame_interval(std::numeric_limits<double>::quiet_NaN(), false), std::nullopt);
}

TEST(HexWords, ChunksShortChunkAndSizeZero) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  EXPECT_EQ(hex_words(bytes, 4), (std::vector<std::string>{"04030201", "0000bbaa"}));
  // Bytes are read lowest first and padded with zeros to eight digits, so 01 02 becomes 00000201.
  EXPECT_EQ(hex_words(bytes, 2), (std::vector<std::string>{"00000201", "00000403", "0000bbaa"}));
  // A chunk longer than four bytes still yields one word from its first four; AA and BB do not
  // appear.
  EXPECT_EQ(hex_words(bytes, 6), (std::vector<std::string>{"04030201"}));
  EXPECT_TRUE(hex_words(bytes, 0).empty());
  EXPECT_TRUE(hex_words({}, 4).empty());
}

TEST(GameNameFile, InTheSaveFolder) {
  EXPECT_EQ(game_name_file_path("/saves"), std::filesystem::path("/saves/comms_gamename.txt"));
}

}  // namespace netplay_version_test
