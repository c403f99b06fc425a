// The executable in child processes: exit codes, reports and the guard's
// marker. End-to-end, each start well under a second.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include <thread>

#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_game/career/track_records.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/session.hpp"
#include "kvq_net/socket.hpp"
#include "kvq_platform/keys.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/net.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/resim.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "demo_race.hpp"
#include "open_driftmoor/app/race_stages/launch_stages.hpp"
#include "open_driftmoor/app/session.hpp"
#include "open_driftmoor/loopctl.hpp"
#include "open_driftmoor/netplay/pump.hpp"
#include "window_loop_fakes.hpp"

namespace {

namespace fs = std::filesystem;
using kvq_testkit::EnvChanges;
using kvq_testkit::run_child;
using kvq_testkit::TempDir;

std::string exe_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The player's rows of a physics trace, one list per launch (a launch
// starts with the row of tick -1).
std::vector<std::vector<std::string>> exe_player_rows_by_launch(const std::string& trace) {
  std::vector<std::vector<std::string>> launches;
  std::size_t at = trace.find('\n');  // the header
  while (at != std::string::npos && at + 1 < trace.size()) {
    const std::size_t end = trace.find('\n', at + 1);
    const std::string row = trace.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    const auto comma = row.find(',');
    if (comma == std::string::npos || row.compare(comma + 1, 2, "0,") != 0) continue;  // not car 0
    if (row.starts_with("-1,")) launches.emplace_back();
    if (!launches.empty()) launches.back().push_back(row);
  }
  return launches;
}

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    kvq_testkit::demo::write_demo_data(data_);
    fs::create_directories(dir_.path() / "run");
    fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  EnvChanges env(std::optional<fs::path> game) const {
    // A windowed start runs its window loop: SDL's dummy driver, the GPU
    // core on Vulkan alone, and --autotest 0 where the run is to end by itself.
    EnvChanges e{{"KVQ_NO_FOCUS", "1"},
                 {"SDL_VIDEODRIVER", "dummy"},
                 {"WGPU_BACKEND", "vulkan"},
                 // The Vulkan loader's Wayland probe writes to stderr without one.
                 {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()},
                 {"KVQ_GUARD", "1"},
                 {"KVQ5_SAVE_DIR", save_.string()},
                 {"HOME", (dir_.path() / "home").string()},
                 {"XDG_DATA_HOME", (dir_.path() / "xdg").string()},
                 {"KVQ5_GAME_PATH", game ? std::optional(game->string()) : std::nullopt},
                 {"KVQ_ENH", std::nullopt},
                 {"KVQ_LOG", std::nullopt},
                 {"KVQ_RESIM_GPU", std::nullopt},
                 {"KVQ_NO_LOG_FILE", std::nullopt}};
    return e;
  }
  TempDir dir_;
  fs::path data_ = dir_.path() / "title";
  fs::path save_ = dir_.path() / "save";
};

TEST_F(Executable, NoDataIsFatalAndNamesEveryFolderTried) {
  const fs::path missing = dir_.path() / "nowhere";
  const auto r = run_child(KVQ_EXE_PATH, {}, env(missing));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR open_driftmoor::diag: fatal: original game data not found: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Tried: [\"" + missing.string() + "\", "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((dir_.path() / "home" / "Games").string()), std::string::npos);
  EXPECT_FALSE(fs::exists(save_ / "startup.guard"));
  EXPECT_NE(exe_slurp(save_ / "open-driftmoor.log").find("fatal: "), std::string::npos);
}

TEST_F(Executable, SyntheticDataStartsAndEndsCleanly) {
  for (int start = 0; start < 2; ++start) {
    const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "0"}, env(data_));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(" INFO open_driftmoor::diag: OpenDriftmoor start version=\"0.2.0\" "
                         "os=\"linux\" arch="),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("log=Some(\"" + (save_ / "open-driftmoor.log").string() + "\")"),
              std::string::npos);
    EXPECT_NE(r.err.find("located original game data root=" + data_.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(save_ / "startup.guard"));
    // Every line on the standard error stream is in the log file too.
    EXPECT_EQ(exe_slurp(save_ / "open-driftmoor.log"), r.err);
  }
  EXPECT_TRUE(fs::exists(save_ / "open-driftmoor.prev.log"));
}

TEST_F(Executable, DemoTreeLoadsTrackAndCar) {
  const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "0"}, env(data_));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::main::player_car: car specs sim=\"abc\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("assets loaded track=\"alps\" car=\"abc\" secs="), std::string::npos) << r.err;
  // The tree has the front end's string table.
  EXPECT_EQ(r.err.find("no FEStrings.loc"), std::string::npos) << r.err;
}

TEST_F(Executable, PlainStartLoadsTheCareer) {
  // No car named: the menus start with the catalogue's first car; the key
  // script's "exit" ends the run.
  auto e = env(data_);
  e["KVQ_FE_KEYS"] = "exit";
  const auto r = run_child(KVQ_EXE_PATH, {}, e);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("career unavailable"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("front end: KVQ_FE_KEYS key=\"exit\""), std::string::npos) << r.err;
}

// A named session that cannot open ends the start with its error.
TEST_F(Executable, NetworkStartsThatCannotRunAreFatal) {
  const auto bad = run_child(KVQ_EXE_PATH, {"alps", "abc", "--net", "Host"}, env(data_));
  EXPECT_EQ(bad.exit_code, 1) << bad.err;
  EXPECT_NE(bad.err.find("--net wants `host`, `host:PORT` or `join:HOST[:PORT]`, not Host"), std::string::npos)
      << bad.err;
}

// `--net-browse` prints its listing on standard output and ends with 0:
// at once without a time, and with the session of a host on loopback, which
// a thread of the test pumps meanwhile. `--net` beside it is not opened.
TEST_F(Executable, NetBrowseListsALoopbackHostEndToEnd) {
  const auto none = run_child(KVQ_EXE_PATH, {"alps", "abc", "--net", "Host", "--net-browse"}, env(data_));
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.out, "0 session(s):\n");
  // The listing needs no track or car.
  const auto bare = run_child(KVQ_EXE_PATH, {"--net-browse"}, env(data_));
  EXPECT_EQ(bare.exit_code, 0) << bare.err;
  EXPECT_EQ(bare.out, "0 session(s):\n");

  auto endpoint = kvq_net::socket::open_udp_endpoint(kvq_testkit::net::loopback(kvq_testkit::net::Family::V4));
  ASSERT_TRUE(endpoint);
  const std::uint16_t port = endpoint->local_port;
  auto host = kvq_net::session::new_host_session(
      std::move(*endpoint), kvq_net::comm::game_name_or_default("Loop race", "3.5"),
      kvq_net::comm::session_identity_block(kvq_net::comm::kApplicationGuid), 9);
  std::jthread answering([&host](std::stop_token stop) {
    while (!stop.stop_requested()) {
      (void)kvq_net::session::pump_socket(host);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto e = env(data_);
  e["KVQ_NET_PORT"] = std::to_string(port);
  const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--net-browse", "0.3"}, e);
  answering.request_stop();
  answering.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(fmt::format("1 session(s):\n  Loop race   1/9   127.0.0.1:{}   ping ", port))) << r.out;
}

// `--net host` (on any free port through KVQ_NET_PORT 0, or an explicit
// host:0) and `--net join:127.0.0.1:PORT` open their sessions; the join
// reaches the address it names.
TEST_F(Executable, NetworkSessionsOpen) {
  auto with_port = env(data_);
  with_port["KVQ_NET_PORT"] = "0";
  for (const char* net_text : {"host", "host:0"}) {
    const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "0", "--net", net_text}, with_port);
    EXPECT_EQ(r.exit_code, 0) << net_text << r.err;
    EXPECT_NE(r.err.find("INFO open_driftmoor::netplay::session: hosting addr="), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(":9442"), std::string::npos) << r.err;  // never the shared default port
  }

  kvq_testkit::net::HostileSender listener(kvq_testkit::net::Family::V4);
  const auto port = listener.address().port;
  const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "0", "--net", fmt::format("join:127.0.0.1:{}", port)},
                           env(data_));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(fmt::format("INFO open_driftmoor::netplay::session: joining host=127.0.0.1:{} addr=", port)),
            std::string::npos)
      << r.err;
  bool join_came = false;
  while (auto d = listener.receive()) join_came = join_came || (!d->empty() && (*d)[0] == 'j');
  EXPECT_TRUE(join_came);
}

// The x positions of the other car in a remote-car dump, in row order.
std::vector<std::string> exe_remote_xs(const std::string& dump) {
  std::vector<std::string> xs;
  std::size_t at = 0;
  while (at < dump.size()) {
    const std::size_t end = std::min(dump.find('\n', at), dump.size());
    const std::string row = dump.substr(at, end - at);
    at = end + 1;
    const auto pos = row.find(" pos/vel ");
    if (row.starts_with("AI ") && pos != std::string::npos) xs.push_back(row.substr(pos + 9, 8));
  }
  return xs;
}

// Two programs on loopback without a front end: the host on a free port,
// then the joiner, each with its own save folder (the start guard is one
// machine's) and its files named by `tag` under `dir`.
struct ExeRacePair {
  kvq_testkit::ChildResult host, join;
};

// What a test does while the pair runs: the host's port and the two programs.
using ExeDuringRace = std::function<void(std::uint16_t, kvq_testkit::Child&, kvq_testkit::Child&)>;

