// The room screens' network side: publishing the car and readiness, the
// host's switch, the set-up kept in step, the missing-car notice and
// PLAYGAME's start between two front ends on loopback.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_net/options.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "net_fe_fixture.hpp"
#include "net_session_fakes.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/net/room_screens.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace net_room_screens_test {
namespace {

using namespace open_driftmoor;
using namespace open_driftmoor::testing;
namespace rs = app::net::room_screens;
namespace opt = kvq_net::options;
namespace sv = app::services;
namespace tn = kvq_testkit::net;

TEST(FillPercentS, Placeholders) {
  struct Case {
    std::string_view format;
    std::vector<std::string> texts;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"%s misses %s", {"Bob"}, "Bob misses "},
      {"100%% %s", {"sure"}, "100% sure"},
      {"%d cars", {"x"}, "%d cars"},
      {"end %", {}, "end %"},
      {"%s and %s", {"a", "b", "c"}, "a and b"},
  };
  for (const auto& c : cases) EXPECT_EQ(rs::fill_percent_s(c.format, c.texts), c.out) << c.format;
}

TEST(SelectedCarChoice, NameColourAndId) {
  NetFe f;
  auto choice = rs::selected_car_choice(f.app);
  ASSERT_TRUE(choice);
  EXPECT_EQ(*choice, (rs::CarChoice{"Racer", 7, rs::kNoColour}));
  f.app.race_setup->offered_cars[0].paint_sets = {{0, {0x102030, 0, 0}, {}}, {0, {0x405060, 0, 0}, {}}};
  f.app.race_setup->colour_index = 3;
  EXPECT_EQ(rs::selected_car_choice(f.app)->colour, 0xFF405060u);
  f.app.race_setup->custom_colour = 0xABCDEF;
  EXPECT_EQ(rs::selected_car_choice(f.app)->colour, 0xFFABCDEFu);
  f.app.race_setup.reset();
  EXPECT_FALSE(rs::selected_car_choice(f.app));
}

std::string words(const opt::OptionRecord& r) { return fmt::format("[{}]", fmt::join(r, ", ")); }

