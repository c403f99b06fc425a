// The network race preparation's builders: the event's options from the
// set-up, the traffic car's draw, the seed's steps, the test overrides, the
// car record's colours and the deciding side.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/net/launch_prepare.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/app/race_stages/net_seats.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/pump.hpp"

namespace net_launch_prepare_test {

namespace nl = open_driftmoor::app::net::launch;

// Fills just the three fields that vary between cases; the rest of EventInputs keeps its defaults,
// so a test that needs lap_tracks, a track record or room bytes must set them on the result.
nl::EventInputs event(std::string track, std::uint32_t laps, std::uint32_t traffic) {
  nl::EventInputs in;
  in.track_name = std::move(track);
  in.laps = laps;
  in.traffic = traffic;
  return in;
}

// The lap track list holds "ALPS" while the inputs say "alps", so the lap track cases also prove
// that the lookup ignores letter case.
TEST(NetLaunchPrepare, EventOptionsFromTheSetUp) {
  const std::vector<std::string> lap_tracks{"ALPS"};
  kvq_formats::career::TrackRecord track;
  track.head[0] = 7;
  track.flag_110 = true;
  struct Case {
    const char* what;
    nl::EventInputs in;
    std::uint32_t lap_index, laps, level, density;
  };
  auto laps0 = event("alps", 0, 0);
  auto laps12 = event("alps", 12, 1);
  auto traffic5 = event("alps", 2, 5);
  auto open_road = event("coast", 5, 2);
  // Has to run before cases is built, because the table copies the inputs. The track field is a
  // pointer to the local record, which therefore has to outlive the calls below.
  for (auto* in : {&laps0, &laps12, &traffic5, &open_road}) {
    in->lap_tracks = lap_tracks;
    in->track = &track;
  }
  // The lap index is a code for the chosen count and is set on an open road too: 5 laps on "coast"
  // give index 4, yet the race itself is cut to 1 lap. A count of 0 is raised to 1. Traffic maps
  // by table, 1 to level 1 and density 2, 2 to level 2 and density 5, and a choice of 5 is held to
  // level 3 with density 7.
  const Case cases[] = {
      {"laps 0", laps0, 0, 1, 0, 0},
      {"laps 12 on a lap track", laps12, 7, 12, 1, 2},
      {"traffic 5", traffic5, 1, 2, 3, 7},
      {"not a lap track", open_road, 4, 1, 2, 5},
  };
  for (const auto& c : cases) {
    const auto o = nl::build_event_options(c.in);
    EXPECT_EQ(o.lap_index, c.lap_index) << c.what;
    EXPECT_EQ(o.laps, c.laps) << c.what;
    EXPECT_EQ(o.traffic_level, c.level) << c.what;
    EXPECT_EQ(o.traffic_density, c.density) << c.what;
    EXPECT_EQ(o.track_number, 7u) << c.what;
    EXPECT_EQ(o.track_flag, 0) << c.what;
    EXPECT_EQ(o.player_count, 1u) << c.what;
  }
}

// The same inputs are built twice, first without the code flags and then with them, so the
// differences come from the flags alone. The skid pad bit overrides what the player chose: the
// track name is replaced, damage 0 becomes 1 and collisions go from 1 to 0.
TEST(NetLaunchPrepare, PlayerCodeBitSevenSendsTheSkidPad) {
  auto in = event("alps", 2, 1);
  in.room_byte = 1;
  in.collision_choice = 0;
  in.damage = 0;
  const auto plain = nl::build_event_options(in);
  EXPECT_EQ(plain.collisions, 1);
  // Bits 0 and 8 travel beside the skid pad bit and must each arrive in a field of their own,
  // code_bit0 and code_bit8.
  in.player_code_flags = nl::kSkidPadBit | 1u | (1u << 8);
  const auto o = nl::build_event_options(in);
  EXPECT_EQ(o.track_name, "skidpad");
  EXPECT_EQ(o.damage, 1u);
  EXPECT_EQ(o.skid_pad, 1);
  EXPECT_EQ(o.collisions, 0);
  EXPECT_EQ(o.track_flag, 0);
  EXPECT_EQ(o.code_bit0, 1);
  EXPECT_EQ(o.code_bit8, 1);
}

TEST(NetLaunchPrepare, TheTrafficCarAndTheSeedSteps) {
  std::vector<kvq_formats::career::CarDbEntry> cars(2);
  cars[0].car_id = 30;
  cars[0].variant_key = "tfa";
  cars[0].name = "Van";
  cars[1].car_id = 31;
  const std::vector<std::uint16_t> models{30, 31};
  // The copy keeps the generator's starting state. It first shows that a refused draw leaves the
  // state alone, then replays the numbers which the real draw used.
  auto random = kvq_game::race::seed_game_random(5);
  auto copy = random;
  EXPECT_FALSE(nl::traffic_car_entry(0, models, cars, random));
  EXPECT_EQ(random, copy);  // level 0 draws nothing
  const auto entry = nl::traffic_car_entry(2, models, cars, random);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->key, "tfa");
  std::uint32_t colour = 0;
  // The colour is the low byte of four successive draws, the first one in bits 24 to 31 and the
  // last in bits 0 to 7. Since the replay begins at the untouched state, nothing may be drawn
  // ahead of the colour; an extra draw before it would break this match.
  for (int shift = 24; shift >= 0; shift -= 8) colour |= (kvq_game::race::game_random(copy) & 0xFFu) << shift;
  EXPECT_EQ(entry->colour, colour);
  // Model 99 has no entry in the car database, so a non-zero level still yields no traffic car.
  EXPECT_FALSE(nl::traffic_car_entry(1, std::vector<std::uint16_t>{99}, cars, random));