ExeRacePair exe_race_pair(const fs::path& dir, EnvChanges host_env, const std::vector<std::string>& race,
                          const std::vector<std::string>& host_only, std::chrono::seconds limit,
                          const std::vector<std::string>& dumps, const EnvChanges& join_only = {},
                          const ExeDuringRace& during = {}) {
  host_env["KVQ_NET_PORT"] = "0";
  host_env["KVQ_NET_PROBE"] = "loopback";
  for (const auto& d : dumps) host_env[d] = (dir / ("host." + d)).string();
  auto host_args = race;
  host_args.insert(host_args.begin(), {"--net", "host"});
  host_args.insert(host_args.end(), host_only.begin(), host_only.end());
  kvq_testkit::Child host(KVQ_EXE_PATH, host_args, host_env);
  const std::string hosting = "hosting addr=0.0.0.0:";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host.err_so_far().find(hosting) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string so_far = host.err_so_far();
  const auto at = so_far.find(hosting);
  if (at == std::string::npos) {
    ADD_FAILURE() << so_far;
    return {};
  }
  const std::string port = so_far.substr(at + hosting.size(), so_far.find_first_not_of("0123456789", at + hosting.size()) - at - hosting.size());

  auto join_env = host_env;
  join_env.erase("KVQ_NET_PORT");
  join_env["KVQ5_SAVE_DIR"] = (dir / "save2").string();
  join_env["HOME"] = (dir / "home2").string();
  join_env["XDG_DATA_HOME"] = (dir / "xdg2").string();
  for (const auto& d : dumps) join_env[d] = (dir / ("join." + d)).string();
  for (const auto& [k, v] : join_only) join_env[k] = v;
  auto join_args = race;
  join_args.insert(join_args.begin(), {"--net", "join:127.0.0.1:" + port});
  kvq_testkit::Child join(KVQ_EXE_PATH, join_args, join_env);
  if (during) during(static_cast<std::uint16_t>(std::stoul(port)), host, join);
  ExeRacePair r;
  r.host = host.wait(limit);
  r.join = join.wait(limit);
  return r;
}

// The two programs of a network race with the enhancements off: on a software
// rasteriser their pipeline builds (the sets warmed up beside the frame
// among them) hold a program's loop for longer than the other waits at the
// launch barrier on a small machine, and their passes slow every frame.
constexpr const char* kLightNetRaceLevels = "off";