// The slot records this machine sent, in order, as their log lines.
std::vector<std::string> sent_slot_records(const kvq_testkit::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.find("player slot record sent (0xBC)") != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(JoinScreenTick, HostPublishesCarThenReadyOnceAndOnChange) {
  NetFe f;
  f.app.net_session.emplace(host_session());
  f.screen("creategame");
  const auto cars = opt::player_car_records(0, 7, std::vector<std::uint8_t>{'R', 'a', 'c', 'e', 'r'}, rs::kNoColour);
  kvq_testkit::LogCapture log;
  rs::join_screen_tick(f.app);
  auto sent = sent_slot_records(log);
  ASSERT_EQ(sent.size(), cars.size() + 1);
  for (std::size_t i = 0; i < cars.size(); ++i) EXPECT_NE(sent[i].find(words(cars[i])), std::string::npos) << i;
  EXPECT_NE(sent.back().find(words(opt::ready_record(0, 1))), std::string::npos);  // the ready record comes last
  EXPECT_TRUE(f.s().slot_records[0].ready);
  EXPECT_EQ(f.s().slot_records[0].car_id, 7u);

  // Nothing changed: nothing goes out.
  rs::join_screen_tick(f.app);
  EXPECT_EQ(sent_slot_records(log).size(), cars.size() + 1);
  // A car step republishes the car records even with the same car; no ready record.
  f.app.fe.net.republish = true;
  rs::join_screen_tick(f.app);
  EXPECT_EQ(sent_slot_records(log).size(), 2 * cars.size() + 1);
  EXPECT_FALSE(f.app.fe.net.republish);
  // Another car is a change.
  f.app.race_setup->offered_cars[0] = net_car(9, "Truck");
  rs::join_screen_tick(f.app);
  EXPECT_EQ(f.s().slot_records[0].car_id, 9u);
  EXPECT_EQ(f.app.fe.net.last_published_car, (std::pair<std::uint32_t, std::string>{9, "Truck"}));
  // A screen load counts as not published: the ready record goes again.
  f.screen("creategame");
  const auto before = sent_slot_records(log).size();
  rs::join_screen_tick(f.app);
  EXPECT_EQ(sent_slot_records(log).size(), before + cars.size() + 1);
}

// The room's player rows are listed again when a player comes or flips its
// ready flag, and only then: a ping answer changes no row worth redrawing.
TEST(JoinScreenTick, TheRoomsRowsRedrawWhenAPlayerComesOrItsReadinessChanges) {
  app::fe_lists::set_list_builders(app::fe_lists::builders::program_list_builders());
  struct Reset {
    ~Reset() { app::fe_lists::set_list_builders(nullptr); }
  } reset;
  NetFe f;
  f.app.net_session.emplace(host_session());
  f.s().room.players = {{{'H'}, {}, 0}};
  f.screen("creategame", {}, {{280, "Ready"}, {283, "Racing"}, {284, "Waiting"}});
  kvq_testkit::LogCapture log;
  const auto listed = [&](std::string_view rows) {
    return log.count({"room: the players", fmt::format("rows=\"{}\"", rows)});
  };
  rs::join_screen_tick(f.app);
  EXPECT_EQ(listed("1 H Racer Ready"), 1u);

  kvq_net::room::RoomPlayer joiner;
  joiner.id = 1;
  joiner.name = {'J', 'o'};
  f.s().room.players.push_back(joiner);
  f.s().slot_records[1].car_name = {'T', 'r', 'u', 'c', 'k'};
  rs::join_screen_tick(f.app);
  EXPECT_EQ(listed("1 H Racer Ready; 2 Jo Truck Waiting"), 1u);
  f.s().pings[1].value = 12;
  rs::join_screen_tick(f.app);
  f.s().slot_records[1].ready = true;
  rs::join_screen_tick(f.app);
  rs::join_screen_tick(f.app);
  EXPECT_EQ(listed("1 H Racer Ready; 2 Jo Truck Ready"), 1u);
  EXPECT_EQ(log.count("room: the players"), 3u);
}

// The host is ready once its car is published, and its READY keeps it so.
TEST(JoinScreenTick, TheHostsReadyLeavesItReady) {
  NetFe f;
  f.app.net_session.emplace(host_session());
  f.screen("creategame");
  rs::join_screen_tick(f.app);
  ASSERT_TRUE(f.s().slot_records[0].ready);
  kvq_testkit::LogCapture log;
  app::net::comms::fe_network_action(f.app, "READY");
  EXPECT_TRUE(f.s().slot_records[0].ready);
  EXPECT_TRUE(sent_slot_records(log).empty());
  EXPECT_EQ(log.count("READY (0x50A300): the host stays ready"), 1u);
}

// "Comms.LobbyPlayerList": the room's players numbered, a ping where one
// was measured (held to 9999).
TEST(LobbyPlayerList, TheRoomsPlayersWithTheirPings) {
  namespace fl = app::fe_lists;
  fl::set_list_builders(fl::builders::program_list_builders());
  struct Reset {
    ~Reset() { app::fe_lists::set_list_builders(nullptr); }
  } reset;
  NetFe f;
  f.app.net_session.emplace(host_session());
  f.s().room.players = {{{'H', 'o', 's', 't'}, {}, 0}, {{'A', 'n', 'n'}, {}, 1}};
  f.s().pings[1].value = 12000;
  const auto v = fl::list_source(f.app, "Comms.LobbyPlayerList");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->items.size(), 2u);
  const auto texts = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const auto& c : std::get<fl::RowItem>(v->items[i]).row.cells) out.push_back(c.text);
    return out;
  };
  EXPECT_EQ(texts(0), (std::vector<std::string>{"1", "Host"}));
  EXPECT_EQ(texts(1), (std::vector<std::string>{"2", "Ann", "9999"}));
  f.s().room.players.clear();
  EXPECT_FALSE(fl::list_source(f.app, "Comms.LobbyPlayerList"));
}

