/*
 * Checks the per-race network dump: the text lines written each tick and the two side files,
 * `.specs` and `.t1`. DumpRace holds a small race and a temporary directory; its tick() writes one
 * dump step and advances the race tick, and close() drops the open dump. Tests close before
 * reading, so that buffered output has reached the files. The open dump and the note that opening
 * was tried both live in the race state.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kvq_physics/listing.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/simulate/net_dump.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace net_dump_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
namespace fs = std::filesystem;

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string, not
// an error, so tests about a missing file ask the file system instead.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A newline at the very end adds no empty last line, so the size equals the number of lines
// written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

struct DumpRace {
  AppState app;
  kvq_testkit::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path path = dir.path() / "net.dump";
  DumpRace() {
    ts::build_race(app, {.opponents = 2, .traffic = 2});
    // Seats: own 1, racer 0 seat 0, racer 1 none.
    app.race.seat_table = open_driftmoor::app::race_start::race_state::SeatTable{{0, -1}, 1};
  }
  // The race step does not run here, so the tick is advanced by hand. The path is only a view; the
  // caller's string must outlive the call.
  void tick(std::optional<std::string_view> p) {
    sim::write_network_dump(app, p);
    app.race.race_tick += 1;
  }
  void close() { app.race.net_dump.reset(); }
};

TEST(NetDump, UnsetWritesNothing) {
  DumpRace r;
  r.tick(std::nullopt);
  EXPECT_FALSE(r.app.race.net_dump);
  EXPECT_TRUE(fs::is_empty(r.dir.path()));
  DumpRace no_table;
  // A path alone is not enough: without a seat table nothing is written either.
  no_table.app.race.seat_table.reset();
  const std::string p = no_table.path.string();
  no_table.tick(p);
  EXPECT_TRUE(fs::is_empty(no_table.dir.path()));
}

TEST(NetDump, ThreeFilesAndTheLines) {
  DumpRace r;
  auto& player = r.app.race.player_car->vehicle;
  player.position = {1.0f, -2.0f, 0.0f};
  player.steer = 0;
  player.gear = 3;
  r.app.race.traffic->cars[1].active = 1;
  r.app.race.traffic->cars[1].slice = 44;
  kvq_physics::random::seed_random(0x1234abcd);
  const std::string p = r.path.string();
  r.tick(p);
  r.tick(p);
  r.close();

  const auto specs = read_all(p + ".specs");
  // Records are named by seat and not by racer: opponent 0 sits in seat 0 and the player in seat
  // 1. Opponent 1 has seat -1 and gets no record.
  const std::string racer0 = "=== car 0\n" +
                             kvq_physics::listing::car_specs_listing(r.app.race.opponent_cars[0].specs) + "\n";
  const std::string own = "=== car 1\n" + kvq_physics::listing::car_specs_listing(r.app.race.player_car->specs) + "\n";
  EXPECT_EQ(specs, racer0 + own);
  const auto t1 = read_all(p + ".t1");
  EXPECT_EQ(t1.rfind("=== car 0\nposition: ", 0), 0u);
  EXPECT_NE(t1.find("=== car 1\nposition: (1, -2, 0)\n"), std::string::npos);

  const auto lines = lines_of(read_all(p));
  ASSERT_EQ(lines.size(), 2u * 5u);  // two seats, two traffic cars, the generator
  EXPECT_EQ(lines[0].rfind("0,0,", 0), 0u);
  // Floats are written as the hex of their bits: 1.0 is 3f800000, -2.0 is c0000000.
  EXPECT_EQ(lines[1].rfind("0,1,3f800000,c0000000,00000000,", 0), 0u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 11), ",00000000,3");  // steer 0, gear 3
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 22);
  EXPECT_EQ(lines[2].rfind("0,100,", 0), 0u);
  EXPECT_EQ(lines[3].rfind("0,101,", 0), 0u);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 12), ",3f800000,44");  // active, state word
  // This line is from the first tick, yet it is compared with the generator's state after both, so
  // writing the dump must not draw a random number.
  EXPECT_EQ(lines[4], "0,900," + fmt::format("{:08x}", kvq_physics::random::random_state()) + ",0");
  EXPECT_EQ(lines[5].rfind("1,0,", 0), 0u);
}

TEST(NetDump, T1OnlyWhenOpenAtTickZeroAndOneTryAtOpening) {
  DumpRace late;
  late.app.race.race_tick = 5;
  const std::string p = late.path.string();
  late.tick(p);
  late.close();
  EXPECT_TRUE(fs::exists(p));
  EXPECT_TRUE(fs::exists(p + ".specs"));
  EXPECT_FALSE(fs::exists(p + ".t1"));

  DumpRace bad;
  const std::string missing = (bad.dir.path() / "no" / "such" / "dump").string();
  bad.tick(missing);
  EXPECT_TRUE(bad.app.race.net_dump_tried);
  EXPECT_FALSE(bad.app.race.net_dump);
  // With the directory now there a second try would succeed, so the missing file proves that none
  // was made.
  fs::create_directories(bad.dir.path() / "no" / "such");
  bad.tick(missing);  // not tried again this race
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace net_dump_test
