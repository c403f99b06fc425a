/*
 * Checks the reader and writer of resim packages, a JSON text with a roster, options and frames in
 * hex, and optional finish and AI members. The helpers assemble a text from raw JSON pieces, read
 * it, and turn the result into an error message or a setup. The failure table fixes both the
 * messages and the order in which members are checked. Other tests compare the values read, the
 * exact text written, the round trip between the two, and the limit on nesting.
 */
#include "kvq_replay/resim/package.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/resim.hpp"

namespace resim_package_test {

using kvq_game::resim::package::read_resim_setup;
using kvq_testkit::resim::package_text;

std::expected<kvq_game::resim::package::ResimSetup, std::string> read(const std::string& text) {
  return read_resim_setup(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Gives "(read)" for a text that was accepted, so a case that should fail shows up as a plain
// mismatch of strings.
std::string failure(const std::string& text) {
  const auto r = read(text);
  return r ? std::string("(read)") : r.error();
}

const std::string kFormat = "\"olresim1\"";
const std::string kRoster = "[{\"pid\":0,\"in_race\":true}]";
const std::string kOptions = "[{\"launch\":true,\"hex\":\"bc000000\"}]";
// 48 hex digits are 24 bytes, exactly one frame.
const std::string kFrames = "\"" + std::string(48, '0') + "\"";

// The arguments are raw JSON, so strings must bring their own quotes. An empty optional leaves the
// member out.
std::string with(std::optional<std::string> format, std::optional<std::string> roster,
                 std::optional<std::string> options, std::optional<std::string> frames) {
  return package_text(format, roster, options, frames);
}

TEST(ResimPackage, FailuresComeInCheckOrder) {
  struct Case {
    std::string text;
    std::string want;  // the whole message, or its start for "not JSON: "
  };
  const std::string ok = with(kFormat, kRoster, kOptions, kFrames);
  // When several members are wrong, the first one checked decides the message. The case with only
  // a format must report the roster, and the one that also has a roster must report the options. A
  // member of the wrong JSON type, such as an object for the roster, gets the same message as an
  // absent one. A pid must be written as a plain integer from 0 to 255, so 3.0 and 1e1 fail
  // although their values are whole. The insert at index 1 puts a member straight after the
  // opening brace.
  const Case cases[] = {
      {ok + " x", "not JSON: "},
      {"", "not JSON: "},
      {"[1,2]", "not a olresim1 package"},
      {with("\"OLRESIM1\"", kRoster, kOptions, kFrames), "not a olresim1 package"},
      {with("1", kRoster, kOptions, kFrames), "not a olresim1 package"},
      {with(std::nullopt, kRoster, kOptions, kFrames), "not a olresim1 package"},
      {with(kFormat, std::nullopt, std::nullopt, std::nullopt), "no roster"},
      {with(kFormat, "{}", kOptions, kFrames), "no roster"},
      {with(kFormat, "[{\"pid\":256,\"in_race\":true}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[{\"pid\":-1,\"in_race\":true}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[{\"pid\":3.0,\"in_race\":true}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[{\"pid\":1e1,\"in_race\":true}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[{\"pid\":3,\"in_race\":1}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[{\"pid\":3}]", kOptions, kFrames), "bad roster"},
      {with(kFormat, "[7]", kOptions, kFrames), "bad roster"},
      {with(kFormat, kRoster, std::nullopt, std::nullopt), "no options"},
      {with(kFormat, kRoster, "[{\"launch\":true,\"hex\":\"abc\"}]", kFrames), "bad options"},
      {with(kFormat, kRoster, "[{\"launch\":true,\"hex\":\"zz\"}]", kFrames), "bad options"},
      {with(kFormat, kRoster, "[{\"launch\":0,\"hex\":\"\"}]", kFrames), "bad options"},
      {with(kFormat, kRoster, "[{\"launch\":true}]", kFrames), "bad options"},
      {with(kFormat, kRoster, kOptions, std::nullopt), "no frames"},
      {with(kFormat, kRoster, kOptions, "5"), "no frames"},
      {with(kFormat, kRoster, kOptions, "\"0\""), "bad frames"},
      {with(kFormat, kRoster, kOptions, "\"0g\""), "bad frames"},
      {with(kFormat, kRoster, kOptions, "\"" + std::string(46, 'f') + "\""), "frames are not whole"},
      // The finish list this program writes: race indices, checked last.
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"finish\":3,"), "bad finish"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"finish\":[-1],"), "bad finish"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"finish\":[1.0],"), "bad finish"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"finish\":[4294967296],"), "bad finish"},
      {with(kFormat, kRoster, kOptions, "5").insert(1, "\"finish\":3,"), "no frames"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"ai_opponents\":16,"), "bad ai_opponents"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"ai_opponents\":-1,"), "bad ai_opponents"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"ai_opponents\":\"3\","), "bad ai_opponents"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"autopilot\":true,"), "bad autopilot"},
      {with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"autopilot\":\"AI\","), "bad autopilot"},
  };
  for (const Case& c : cases) {
    const std::string got = failure(c.text);
    // The rest of this message comes from the parser, so only the prefix is compared, along with
    // the fact that some detail follows it.
    if (c.want == "not JSON: ") {
      EXPECT_TRUE(got.starts_with(c.want) && got.size() > c.want.size()) << c.text << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

TEST(ResimPackage, ReadsEveryMemberInFileOrder) {
  // The roster puts pid 255 before 0 to show that file order is kept and not sorted. The hex mixes
  // upper and lower case, and whitespace around the object is allowed.
  const std::string text =
      " \t\r\n" +
      with(kFormat, "[{\"pid\":255,\"in_race\":false},{\"pid\":0,\"in_race\":true}]",
           "[{\"launch\":true,\"hex\":\"BCff0A\"},{\"launch\":false,\"hex\":\"\"}]",
           "\"" + std::string(46, '0') + "7F\"") +
      "\n ";
  const auto r = read(text);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->roster.size(), 2u);
  EXPECT_EQ(r->roster[0], (kvq_game::resim::package::RosterEntry{255, false}));
  EXPECT_EQ(r->roster[1], (kvq_game::resim::package::RosterEntry{0, true}));
  ASSERT_EQ(r->options.size(), 2u);
  EXPECT_EQ(r->options[0].bytes, (std::vector<std::uint8_t>{0xBC, 0xFF, 0x0A}));
  EXPECT_TRUE(r->options[0].launch);
  EXPECT_TRUE(r->options[1].bytes.empty());
  EXPECT_FALSE(r->options[1].launch);
  ASSERT_EQ(r->frames.size(), 1u);
  // The 46 zeros are 23 bytes, so 7F is the last byte of the frame, index 23.
  EXPECT_EQ(r->frames[0][23], 0x7F);
  EXPECT_EQ(r->frames[0][0], 0);

  // Empty lists and no frames are the run's business; other members are ignored.
  const auto empty = read("{\"x\":[1],\"frames\":\"\",\"options\":[],\"roster\":[],\"format\":\"olresim1\"}");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->roster.empty() && empty->options.empty() && empty->frames.empty());
}