// The text of a report field: from `"key":` up to the next key named by `until`.
std::string exe_report_part(const std::string& report, const std::string& key, const std::string& until) {
  const auto at = report.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  const auto end = report.find("\"" + until + "\":", at);
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Two programs race each other in car states (the host's COMMSPOSITIONAL,
// which the joiner takes): each starts from its own seat's grid slot and
// sees the other car move, each loop paced by its room clock alone (no
// pacing switch), so that the other's states come in time.
TEST_F(Executable, TwoProgramsRaceEachOtherOnLoopback) {
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "1";
  e["KVQ_ENH"] = kLightNetRaceLevels;
  // The countdown takes seven seconds: the cars move in the last two.
  const auto r = exe_race_pair(dir_.path(), e, {"--autotest", "9", "alps", "abc"}, {"COMMSPOSITIONAL=1"},
                               std::chrono::seconds(40), {"KVQ_NET_REMOTE_DUMP"});
  const auto& h = r.host;
  const auto& j = r.join;
  ASSERT_EQ(h.exit_code, 0) << h.err;
  ASSERT_EQ(j.exit_code, 0) << j.err;
  EXPECT_NE(j.err.find("network start: the race mode host=false mode=\"car states\""), std::string::npos) << j.err;
  EXPECT_NE(h.err.find("network start: grid slots from the seats own=0 others=1"), std::string::npos) << h.err;
  EXPECT_NE(j.err.find("network start: grid slots from the seats own=1 others=1"), std::string::npos) << j.err;
  EXPECT_NE(h.err.find("grid pose slice=2 lap_slices=240 startingpos=\"1\""), std::string::npos) << h.err;
  EXPECT_NE(j.err.find("grid pose slice=2 lap_slices=240 startingpos=\"2\""), std::string::npos) << j.err;
  for (const char* name : {"host.KVQ_NET_REMOTE_DUMP", "join.KVQ_NET_REMOTE_DUMP"}) {
    auto xs = exe_remote_xs(exe_slurp(dir_.path() / name));
    SCOPED_TRACE(name);
    ASSERT_FALSE(xs.empty());
    std::sort(xs.begin(), xs.end());
    EXPECT_GT(std::unique(xs.begin(), xs.end()) - xs.begin(), 20);  // the other car moves
  }
}

// Voice in a network race: the host's microphone (KVQ_MIC, SDL's disk
// driver reading a sine) is coded and sent each pass; the joiner queues the
// frames and plays them on its race's output.
TEST_F(Executable, TwoProgramsRaceAndTheJoinerHearsTheHostsVoice) {
  const fs::path mic = dir_.path() / "mic.raw";
  {
    std::ofstream f(mic, std::ios::binary);
    for (int i = 0; i < 48000 * 30; ++i) {
      const float v = 0.4f * std::sin(static_cast<float>(i) * 0.05f);
      f.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "1";
  e["KVQ_ENH"] = kLightNetRaceLevels;
  e["KVQ_LOG"] = "info";
  e["KVQ_MIC"] = "1";
  e["KVQ_SOUND"] = "1";
  e["SDL_AUDIODRIVER"] = "disk";
  e["SDL_DISKAUDIOFILEIN"] = mic.string();
  e["SDL_DISKAUDIOFILE"] = (dir_.path() / "host_out.raw").string();
  // The joiner has no microphone and stays muted: its race's mixer runs
  // without a device.
  const EnvChanges join_only{{"KVQ_MIC", std::nullopt}, {"KVQ_SOUND", std::nullopt}, {"SDL_AUDIODRIVER", "dummy"}};
  const auto r = exe_race_pair(dir_.path(), e, {"--autotest", "9", "alps", "abc"}, {}, std::chrono::seconds(60), {},
                               join_only);
  ASSERT_EQ(r.host.exit_code, 0) << r.host.err;
  ASSERT_EQ(r.join.exit_code, 0) << r.join.err;
  EXPECT_NE(r.host.err.find("voice chat: capture open"), std::string::npos) << r.host.err;
  EXPECT_NE(r.join.err.find("voice chat: no capture"), std::string::npos) << r.join.err;
  EXPECT_NE(r.join.err.find("voice chat: a peer's voice plays"), std::string::npos) << r.join.err;
}

// Without COMMSPOSITIONAL the two programs race in input lockstep, paced by
// the room's clock alone: every machine steps both cars from the exchanged
// inputs and the same two AI opponents (drawn on the host's race seed, not
// the clock: the two start at different draw times), so their per-tick seat
// dumps are the same bytes, their reports give the same finishing order and
// places, and their state hashes every 64 ticks agree, which each side
// checks against the other's. A one-lap race, run to its end.
TEST_F(Executable, TwoProgramsRaceTheSameRaceWithTwoOpponentsInLockstep) {
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "ai";
  e["KVQ_ENH"] = kLightNetRaceLevels;
  e["KVQ_FE_TIME"] = "1";
  // The room clock paces the race: a lap of the demo ring takes about a minute.
  const auto r = exe_race_pair(dir_.path(), e, {"--autotest", "90", "--laps", "1", "--opponents", "3", "alps", "abc"},
                               {}, std::chrono::seconds(150), {"KVQ_NET_DUMP"}, {{"KVQ_FE_TIME", "7"}});
  const auto& h = r.host;
  const auto& j = r.join;
  ASSERT_EQ(h.exit_code, 0) << h.err;
  ASSERT_EQ(j.exit_code, 0) << j.err;
  for (const auto* c : {&h, &j}) {
    EXPECT_NE(c->err.find("mode=\"input lockstep\""), std::string::npos) << c->err;
    EXPECT_NE(c->err.find("input exchange: the race runs on the room's frames (0x4152E0)"), std::string::npos) << c->err;
    EXPECT_EQ(c->err.find("the input exchange stopped"), std::string::npos) << c->err;
    EXPECT_EQ(c->err.find("desync"), std::string::npos) << c->err;
    EXPECT_EQ(c->out.find("\"desync\""), std::string::npos) << c->out;
    // No display and no still: not even the session's last frame is drawn.
    EXPECT_EQ(c->err.find("mesh pipeline set built"), std::string::npos) << c->err;
  }
  // The same race, tick by tick.
  const std::string host_dump = exe_slurp(dir_.path() / "host.KVQ_NET_DUMP");
  ASSERT_GT(host_dump.size(), 1000u);
  EXPECT_TRUE(host_dump == exe_slurp(dir_.path() / "join.KVQ_NET_DUMP"));
  // Each machine's other car moved: seat 1's rows on the host, seat 0's on the joiner.
  std::vector<std::string> seat1;
  std::size_t at = 0;
  while ((at = host_dump.find("\n", at)) != std::string::npos && at + 1 < host_dump.size()) {
    const std::size_t end = host_dump.find('\n', at + 1);
    const std::string row = host_dump.substr(at + 1, end - at - 1);
    at = end;
    const auto comma = row.find(',');
    if (comma != std::string::npos && row.compare(comma, 3, ",1,") == 0) seat1.push_back(row.substr(comma + 3, 8));
  }
  std::sort(seat1.begin(), seat1.end());
  EXPECT_GT(std::unique(seat1.begin(), seat1.end()) - seat1.begin(), 100);
  // Both reports: the race is complete and every part but the own index agrees.
  EXPECT_NE(h.out.find("\"complete\":true"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("\"local_index\":0,"), std::string::npos) << h.out;
  EXPECT_NE(j.out.find("\"local_index\":1,"), std::string::npos) << j.out;
  const auto finishes = exe_report_part(h.out, "finishes", "cars");
  EXPECT_NE(finishes.find("{\"race_index\":0,\"finish_ticks\":"), std::string::npos) << h.out;
  EXPECT_NE(finishes.find("{\"race_index\":1,\"finish_ticks\":"), std::string::npos) << h.out;
  EXPECT_NE(finishes.find("{\"race_index\":3,\"finish_ticks\":"), std::string::npos) << h.out;
  EXPECT_EQ(exe_report_part(j.out, "finishes", "cars"), finishes);
  EXPECT_EQ(exe_report_part(j.out, "cars", "hash_every"), exe_report_part(h.out, "cars", "hash_every"));
  const auto hashes = exe_report_part(h.out, "hashes", "notes");
  EXPECT_GT(std::count(hashes.begin(), hashes.end(), '['), 40);
  EXPECT_EQ(exe_report_part(j.out, "hashes", "notes"), hashes);
}

// The first line of `log` holding `what`; empty when none does.
std::string exe_line_with(const std::string& log, std::string_view what) {
  const auto at = log.find(what);
  if (at == std::string::npos) return {};
  const auto start = log.rfind('\n', at);
  const auto end = log.find('\n', at);
  return log.substr(start == std::string::npos ? 0 : start + 1,
                    (end == std::string::npos ? log.size() : end) - (start == std::string::npos ? 0 : start + 1));
}

// Two programs whose data differ in one byte of the car's mass (1200 kg
// against 1280): their state hashes part once the cars move, and each
// notices at the first parted hash, logs it and closes its report with it.
TEST_F(Executable, TwoProgramsWhoseCarDataDifferNoticeTheDesync) {
  const fs::path other = dir_.path() / "title2";
  fs::copy(data_, other, fs::copy_options::recursive);
  const fs::path sim = other / "GameData" / "Simulation" / "CarData" / "abc.sim";
  std::string bytes = exe_slurp(sim);
  const std::string mass{'\x00', '\x00', '\x96', '\x44'};  // 1200.0f
  const auto at = bytes.find(mass);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = '\xA0';  // 1280.0f
  std::ofstream(sim, std::ios::binary | std::ios::trunc) << bytes;
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "ai";
  e["KVQ_ENH"] = kLightNetRaceLevels;
  const auto r = exe_race_pair(dir_.path(), e, {"--autotest", "12", "--laps", "1", "alps", "abc"}, {},
                               std::chrono::seconds(90), {}, {{"KVQ5_GAME_PATH", other.string()}});
  const auto& h = r.host;
  const auto& j = r.join;
  ASSERT_EQ(h.exit_code, 0) << h.err;
  ASSERT_EQ(j.exit_code, 0) << j.err;
  // The first tick whose hashes differ between the two reports.
  const auto hashes = [](const std::string& out) {
    std::vector<std::string> rows;
    const auto part = exe_report_part(out, "hashes", "notes");
    for (auto at = part.find("[", 1); at != std::string::npos; at = part.find("[", at + 1))
      rows.push_back(part.substr(at, part.find(']', at) - at));
    return rows;
  };
  const auto hh = hashes(h.out), jh = hashes(j.out);
  std::string parted;
  for (std::size_t k = 0; k < std::min(hh.size(), jh.size()) && parted.empty(); ++k)
    if (hh[k] != jh[k]) parted = hh[k].substr(1, hh[k].find(',') - 1);
  ASSERT_FALSE(parted.empty()) << h.out << "\n" << j.out;
  for (const auto* c : {&h, &j}) {
    const std::string line = exe_line_with(c->err, "ERROR open_driftmoor::app::net::race: desync ");
    EXPECT_NE(line.find("desync tick=" + parted + " own_hash="), std::string::npos) << c->err;
    EXPECT_NE(c->out.find("\"desync\":{\"tick\":" + parted + "}}"), std::string::npos) << c->out;
  }
  EXPECT_NE(exe_line_with(h.err, " desync ").find("own_seat=0 other_seat=1"), std::string::npos);
  EXPECT_NE(exe_line_with(j.err, " desync ").find("own_seat=1 other_seat=0"), std::string::npos);
}

// Two programs race while a third peer on loopback attacks: it joins the
// running room as a player and sends the host's own messages (a start, the
// room's go, a comm state, a finish time, an option) and a start request; a
// stranger's socket sends a leave carrying the joiner's address and port and
// a burst of joins from fresh ports. The honest pair races on to the end of
// its run, neither leaving the race nor parting from the other, and both
// reports agree but for the own index.
TEST_F(Executable, AHostilePeerNeitherEndsNorChangesTheHonestRace) {
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "ai";
  e["KVQ_ENH"] = kLightNetRaceLevels;
  namespace np = open_driftmoor::netplay;
  namespace tn = kvq_testkit::net;
  bool attacked = false;
  std::string joiner_port;
  const auto attack = [&](std::uint16_t port, kvq_testkit::Child& host, kvq_testkit::Child& join) {
    // Until both race: the joiner takes the room's go after the host sends it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string go = "the room's go (0xC5)";
    while (join.err_so_far().find(go) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string so_far = join.err_so_far();
    if (so_far.find(go) == std::string::npos || host.err_so_far().find(go) == std::string::npos) return;
    const std::string bound = "joining host=127.0.0.1:" + std::to_string(port) + " addr=";
    const auto at = so_far.find(bound);
    if (at == std::string::npos) return;
    const auto colon = so_far.find(':', at + bound.size());
    joiner_port = so_far.substr(colon + 1, so_far.find_first_not_of("0123456789", colon + 1) - colon - 1);

    auto opened = np::session::open_session({fmt::format("join:127.0.0.1:{}", port), {'E', 'v', 'e'}, "race", 0, "3.5"});
    if (!opened) return;
    np::session::NetSession hostile = std::move(*opened);
    const auto pump_for = [&](std::chrono::milliseconds span) {
      for (const auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
        (void)np::pump::pump_session(hostile, 0, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    pump_for(std::chrono::milliseconds(1500));
    if (!np::session::is_player_id(hostile.own_id)) return;  // never admitted: nothing of this test ran
    for (const np::session::Bytes& forged : std::vector<np::session::Bytes>{
             {0xB3}, {0xC5}, {0xC6, 0, 0, 4}, {0xB1, 0, 0, 1}, {0xC4, 0, 0, 0, 0, 0, 0, 1}, {0xB3}})
      (void)kvq_net::session::send_game_message(hostile.net, forged);
    pump_for(std::chrono::milliseconds(500));

    tn::HostileSender stranger(tn::Family::V4);
    const kvq_platform::udp::SocketAddress host_at = tn::loopback(tn::Family::V4, port);
    const auto player = kvq_net::socket::address_record(
        tn::loopback(tn::Family::V4, static_cast<std::uint16_t>(std::stoul(joiner_port))));
    if (!player) return;
    for (std::uint32_t id : {0u, 1u, 2u}) {
      std::vector<std::uint8_t> leave{kvq_net::socket::kTagLeave};
      std::vector<std::uint8_t> record;
      kvq_net::comm::write_leave_record(record, id, *player, 1);
      leave.insert(leave.end(), record.begin(), record.end());
      (void)stranger.send(host_at, leave);
    }
    for (std::uint32_t n = 0; n < 40; ++n)
      (void)stranger.send_from_fresh_port(host_at, tn::join_datagram(100 + n, 0, "Player", "Flood~3.5~3.5"));
    pump_for(std::chrono::milliseconds(500));
    attacked = true;
  };
  const auto r = exe_race_pair(dir_.path(), e, {"--autotest", "16", "--laps", "1", "alps", "abc"}, {},
                               std::chrono::seconds(120), {}, {}, attack);
  const auto& h = r.host;
  const auto& j = r.join;
  ASSERT_EQ(h.exit_code, 0) << h.err;
  ASSERT_EQ(j.exit_code, 0) << j.err;
  ASSERT_TRUE(attacked) << h.err << "\n---- join ----\n" << j.err;
  for (const auto* c : {&h, &j}) {
    EXPECT_EQ(c->err.find("the input exchange stopped"), std::string::npos) << c->err;
    EXPECT_EQ(c->err.find(" desync "), std::string::npos) << c->err;
    EXPECT_EQ(c->err.find("behind"), std::string::npos) << c->err;
  }
  // The host heard the forged messages and refused them.
  EXPECT_NE(h.err.find("a player's message dropped: only the host sends it"), std::string::npos) << h.err;
  // The host kept its player: the forged leave removed nobody.
  EXPECT_EQ(h.err.find("left the room"), std::string::npos) << h.err;
  EXPECT_NE(h.out.find("\"local_index\":0,"), std::string::npos) << h.out;
  EXPECT_NE(j.out.find("\"local_index\":1,"), std::string::npos) << j.out;
  EXPECT_EQ(exe_report_part(j.out, "finishes", "cars"), exe_report_part(h.out, "finishes", "cars"));
  EXPECT_EQ(exe_report_part(j.out, "cars", "hash_every"), exe_report_part(h.out, "cars", "hash_every"));
  const auto hashes = exe_report_part(h.out, "hashes", "notes");
  EXPECT_GT(std::count(hashes.begin(), hashes.end(), '['), 4);
  EXPECT_EQ(exe_report_part(j.out, "hashes", "notes"), hashes);
}

// The README's two network commands on the demo tree: `--net host` and
// `--net join:127.0.0.1:PORT`, no track or car, start the menus in the
// room (the host's "creategame", the joiner's "joingame"); the key scripts
// wait for the two players, the joiner presses READY, the host PLAYGAME; the
// room lists both players with their ready flags. Both race the one lap (the
// opponents' driver at the wheel, finishes flagged at two ticks), rank the
// same finishing order on their result pages, come back to their room
// screens when the automated race ends, list both players there again, and
// end by themselves.
TEST_F(Executable, EndToEndTwoProgramsMeetInTheRoomScreensRaceOneLapAndRankAlike) {
  auto host_env = env(data_);
  host_env["KVQ_NET_PORT"] = "0";
  host_env["KVQ_AUTOPILOT"] = "ai";
  host_env["KVQ_RACE_PLACE"] = "1:900";
  host_env["KVQ_FE_KEYS"] = "waitplayers:2,waitready:2,playgame";
  // The automated race ends a while after both finish; back in the room,
  // each program stays a while, then leaves.
  const std::vector<std::string> automated{"--autotest", "22"};
  host_env["KVQ_FE_KEYS_AFTER"] = "frames:4000,exit";
  auto host_args = automated;
  host_args.insert(host_args.end(), {"--net", "host"});
  kvq_testkit::Child host(KVQ_EXE_PATH, host_args, host_env);
  const double scale = kvq_testkit::test_time_scale();
  const auto until = [&](std::chrono::seconds bound, const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(bound * scale);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  const std::string hosting = "hosting addr=0.0.0.0:";
  ASSERT_TRUE(until(std::chrono::seconds(30), [&] { return host.err_so_far().find(hosting) != std::string::npos; }))
      << host.err_so_far();
  const std::string so_far = host.err_so_far();
  const auto at = so_far.find(hosting) + hosting.size();
  const std::string port = so_far.substr(at, so_far.find_first_not_of("0123456789", at) - at);

  auto join_env = env(data_);
  join_env["KVQ5_SAVE_DIR"] = (dir_.path() / "save2").string();
  join_env["HOME"] = (dir_.path() / "home2").string();
  join_env["XDG_DATA_HOME"] = (dir_.path() / "xdg2").string();
  join_env["KVQ_AUTOPILOT"] = "ai";
  join_env["KVQ_RACE_PLACE"] = "2:1000";
  join_env["KVQ_FE_KEYS"] = "waitplayers:2,cb:READY";
  join_env["KVQ_FE_KEYS_AFTER"] = "frames:4000,exit";
  auto join_args = automated;
  join_args.insert(join_args.end(), {"--net", "join:127.0.0.1:" + port});
  kvq_testkit::Child join(KVQ_EXE_PATH, join_args, join_env);

  const std::string ranked = "network race: the local car has a rank";
  const std::string back = "front end: back from the race (0x4D3420)";
  // The rooms list who is in them and who is ready: the joiner waiting, then
  // both ready before the start, the joiner waiting again after the race.
  const std::string waiting = "room: the players rows=\"1 host '99 Demo Coupe Ready; 2 race '99 Demo Coupe Waiting\"";
  const std::string both_ready = "room: the players rows=\"1 host '99 Demo Coupe Ready; 2 race '99 Demo Coupe Ready\"";
  const auto in_room_again = [&](const std::string& err) {
    const auto at = err.find(back);
    return at != std::string::npos && err.find(waiting, at) != std::string::npos;
  };
  const auto scaled = [&](std::chrono::seconds bound) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bound * scale);
  };
  const auto h = host.wait(scaled(std::chrono::seconds(150)));
  const auto j = join.wait(scaled(std::chrono::seconds(30)));
  ASSERT_TRUE(in_room_again(h.err) && in_room_again(j.err)) << h.err << "\n---- join ----\n" << j.err;
  // The room screens: the host on its screen, the joiner admitted and ready.
  EXPECT_NE(h.err.find("front end: KVQ_FE_KEYS key=\"waitplayers:2\" screen=\"creategame\""), std::string::npos) << h.err;
  EXPECT_NE(j.err.find("front end: KVQ_FE_KEYS key=\"cb:READY\" screen=\"joingame\""), std::string::npos) << j.err;
  EXPECT_NE(j.err.find("READY (0x50A300) ready=true"), std::string::npos) << j.err;
  EXPECT_LT(h.err.find(waiting), h.err.find(both_ready)) << h.err;
  // The host lists both ready before it starts; the joiner knows its own
  // ready before the start (its list may next be drawn after the start, when
  // the room behind the menus slows its frames).
  EXPECT_LT(h.err.find(both_ready), h.err.find("front end: start race")) << h.err;
  EXPECT_LT(j.err.find("READY (0x50A300) ready=true"), j.err.find("front end: start race")) << j.err;
  // Both started the same one-lap race from the room.
  for (const auto* c : {&h, &j}) {
    EXPECT_NE(c->err.find("front end: start race track=\"alps\" car=\"abc\" laps=1"), std::string::npos) << c->err;
    EXPECT_NE(c->err.find("the room's go (0xC5)"), std::string::npos) << c->err;
  }
  EXPECT_NE(h.err.find("network launch settled (0x4B4DA0) host=true passed=true"), std::string::npos) << h.err;
  EXPECT_NE(j.err.find("network launch settled (0x4B4DA0) host=false passed=true"), std::string::npos) << j.err;
  // The host finished first on both machines: first place here, second there.
  EXPECT_NE(exe_line_with(h.err, ranked).find("places=[1, "), std::string::npos) << exe_line_with(h.err, ranked);
  EXPECT_NE(exe_line_with(j.err, ranked).find("places=[2, 1] times=[552, 452]"), std::string::npos)
      << exe_line_with(j.err, ranked);
  // Both back in their own room (in_room_again: it lists both players, the
  // joiner no longer ready: it readies again for the next race).
  EXPECT_NE(exe_line_with(h.err, back).find("screen=\"creategame\""), std::string::npos) << exe_line_with(h.err, back);
  EXPECT_NE(exe_line_with(j.err, back).find("screen=\"joingame\""), std::string::npos) << exe_line_with(j.err, back);
  for (const auto* c : {&h, &j}) EXPECT_LT(c->err.find(ranked), c->err.find(back)) << c->err;
  for (const auto* c : {&h, &j}) {
    EXPECT_EQ(c->exit_code, 0) << c->err;
    EXPECT_NE(c->err.find("front end: KVQ_FE_KEYS key=\"exit\""), std::string::npos) << c->err;
    EXPECT_EQ(c->err.find(" desync "), std::string::npos) << c->err;  // both raced the same race
  }
}

std::size_t exe_count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Players from the menus by key script: a name the rules refuse, ANNA
// created, ANNA again refused, ANNA chosen on a user-list screen of the
// test's own, a one-lap race from the menus whose track record names her,
// the profile read back at the front end's entry; a second start chooses
// her again and deletes her after the question, leaving no profile.
TEST_F(Executable, EndToEndAPlayerIsCreatedChosenRacesAndIsDeleted) {
  namespace lt = kvq_testkit::layout_text;
  const auto button = [](std::string name, std::string callback, std::string pos) {
    return lt::LayElement{"KVQ5.GOTOBUTTON", {{"name", std::move(name)}, {"callback", std::move(callback)}, {"pos", std::move(pos)}}};
  };
  const std::vector<lt::LayElement> userlist{
      {"KVQ5.HEADER", {{"callbacklist", "ID_USERLIST"}}},
      button("ID_OKBUTTON", "SETNAMETHENBACK", "240,300"),
      button("ID_REMOVEBUTTON", "REMOVEPLAYER", "240,340")};
  std::ofstream(data_ / "FEData" / "Layouts" / "userlist.lay", std::ios::binary) << lt::lay_script(userlist);
  // Without the rear-view mirror: its draw after a race from the menus is
  // not the concern here.
  std::ofstream(data_ / "fe.txt", std::ios::binary) << "car[0].transmission=1\n";
  auto e = env(data_);
  e["KVQ_DEFAULT_CAR"] = "abc";
  e["KVQ_AUTOPILOT"] = "ai";
  e["KVQ_LOG"] = "info,open_driftmoor::app::race_end=debug";
  e["KVQ_FE_KEYS"] =
      "cb:CREATEPLAYERENTER, type:UserList.NameInput=.ANNA, cb:CREATEPLAYERDONE, dialog:, cb:CANCELCREATEPLAYER,"
      "cb:CREATEPLAYERENTER, type:UserList.NameInput=ANNA, cb:CREATEPLAYERDONE,"
      "cb:CREATEPLAYERENTER, type:UserList.NameInput=ANNA, cb:CREATEPLAYERDONE, dialog:, cb:CANCELCREATEPLAYER,"
      "open:userlist:2, cb:SETNAMETHENBACK, cb:CANCELCREATEPLAYER, cb:SETTYPEQUICKRACE, combo:Track1.Laps:0, playgame";
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "300"}, e);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto has = [](const std::string& err, std::string_view what) { return err.find(what) != std::string::npos; };
  EXPECT_TRUE(has(r.err, "profile created profile=\".ANNA\" slot=0 created=false")) << r.err;
  EXPECT_EQ(exe_count(r.err, "profile created profile=\"ANNA\" slot=0 created=true"), 1u) << r.err;
  EXPECT_EQ(exe_count(r.err, "profile chosen profile=\"ANNA\" slot=0 loaded=true"), 2u) << r.err;
  EXPECT_TRUE(has(r.err, "front end: start race track=\"alps\" car=\"abc\" laps=1")) << r.err;
  EXPECT_TRUE(has(r.err, "front end: profile reloaded from disk (0x501340 + 0x4D3B52) profile=\"ANNA\"")) << r.err;
  EXPECT_TRUE(has(exe_slurp(save_ / "kvq5.trk"), "ANNA"));
  EXPECT_EQ(exe_slurp(save_ / "player.lst"), "0ANNA");
  ASSERT_TRUE(fs::exists(save_ / "0ANNA.sav"));
  // Only the files of the save folder's own list: no temporary file left
  // beside a profile, the records or the replay pair.
  const auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(save_)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(folder(), (std::vector<std::string>{"0ANNA.sav", "kvq5.trk", "open-driftmoor.log", "player.lst",
                                                "replay.prpl", "replay.rpl"}));

  e["KVQ_FE_KEYS"] = "open:userlist:1, cb:SETNAMETHENBACK, open:userlist:1, cb:REMOVEPLAYER, dialog:, exit";
  const auto second = run_child(KVQ_EXE_PATH, {}, e);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(has(second.err, "profile deleted profile=\"ANNA\" slot=0")) << second.err;
  EXPECT_EQ(folder(), (std::vector<std::string>{"kvq5.trk", "open-driftmoor.log", "open-driftmoor.prev.log",
                                                "replay.prpl", "replay.rpl"}));
}

// Input the start cannot race with ends it with exit code 1 and one fatal
// line that names the input and gives its cause once; no race is launched.
TEST_F(Executable, BadInputEndsTheStartWithItsReason) {
  kvq_game::replay::ReplayRecord alps;
  alps.track_name = "alps";
  alps.car_file_name = "abc";
  alps.car_spec_name = "abc";
  alps.laps = 1;
  alps.stream = std::vector<std::uint8_t>(64, 0);
  alps.end_tick = 64;
  const auto whole = kvq_game::replay::write_prpl_replay(alps);
  dir_.write("cut.prpl", std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  auto rome = alps;
  rome.track_name = "rome";
  const auto other = kvq_game::replay::write_prpl_replay(rome);
  dir_.write("rome.prpl", std::string(other.begin(), other.end()));
  dir_.write("junk.rpl", "not a replay");

  const std::string track_dir = (data_ / "GameData" / "Track").string();
  const std::string car_dir = (data_ / "GameData" / "CarModel").string();
  const std::string cut = (dir_.path() / "cut.prpl").string();
  const std::string junk = (dir_.path() / "junk.rpl").string();
  const std::string missing = (dir_.path() / "missing.rpl").string();
  const std::string rome_path = (dir_.path() / "rome.prpl").string();
  const std::string neither =
      "not a replay file: it reads neither as an own replay (.prpl) nor as a title replay (.rpl)";
  struct Case {
    std::vector<std::string> args;
    std::string fatal;  // the text after "fatal: "
  };
  const Case cases[] = {
      {{"--replay", cut, "alps", "abc", "--autotest", "0"}, "--replay " + cut + ": " + neither},
      {{"--replay", junk, "alps", "abc", "--autotest", "0"}, "--replay " + junk + ": " + neither},
      {{"--replay", missing, "alps", "abc", "--autotest", "0"},
       "--replay " + missing + ": replay unreadable: No such file or directory"},
      {{"--replay", rome_path, "alps", "abc", "--autotest", "0"},
       "--replay " + rome_path + ": no track \"rome\" in " + track_dir},
      {{"alps", "zzz", "--autotest", "0"}, "no car \"zzz\" in " + car_dir},
      {{"nowhere", "abc", "--autotest", "0"}, "no track \"nowhere\" in " + track_dir},
      {{"alps", "--autotest", "0"}, "no car named: the arguments are TRACK CAR (see --help)"},
  };
  for (const auto& c : cases) {
    const auto r = run_child(KVQ_EXE_PATH, c.args, env(data_));
    EXPECT_EQ(r.exit_code, 1) << c.fatal << "\n" << r.err;
    EXPECT_NE(r.err.find("ERROR open_driftmoor::diag: fatal: " + c.fatal + "\n"), std::string::npos)
        << c.fatal << "\n" << r.err;
    EXPECT_EQ(exe_count(r.err, "fatal: "), 1u) << r.err;
    EXPECT_EQ(r.err.find("car placed"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(" INFO open_driftmoor::diag: OpenDriftmoor end exit_code=1\n")) << r.err;
  }
}

// --help lists every option on the standard output and starts nothing (no
// log, no guard); the README lists the same options.
TEST_F(Executable, HelpListsTheOptionsAndStartsNothing) {
  const auto r = run_child(KVQ_EXE_PATH, {"alps", "--help"}, env(data_));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("usage: open-driftmoor [OPTIONS] [TRACK [CAR [PHYSICS]]]")) << r.out;
  EXPECT_FALSE(fs::exists(save_ / "open-driftmoor.log"));
  const std::string readme = exe_slurp(KVQ_README_PATH);
  ASSERT_FALSE(readme.empty());
  std::size_t listed = 0;
  for (std::size_t at = r.out.find("\n  --"); at != std::string::npos; at = r.out.find("\n  --", at + 1)) {
    const std::size_t begin = at + 3;
    const std::string option = r.out.substr(begin, r.out.find_first_of(" [\n", begin) - begin);
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option << " is not in the README";
    ++listed;
  }
  for (const char* option : {"--autotest", "--opponents", "--laps", "--replay", "--resim", "--resim-out",
                             "--resim-package", "--record", "--net-browse", "--help"})
    EXPECT_NE(r.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  EXPECT_EQ(listed, 24u) << r.out;
}

TEST_F(Executable, NoLogFileNamesNone) {
  auto e = env(data_);
  e["KVQ_NO_LOG_FILE"] = "";
  const auto r = run_child(KVQ_EXE_PATH, {"alps", "abc", "--autotest", "0"}, e);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(" log=None\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(save_ / "open-driftmoor.log"));
}

TEST_F(Executable, ResimEndsWithTheNotRunReport) {
  const fs::path out = dir_.path() / "report.json";
  dir_.write("save/startup.guard", "start in progress\n");
  const auto r = run_child(KVQ_EXE_PATH, {"--resim", "package.json", "--resim-out", out.string()},
                           env(data_));
  const std::string line =
      "{\"status\":\"not_run\",\"reason\":\"package unreadable: No such file or directory\"}\n";
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(r.err.ends_with(line)) << r.err;
  EXPECT_EQ(exe_slurp(out), line);
  // An orderly end: nothing is left for the next start to take for a crash.
  EXPECT_FALSE(fs::exists(save_ / "startup.guard"));
}

TEST_F(Executable, ResimReasonsOnTheDemoTree) {
  // A JSON object that is no package; the demo tree has the car catalogue,
  // so the reason is the package's.
  dir_.write("package.json", "{\"track\":\"alps\"}");
  const auto r = run_child(KVQ_EXE_PATH, {"--resim", (dir_.path() / "package.json").string(), "alps", "abc"},
                           env(data_));
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(r.err.ends_with("{\"status\":\"not_run\",\"reason\":\"package: not a olresim1 package\"}\n"))
      << r.err;
  EXPECT_EQ(r.err.find("assets loaded"), std::string::npos) << r.err;  // it ends before the track
}

TEST_F(Executable, ResimOfAUsablePackageRunsToItsReport) {
  // A package of two demo cars becomes a plan; the blocking race loop runs it
  // past its frames and writes the one-line report to the file and the
  // standard output.
  const fs::path out = dir_.path() / "report.json";
  dir_.write("package.json", kvq_testkit::resim::package_json(kvq_testkit::resim::driving_package(2, 1.0)));
  const auto r = run_child(KVQ_EXE_PATH,
                           {"--resim", (dir_.path() / "package.json").string(), "--resim-out", out.string()},
                           env(data_));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string report = exe_slurp(out);
  EXPECT_TRUE(report.starts_with(R"({"status":"ok","complete":false,"ticks_run":)")) << report;
  EXPECT_TRUE(report.ends_with("]}\n")) << report;
  std::size_t at = 0;
  for (const char* key : {"\"ticks_run\":", "\"frames_ticks\":", "\"local_index\":", "\"track\":", "\"laps\":",
                          "\"finishes\":", "\"cars\":[{\"race_index\":0,\"place\":", "\"hash_every\":64,",
                          "\"hashes\":[[64,\"", "\"notes\":"}) {
    const auto next = report.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " in " << report;
    at = next;
  }
  EXPECT_TRUE(r.out.ends_with(report)) << r.out;
}

// Two runs of one package in two processes: the recorded seats' cars are
// placed and driven, and the runs agree on every trace row and every hash.
TEST_F(Executable, EndToEndResimInTwoProcessesGivesOneTraceAndOneReport) {
  dir_.write("package.json", kvq_testkit::resim::package_json(kvq_testkit::resim::driving_package(4, 20.0)));
  std::string reports[2];
  std::string traces[2];
  for (int run = 0; run < 2; ++run) {
    const fs::path out = dir_.path() / fmt::format("report{}.json", run);
    const fs::path trace = dir_.path() / fmt::format("trace{}.csv", run);
    auto e = env(data_);
    e["KVQ_PA_TRACE"] = trace.string();
    const auto r = run_child(KVQ_EXE_PATH,
                             {"--resim", (dir_.path() / "package.json").string(), "--resim-out", out.string()}, e);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("INFO open_driftmoor::app::race_stages: opponents placed opponents=3 "), std::string::npos)
        << r.err;
    reports[run] = exe_slurp(out);
    EXPECT_TRUE(r.out.ends_with(reports[run])) << r.out;
    // The wall time goes to the log only.
    EXPECT_EQ(reports[run].find("wall_secs"), std::string::npos);
    EXPECT_NE(r.err.find("re-simulation: the report ticks_run="), std::string::npos) << r.err;
    traces[run] = exe_slurp(trace);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(traces[0], traces[1]);
  // Every seat's car has its rows, and the followed car moved.
  for (const char* car : {"\n640,0,", "\n640,1,", "\n640,2,", "\n640,3,"})
    EXPECT_NE(traces[0].find(car), std::string::npos) << car;
  const auto launches = exe_player_rows_by_launch(traces[0]);
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_GT(launches[0].size(), 1000u);
  EXPECT_NE(launches[0][1].substr(launches[0][1].find(',', 2)), launches[0][1000].substr(launches[0][1000].find(',', 2)));
}

// The README's headless command: a race in the window loop under SDL's
// dummy driver, the GPU core without a surface, to the automated run's end.
TEST_F(Executable, EndToEndAutotestRaceRunsHeadlessToItsEnd) {
  dir_.write("save/startup.guard", "start in progress\n");
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "5", "alps", "abc"}, env(data_));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::race_start: car placed pos="), std::string::npos) << r.err;
  // The blocking race loop's per-second report (the race ran 320 ticks).
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::race_start: autotest t=4 "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(save_ / "startup.guard"));
}

// Menus, race, menus, race, menus with the demo's rear-view mirror on: an
// automated run of two races from the front end's immediate PLAYGAME, the
// menus drawn for a while after each (the session's keys then open the quick
// race screen over the name screen and start the second race), then the
// after-race keys' exit. Headless,
// and in an X11 window when run under xvfb-run (see CMakeLists).
TEST_F(Executable, EndToEndMenusRaceMenusRaceMenusWithTheMirror) {
  std::vector<std::string> drivers{"dummy"};
  if (std::getenv("KVQ_WINDOW_X11_TEST") != nullptr) drivers = {"x11"};
  for (const auto& driver : drivers) {
    SCOPED_TRACE(driver);
    fs::remove_all(save_);
    auto e = env(data_);
    e["SDL_VIDEODRIVER"] = driver;
    e["KVQ_FE_PLAYGAME"] = "0";
    e["KVQ_AUTOTEST_RACES"] = "2";
    e["KVQ_SESSION_FE_KEYS_3"] = "frames:300,open:quickrace:0,playgame";
    e["KVQ_FE_KEYS_AFTER"] = "frames:300,exit";
    const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "3"}, e);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
    EXPECT_EQ(exe_count(r.err, "front end: start race track=\"alps\" car=\"abc\""), 2u) << r.err;
    EXPECT_EQ(exe_count(r.err, "front end: back from the race"), 2u) << r.err;
    EXPECT_NE(r.err.find("front end: KVQ_FE_KEYS key=\"exit\""), std::string::npos) << r.err;
  }
}

// A player's plain start in a window: the start-up movie (with its sound)
// plays and ends although the audio output has no device (muted, or none
// could be opened), then the menus run, draw their frame stats and take the
// key script. Headless, and in an X11 window when run under xvfb-run.
TEST_F(Executable, EndToEndWindowedStartGetsPastTheStartUpMovie) {
  std::vector<std::string> drivers{"dummy"};
  if (std::getenv("KVQ_WINDOW_X11_TEST") != nullptr) drivers = {"x11"};
  const std::vector<std::pair<std::string, std::string>> no_device{{"KVQ_MUTE", "1"}, {"SDL_AUDIODRIVER", "none"}};
  for (const auto& driver : drivers) {
    for (const auto& [name, value] : no_device) {
      SCOPED_TRACE(driver + " " + name);
      auto e = env(data_);
      e["KVQ_NO_FOCUS"] = std::nullopt;
      e["SDL_VIDEODRIVER"] = driver;
      e[name] = value;
      e["KVQ_FE_KEYS"] = "frames:1200,exit";
      const auto r = run_child(KVQ_EXE_PATH, {}, e);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const auto over = r.err.find("start-up movie over");
      EXPECT_NE(over, std::string::npos) << r.err;
      EXPECT_NE(r.err.find("frame stats", over == std::string::npos ? 0 : over), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("front end: KVQ_FE_KEYS key=\"exit\""), std::string::npos) << r.err;
    }
  }
}

// A front-end start under --autotest whose script can start no race (the
// name screen has no PLAYGAME) ends at the run's time, as the run's end
// does, rather than waiting in the menus.
TEST_F(Executable, FrontEndAutotestThatStartsNoRaceEndsAtItsTime) {
  auto e = env(data_);
  e["KVQ_FE_KEYS"] = "playgame";
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "1"}, e);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("the screen cannot start a game"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("autotest: the front end started no race in the run's time, the run ends seconds=1"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("front end: start race"), std::string::npos) << r.err;
}

// The text game-mode menu driven by a key script: its arrow and accept
// tokens reach the menu without a screen, and Accept starts a quick race.
TEST_F(Executable, EndToEndDebugMenuKeyScriptStartsAQuickRace) {
  auto e = env(data_);
  e["KVQ_DEFAULT_CAR"] = "abc";
  e["KVQ_FE_KEYS"] = "pad:down, pad:right,pad:left,pad:a";
  const auto r = run_child(KVQ_EXE_PATH, {"--debug-menu", "--autotest", "1"}, e);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::glue::fe_seq: front end: KVQ_FE_KEYS key=\"pad:down\" screen=\"none\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::debug_menu: menu: start race track=\"alps\" car=\"abc\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::race_start: car placed pos="), std::string::npos) << r.err;
}

// A one-lap race that ends inside the automated run's budget: the blocking
// loop plays it again from its recording at once, in the passes left, and
// the player's trace rows of the replay are the race's, tick for tick, up to
// the recording's last whole 8-tick block.
TEST_F(Executable, EndToEndAutotestRaceAndItsAutomaticReplayGiveTheSameTraceRows) {
  // Held left at half throttle, the demo car drives round the demo loop.
  dir_.write("input.txt", "0 50 0 -6\n");
  const fs::path trace = dir_.path() / "trace.csv";
  auto e = env(data_);
  e["KVQ_PA_TRACE"] = trace.string();
  e["KVQ_PA_INPUT"] = (dir_.path() / "input.txt").string();
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "320", "--laps", "1", "alps", "abc"}, e);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::simulate: race finished place=1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::replay: automatic replay (0x4B6EFB): the race again from the "
                       "recorded stream"),
            std::string::npos)
      << r.err;
  // The replay ends with the stream or with its race over, whichever comes
  // first, and files the race's result.
  EXPECT_NE(r.err.find("INFO open_driftmoor::app::replay: replay finished (0x415CB3 / 0x417010): the race loop is "
                       "left"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" automatic=true"), std::string::npos) << r.err;

  // The recording's end tick, as the save logged it.
  const std::string saved = "INFO open_driftmoor::app::replay: replay saved path=";
  const auto at = r.err.find(saved);
  ASSERT_NE(at, std::string::npos) << r.err;
  const auto ticks_at = r.err.find(" ticks=", at);
  ASSERT_NE(ticks_at, std::string::npos);
  const std::uint64_t stop = std::stoull(r.err.substr(ticks_at + 7));
  ASSERT_GT(stop, 4096u);
  const std::uint64_t whole = stop / 8 * 8;

  const auto launches = exe_player_rows_by_launch(exe_slurp(trace));
  ASSERT_EQ(launches.size(), 2u);
  const auto& race = launches[0];
  const auto& replay = launches[1];
  // Rows of ticks -1 to whole - 1.
  ASSERT_GE(race.size(), whole + 1);
  ASSERT_GE(replay.size(), whole + 1);
  for (std::uint64_t i = 0; i <= whole; ++i) ASSERT_EQ(replay[i], race[i]) << "row " << i;

  // The pair of files reads back.
  const auto own = kvq_formats::files::read_file(save_ / "replay.prpl");
  ASSERT_TRUE(own);
  const auto record = kvq_game::replay::read_prpl_replay(*own);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->track_name, "alps");
  EXPECT_EQ(record->end_tick, stop);
  EXPECT_FALSE(record->stream.empty());
  const auto title = kvq_formats::files::read_file(save_ / "replay.rpl");
  ASSERT_TRUE(title);
  ASSERT_TRUE(kvq_game::replay::convert_title_rpl(*title));
}