TEST(JoinScreenTick, ClientSendsNotReadyBeforeItsCar) {
  NetFe f;
  f.screen("joingame");
  f.app.net_session.emplace(client_session());
  admit(f.s(), 1, {0, 1});
  kvq_testkit::LogCapture log;
  rs::join_screen_tick(f.app);
  const auto sent = sent_slot_records(log);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_NE(sent.front().find(words(opt::ready_record(1, 0))), std::string::npos);
  EXPECT_EQ(sent.back().find(words(opt::ready_record(1, 0))), std::string::npos);
}

TEST(JoinScreenTick, ClientPublishesNotReadyFirstAndTheFirstPlayerSwitchesScreens) {
  NetFePair p;
  p.fe[1].screen("joingame");
  rs::join_screen_tick(p.fe[1].app);
  EXPECT_TRUE(p.fe[1].app.fe.net.published);
  p.settle([&] { return p.h().slot_records[1].car_id == 7; }, 200);
  EXPECT_EQ(p.h().slot_records[1].car_id, 7u);
  EXPECT_FALSE(p.h().slot_records[1].ready);

  // Not on a room screen, or without a session: nothing.
  NetFe idle;
  idle.screen("joingame");
  idle.app.fe.net.republish = true;
  rs::join_screen_tick(idle.app);
  EXPECT_FALSE(idle.app.fe.net.republish);  // consumed all the same
  EXPECT_FALSE(idle.app.fe.net.published);

  // On joingame, a host session is the room's first player: creategame.
  kvq_testkit::LogCapture log;
  p.fe[0].screen("joingame");
  rs::join_screen_tick(p.fe[0].app);
  EXPECT_EQ(p.fe[0].app.fe.fe_screen_name, std::optional<std::string>("creategame"));
  EXPECT_EQ(log.count("join screen's tick (0x50A883): the first record of the room is us - creategame (0x4D2100)"), 1u);
}

TEST(SyncGameSetup, ClientTakesTheHostsValues) {
  NetFe f;
  f.app.net_session.emplace(client_session());
  admit(f.s(), 1, {0, 1});
  f.s().applied_option_list = {{12, 301}, {13, 3}, {14, 5}, {15, 7}, {40, 1}};
  rs::sync_game_setup(f.app);
  const auto& setup = *f.app.race_setup;
  EXPECT_EQ(setup.race_track, 1u);  // "BETA" matches "Beta"
  EXPECT_TRUE(setup.race_backwards);
  EXPECT_TRUE(setup.race_mirror);
  EXPECT_EQ(setup.race_traffic, 3u);
  EXPECT_EQ(setup.race_laps, 8u);
  ASSERT_EQ(f.s().applied_option_list.size(), 1u);  // other ids stay for their readers
  f.s().applied_option_list = {{15, 9}, {12, 999}, {15, -1}};
  rs::sync_game_setup(f.app);
  EXPECT_EQ(f.app.race_setup->race_laps, 8u);  // 0xFFFFFFFF + 1 saturates at 8
  EXPECT_EQ(f.app.race_setup->race_track, 0u);
}

TEST(SyncGameSetup, HostSendsLapsAsIndexes) {
  NetFe f;
  f.app.net_session.emplace(host_session());
  for (const auto& [laps, sent] : std::vector<std::pair<std::uint32_t, std::int32_t>>{{8, 7}, {1, 0}, {12, 7}, {0, 0}}) {
    f.app.race_setup->race_laps = laps;
    f.s().setup_values.clear();
    rs::sync_game_setup(f.app);
    EXPECT_EQ(f.s().setup_values.at(15), sent) << laps;
  }
  EXPECT_EQ(f.s().setup_values.at(12), 300);
  EXPECT_EQ(f.s().setup_values.at(20), 1);
  f.app.race_setup->race_backwards = true;
  f.app.race_setup->race_mirror = true;
  rs::sync_game_setup(f.app);
  EXPECT_EQ(f.s().setup_values.at(13), 3);
}

