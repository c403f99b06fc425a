/*
 * These tests run the start of a network race against a scripted session and a fake clock, so
 * waits of up to two minutes take no real time. A LaunchScript fixes when the other player arrives
 * and when the go comes. NetRace puts the session into an AppState and hands the same clock to the
 * wait, and the tests then call the barrier before the first frame, the steps after it, or both in
 * that order. Results are read from the session's counters, the captured log, the clock and the
 * dump files. The last test reaches the barrier through LaunchServices instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/launch_script.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/race_launch.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"
#include "open_driftmoor/app/state.hpp"

namespace net_race_launch_test {
namespace {

namespace nr = open_driftmoor::app::net::race;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;
using open_driftmoor::testing::FakeLaunchClock;
using open_driftmoor::testing::ScriptedLaunchSession;
using kvq_testkit::launch::LaunchScript;
namespace fs = std::filesystem;

// The clock counts in nanoseconds, so script times and limits are written as multiples of this.
constexpr std::int64_t kSecond = 1'000'000'000;

// Reads in binary mode so that line breaks reach the comparisons unchanged. A file that can't be
// opened gives an empty string, which the searches for expected text then report as not found.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A network race of two players on the fake clock.
struct NetRace {
  // Declared before launch_clock, which is built from it: members are initialised in the order of
  // declaration. The session gets the same clock, so a sleep in the wait also brings the scripted
  // arrivals nearer.
  kvq_testkit::FakeClock clock;
  FakeLaunchClock launch_clock{clock};
  AppState app;
  // Borrowed from app.launch_session, which owns the session. It is usable as long as that same
  // object stays alive, including after a wait has returned it to the state.
  ScriptedLaunchSession* session = nullptr;
  sv::LaunchWait wait;
  std::uint32_t redraws = 0;
  // The wait's callback reads this anew at each call, so a test can change it while a wait is
  // running.
  sv::WaitAbandon abandon = sv::WaitAbandon::none;

  // The raw pointer is taken before ownership moves into the state, since the unique_ptr is empty
  // afterwards. The callback captures this and launch_clock is tied to the member clock, so a
  // NetRace must stay where it was built. The script comes by value: changing the caller's script
  // later has no effect here.
  explicit NetRace(LaunchScript script) {
    auto s = std::make_unique<ScriptedLaunchSession>(std::move(script), clock);
    session = s.get();
    app.launch_session = std::move(s);
    wait.clock = &launch_clock;
    wait.abandon = [this] { return abandon; };
  }
  // Own id 0 in a mask of two players leaves one peer to wait for. No arrivals are set, so that
  // peer never comes unless the test adds times.
  static LaunchScript two_players() {
    LaunchScript s;
    s.players_mask = 0b11;
    s.own_id = 0;
    s.own_seat = 0;
    s.go_pending = true;
    return s;
  }
  std::int64_t elapsed(std::int64_t since) const { return clock.now() - since; }
  // Runs the barrier before the first frame and counts its redraws. The waits in after_first_frame
  // get no such callback.
  void barrier() { nr::launch_barrier_wait(app, wait, [this] { ++redraws; }); }
};

TEST(NetRaceLaunch, PeerTenSecondsLateRedrawsEveryFiftyMillisecondsAndAllBarriersPass) {
  auto script = NetRace::two_players();
  const std::int64_t t0 = kvq_testkit::FakeClock{}.now();
  // One arrival time for each of the four barriers: the first is ten seconds late, the other three
  // are due already. The times are taken from a fresh FakeClock and so rely on it starting at the
  // same value as the one inside NetRace.
  script.arrivals = {t0 + 10 * kSecond, t0, t0, t0};
  script.go_at = t0 + 11 * kSecond;
  NetRace race(script);
  kvq_testkit::LogCapture log;
  race.barrier();
  EXPECT_GE(race.clock.now(), t0 + 10 * kSecond);
  // The slack of 10 ms is five sleeps of 2 ms, so the barrier has to notice the arrival almost at
  // once.
  EXPECT_LT(race.clock.now(), t0 + 10 * kSecond + 10'000'000);
  // Ten seconds at 50 ms a redraw make 200, and the one at 0 ms makes 201. The range leaves room
  // for the step at either end.
  EXPECT_GE(race.redraws, 199u);
  EXPECT_LE(race.redraws, 202u);
  // Polling goes in steps of exactly 2 ms, however far away the next redraw is.
  EXPECT_EQ(race.clock.slept_ns, static_cast<std::int64_t>(race.clock.sleeps) * 2'000'000);
  EXPECT_EQ(log.count("launch barrier passed (0xBD \u00d74)"), 1u);
  ASSERT_NE(race.app.launch_session, nullptr);  // back in the state

  const std::uint32_t drawn = race.redraws;
  nr::after_first_frame(race.app, race.wait, std::nullopt);
  EXPECT_EQ(race.redraws, drawn);  // the waits after the first frame draw nothing
  // One barrier passed before the first frame and three after it, which makes four log lines in
  // total.
  EXPECT_EQ(log.count("launch barrier passed (0xBD \u00d74)"), 4u);
  EXPECT_EQ(race.session->barriers_passed, 4u);
  EXPECT_EQ(race.session->barrier_messages.size(), 16u);  // four rounds a barrier
  EXPECT_EQ(race.session->link_resets, 1u);
  ASSERT_EQ(race.session->sent_requests.size(), 1u);
  EXPECT_EQ(race.session->sent_requests[0], (std::vector<std::uint8_t>{0xC5}));
  EXPECT_FALSE(race.session->go_pending());
  EXPECT_EQ(log.count("no 0xC5 came"), 0u);
  EXPECT_EQ(log.count({"input exchange: the race runs on the room's frames (0x4152E0)", "local=Some(0)", "seats=0"}), 1u);
}

TEST(NetRaceLaunch, PeerThatNeverComesFailsEachWaitAtItsDeadlineAndTheRaceStarts) {
  NetRace race(NetRace::two_players());
  kvq_testkit::LogCapture log;
  const std::int64_t t0 = race.clock.now();
  race.barrier();
  EXPECT_GE(race.elapsed(t0), 120 * kSecond);
  EXPECT_LT(race.elapsed(t0), 120 * kSecond + 10'000'000);
  EXPECT_EQ(log.count({"launch barrier: left without the other players", "lost=2", "link=true"}), 1u);
  const std::uint32_t before = race.redraws;
  // 120 s divided by 50 ms is 2400 redraws, with one allowed to be missing.
  EXPECT_GE(before, 2399u);

  const std::int64_t t1 = race.clock.now();
  nr::after_first_frame(race.app, race.wait, "unused");
  // Three barriers would follow the first frame. If each ran to its deadline this would take 360
  // s, so the upper limit proves that the first failure skips the rest, along with the link reset
  // and the go request checked below.
  EXPECT_GE(race.elapsed(t1), 120 * kSecond);
  EXPECT_LT(race.elapsed(t1), 121 * kSecond);  // one failed barrier ends the start
  EXPECT_EQ(log.count("launch barrier: left without the other players"), 2u);
  EXPECT_EQ(race.session->link_resets, 0u);
  EXPECT_TRUE(race.session->sent_requests.empty());
  EXPECT_EQ(log.count("input exchange"), 0u);
  EXPECT_EQ(race.redraws, before);
}

TEST(NetRaceLaunch, NoOtherPlayersOrNoSessionWaitsForNothing) {
  for (const std::uint8_t mask : {std::uint8_t{0}, std::uint8_t{0b11}}) {
    auto script = NetRace::two_players();
    // Two ways to have nothing to wait for: an empty mask with a valid own id, and a full mask
    // with own id -1. The second is checked for the barrier before the first frame alone.
    script.players_mask = mask;
    script.own_id = mask == 0 ? 0 : -1;  // without an own id no barrier before the first frame
    NetRace race(script);
    race.barrier();
    EXPECT_EQ(race.clock.sleeps, 0u);
    EXPECT_EQ(race.redraws, 0u);
    EXPECT_TRUE(race.session->barrier_messages.empty());
    if (mask == 0) {
      nr::after_first_frame(race.app, race.wait, std::nullopt);
      EXPECT_EQ(race.clock.sleeps, 0u);
      EXPECT_EQ(race.session->link_resets, 0u);
      EXPECT_TRUE(race.session->sent_requests.empty());
    }
  }
  // Without a session there are no waits, yet after_first_frame must still clear the notice and
  // the replay bar request. Both get non-default values first so that the reset can be seen.
  AppState bare;
  bare.net_notice.shown = 5;
  bare.replay_bar_request = 3;
  kvq_testkit::FakeClock clock;
  FakeLaunchClock lc(clock);
  sv::LaunchWait wait;
  wait.clock = &lc;
  nr::after_first_frame(bare, wait, std::nullopt);
  EXPECT_EQ(bare.net_notice, open_driftmoor::app::state::NetNotice{});
  EXPECT_EQ(bare.replay_bar_request, 0u);
}

TEST(NetRaceLaunch, EscapeOrCloseRequestAbandonsTheWait) {
  for (const auto why : {sv::WaitAbandon::escape, sv::WaitAbandon::close_request}) {
    NetRace race(NetRace::two_players());
    // Raises the request from inside the tenth sleep, 20 ms into the wait, as a key press or a
    // closing window would arrive in the middle of it.
    race.launch_clock.on_sleep = [&] {
      if (race.clock.sleeps == 10) race.abandon = why;
    };
    kvq_testkit::LogCapture log;
    race.barrier();
    // Still ten: the request is noticed before another sleep begins.
    EXPECT_EQ(race.clock.sleeps, 10u);
    const char* cause = why == sv::WaitAbandon::escape ? "cause=\"escape\"" : "cause=\"close request\"";
    EXPECT_EQ(log.count({"launch barrier: ESC (0x48CE6F\u2026) \u2014 the wait is abandoned", cause}), 1u);
    EXPECT_EQ(log.count("left without the other players"), 0u);
    // The same check ends the waits after the first frame at once.
    nr::after_first_frame(race.app, race.wait, std::nullopt);
    EXPECT_EQ(race.clock.sleeps, 10u);
    EXPECT_EQ(race.session->link_resets, 0u);
  }
}

TEST(NetRaceLaunch, GoThatCannotBeSentOrNeverComes) {
  auto script = NetRace::two_players();
  // Arrival times of zero are already past, so all four barriers pass without delay and the test
  // gets as far as the go.
  script.arrivals = {0, 0, 0, 0};
  script.send_fails = true;
  NetRace race(script);
  kvq_testkit::LogCapture log;
  const std::int64_t t0 = race.clock.now();
  nr::network_race_start(race.app, race.wait);
  EXPECT_EQ(race.session->link_resets, 1u);
  EXPECT_EQ(log.count({"room request not sent", "error=\"room link down\""}), 1u);
  EXPECT_EQ(log.count("race start: no 0xC5 came"), 1u);
  // The failed send doesn't cut the start short: the wait for the go still runs to its own
  // deadline of 120 s.
  EXPECT_GE(race.elapsed(t0), 120 * kSecond);
  // A machine that asked for the start sends no go.
  auto asked = NetRace::two_players();
  asked.arrivals = {0, 0, 0, 0};
  asked.start_request = true;
  asked.go_pending = false;
  NetRace second(asked);
  nr::network_race_start(second.app, second.wait);
  EXPECT_TRUE(second.session->sent_requests.empty());
  EXPECT_EQ(second.session->link_resets, 1u);
}

// The race's cars for the dump: the player (own seat 2) and three opponents,
// of which cars 0 and 2 are remote seats 3 and 1.
void seat_cars(AppState& app, LaunchScript& script) {
  script.own_seat = 2;
  // Pairs of car index and seat. Car 1 is left out on purpose and stays a local AI car.
  script.remote_seats = {{0, 3}, {2, 1}};
  app.race.player_car.emplace();
  app.race.player_car->specs.name = "own car";
  app.race.opponent_cars.resize(3);
  const char* names[] = {"seat three", "local ai", "seat one"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto& c = app.race.opponent_cars[i];
    c.specs.name = names[i];
    // Both flags start set on all three cars, so the test can tell which ones the input exchange
    // clears.
    c.vehicle.traction_control = true;
    c.vehicle.ai_driven = true;
  }
}

TEST(NetRaceLaunch, InputExchangeWritesTheDumpFilesInSeatOrder) {
  kvq_testkit::TempDir dir;
  auto script = NetRace::two_players();
  script.arrivals = {0, 0, 0, 0};
  // The seats must be in the script before NetRace takes its copy, but the cars belong in the
  // state that NetRace creates. They are therefore built in a scratch state and moved across.
  AppState scratch;
  seat_cars(scratch, script);
  NetRace race(script);
  race.app.race.player_car = std::move(scratch.race.player_car);
  race.app.race.opponent_cars = std::move(scratch.race.opponent_cars);
  kvq_testkit::LogCapture log;
  const fs::path p = dir.path() / "net.dump";
  nr::after_first_frame(race.app, race.wait, p.string());
  const auto& cars = race.app.race.opponent_cars;
  // The remote cars 0 and 2 lose both flags because their input now comes from other players. Car
  // 1 has no seat and keeps them.
  EXPECT_FALSE(cars[0].vehicle.ai_driven || cars[0].vehicle.traction_control);
  EXPECT_TRUE(cars[1].vehicle.ai_driven && cars[1].vehicle.traction_control);
  EXPECT_FALSE(cars[2].vehicle.ai_driven || cars[2].vehicle.traction_control);
  EXPECT_NE(race.app.race.net_dump, nullptr);
  EXPECT_TRUE(fs::exists(p));
  const std::string text = slurp(fs::path(p.string() + ".cars"));
  // The dump numbers cars by seat, not by list position: opponent 2 sits in seat 1, the player in
  // seat 2 and opponent 0 in seat 3.
  const auto one = text.find("=== car 1\nCarSpecs\n  name: \"seat one\"\n");
  const auto two = text.find("=== car 2\nCarSpecs\n  name: \"own car\"\n");
  const auto three = text.find("=== car 3\nCarSpecs\n  name: \"seat three\"\n");
  ASSERT_NE(one, std::string::npos);
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_EQ(text.find("local ai"), std::string::npos);
  EXPECT_NE(text.find("\n\nVehicle\n  position: "), std::string::npos);  // specs, a line break, the body
  const std::string specs = slurp(fs::path(p.string() + ".specs"));
  // Searching backwards from position 0 can match at the very start alone, so this checks that the
  // file begins with the first car's specs.
  EXPECT_EQ(specs.rfind("=== car 1\nCarSpecs\n", 0), 0u);
  EXPECT_EQ(specs.find("Vehicle\n"), std::string::npos);
  EXPECT_EQ(log.count({"input exchange: the race runs", "local=Some(2)", "seats=3"}), 1u);
}

TEST(NetRaceLaunch, DumpInAMissingFolderWritesNothingAndLogsNothing) {
  kvq_testkit::TempDir dir;
  auto script = NetRace::two_players();
  script.arrivals = {0, 0, 0, 0};
  NetRace race(script);
  race.app.race.player_car.emplace();
  kvq_testkit::LogCapture log;
  // The parent folder is never created, so opening the dump fails. The race must go on regardless:
  // the input exchange is still logged below.
  const fs::path p = dir.path() / "missing" / "net.dump";
  nr::after_first_frame(race.app, race.wait, p.string());
  EXPECT_EQ(race.app.race.net_dump, nullptr);
  EXPECT_TRUE(race.app.race.net_dump_tried);  // the tick does not try again
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(log.count("dump"), 0u);
  EXPECT_EQ(log.count("input exchange: the race runs"), 1u);
}

TEST(NetRaceLaunch, PositionalModeHasNoInputExchangeAndNoDump) {
  kvq_testkit::TempDir dir;
  auto script = NetRace::two_players();
  script.arrivals = {0, 0, 0, 0};
  // The barriers and the link reset take place as usual in this mode. What drops out is the input
  // exchange, and with it the dump, even though a path is given.
  script.positional = true;
  NetRace race(script);
  race.app.race.player_car.emplace();
  kvq_testkit::LogCapture log;
  const fs::path p = dir.path() / "net.dump";
  nr::after_first_frame(race.app, race.wait, p.string());
  EXPECT_EQ(race.session->link_resets, 1u);
  EXPECT_EQ(log.count("input exchange"), 0u);
  EXPECT_FALSE(fs::exists(p));
}

// The launch's default barrier redraws through the loading step -1.
class RedrawServices final : public open_driftmoor::app::race_start::launch_services::LaunchServices {
 public:
  // Keeps a reference to the clock, which must outlive this object. In the test both belong to the
  // same scope and the race is declared first.
  explicit RedrawServices(sv::LaunchClock& clock) : clock_(clock) {}
  std::vector<std::uint32_t> steps;
  void show_loading_step(AppState&, kvq_renderer::front::RendererFront&, std::uint32_t step) override {
    // Records the step instead of drawing, so the number of entries is the number of redraws.
    steps.push_back(step);
  }
  sv::LaunchWait launch_wait() override {
    sv::LaunchWait w;
    w.clock = &clock_;
    return w;
  }

 private:
  sv::LaunchClock& clock_;
};

TEST(NetRaceLaunch, LaunchServicesBarrierRedrawsTheLoadingScreenWithoutAdvancing) {
  auto script = NetRace::two_players();
  // The peer comes at 120 ms, between the redraws due at 100 and 150 ms, which leaves exactly
  // three.
  script.arrivals = {kvq_testkit::FakeClock{}.now() + 120'000'000};
  NetRace race(script);
  RedrawServices services(race.launch_clock);
  auto front = kvq_renderer::front::new_headless_front(4, 4);
  services.network_barrier(race.app, front);
  EXPECT_EQ(services.steps.size(), 3u);  // at 0, 50 and 100 ms
  // The step is unsigned, so -1 arrives as 4294967295. The cast back makes the comparison
  // readable.
  for (const auto s : services.steps) EXPECT_EQ(static_cast<std::int32_t>(s), -1);
}

}  // namespace
}  // namespace net_race_launch_test