// The lines of a log that start with `prefix` after the time stamp, in order.
std::vector<std::string> exe_log_lines(const std::string& log, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    const auto space = line.find(' ');
    const std::size_t text = space == std::string_view::npos ? space : line.find_first_not_of(' ', space);
    if (text != std::string_view::npos && line.substr(text).starts_with(prefix)) out.emplace_back(line.substr(text));
    at = end + 1;
  }
  return out;
}

// The demo race unattended: the opponents' driver on the player's car, three
// opponents, the default two laps. Every car finishes both laps, the race
// ends by itself with its result (places and times), well before the
// automated run's 600 s, and a second run races the same race.
TEST_F(Executable, EndToEndAutopilotDemoRaceEveryCarFinishes) {
  auto e = env(data_);
  e["KVQ_AUTOPILOT"] = "ai";
  auto race = [&] {
    const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "600", "--opponents", "3", "alps", "abc"}, e);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.err;
  };
  const std::string first = race();
  EXPECT_NE(first.find("INFO open_driftmoor::app::simulate: KVQ_AUTOPILOT=ai: the opponents' driver drives the "
                       "player's car"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("junction weights rejected"), std::string::npos) << first;
  // The headless race draws no scene (its loading pictures hold no mesh):
  // no pipeline set is built, in the frame or by the builder thread.
  EXPECT_EQ(first.find("mesh pipeline set"), std::string::npos) << first;

  const auto over = exe_log_lines(first, "INFO open_driftmoor::app::race_end: race over (0x417010): result records");
  ASSERT_EQ(over.size(), 1u) << first;
  EXPECT_NE(over[0].find(" places=["), std::string::npos) << over[0];
  EXPECT_NE(over[0].find(" times=["), std::string::npos) << over[0];
  // Four cars in the result, each place once.
  const auto places = over[0].substr(over[0].find(" places=[") + 9);
  for (const char* place : {"1", "2", "3", "4"}) EXPECT_NE(places.find(place), std::string::npos) << over[0];

  // The race's own laps, before the automatic replay plays it again.
  const auto race_part = first.substr(0, first.find("INFO open_driftmoor::app::race_end: race over"));
  const auto laps = exe_log_lines(race_part, "INFO open_driftmoor::app::simulate: lap completed lap=");
  ASSERT_EQ(laps.size(), 2u) << first;
  for (const auto& lap : laps) EXPECT_NE(lap.find(" time_s="), std::string::npos) << lap;
  EXPECT_EQ(exe_log_lines(race_part, "INFO open_driftmoor::app::simulate: race finished place=").size(), 1u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(exe_log_lines(race_part, fmt::format("INFO open_driftmoor::app::simulate: opponent lap opponent={} lap=2 ", i))
                  .size(),
              1u)
        << "opponent " << i;
  }
  // The run ended by itself: its per-second report stops short of 600 s.
  const auto reports = exe_log_lines(first, "INFO open_driftmoor::app::race_start: autotest t=");
  ASSERT_FALSE(reports.empty());
  EXPECT_LT(reports.size(), 590u);

  // The race's best lap is in the save folder's records when the program
  // has ended (the race is filed at its replay's end, with no save after it).
  namespace tr = kvq_game::career::track_records;
  const auto filed = tr::find_track_records(
      tr::load_track_records(kvq_assets::GameDataRoot{data_}, save_ / "kvq5.trk"), "alps");
  ASSERT_TRUE(filed);
  ASSERT_FALSE(filed->holders.empty());
  EXPECT_NE(filed->holders[0].time, kvq_formats::career::kEmptyRecordTime);

  // The same race again: the same laps, finishes and result.
  const std::string second = race();
  for (const std::string_view prefix : {"INFO open_driftmoor::app::race_end: race over",
                                        "INFO open_driftmoor::app::simulate: lap completed",
                                        "INFO open_driftmoor::app::simulate: opponent lap",
                                        "INFO open_driftmoor::app::simulate: car reset to track"}) {
    EXPECT_EQ(exe_log_lines(second, prefix), exe_log_lines(first, prefix)) << prefix;
  }
}