TEST(CheckPlayerCars, FirstMissingCarShowsItsNotice) {
  NetFe f;
  f.screen("joingame", {}, {{814, "%s cannot see %s"}});
  f.app.net_session.emplace(client_session());
  admit(f.s(), 1, {0, 1, 8, 2});
  EXPECT_FALSE(rs::check_player_cars(f.app));  // every car id 0: none missing
  f.s().slot_records[0].car_id = 7;
  EXPECT_FALSE(rs::check_player_cars(f.app));
  f.s().slot_records[2].car_id = 55;
  EXPECT_TRUE(rs::check_player_cars(f.app));
  ASSERT_TRUE(f.app.fe.dialog);
  EXPECT_EQ(f.app.fe.dialog->message, "P2 cannot see Racer");
  EXPECT_EQ(f.app.fe.dialog_action, 2);
  // An empty catalogue: every car is missing, no name for the second text.
  f.app.fe.dialog.reset();
  f.app.fe.net.car_catalogue = std::vector<kvq_formats::career::CarDbEntry>{};
  f.s().slot_records[2].car_id = 0;
  EXPECT_TRUE(rs::check_player_cars(f.app));
  EXPECT_EQ(f.app.fe.dialog->message, "P0 cannot see ");
}

TEST(JoinScreenTick, AReadyClientWithAMissingCarIsMadeNotReady) {
  NetFe f;
  f.screen("joingame");
  f.app.net_session.emplace(client_session());
  admit(f.s(), 1, {0, 1});
  f.app.fe.net.published = true;
  f.app.fe.net.published_generation = f.app.fe.screen_generation;
  f.app.fe.net.last_published_car.emplace(7, "Racer");
  f.s().slot_records[1].ready = true;
  f.s().slot_records[0].car_id = 1234;  // the host's car is not here
  rs::join_screen_tick(f.app);
  EXPECT_TRUE(f.app.fe.dialog);
  EXPECT_GE(f.services->count("lists"), 1);
}

TEST(PlaygameStart, WithoutANetworkGameOrWhenNotAdmitted) {
  NetFe f;
  EXPECT_TRUE(rs::playgame_start(f.app, {}));
  f.app.net_session.emplace(client_session());  // still joining
  EXPECT_TRUE(rs::playgame_start(f.app, {}));
}

class StepClock final : public sv::LaunchClock {
 public:
  explicit StepClock(tn::ManualClock c) : clock_(std::move(c)) {}
  sv::LaunchInstant now() override { return clock_.now(); }
  void sleep(std::chrono::nanoseconds d) override {
    clock_.advance_ns(d.count());
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }

 private:
  tn::ManualClock clock_;
};

