/*
 * Runs a short two-car race against the remote car code and checks the trace it writes, then shows
 * that tracing does not alter the race. Each received state and each placement of a car appends a
 * group of three lines to the writer. A writer without a usable path is passed through the same
 * calls and stays silent. Sender and local ticks are equal here, which keeps the expected lines
 * fixed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/netplay/remote.hpp"
#include "open_driftmoor/netplay/trace.hpp"

namespace netplay_trace_test {
namespace {

using namespace open_driftmoor::netplay;
using session::Bytes;
using session::NetSession;
namespace tn = kvq_testkit::net;
namespace cs = kvq_net::car_state;
namespace tf = open_driftmoor::app::glue::pa_trace::trace_files;

Bytes trace_state(std::uint8_t from, std::uint32_t tick) {
  cs::CarStateInput in;
  in.orientation = cs::pack_orientation({1, 0, 0, 0, 1, 0, 0, 0, 1});
  in.tick = tick;
  in.position = {1.0f, 0.0f, 2.0f};
  in.flag = 1;
  const auto m = cs::encode_car_state_message(from, cs::pack_car_state(in));
  return Bytes(m.begin(), m.end());
}

std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Two remote cars over one host, traced into `writer`.
struct TracedRace {
  tn::ManualClock clock;
  std::optional<NetSession> s;
  std::vector<std::string> lines;
  kvq_physics::collision::CollisionGrid grid;
  kvq_physics::specs::CarSpecs specs;
  std::array<kvq_physics::vehicle::Vehicle, 2> cars{};

  TracedRace() {
    session::OpenContext c;
    c.clock = clock.clock();
    // Opening a host writes to the log, which matters to tests that capture log output.
    auto h = session::open_session({"host:0", Bytes{'H'}, "race", 0, "3.5"}, c);
    EXPECT_TRUE(h);
    s.emplace(std::move(*h));
    for (std::int32_t id : {1, 2}) {
      kvq_net::room::RoomPlayer p;
      p.id = id;
      s->room.players.push_back(p);
    }
    // Player 1's state arrives first and takes key 0, then player 2's takes key 1, so the keys
    // also index the vehicles.
    s->seat_car_keys = {0, 1};
  }
  // Eight ticks: a state of each car at the first, both placed on every one.
  void run(trace::TraceWriter& w, std::uint64_t from) {
    for (std::uint8_t p : {1, 2}) {
      // The tick serves as both sender and local tick, so the lag is 0 and is recorded as 1.
      remote::receive_car_state(*s, trace_state(p, static_cast<std::uint32_t>(from)), from, lines, p, w);
    }
    for (std::uint64_t t = from; t < from + 8; ++t) {
      for (std::uint64_t k = 0; k < 2; ++k) {
        (void)remote::apply_remote_car_state(*s, k, cars[k], {grid, specs, std::nullopt, t, 0}, w);
      }
    }
  }
};

TEST(NetTrace, LinesOfStatesAndPlacedCars) {
  kvq_testkit::TempDir dir;
  const auto path = dir.path() / "net.txt";
  trace::TraceWriter w;
  tf::ensure_open_path(w, path.string(), tf::kNetRemoteDump);
  TracedRace r;
  r.run(w, 100);
  // The writer is still open at this point, so its lines must reach the file without waiting for
  // it to close.
  const auto lines = read_lines(path);
  // Two states give three lines each (SI, SN, SO), and eight ticks with two cars give three each
  // (AI, SB, AO): 6 + 48 = 54.
  ASSERT_EQ(lines.size(), 2u * 3u + 8u * 2u * 3u);
  EXPECT_TRUE(lines[0].starts_with("SI 100 seat=0 sender_tick=100 taken=true lag=1 avg=0 fresh=1 late=0 stale=false got=true blk "));
  EXPECT_EQ(lines[1], "SN 100 car=00000000 now=100");
  // Numbers after the line's tick are in hexadecimal: 00000064 is the sender's tick 100.
  EXPECT_EQ(lines[2], "SO 100 car=00000000 00000064 lag 00000000 00000001 00000000 00000001 00000000 00000000 da 00000000 00000001");
  // The six state lines fill indexes 0 to 5, so the first placement starts at 6. Its AI line shows
  // the vehicle before it is moved.
  EXPECT_TRUE(lines[6].starts_with("AI 100 car=00000000 idx=0 pos/vel 00000000 00000000 00000000 "));
  EXPECT_TRUE(lines[7].starts_with("SB 100 car=00000000 | qn "));
  // After placing, the car has moved 8 % toward x = 1.0 (0x3da3d70a).
  EXPECT_TRUE(lines[8].starts_with("AO 100 car=00000000 idx=0 pos/vel 3da3d70a ")) << lines[8];
  for (const auto& l : lines) EXPECT_EQ(l.find('\r'), std::string::npos);

  // A stale car writes nothing when it is placed.
  r.s->race_link.remote_cars[0].stale = true;
  (void)remote::apply_remote_car_state(*r.s, 0, r.cars[0], {r.grid, r.specs, std::nullopt, 200, 0}, w);
  EXPECT_EQ(read_lines(path).size(), lines.size());
}

TEST(NetTrace, UnsetOrUncreatableWritesNothingAndRacesTheSame) {
  kvq_testkit::TempDir dir;
  // Each race has its own session and vehicles, so all three start from the same state and differ
  // only in their writer.
  TracedRace a, b, c;
  // Must be declared after the races: their constructors open hosts, and those log lines would
  // otherwise break the check for an empty log.
  kvq_testkit::LogCapture log;  // from here on: nothing to say
  trace::TraceWriter unset;
  tf::ensure_open_path(unset, std::nullopt, tf::kNetRemoteDump);
  trace::TraceWriter missing;
  const auto nowhere = dir.path() / "no-such-folder" / "net.txt";
  tf::ensure_open_path(missing, nowhere.string(), tf::kNetRemoteDump);
  trace::TraceWriter on;
  tf::ensure_open_path(on, (dir.path() / "on.txt").string(), tf::kNetRemoteDump);
  a.run(unset, 100);
  b.run(missing, 100);
  c.run(on, 100);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  // The streamed front() is evaluated only if the expectation fails, and the list is then not
  // empty.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  for (std::size_t k = 0; k < 2; ++k) {
    // The traced race is the reference. Exact equality shows that writing the trace does not feed
    // back into the placement.
    EXPECT_EQ(a.cars[k].position, c.cars[k].position);
    EXPECT_EQ(b.cars[k].position, c.cars[k].position);
  }
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "on.txt");
}

}  // namespace
}  // namespace netplay_trace_test