// KVQ_HUD_KEYS reaches a race started from the menus as it does one from
// the command line: its pause-and-quit at tick 640 ends the race there,
// long before the run's 60 s.
TEST_F(Executable, EndToEndHudKeysReachARaceStartedFromTheMenus) {
  auto e = env(data_);
  e["KVQ_FE_PLAYGAME"] = "0";
  e["KVQ_HUD_KEYS"] = "640:pausequit";
  const auto r = run_child(KVQ_EXE_PATH, {"--autotest", "60"}, e);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("front end: start race"), std::string::npos) << r.err;
  const auto at = r.out.find(R"("ticks_run":)");
  ASSERT_NE(at, std::string::npos) << r.out;
  const auto ticks = std::stoul(r.out.substr(at + 12));
  EXPECT_GE(ticks, 600u) << r.out;
  EXPECT_LE(ticks, 704u) << r.out;
}

// A stop signal during a race, in the blocking race loop of an automated
// run and in the window loop of a real-time one: the race ends as at a
// window close, its replay is saved where a race's end saves it, the log's
// last line is the closing line, and the exit code is 128 + the signal.
TEST_F(Executable, EndToEndStopSignalsEndTheRaceInOrder) {
  struct Case {
    int signal;
    std::vector<std::string> args;
    std::string running;  // a line that shows race ticks were taken
  };
  const std::vector<std::string> blocking = {"--autotest", "20000", "--laps", "50", "alps", "abc"};
  const std::string ticking = "INFO open_driftmoor::app::race_start: autotest t=1 ";
  // The window loop's once-a-second report, past its first tick.
  const std::string window_ticking = "INFO open_driftmoor::app::frame: frame stats ";
  const Case cases[] = {
      {SIGTERM, blocking, ticking},
      {SIGINT, blocking, ticking},
      {SIGTERM, {"--laps", "50", "--resim-package", (dir_.path() / "window.json").string(), "alps", "abc"},
       window_ticking},
  };
  // True once a line starting with `running` shows ticks: the autotest's
  // report comes a second in, the window loop's report names its tick.
  const auto under_way = [](const std::string& err, const std::string& running) {
    for (std::size_t at = err.find(running); at != std::string::npos; at = err.find(running, at + 1)) {
      const std::size_t end = err.find('\n', at);
      if (end == std::string::npos) return false;
      const std::string_view line(err.data() + at, end - at);
      const std::size_t tick = line.find(" tick=");
      if (tick == std::string_view::npos) return true;
      const std::string_view value = line.substr(tick + 6, line.find(' ', tick + 6) - (tick + 6));
      if (value != "0") return true;
    }
    return false;
  };
  // The window loop draws every frame: rows the software rasteriser can
  // draw, so that its first report comes in time.
  auto e = env(data_);
  e["KVQ_ENH"] = kvq_testkit::demo::kSoftwareRasteriserLevels;
  for (const auto& c : cases) {
    fs::remove(save_ / "replay.prpl");
    kvq_testkit::Child child(KVQ_EXE_PATH, c.args, e);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60) * kvq_testkit::test_time_scale();
    while (!under_way(child.err_so_far(), c.running) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(under_way(child.err_so_far(), c.running)) << child.err_so_far();
    child.send_signal(c.signal);
    const auto r = child.wait();
    const std::string name = c.signal == SIGTERM ? "SIGTERM" : "SIGINT";
    ASSERT_EQ(r.exit_code, 128 + c.signal) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("stop requested: the race ends as at a window close signal=\"" + name + "\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("INFO open_driftmoor::app::replay: replay saved path="), std::string::npos) << r.err;
    // The race's report, whichever loop ran it.
    EXPECT_TRUE(r.out.starts_with(R"({"status":"ok","complete":false,)")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const std::string closing =
        fmt::format(" INFO open_driftmoor::diag: OpenDriftmoor end exit_code={}\n", 128 + c.signal);
    EXPECT_TRUE(r.err.ends_with(closing)) << r.err;
    EXPECT_TRUE(exe_slurp(save_ / "open-driftmoor.log").ends_with(closing));
    EXPECT_FALSE(fs::exists(save_ / "startup.guard"));
    const auto own = kvq_formats::files::read_file(save_ / "replay.prpl");
    ASSERT_TRUE(own);
    const auto record = kvq_game::replay::read_prpl_replay(*own);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->track_name, "alps");
    EXPECT_GT(record->end_tick, 0u);
    // The windowed race's package re-simulates to the report it printed.
    if (c.running == window_ticking) {
      const auto resim = run_child(KVQ_EXE_PATH, {"--resim", (dir_.path() / "window.json").string()}, env(data_));
      ASSERT_EQ(resim.exit_code, 0) << resim.err;
      EXPECT_EQ(resim.out, r.out);
    }
  }
}

// A stop signal while the menus' key script waits in a long run of frames
// ends the program as it ends the menus' own loop: the wait gives way.
TEST_F(Executable, StopSignalEndsAKeyScriptsWait) {
  auto e = env(data_);
  e["KVQ_FE_KEYS"] = "frames:600000";
  kvq_testkit::Child child(KVQ_EXE_PATH, {}, e);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30) * kvq_testkit::test_time_scale();
  const auto started = [&] { return child.err_so_far().find("layout loaded") != std::string::npos; };
  while (!started() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started()) << child.err_so_far();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  child.send_signal(SIGTERM);
  const auto r = child.wait(std::chrono::seconds(10));
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
}