TEST(PlaygameStart, AHostNotReadyPublishesReadyAndStillStaysInTheRoom) {
  NetFePair p;
  // The client is ready with a car both know.
  p.fe[1].s().slot_records[1].ready = true;
  const auto r = opt::ready_record(1, 1);
  netplay::launch::send_player_slot_record(p.c(), std::span(&r, 1));
  p.settle([&] { return p.h().slot_records[1].ready; }, 200);
  ASSERT_TRUE(p.h().slot_records[1].ready);

  kvq_testkit::LogCapture log;
  std::array<StepClock, 2> clocks{StepClock(p.clock[0]), StepClock(p.clock[1])};
  std::array<bool, 2> started{};
  std::array<std::thread, 2> threads;
  for (std::size_t k = 0; k < 2; ++k) {
    threads[k] = std::thread([&, k] {
      sv::LaunchWait wait;
      wait.clock = &clocks[k];
      started[k] = rs::playgame_start(p.fe[k].app, wait);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(started[0]);
  EXPECT_TRUE(p.h().slot_records[0].ready);  // it published 1 all the same
  EXPECT_EQ(log.count("PLAYGAME: not every player is ready (or a car is missing) \u2014 back to the lobby (0xB7 \u22122)"),
            1u);
  EXPECT_TRUE(p.h().back_in_front_end);
}

TEST(LeaveJoinScreen, OnlyAnAdmittedClientThatIsNotFirst) {
  kvq_testkit::LogCapture log;
  NetFe f;
  f.app.net_session.emplace(host_session());
  rs::leave_join_screen(f.app);
  f.app.net_session.emplace(client_session());
  admit(f.s(), 1, {0, 1});
  rs::leave_join_screen(f.app);
  admit(f.s(), 1, {1, 0});
  // The menus' start sends it through the program's start services.
  open_driftmoor::app::race_start::fe_start::program_start_services().leave_join_screen(f.app);
  EXPECT_EQ(log.count("join screen's destructor 0x50A260: (0x255, id, 0)"), 1u);
}

// Ids from the room outside 0..7 take no part.
TEST(RoomScreens, PlayerIdsOutsideTheTableAreIgnored) {
  NetFe f;
  f.app.net_session.emplace(client_session());
  admit(f.s(), 8, {0, 8, 255});
  EXPECT_FALSE(rs::own_slot(f.s()));
  EXPECT_FALSE(rs::check_player_cars(f.app));
  f.screen("joingame");
  rs::join_screen_tick(f.app);
  EXPECT_FALSE(f.app.fe.net.published);
  EXPECT_TRUE(rs::playgame_start(f.app, {}));  // no own slot: no network start
}

}  // namespace
}  // namespace net_room_screens_test

namespace net_room_screens_hostile_test {
namespace {

using namespace open_driftmoor;
using namespace open_driftmoor::testing;
namespace opt = kvq_net::options;
namespace tn = kvq_testkit::net;
using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::uint16_t seq, const Bytes& payload) {
  Bytes f(7 + payload.size(), 0);
  f[0] = '=';
  f[3] = static_cast<std::uint8_t>(seq >> 8);
  f[4] = static_cast<std::uint8_t>(seq);
  f[6] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), f.begin() + 7);
  return f;
}

// A stranger on a third socket, as if the client: its start request and
// slot records are dropped and counted, the room unchanged.
TEST(RoomScreensHostile, AForgedPeersRecordsChangeNothing) {
  NetFePair p;
  const auto slots_before = p.h().slot_records;
  const auto players_before = p.h().room.players;
  const auto drops_before = p.h().net.drops.unknown_sender;
  tn::HostileSender stranger(tn::Family::V4);
  const auto host = tn::loopback(tn::Family::V4, p.port);
  const auto ready = opt::encode_option_message(opt::ready_record(0, 1));
  const auto car = opt::encode_option_message(opt::car_text_record(0x24D, 1, Bytes{'.', '.', '/', 'x'}));
  Bytes chat(255, 'A');
  chat[0] = 0xBB;
  for (std::uint16_t seq = 1; seq < 4; ++seq) {
    ASSERT_TRUE(stranger.send(host, frame(seq, Bytes{0xB3})));
    ASSERT_TRUE(stranger.send(host, frame(seq, ready)));
    ASSERT_TRUE(stranger.send(host, frame(seq, car)));
    ASSERT_TRUE(stranger.send(host, frame(seq, chat)));
  }
  p.settle([] { return false; }, 10);
  EXPECT_EQ(p.h().slot_records, slots_before);
  EXPECT_EQ(p.h().room.players, players_before);
  EXPECT_FALSE(p.h().awaiting_go);
  EXPECT_GE(p.h().net.drops.unknown_sender, drops_before + 9);
}