  // With traffic level 0 the seed moves one step, seed * 214013 + 2531011, which for seed 1 is
  // 2745024. Levels 2 and 7 move it two steps at once through a combined multiplier and increment,
  // in 32-bit arithmetic that wraps.
  EXPECT_EQ(nl::advance_launch_seed(1, 0), 214013u + 2531011u);
  EXPECT_EQ(nl::advance_launch_seed(1, 7), 0xA9FC6809u + 0x1E278E7Au);
  // The two-step constants are two single steps.
  const std::uint32_t s = 123456789u;
  EXPECT_EQ(nl::advance_launch_seed(s, 2), nl::advance_launch_seed(nl::advance_launch_seed(s, 0), 0));
}

// Both parsers refuse the whole text when one part of it is bad, so a test override is never half
// applied. Part numbers must lie in 0 to 65535, and a blank after a comma is allowed, while an
// empty item or an empty text is not.
TEST(NetLaunchPrepare, TestOverridesTakeOnlyWhatTheyMayTake) {
  EXPECT_EQ(nl::parse_test_parts("1, 2,65535"), (std::vector<std::int32_t>{1, 2, 65535}));
  for (const char* bad : {"1,65536", "1,,2", "a", "-1", ""}) EXPECT_FALSE(nl::parse_test_parts(bad)) << bad;
  const std::string sixteen = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
  // A set-up has exactly 17 values. Sixteen and eighteen are both tried, so that neither a short
  // list is padded nor a long one cut.
  EXPECT_FALSE(nl::parse_test_setup(sixteen));
  EXPECT_FALSE(nl::parse_test_setup(sixteen + ",1,1"));
  const auto setup = nl::parse_test_setup(sixteen + ",-0.5");
  ASSERT_TRUE(setup);
  // Set-up values are held in 16.16 fixed point: 1 becomes 1 * 65536, and -0.5 becomes -0.5 *
  // 65536 = -32768.
  EXPECT_EQ((*setup)[0], 65536);
  EXPECT_EQ((*setup)[16], -32768);
  // Converting a float that is out of range or not a number to an integer is undefined in C++, so
  // fixed_16_16 has to settle these inputs itself: NaN gives 0 and large values stop at the limits
  // of the 32-bit integer.
  EXPECT_EQ(nl::fixed_16_16(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(nl::fixed_16_16(1e12f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(nl::fixed_16_16(-1e12f), std::numeric_limits<std::int32_t>::min());
}

TEST(NetLaunchPrepare, TheCarRecordsColours) {
  kvq_formats::career::CarDbEntry car;
  // Without paint sets all four entries fall back to one default. The packed form has red in the
  // lowest byte and 0xFF on top, so 0xFF1010D4 means red 0xD4, green 0x10, blue 0x10.
  EXPECT_EQ(nl::car_record_colours(car, 3, std::nullopt).colours,
            (std::array<std::uint32_t, 4>{0xFF1010D4u, 0xFF1010D4u, 0xFF1010D4u, 0xFF1010D4u}));
  kvq_formats::career::PaintSet a, b;
  a.colours = {0x112233u, 0x445566u, 0x778899u};
  b.colours = {0xAABBCCu, 0x000001u, 0x000002u};
  car.paint_sets = {a, b};
  car.interior_colours = {{0x01, 0x02, 0x03}};
  // Choice 3 is past the end of two sets and lands on set 1, but just the first entry is taken
  // from there: 0xAABBCC turns into 0xFFCCBBAA. The second and third entries come from set 0
  // (0x445566 and 0x778899), and the fourth is the interior colour 1, 2, 3 packed as 0xFF030201.
  const auto chosen = nl::car_record_colours(car, 3, std::nullopt).colours;  // set 1
  EXPECT_EQ(chosen, (std::array<std::uint32_t, 4>{0xFFCCBBAAu, 0xFF665544u, 0xFF998877u, 0xFF030201u}));
  // A custom colour that no set has: all four are the paint.
  EXPECT_EQ(nl::car_record_colours(car, 0, 0x102030u).colours[3], 0xFF302010u);
}

// Without a session no machine decides. A session that has not joined a room decides for itself,
// and a joined one decides when it has the room link and its own id equals the first player's.
TEST(NetLaunchPrepare, TheDecidingSide) {
  EXPECT_FALSE(nl::deciding_side({}));
  nl::DecidingInputs lone;
  lone.session = true;
  EXPECT_TRUE(nl::deciding_side(lone));
  EXPECT_TRUE(nl::deciding_side({.session = true, .joined = true, .room_link = true, .own_id = 0, .first_player_id = 0}));
  // A joined machine whose own id is not the first player's.
  EXPECT_FALSE(nl::deciding_side({.session = true, .joined = true, .room_link = true, .own_id = 2, .first_player_id = 0}));
  // The ids match here, so the missing room link alone turns the answer.
  EXPECT_FALSE(nl::deciding_side({.session = true, .joined = true, .room_link = false, .own_id = 0, .first_player_id = 0}));
}

// Every machine must line the cars up alike: each seat's slot is its
// starting position minus one when the option set holds one, else the seat.
TEST(NetLaunchPrepare, EverySeatTakesAGridSlot) {
  // The starting map goes from seat to position, counted from 1. The others list holds the
  // remaining seats in seat order, with the machine's own seat left out.
  struct Case {
    std::map<std::uint32_t, std::uint32_t> starting;
    std::int32_t own_id;
    std::optional<std::uint32_t> grid;
    std::vector<std::optional<std::uint32_t>> others;
  };
  const std::vector<std::pair<std::int32_t, std::uint32_t>> seats = {{4, 0}, {7, 1}, {9, 2}};
  // In the fourth case id 7 sits on seat 1, whose position 1 gives slot 0; seat 0 has position 3
  // and seat 2 has position 2, so the others read 2 and 1. In the last case id 5 is not in the
  // seat map, so no seat is left out and all three are listed.
  const Case cases[] = {
      {{}, 4, 0, {1, 2}},
      {{}, 7, 1, {0, 2}},
      {{}, 9, 2, {0, 1}},
      {{{0, 3}, {1, 1}, {2, 2}}, 7, 0, {2, 1}},
      {{{1, 0}}, 7, 1, {0, 2}},  // a stored 0 names no position
      {{}, 5, std::nullopt, {0, 1, 2}},  // not seated: the race stages choose
  };
  for (const auto& c : cases) {
    kvq_net::options::OptionStore options;
    options.starting_positions = c.starting;
    nl::PlanInputs in;
    in.options = &options;
    in.seat_map = seats;
    in.own_id = c.own_id;
    const auto plan = nl::build_launch_plan(in);
    EXPECT_EQ(plan.grid, c.grid) << c.own_id;
    std::vector<std::optional<std::uint32_t>> others;
    for (const auto& e : plan.seat_grids) others.push_back(nl::seat_grid_slot(e));
    EXPECT_EQ(others, c.others) << c.own_id;
  }
}

// The car record of the set-up's car, and what the other machines' race
// reads back from its options: the same paint, parts, set-up and model values.
TEST(NetLaunchPrepare, TheCarRecordAndWhatTheOtherRaceReadsOfIt) {
  // The record needs both a set-up and a car in it; with either one absent the builder returns
  // nothing instead of a record of defaults.
  open_driftmoor::app::state::AppState app;
  EXPECT_FALSE(nl::build_player_car_record(app)) << "no set-up";
  auto& setup = app.race_setup.emplace();
  EXPECT_FALSE(nl::build_player_car_record(app)) << "no car";
  kvq_formats::career::CarDbEntry car;
  car.car_id = 12;
  car.name = "Arrow";
  car.model_code = "arw";
  car.variant_key = "arw1";
  car.text_277 = "arwai";
  car.stock_parts = {300, 301};
  car.has_abs = true;
  for (std::size_t k = 0; k < 16; ++k) car.raw_752[k] = static_cast<std::uint8_t>(k + 1);
  setup.offered_cars = {car};
  app.player_name = "Hana";
  const auto record = nl::build_player_car_record(app);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->car_name, "Arrow");
  EXPECT_EQ(record->model_text, "arw");
  EXPECT_EQ(record->key_text, "arw1");
  // The single paint colour has red in the high byte, whereas the four entries of colours have it
  // in the low byte. 0xFFD41010 and 0xFF1010D4 are thus the same red, which the reading side below
  // sees as 212, 16, 16.
  EXPECT_EQ(record->paint_colour, 0xFFD41010u);  // no paint sets
  for (const auto c : record->colours.colours) EXPECT_EQ(c, 0xFF1010D4u);
  EXPECT_EQ(record->parts, (std::vector<std::int32_t>{300, 301}));
  EXPECT_EQ(record->setup[0], 50 * 65536);  // the neutral set-up
  EXPECT_EQ(record->setup[6], 65536);
  EXPECT_EQ(record->automatic, 1u);  // no transmission option known
  EXPECT_EQ(record->abs, 0u);        // offered, but no option known
  EXPECT_EQ(record->decal, -1);

  namespace ns = open_driftmoor::app::race_stages::net_seats;
  // The round trip: the record is turned into numbered options as a sender would, then read back
  // against the same catalogue car. A change of an option's number or unit on one side alone shows
  // up here.
  const auto map = nl::car_record_options(*record);
  const auto items = ns::network_items(map, car);
  ASSERT_TRUE(items.colours);
  for (const auto& c : *items.colours) EXPECT_EQ(c, (ns::Rgb24{212, 16, 16}));
  EXPECT_FALSE(items.parts) << "the stock parts are the catalogue's own";
  ASSERT_TRUE(items.setup);
  // The reader undoes the fixed point, so the 50 * 65536 stored above is 50.0 again.
  EXPECT_EQ(items.setup->frontdownforce, 50.0f);
  EXPECT_EQ(items.setup->shockrate, 1.0f);
  EXPECT_EQ(items.setup->fronttirepressure, 30.0f);
  EXPECT_EQ(items.automatic, std::optional<bool>(true));
  ASSERT_TRUE(items.model_values);
  const auto want = open_driftmoor::app::catalogue::model_values(car);
  EXPECT_EQ(*items.model_values, want);
  EXPECT_EQ(ns::option_text(map, 317), std::optional<std::string>("arw"));
  EXPECT_EQ(ns::option_text(map, 316), std::optional<std::string>("Hana"));
}

// No net_session is opened, so the preparation must leave at once: no launch record appears, and
// the seed, read beforehand, has not been stepped.
TEST(NetLaunchPrepare, OutsideANetworkGameTheStateIsUnchanged) {
  open_driftmoor::app::state::AppState app;
  app.race_setup.emplace();
  const auto seed = app.race.settings.seed;
  nl::prepare_fe_race(app);
  EXPECT_FALSE(app.net_launch_record);
  EXPECT_EQ(app.race.settings.seed, seed);
}

// ---- two machines on loopback ----

namespace np = open_driftmoor::netplay;
namespace sv = open_driftmoor::app::services;
namespace tn = kvq_testkit::net;

// A machine's barrier clock over its session clock: a sleep moves the clock
// and yields a moment of real time for the other machine's datagrams.
class MachineClock final : public sv::LaunchClock {
 public:
  explicit MachineClock(tn::ManualClock c) : clock_(std::move(c)) {}
  sv::LaunchInstant now() override { return clock_.now(); }
  // Without the short real sleep a waiting thread could run through its whole simulated timeout
  // before the other thread had been scheduled even once.
  void sleep(std::chrono::nanoseconds d) override {
    clock_.advance_ns(d.count());
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }

 private:
  tn::ManualClock clock_;
};

// Member order matters: barrier_clock is initialised from clock, and app comes last so that it is
// destroyed first, while the clocks its session was opened with still exist.
struct Machine {
  tn::ManualClock clock;
  MachineClock barrier_clock{clock};
  sv::LaunchWait wait;
  std::unique_ptr<open_driftmoor::app::state::AppState> app =
      std::make_unique<open_driftmoor::app::state::AppState>();
  // The wait points at a member of the same object, so a Machine must stay where it was built; a
  // copied or moved one would still point into the old object.
  Machine() { wait.clock = &barrier_clock; }
  // Dereferences the session directly, so it may be called only after net_session has been
  // emplaced.
  np::session::NetSession& s() { return *app->net_session; }
};

// The menus' PLAYGAME on two machines at once, each in its own thread as in
// its own process: the network start gate, then the race preparation.
TEST(NetLaunchPrepareLoopback, HostAndClientSettleOnePlanAndTradeTheirCarRecords) {
  kvq_testkit::TempDir dir;
  kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Data" / "kvq5.trk",
                                kvq_testkit::trk_db_record(7, "alps").data());
  std::array<Machine, 2> m;
  // Pumps both machines in turn on the test's own thread, 5 ms of simulated time per round, until
  // done holds or the rounds run out. Running out is not reported, so the caller has to check the
  // result itself.
  const auto settle = [&](const std::function<bool()>& done, int rounds) {
    for (int n = 0; n < rounds && !done(); ++n) {
      for (auto& x : m) {
        x.clock.advance_ms(5);
        (void)np::pump::pump_session_events(x.s());
      }
    }
  };
  np::session::OpenContext hc;
  hc.clock = m[0].clock.clock();
  auto host = np::session::open_session({"host:0", {'H', 'o', 's', 't'}, "race", 0, "3.5"}, hc);
  ASSERT_TRUE(host) << host.error().text;
  // Port 0 lets the system pick a free port, which the client needs for its join address. It is
  // read here because the next line moves the session out of host.
  const auto port = host->net.endpoint.local_port;
  m[0].app->net_session.emplace(std::move(*host));
  np::session::OpenContext cc;
  cc.clock = m[1].clock.clock();
  auto client = np::session::open_session({fmt::format("join:127.0.0.1:{}", port), {'C', 'l'}, "race", 0, "3.5"}, cc);
  ASSERT_TRUE(client) << client.error().text;
  m[1].app->net_session.emplace(std::move(*client));
  // Both ends are awaited: the client must be in the room, and the host must have no greeting
  // still open.
  settle([&] { return np::session::in_running_room(m[1].s()) && m[0].s().awaiting_greeting.empty(); }, 400);
  ASSERT_TRUE(np::session::in_running_room(m[1].s()));

  const char* names[] = {"Hana", "Ivo"};
  for (std::size_t k = 0; k < 2; ++k) {
    auto& app = *m[k].app;
    app.game_data_root = dir.path();
    app.player_name = names[k];
    auto& setup = app.race_setup.emplace();
    // The client's menus show another track and lap count: the host's hold.
    setup.tracks = {k == 0 ? "alps" : "coast"};
    // The two set-ups disagree on purpose, 3 laps of "alps" against 5 of "coast", so the plans
    // checked at the end can match only if the client took the host's values.
    setup.race_laps = k == 0 ? 3 : 5;
    kvq_formats::career::CarDbEntry car;
    car.car_id = static_cast<std::uint32_t>(12 + k);
    car.name = k == 0 ? "Arrow" : "Bolt";
    car.model_code = k == 0 ? "arw" : "blt";
    setup.offered_cars = {car};
  }
  m[0].app->lap_tracks = {"ALPS"};
  // The seed is set on the host alone; the client has to learn it over the network.
  m[0].app->race.settings.seed = 1234;
  // Each seat says it is ready, as its READY button does; the gate lets
  // the start through only then.
  for (auto& x : m) {
    const auto slot = open_driftmoor::app::net::room_screens::own_slot(x.s());
    ASSERT_TRUE(slot);
    const auto ready = kvq_net::options::ready_record(*slot, 1);
    np::launch::send_player_slot_record(x.s(), std::span(&ready, 1));
  }
  // Waits until each machine has seen the ready mark of all players in its room, its own included.
  // Starting the threads sooner could let the gate refuse a machine that lacks the other's record.
  settle([&] {
    for (auto& x : m)
      for (const auto& p : x.s().room.players)
        if (!x.s().slot_records[static_cast<std::size_t>(p.id)].ready) return false;
    return true;
  }, 400);

  kvq_testkit::LogCapture log;
  std::array<bool, 2> started{};
  // Counts the machines that are through. It is atomic because both threads raise it and poll it,
  // while each thread writes its own element of started, which is read after the joins.
  std::atomic<int> done{0};
  std::array<std::thread, 2> threads;
  for (std::size_t k = 0; k < 2; ++k) {
    // The index is captured by value, since the loop changes k while the thread is already
    // running.
    threads[k] = std::thread([&, k] {
      auto& x = m[k];
      started[k] = open_driftmoor::app::net::room_screens::playgame_start(*x.app, x.wait);
      if (started[k]) nl::prepare_fe_race(*x.app, x.wait);
      // The race launch goes on pumping: the other machine may still wait
      // for this one's last barrier round.
      ++done;
      // The bound, 20000 rounds of 2 ms simulated time, ends the loop even if the other machine
      // never gets through, so the joins below can return.
      for (int n = 0; n < 20000 && done.load() < 2; ++n) {
        x.barrier_clock.sleep(std::chrono::milliseconds(2));
        (void)np::pump::pump_session_events(x.s());
      }
    });
  }
  // Joined before the first ASSERT, because a failed one returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(started[0]);
  ASSERT_TRUE(started[1]);

  // 1234 * 214013 + 2531011 = 266623053, the value both machines must hold.
  const std::uint32_t seed = nl::advance_launch_seed(1234, 0);  // no traffic: one step
  EXPECT_EQ(m[0].app->race.settings.seed, seed);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    auto& app = *m[k].app;
    ASSERT_TRUE(app.net_launch_record);
    const auto& plan = *app.net_launch_record;
    EXPECT_EQ(plan.track, std::optional<std::string>("alps"));
    EXPECT_EQ(plan.laps, 3u);
    EXPECT_EQ(plan.players, 2u);
    // Both machines put the host's car on slot 0 and the client's on slot 1.
    EXPECT_EQ(plan.grid, std::optional<std::uint32_t>(static_cast<std::uint32_t>(k)));
    ASSERT_EQ(plan.seat_grids.size(), 1u);
    // Each machine lists one other seat, and its slot mirrors the own one: the host sees 1, the
    // client sees 0.
    EXPECT_EQ(nl::seat_grid_slot(plan.seat_grids[0]), std::optional<std::uint32_t>(static_cast<std::uint32_t>(1 - k)));
    const auto key = std::find_if(plan.option_values.begin(), plan.option_values.end(),
                                  [](const auto& v) { return v.name == "rand_seed"; });
    ASSERT_NE(key, plan.option_values.end());
    EXPECT_EQ(key->value, seed);
    // The other seat's car record, as its options: the player's name and the car's model.
    const std::uint32_t other = static_cast<std::uint32_t>(1 - k);
    ASSERT_TRUE(m[k].s().options.car_options.contains(other));
    namespace ns = open_driftmoor::app::race_stages::net_seats;
    // Car options are keyed by seat, so machine 0 looks under 1 and machine 1 under 0.
    const auto& theirs = m[k].s().options.car_options.at(other);
    EXPECT_EQ(ns::option_text(theirs, 316), std::optional<std::string>(names[other]));
    EXPECT_EQ(ns::option_text(theirs, 317), std::optional<std::string>(other == 0 ? "arw" : "blt"));
  }
  // One settled line for each role shows that both machines passed and that exactly one of them
  // acted as host.
  EXPECT_EQ(log.count({"network launch settled (0x4B4DA0)", "host=true", "passed=true"}), 1u);
  EXPECT_EQ(log.count({"network launch settled (0x4B4DA0)", "host=false", "passed=true"}), 1u);
  EXPECT_EQ(log.count("left without the other players"), 0u);
}

}  // namespace net_launch_prepare_test