// KVQ_LOADING_SHOT: the launch's loading screen writes its still at step 9
// in a windowed run (the GPU core without a surface), and says why it
// cannot in a headless re-simulation; either way the run goes on.
TEST_F(Executable, EndToEndLoadingStillIsWrittenOrItsFailureLogged) {
  const fs::path still = dir_.path() / "still.png";
  auto e = env(data_);
  e["KVQ_LOADING_SHOT"] = still.string();
  e["KVQ_LOADING_WAIT"] = "0";
  e["KVQ_SHOT_SIZE"] = "64x40";
  const auto windowed = run_child(KVQ_EXE_PATH, {"--autotest", "0", "alps", "abc"}, e);
  EXPECT_EQ(windowed.exit_code, 0) << windowed.err;
  EXPECT_NE(windowed.err.find("INFO open_driftmoor::app::loading: loading screen still written (KVQ_LOADING_SHOT) "
                              "path=\"" + still.string() + "\""),
            std::string::npos)
      << windowed.err;
  EXPECT_TRUE(exe_slurp(still).starts_with("\x89PNG\r\n\x1a\n"));

  fs::remove(still);
  dir_.write("package.json", kvq_testkit::resim::package_json(kvq_testkit::resim::driving_package(2, 1.0)));
  const auto headless = run_child(KVQ_EXE_PATH, {"--resim", (dir_.path() / "package.json").string()}, e);
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_NE(headless.err.find("ERROR open_driftmoor::app::loading: loading still failed error=\"a headless renderer "
                              "draws nothing\""),
            std::string::npos)
      << headless.err;
  EXPECT_FALSE(fs::exists(still));
}