// The known client, naming the host's slot and a slot past the table.
TEST(RoomScreensHostile, AClientsRecordForAnotherSlot) {
  NetFePair p;
  const auto before = p.h().slot_records;
  for (const auto& r : {opt::ready_record(0, 1), opt::ready_record(8, 1), opt::ready_record(255, 1)}) {
    const auto message = opt::encode_option_message(r);
    ASSERT_TRUE(kvq_net::session::send_game_message(p.c().net, message));
  }
  p.settle([] { return false; }, 20);
  EXPECT_EQ(p.h().slot_records, before);
  EXPECT_EQ(p.c().slot_records, before);  // nothing relayed either
  EXPECT_EQ(p.h().room.drops.wrong_sender, 3u);
  // Its own slot still goes through.
  ASSERT_TRUE(kvq_net::session::send_game_message(p.c().net, opt::encode_option_message(opt::ready_record(1, 1))));
  p.settle([&] { return p.h().slot_records[1].ready; }, 50);
  EXPECT_TRUE(p.h().slot_records[1].ready);
}

// A stranger on a third socket writes to the client as if it were the host:
// its start, slot records and chat are dropped and counted at the client.
TEST(RoomScreensHostile, AForgedHostsRecordsChangeNothingAtTheClient) {
  NetFePair p;
  const auto slots_before = p.c().slot_records;
  const auto players_before = p.c().room.players;
  const auto drops_before = p.c().net.drops.unknown_sender;
  tn::HostileSender stranger(tn::Family::V4);
  const auto client = tn::loopback(tn::Family::V4, p.c().net.endpoint.local_port);
  const auto ready = opt::encode_option_message(opt::ready_record(1, 1));
  const auto car = opt::encode_option_message(opt::car_text_record(0x24D, 0, Bytes{'.', '.', '/', 'x'}));
  Bytes chat(255, 'A');
  chat[0] = 0xBB;
  for (std::uint16_t seq = 1; seq < 4; ++seq) {
    ASSERT_TRUE(stranger.send(client, frame(seq, Bytes{0xB3})));
    ASSERT_TRUE(stranger.send(client, frame(seq, ready)));
    ASSERT_TRUE(stranger.send(client, frame(seq, car)));
    ASSERT_TRUE(stranger.send(client, frame(seq, chat)));
  }
  p.settle([] { return false; }, 10);
  EXPECT_EQ(p.c().slot_records, slots_before);
  EXPECT_EQ(p.c().room.players, players_before);
  EXPECT_FALSE(p.c().race_started);
  EXPECT_FALSE(p.c().awaiting_go);
  EXPECT_TRUE(p.c().chat_lines.empty());
  EXPECT_GE(p.c().net.drops.unknown_sender, drops_before + 9);
}

// The host itself sends the client slot records past the eight slots and a
// car the catalogue lacks, named "../x": the first are dropped and counted,
// the car is only a missing car (text 814) that leaves the client unready.
TEST(RoomScreensHostile, TheHostsRecordsPastTheSlotsAndAnUnknownCarAtTheClient) {
  NetFePair p;
  const auto before = p.c().slot_records;
  std::vector<netplay::records::RoomOutgoing> out;
  for (const auto& r : {opt::ready_record(8, 1), opt::ready_record(255, 1)})
    out.push_back({kvq_net::message::ToPlayer{1}, opt::encode_option_message(r)});
  netplay::records::send_room_messages(p.h(), out);
  p.settle([&] { return p.c().room.drops.bad_ids >= 2; }, 50);
  EXPECT_EQ(p.c().slot_records, before);
  EXPECT_EQ(p.c().room.drops.bad_ids, 2u);

  auto& client = p.fe[1];
  client.screen("joingame", {}, {{814, "%s has a car you lack: %s"}});
  const auto cars = opt::player_car_records(0, 999, Bytes{'.', '.', '/', 'x'}, 0xFF000000u);
  netplay::launch::send_player_slot_record(p.h(), cars);
  p.settle([&] { return p.c().slot_records[0].car_id == 999; }, 50);
  ASSERT_EQ(p.c().slot_records[0].car_id, 999u);
  EXPECT_TRUE(app::net::room_screens::check_player_cars(client.app));
  ASSERT_TRUE(client.app.fe.dialog);
  EXPECT_EQ(client.app.fe.dialog->message, "Host has a car you lack: Racer");
}

}  // namespace
}  // namespace net_room_screens_hostile_test