// What the writer writes reads back as it was; "finish" only when it lists
// a car.
TEST(ResimPackage, WrittenPackagesReadBack) {
  using kvq_game::resim::package::write_resim_package;
  kvq_game::resim::package::ResimSetup setup;
  setup.roster = {{0, true}, {7, false}};
  setup.options = {{true, {0xBC, 0x00, 0xAB}}, {false, {}}};
  // Two frames make 96 hex digits. The new frames are zero, and setting the last byte to FE leaves
  // the 94 zeros expected below.
  setup.frames.resize(2);
  setup.frames[1][23] = 0xFE;
  const std::string plain = write_resim_package(setup);
  // Compares the exact text: upper-case hex, a fixed member order, no finish or AI members while
  // they are unset, and a newline at the end.
  EXPECT_EQ(plain,
            R"({"format":"olresim1","roster":[{"pid":0,"in_race":true},{"pid":7,"in_race":false}],)"
            R"("options":[{"launch":true,"hex":"BC00AB"},{"launch":false,"hex":""}],"frames":")" +
                std::string(94, '0') + "FE\"}\n");
  const auto back = read(plain);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, setup);

  // 4294967295 is the largest index that fits 32 bits and 15 the most AI opponents accepted; the
  // failure table refuses the next value of each.
  setup.finish = {0, 4294967295u};
  setup.ai_opponents = 15;
  setup.ai_autopilot = true;
  const std::string finished = write_resim_package(setup);
  // The match starts at the last frame byte to show that the optional members follow the frames,
  // in this order.
  EXPECT_TRUE(finished.ends_with(R"(FE","finish":[0,4294967295],"ai_opponents":15,"autopilot":"ai"})"
                                 "\n"))
      << finished;
  const auto again = read(finished);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, setup);
}

TEST(ResimPackage, DeepNestingIsRefusedBeforeItIsBuilt) {
  // A parser that recursed through a million levels could run out of stack, so the depth must be
  // refused while reading, with an ordinary error.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::string got = failure(deep);
  EXPECT_EQ(got.rfind("not JSON: ", 0), 0u) << got;
  // 64 levels still read; the 65th does not.
  const auto nested = [](std::size_t n) {
    return with(kFormat, kRoster, kOptions, kFrames).insert(1, "\"x\":" + std::string(n, '[') + std::string(n, ']') + ",");
  };
  EXPECT_TRUE(read(nested(63)).has_value());  // the package object is the first level
  EXPECT_EQ(failure(nested(64)).rfind("not JSON: ", 0), 0u);
}

}  // namespace resim_package_test