// An automated race writes its report on the standard output and, asked
// for it, its re-simulation package; two runs give the same bytes, and the
// package re-simulates to the race's own report, with the processor's FMA
// and AVX paths switched off too. A race the player finishes reports at the
// finish ("complete"); a short one at its last whole input frame; drawn
// opponents are drawn again and driven by their AI.
TEST_F(Executable, EndToEndRaceReportPackageAndResimAgreeByteForByte) {
  // Held left at half throttle, the demo car drives round the demo loop.
  dir_.write("input.txt", "0 50 0 -6\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool scripted;
    const char* head;
    const char* holds;
    bool autopilot = false;  // KVQ_AUTOPILOT=ai in the race, never in its re-simulation
  };
  const Case cases[] = {
      {"finish", {"--autotest", "200", "--laps", "1"}, true, R"({"status":"ok","complete":true,)",
       R"("cars":[{"race_index":0,"place":1,"best_lap_ticks":)"},
      {"short", {"--autotest", "10"}, false, R"({"status":"ok","complete":false,"ticks_run":638,"frames_ticks":638,)",
       R"("cars":[{"race_index":0,"place":1,"best_lap_ticks":null}],)"},
      {"opponents", {"--autotest", "10", "--opponents", "3"}, false, R"({"status":"ok","complete":false,)",
       R"({"race_index":3,"place":)"},
      // The opponents' driver on the player's car: every car finishes, and
      // the package alone makes its re-simulation drive the same way.
      {"autopilot", {"--autotest", "600", "--opponents", "3"}, false, R"({"status":"ok","complete":true,)",
       R"({"race_index":3,"place":)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = dir_.path() / (std::string(c.name) + ".json");
    std::string reports[2];
    for (std::string& report : reports) {
      auto e = env(data_);
      // The report is the simulation's: drawn with the enhancements off, the
      // eight windowed runs stay well inside their limits on a small machine.
      e["KVQ_ENH"] = "off";
      if (c.scripted) e["KVQ_PA_INPUT"] = (dir_.path() / "input.txt").string();
      if (c.autopilot) e["KVQ_AUTOPILOT"] = "ai";
      auto args = c.args;
      args.insert(args.end(), {"--resim-package", package.string(), "alps", "abc"});
      const auto r = run_child(KVQ_EXE_PATH, args, e);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("re-simulation package written path="), std::string::npos) << r.err;
      report = r.out;
    }
    EXPECT_TRUE(reports[0].starts_with(c.head)) << reports[0];
    EXPECT_EQ(std::count(reports[0].begin(), reports[0].end(), '\n'), 1) << reports[0];
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find(c.holds), std::string::npos) << reports[0];
    if (c.scripted) {
      EXPECT_NE(reports[0].find(R"("finishes":[{"race_index":0,"finish_ticks":)"), std::string::npos) << reports[0];
    }
    for (const bool plain_cpu : {true, false}) {
      auto e = env(data_);
      if (!plain_cpu) e["GLIBC_TUNABLES"] = "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4";
      const auto r = run_child(KVQ_EXE_PATH, {"--resim", package.string()}, e);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, reports[0]) << (plain_cpu ? "plain" : "FMA/AVX off");
    }
  }
}

// A demo race launched in this process and driven through the window
// loop's event dispatch on a fake clock, writing its package to `package`.
struct WindowedDemoRace {
  WindowedDemoRace(const fs::path& dir, fs::path package_path) : package(std::move(package_path)) {
    open_driftmoor::testing::launch_demo_race(app, dir, kvq_renderer::front::new_headless_front(320, 240), context,
                                              launch_services);
    if (!app) return;
    app->options.resim_package = package.string();
    open_driftmoor::testing::give_window(*app);
    app->last_frame = platform.t;
    services.pacer = &platform;
  }
  void send(kvq_platform::window::AppEvent e) { open_driftmoor::loopctl::dispatch_app_event(*app, loop, e, services); }

  std::optional<open_driftmoor::app::state::AppState> app;
  open_driftmoor::app::race_stages::StagesLaunchServices launch_services;
  open_driftmoor::app::race_start::launch::LoopContext context;
  fs::path package;
  open_driftmoor::testing::FakePacerPlatform platform;
  kvq_platform::window::ScriptedEventSource source;
  kvq_platform::window::ActiveLoop loop{source};
  open_driftmoor::loopctl::LoopServices services;
};

// A windowed race, driven through the window loop on a fake clock, whose
// window is closed mid-race: the loop's end prints the race's report and
// writes its package, which the program re-simulates to the same report.
// The close saves no replay (a close saves only the profile).
TEST_F(Executable, EndToEndAClosedWindowReportsTheRaceAndItsPackageResimulatesToIt) {
  namespace win = kvq_platform::window;
  WindowedDemoRace race(dir_.path(), dir_.path() / "window.resim.json");
  ASSERT_TRUE(race.app);
  auto& app = race.app;
  auto& platform = race.platform;
  auto& loop = race.loop;
  const fs::path& package = race.package;
  const auto send = [&](win::AppEvent e) { race.send(e); };

  ::testing::internal::CaptureStdout();
  // Ten seconds at 60 frames a second, the throttle held: past the start.
  for (int i = 0; i < 600; ++i) {
    app->input.held_actions |= open_driftmoor::app::session::kScriptedGas;
    platform.advance(std::chrono::nanoseconds(16'666'667));
    send(win::WindowEvent{1, win::ev::RedrawRequested{}});
  }
  const std::uint64_t ticks = app->race.race_tick;
  send(win::WindowEvent{1, win::ev::CloseRequested{}});
  EXPECT_TRUE(loop.exiting());
  send(win::LoopExiting{});
  const std::string report = ::testing::internal::GetCapturedStdout();

  EXPECT_GE(ticks, 600u);
  EXPECT_TRUE(report.starts_with(R"({"status":"ok","complete":false,)")) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_FALSE(fs::exists(save_ / "replay.prpl"));
  ASSERT_TRUE(fs::exists(package));
  app.reset();
  const auto r = run_child(KVQ_EXE_PATH, {"--resim", package.string()}, env(data_));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, report);
}

// A race started from the command line has no menus to go back to: the
// pause menu's quit, confirmed, ends the program with the race's report
// and its package written once (never a second race over the same path).
TEST_F(Executable, EndToEndQuitFromThePauseMenuOfACommandLineRaceEndsTheProgram) {
  namespace win = kvq_platform::window;
  using kvq_platform::keys::KeyCode;
  WindowedDemoRace race(dir_.path(), dir_.path() / "quit.resim.json");
  ASSERT_TRUE(race.app);
  auto& app = race.app;
  auto& platform = race.platform;
  auto& loop = race.loop;
  const fs::path& package = race.package;
  const auto send = [&](win::AppEvent e) { race.send(e); };
  const auto frames = [&](int n) {
    for (int i = 0; i < n && !loop.exiting(); ++i) {
      platform.advance(std::chrono::nanoseconds(16'666'667));
      send(win::WindowEvent{1, win::ev::RedrawRequested{}});
    }
  };
  const auto key = [&](KeyCode code, win::NamedKey named) {
    for (const bool pressed : {true, false}) {
      win::KeyEvent e;
      e.physical = code;
      e.named = named;
      e.pressed = pressed;
      send(win::WindowEvent{1, win::ev::Keyboard{e}});
    }
    frames(1);
  };

  ::testing::internal::CaptureStdout();
  frames(120);
  const std::uint64_t ticks = app->race.race_tick;
  // The mouse rests where the menu's "restart" row comes (a window's
  // pointer left in its middle): the keys choose all the same. Escape
  // pauses; down twice to "quit", Enter asks, up takes "quit", Enter.
  const auto [w, h] = app->window_loop.race_render_size;
  send(win::WindowEvent{1, win::ev::CursorMoved{300.0 - 320.0 + std::floor(w / 2.0), 233.0 - 240.0 + std::floor(h / 2.0)}});
  frames(2);
  key(KeyCode::Escape, win::NamedKey::Escape);
  ASSERT_TRUE(app->race.pause.paused);
  key(KeyCode::ArrowDown, win::NamedKey::ArrowDown);
  key(KeyCode::ArrowDown, win::NamedKey::ArrowDown);
  key(KeyCode::Enter, win::NamedKey::Enter);
  ASSERT_TRUE(app->race.pause.paused);
  ASSERT_TRUE(app->replay_state.pause_menu.pause_confirm);
  key(KeyCode::ArrowUp, win::NamedKey::ArrowUp);
  key(KeyCode::Enter, win::NamedKey::Enter);
  frames(60);
  EXPECT_TRUE(loop.exiting());
  send(win::LoopExiting{});
  const std::string report = ::testing::internal::GetCapturedStdout();

  EXPECT_GT(ticks, 0u);
  EXPECT_TRUE(report.starts_with(R"({"status":"ok","complete":false,)")) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  ASSERT_TRUE(fs::exists(package));
  app.reset();
  const auto r = run_child(KVQ_EXE_PATH, {"--resim", package.string()}, env(data_));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, report);
}

TEST_F(Executable, MainThreadPanicEndsWith101AndKeepsTheMarker) {
  const auto r = run_child(KVQ_PANIC_HELPER_PATH, {}, env(data_));
  EXPECT_EQ(r.exit_code, 101) << r.err;
  EXPECT_NE(r.err.find("PANIC in thread main: panicked at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the test helper's main run gave up\nbacktrace:\n"), std::string::npos);
  EXPECT_NE(exe_slurp(save_ / "open-driftmoor.log").find("PANIC in thread main: "), std::string::npos);
  EXPECT_TRUE(fs::exists(save_ / "startup.guard"));
}

}  // namespace
