/*
 * Drives the launch code on single sessions in one process: the tests build a host or a client,
 * feed it messages as if they had come from peers, then check the state, return values and log
 * lines. Most peer input goes through records::handle_net_record, the rest is written straight
 * into the session's fields. Waits run on a fake clock whose sleeps are counted, so a two-minute
 * timeout can be tested as exact numbers. The cases cover the barrier before a race, option and
 * launch records, names, chat and voice, and the pictures shown while loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_net/message.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fake_clock.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "launch_session_fake.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/barrier.hpp"
#include "open_driftmoor/netplay/launch.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/netplay/players.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"
#include "net_session_fakes.hpp"

namespace netplay_launch_test {
namespace {

using namespace open_driftmoor::netplay;
using session::Bytes;
using session::NetSession;
namespace m = kvq_net::message;
namespace opt = kvq_net::options;
namespace sv = open_driftmoor::app::services;
namespace tf = kvq_testkit::fsh;
using open_driftmoor::testing::FakeLaunchClock;

// In nanoseconds, the unit in which the fake clock's readings are compared below.
constexpr std::int64_t kSecond = 1'000'000'000;

NetSession host() { return open_driftmoor::testing::host_session(); }
NetSession client() { return open_driftmoor::testing::client_session(); }
// Builds the message that tells a session a player has joined; handling it puts the player in the
// room. The name's bytes go in unchanged, so a test can pass raw Windows-1252 characters such as
// 0xFC.
Bytes joined(std::int32_t id, std::string_view name) {
  const std::span<const std::uint8_t> t(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  return m::encode_game_message(m::kJoined, id, std::nullopt, t);
}

// The fixture for every call that waits. The order of members matters, since launch_clock is built
// from clock. The wait holds a pointer to launch_clock and a lambda over this, so a copied or
// moved Waits would still refer to the old object.
struct Waits {
  kvq_testkit::FakeClock clock;
  FakeLaunchClock launch_clock{clock};
  sv::WaitAbandon abandon = sv::WaitAbandon::none;
  sv::LaunchWait wait;
  Waits() {
    wait.clock = &launch_clock;
    // Reads the member at every poll, so a test can change abandon in the middle of a wait.
    wait.abandon = [this] { return abandon; };
  }
};

// An SHPI picture of one 32-bit entry.
Bytes picture(std::uint16_t w, std::uint16_t h, std::uint8_t shade = 0x80) {
  // The cast comes first so that the whole product is computed as size_t: two 16-bit sizes
  // multiplied as int could overflow.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, shade);
  tf::ShpiFilePlan plan;
  plan.entries.push_back({"pict", {tf::image_block_rgba(tf::PixelFormat::Argb32, w, h, rgba)}, std::nullopt});
  return tf::write_shpi(plan).bytes;
}

// Attaches a file to the player with this id, and does nothing if the room has no such player. The
// bytes are complete from the start; received is what says how much has arrived, so a value below
// the size stands for a transfer still under way.
void give_file(NetSession& s, std::int32_t id, Bytes bytes, std::uint64_t received, std::uint16_t kind = 0) {
  for (auto& p : s.room.players) {
    if (p.id != id) continue;
    // Taken before the bytes are moved from, as the size is gone afterwards.
    const std::uint64_t total = bytes.size();
    p.files.push_back({std::move(bytes), total, received, kind});
  }
}

// ---- the launch barrier ----

// The host (id 0) with players 0 and 2 racing: each round completes only
// once every racing player's mark has reached the round's expectation.
TEST(LaunchBarrier, RaceMaskOfPlayersZeroAndTwoOverTheFourRounds) {
  // The launch session works on this optional itself, not on a copy: the marks it makes are read
  // back through home, which must outlive it.
  std::optional<NetSession> home(host());
  home->race_mask = 0b101;
  barrier::NetLaunchSession launch(home);
  sv::BarrierState state;
  state.deadline = kSecond * 1000;
  struct Row {
    std::uint32_t peer_value;
    std::uint16_t bits_before_peer;  // after the host's own mark
  };
  // A mark's value is the number of its bit: the player id in rounds 0 and 2, the id plus 8 in
  // rounds 1 and 3. The first two rounds set the bits and the last two clear them again. With the
  // host's mark first each time, the bits run 0x0001, 0x0005, 0x0105, 0x0505, 0x0504, 0x0500,
  // 0x0400 and 0.
  const Row rows[4] = {{2, 0x0001}, {10, 0x0105}, {2, 0x0504}, {10, 0x0400}};
  for (std::uint8_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(launch.run_launch_barrier(state, 0, sv::WaitAbandon::none), sv::BarrierResult::pending);
    EXPECT_EQ(state.round, r);
    EXPECT_EQ(home->barrier_bits, rows[r].bits_before_peer);
    const auto mark = barrier::barrier_message(rows[r].peer_value);
    records::handle_net_record(*home, mark, 2);
    const auto result = launch.run_launch_barrier(state, 0, sv::WaitAbandon::none);
    // Completing a round is not passing the barrier: rounds 0 to 2 still report pending, and only
    // the fourth gives passed.
    EXPECT_EQ(result, r == 3 ? sv::BarrierResult::passed : sv::BarrierResult::pending);
  }
  EXPECT_EQ(home->barrier_bits, 0);
  // Stepped again, a finished barrier stays passed and sends nothing more.
  EXPECT_EQ(state.round, 4);
  EXPECT_EQ(launch.run_launch_barrier(state, 0, sv::WaitAbandon::none), sv::BarrierResult::passed);
  EXPECT_EQ(home->barrier_bits, 0);
}

TEST(LaunchBarrier, MarksNamingAnotherPlayerThanTheSenderAreDropped) {
  auto h = host();
  // Players 0, 1 and 2 all race, so a drop below comes from the value or its sender, not from a
  // player outside the race.
  h.race_mask = 0b111;
  struct Case {
    std::uint32_t value;
    std::optional<std::int32_t> sender;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {1, 2, 0},          // peer 2 naming player 1
      {0, 1, 0},          // peer 1 naming the host
      {0x101, 1, 0},      // the low byte alone names 1: the whole value counts
      {9, 1, 1u << 9},    // its own round-1 mark
      {1, 1, 1u << 1},    // its own round-0 mark
      {8, std::nullopt, 1u << 8},  // the host's own
  };
  std::uint64_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Cleared for each case, so the bits show this mark alone.
    h.barrier_bits = 0;
    records::handle_net_record(h, barrier::barrier_message(c.value), c.sender);
    EXPECT_EQ(h.barrier_bits, c.bits);
    // No accepted mark in the table leaves the bits at zero, so zero also means dropped. That
    // makes three drops in six cases.
    if (c.bits == 0) ++dropped;
  }
  EXPECT_EQ(h.barrier_marks_dropped, dropped);
  // A client hears everyone through its host: a mark must name a racing player.
  auto cl = client();
  // Players 0 and 1 race. Value 9 is 8 + 1, player 1 in round 1, and counts. Value 10 names player
  // 2, who does not race, and 16 lies past both bands of eight; both are dropped and leave the
  // bits as they were.
  cl.race_mask = 0b011;
  records::handle_net_record(cl, barrier::barrier_message(9));
  EXPECT_EQ(cl.barrier_bits, 1u << 9);
  records::handle_net_record(cl, barrier::barrier_message(10));
  records::handle_net_record(cl, barrier::barrier_message(16));
  EXPECT_EQ(cl.barrier_bits, 1u << 9);
  EXPECT_EQ(cl.barrier_marks_dropped, 2u);
}

TEST(LaunchBarrier, MessageOfPlayerThreeInRoundOne) {
  // The offset of round 1 is 8, so player 3 sends 3 + 8 = 11, which is 0x0B in the last byte.
  EXPECT_EQ(barrier::barrier_message(3 + barrier::kRoundOffset[1]), (std::array<std::uint8_t, 4>{0xBD, 0, 0, 0x0B}));
}

TEST(LaunchBarrier, WithoutAnOwnIdPassesAtOnceAndSendsNothing) {
  std::optional<NetSession> home(client());
  // Without an id there is no bit to mark. The mask still names two racers who never mark, so a
  // barrier that waited for them would not pass here.
  home->room.own_id = -1;
  home->race_mask = 0b11;
  barrier::NetLaunchSession launch(home);
  Waits w;
  EXPECT_TRUE(launch.launch_barrier_passed(w.wait));
  EXPECT_EQ(w.clock.sleeps, 0u);
  EXPECT_EQ(home->barrier_bits, 0);
}

TEST(LaunchBarrier, EscapeAbandonsTheBarrierAndTheStartWait) {
  std::optional<NetSession> home(host());
  home->race_mask = 0b11;  // player 1 never marks
  barrier::NetLaunchSession launch(home);
  Waits w;
  // Runs inside each sleep. Escape is raised during the fifth one and must be seen before a sixth
  // begins, hence exactly five sleeps below.
  w.launch_clock.on_sleep = [&] {
    if (w.clock.sleeps == 5) w.abandon = sv::WaitAbandon::escape;
  };
  kvq_testkit::LogCapture log;
  EXPECT_FALSE(launch.launch_barrier_passed(w.wait));
  EXPECT_EQ(log.count("launch barrier: ESC (0x48CE6F"), 1u);
  EXPECT_EQ(w.clock.sleeps, 5u);

  // The abandon flag is still set from the barrier above, so this wait ends on it too.
  auto h = host();
  EXPECT_FALSE(barrier::wait_room_start(h, w.wait));
  EXPECT_EQ(log.count("PLAYGAME: ESC (0x50CFD7) \u2014 the wait is abandoned"), 1u);
  // Without the key (no-focus mode gives none) the start waits on.
  w.abandon = sv::WaitAbandon::none;
  // With the hook gone nothing raises escape again, and the wait can only end by its timeout.
  w.launch_clock.on_sleep = {};
  const auto t0 = w.clock.now();
  EXPECT_FALSE(barrier::wait_room_start(h, w.wait));
  EXPECT_GE(w.clock.now() - t0, 120 * kSecond);
  // The wait gives up after 120 seconds of fake time. The 10 ms on top leave room for the last
  // sleep to run past the deadline.
  EXPECT_LT(w.clock.now() - t0, 120 * kSecond + 10'000'000);
  EXPECT_EQ(log.count("PLAYGAME: no 0xB3 came"), 1u);
}

TEST(LaunchBarrier, StartAndGoWaitsFollowTheSessionMarks) {
  Waits w;
  std::optional<NetSession> home(host());
  barrier::NetLaunchSession launch(home);
  launch.wait_room_go(w.wait);  // the go is not awaited: nothing to wait for
  EXPECT_EQ(w.clock.sleeps, 0u);
  // Awaiting the go means that the room's start has already come, so the start wait succeeds
  // without a single sleep.
  home->awaiting_go = true;
  EXPECT_TRUE(barrier::wait_room_start(*home, w.wait));
  EXPECT_EQ(w.clock.sleeps, 0u);
  // A client whose link is gone stops at once.
  auto c = client();
  // The mark that let the host through does not help here: a client without a link fails even
  // though its start has come.
  c.awaiting_go = true;
  EXPECT_FALSE(barrier::wait_room_start(c, w.wait));
  EXPECT_EQ(w.clock.sleeps, 0u);
}

TEST(LaunchOptions, OwnSeatComesFromThePlayerTableAndRaceMask) {
  auto c = client();
  // The id is held both in the room and in the session, and the test keeps the two equal.
  c.room.own_id = 3;
  c.own_id = 3;
  for (const auto& [id, name] : {std::pair{0, "h"}, {2, "x"}, {3, "me"}, {5, "y"}}) {
    records::handle_net_record(c, joined(id, name));
  }
  // A seat is the number of racing players with a lower id. Only player 0 comes before player 3,
  // so it gets seat 1; player 2 is in the room but does not race and takes no seat.
  c.race_mask = 0b101001;  // players 0, 3 and 5: this machine is seat 1
  opt::OptionMap own{{opt::kAbs, {1}}, {opt::kTraction, {2}}, {opt::kColour, {0xFF00}}};
  const auto records = barrier::apply_own_launch_options(c, own);
  // Each record is option, seat, value. The cabrio option was not among the machine's own, yet a
  // record with value 0 goes out for it.
  const std::vector<opt::OptionRecord> want{{opt::kAbs, 1, 1}, {opt::kCabrioDown, 1, 0}, {opt::kTraction, 1, 2},
                                            {opt::kColour, 1, 0xFF00}};
  EXPECT_EQ(records, want);
  ASSERT_TRUE(c.options.car_options.contains(1));
  // The options are also stored in this machine's own table, not just returned for sending.
  EXPECT_EQ(opt::option_int(c.options.car_options[1], opt::kAbs), 1u);
}

// A start without a launch record: each machine drives from its own seat's
// slot and puts every other player on theirs, so no two cars share a slot.
TEST(LaunchOptions, StartWithoutALaunchRecordTakesTheSeatsGridSlots) {
  namespace nl = open_driftmoor::app::net::launch;
  struct Case {
    std::int32_t own;
    std::optional<std::uint32_t> grid;
    std::vector<std::optional<std::uint32_t>> others;
  };
  const Case cases[] = {
      {0, 0, {1, 2}},
      {3, 1, {0, 2}},
      {2, std::nullopt, {}},  // not racing: nothing taken
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.own);
    // A new app for each case, so the grid of an earlier one cannot stand in for a missing result.
    open_driftmoor::app::state::AppState app;
    app.net_session.emplace(client());
    auto& c = *app.net_session;
    for (const auto& [id, name] : {std::pair{0, "h"}, {2, "x"}, {3, "me"}, {5, "y"}}) {
      records::handle_net_record(c, joined(id, name));
    }
    c.room.own_id = k.own;
    c.own_id = k.own;
    // Players 0, 3 and 5 hold seats 0, 1 and 2. Player 3 therefore starts from slot 1 and leaves 0
    // and 2 to the others.
    c.race_mask = 0b101001;
    barrier::take_seat_grids(app);
    EXPECT_EQ(app.race.settings.race.grid, k.grid);
    std::vector<std::optional<std::uint32_t>> others;
    for (const auto& e : app.race.settings.net_seat_grids) others.push_back(nl::seat_grid_slot(e));
    EXPECT_EQ(others, k.others);
  }
}

// An unattended start: the host publishes its race mode (fe.txt's
// COMMSPOSITIONAL; input lockstep when it is unset) and its seed before its
// start; a client takes the mode of the record that came, else keeps its own.
TEST(LaunchOptions, UnattendedStartRacesInTheHostsMode) {
  open_driftmoor::app::state::AppState host_app;
  EXPECT_EQ(barrier::race_mode_records(host_app)[0], (opt::OptionRecord{opt::kCommsPositional, 0}));
  host_app.fe_text["commspositional"] = "1";
  host_app.fe_text["rand_seed"] = "77";
  const auto published = barrier::race_mode_records(host_app);
  // Option 37 carries the seed: the client reads the same record back as rand_seed at the end of
  // this test. The text "77" has become the number 77.
  const std::vector<opt::OptionRecord> want{{opt::kCommsPositional, 1}, {37, 77}};
  EXPECT_EQ(published, want);
  auto h = host();
  // Set to the opposite first, so that the published value 1 has something to change.
  h.car_state_mode = false;
  barrier::take_race_mode(h, true, published);
  EXPECT_TRUE(h.car_state_mode);

  open_driftmoor::app::state::AppState app;
  app.net_session.emplace(client());
  auto& c = *app.net_session;
  barrier::take_race_mode(c, false, {});  // no record came: its own mode
  EXPECT_TRUE(c.car_state_mode);
  const std::vector<opt::OptionRecord> lockstep{{opt::kCommsPositional, 0}, {37, 77}};
  // The records go through the real packing and the message handler, so the client learns them as
  // it would from a host.
  for (const auto& message : launch::pack_launch_records(lockstep)) records::handle_net_record(c, message);
  // The records passed in are empty again; what turns the mode off is the host's record now held
  // in the session.
  barrier::take_race_mode(c, false, {});
  EXPECT_FALSE(c.car_state_mode);
  barrier::NetLaunchSession launch_session(app.net_session);
  EXPECT_EQ(launch_session.host_options().at("rand_seed"), 77u);
}

// ---- option, launch and slot records ----

TEST(LaunchRecords, PackingIntoMessagesOfAtMostFiftyNineWords) {
  // Parentheses give twenty words of 600 each; braces would make a record of just the two words 20
  // and 600.
  const std::vector<opt::OptionRecord> five(5, opt::OptionRecord(20, 600));
  // Starts at a wrong value, so the zero below proves that packing writes the count.
  std::size_t refused = 9;
  const auto packed = launch::pack_launch_records(five, &refused);
  std::vector<std::size_t> sizes;
  for (const auto& p : packed) sizes.push_back(p.size());
  // A message has 4 bytes of header and 4 for each word. Two records make 4 + 40 * 4 = 164 bytes;
  // a third would bring 60 words, one over the limit. Five records therefore split into two, two
  // and one, the last message having 4 + 20 * 4 = 84 bytes.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{164, 164, 84}));
  EXPECT_EQ(refused, 0u);
  // The words are little-endian: 600 is 0x258 and goes out as 58 02 00 00.
  EXPECT_EQ((Bytes(packed[0].begin(), packed[0].begin() + 8)), (Bytes{0xBC, 0, 0, 0, 0x58, 0x02, 0, 0}));

  // A 70-word record would make 284 bytes against the 281-byte body.
  auto h = host();
  kvq_testkit::LogCapture log;
  const std::vector<opt::OptionRecord> long_one{opt::OptionRecord(70, 600), opt::OptionRecord(3, 601)};
  EXPECT_TRUE(launch::pack_launch_records(std::span(long_one).first(1), &refused).empty());
  EXPECT_EQ(refused, 1u);
  // One refused record makes the result false, even though the others are sent.
  EXPECT_FALSE(launch::send_launch_record(h, long_one));
  EXPECT_EQ(log.count({"launch record too long", "words=70"}), 1u);
  EXPECT_EQ(log.count("launch record sent (0xBC)"), 1u);  // the short one still goes
  EXPECT_TRUE(launch::send_launch_record(h, five));
}

TEST(LaunchRecords, OptionRecordIsPublishedOnlyWhenItChanges) {
  auto h = host();
  kvq_testkit::LogCapture log;
  EXPECT_FALSE(launch::send_option_record(h, 20, 1));  // new: kept in the room, not sent
  ASSERT_EQ(h.room.slot_options[0].size(), 1u);
  // The stored form is the whole message: the 0xBC header, then the id 20 and the value 1 as
  // little-endian words.
  EXPECT_EQ(h.room.slot_options[0][0], (Bytes{0xBC, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(launch::send_option_record(h, 20, 1));  // same
  EXPECT_EQ(log.count("option record sent (0xBC)"), 0u);
  EXPECT_TRUE(launch::send_option_record(h, 20, -3));  // changed: a 12-byte record
  EXPECT_EQ(log.count({"option record sent (0xBC)", "id=20", "value=-3"}), 1u);
  // The changed value replaces the stored record instead of adding a second one; -3 is written as
  // 0xFFFFFFFD.
  ASSERT_EQ(h.room.slot_options[0].size(), 1u);
  EXPECT_EQ(h.room.slot_options[0][0], (Bytes{0xBC, 0, 0, 0, 20, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}));
  // A client that did not create a lobby game publishes nothing.
  auto c = client();
  EXPECT_FALSE(launch::send_option_record(c, 20, 1));
  EXPECT_TRUE(c.setup_values.empty());
}

TEST(LaunchRecords, LoadingStep) {
  auto h = host();
  kvq_testkit::LogCapture log;
  launch::send_loading_step(h, 0);
  EXPECT_EQ(log.count("loading step sent"), 0u);
  EXPECT_TRUE(h.options.loading_amounts.empty());
  // Only player 1 races, so the host has no seat of its own and its step is filed under seat 0.
  h.race_mask = 0b10;  // this machine has no seat in the race: seat 0
  records::handle_net_record(h, joined(1, "p"));
  launch::send_loading_step(h, 4);
  // The record is the option 0x256, which is 598, then the seat and the step.
  EXPECT_EQ(log.count({"loading step sent (0xBC 0x256)", "record=[598, 0, 4]"}), 1u);
  EXPECT_EQ(h.options.loading_amounts.at(0), 4u);
  // A client outside a running race sends nothing.
  auto c = client();
  launch::send_loading_step(c, 4);
  EXPECT_TRUE(c.options.loading_amounts.empty());
}

TEST(LaunchRecords, AllPlayersReady) {
  auto h = host();
  h.room.players.clear();
  // An empty room counts as ready, since nobody in it is unready.
  EXPECT_TRUE(launch::all_players_ready(h));
  records::handle_net_record(h, joined(0, "h"));
  EXPECT_FALSE(launch::all_players_ready(h));
  h.slot_records[0].ready = true;
  EXPECT_TRUE(launch::all_players_ready(h));
  // A player with id 8 keeps the room from being ready, although slot 0 is marked.
  h.room.players.push_back({{'z'}, {}, 8});
  EXPECT_FALSE(launch::all_players_ready(h));
  h.room.players.pop_back();
  // Ready marks do not count while any bit of the race mask is set.
  h.race_mask = 1;  // a race still runs
  EXPECT_FALSE(launch::all_players_ready(h));
}

TEST(LaunchRecords, SlotRecordsAreAppliedAndIdsPastSevenEjectNobody) {
  auto h = host();
  kvq_testkit::LogCapture log;
  launch::send_player_slot_record(h, std::vector<opt::OptionRecord>{opt::ready_record(0, 1)});
  // Sending a slot record also applies it to the sender's own table.
  EXPECT_TRUE(h.slot_records[0].ready);
  EXPECT_EQ(log.count("player slot record sent (0xBC)"), 1u);
  h.race_mask = 0b11;
  // Id 0 is the host itself and the others lie outside 0 to 7. A refused ejection must leave both
  // the race mask and the slots as they were.
  for (const std::int32_t id : {0, 8, 9, -1}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(launch::eject_player(h, id));
    EXPECT_EQ(h.race_mask, 0b11);
    EXPECT_TRUE(h.slot_records[0].ready);
  }
  EXPECT_FALSE(launch::eject_player(h, 1));  // a free place
}

TEST(LaunchRecords, ChatListLines) {
  auto h = host();
  h.room.players.clear();
  records::handle_net_record(h, joined(0, "Hans"));
  records::handle_net_record(h, joined(2, "Eva"));
  // Each line is text, sender, recipient, with -1 for everybody. Sender 6 is not in the room and
  // its line appears under Hans's name. A line to id 0, this machine, takes the "to me" form, and
  // one to another player names both ends.
  h.chat_lines = {{"hi", 6, -1}, {"psst", 2, 0}, {"yo", 0, 2}};
  EXPECT_EQ(launch::chat_list_lines(h, "?", "%s to me: %s", "%s to %s: %s"),
            (std::vector<std::string>{"Hans: hi", "Eva to me: psst", "Hans to Eva: yo"}));
}

// ---- names, chat and voice ----

TEST(Players, NameListIsPaddedToEightAndRecipientsOutsideItMeanEverybody) {
  auto h = host();
  h.chat_shown = true;
  h.room.players.clear();
  records::handle_net_record(h, joined(0, "J\xFCrgen"));
  records::handle_net_record(h, joined(1, "Ann\x80"));
  records::handle_net_record(h, joined(4, "Bo"));
  const auto names = players::player_name_list(h, "--");
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], (players::PlayerName{"J\u00fcrgen", 0}));
  EXPECT_EQ(names[1], (players::PlayerName{"Ann\u20ac", 1}));
  // Entries past the three players hold the filler name and id -1.
  for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(names[i], (players::PlayerName{"--", -1}));
  struct Case {
    std::optional<std::size_t> choice;
    std::int32_t to;
  };
  // The choice is a position in the name list, not an id: position 2 is Bo, whose id is 4.
  // Position 5 is filler and 40 is past the end, so both go to everybody, as does no choice at
  // all.
  for (const Case c : {Case{std::nullopt, -1}, Case{2, 4}, Case{5, -1}, Case{40, -1}}) {
    h.chat_recipient = c.choice;
    players::send_chat_line(h, "x", "--");
    ASSERT_FALSE(h.chat_lines.empty());
    EXPECT_EQ(h.chat_lines.back().to, c.to);
  }
}

TEST(Players, ChatLineIsSentAsLatin1AndReadBackAsWindows1252) {
  // A character outside Latin-1 is left out, with nothing put in its place.
  EXPECT_EQ(players::latin1_bytes("\u00e4\u00f6 \u2713!"), (Bytes{0xE4, 0xF6, ' ', '!'}));
  auto h = host();
  h.chat_shown = true;
  kvq_testkit::LogCapture log;
  players::send_chat_line(h, "Gr\u00fc\u00dfe \u2713", "--");
  ASSERT_EQ(h.chat_lines.size(), 1u);
  // The sender's own list shows the line as converted, without the check mark but with the space
  // before it.
  EXPECT_EQ(h.chat_lines[0].text, "Gr\u00fc\u00dfe ");
  // A peer's 0x80 is the euro sign; the logged text is escaped.
  records::handle_net_record(h, Bytes{0xBB, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, '\n', 0});
  ASSERT_EQ(h.chat_lines.size(), 2u);
  EXPECT_EQ(h.chat_lines[1].text, "\u20ac\n");
  EXPECT_EQ(log.count("text=\"\u20ac\\n\""), 1u);
}

TEST(Players, VoiceIsAllowedToTheHostAndToAClientInARunningRace) {
  using Packet = kvq_audio::voicechat::codec::VoicePacket;
  std::vector<bool> asked;
  // Notes the permission passed to each tick. The tick runs even when sending is not allowed, so
  // four calls leave four entries.
  const players::VoiceTick tick = [&](bool transmit) {
    asked.push_back(transmit);
    return std::vector<Packet>{};
  };
  auto h = host();
  players::send_voice_packets(h, tick);
  auto c = client();
  c.link = session::LinkJoined{};
  c.comm_state = session::kRunningState;
  players::send_voice_packets(c, tick);
  c.host_link_lost = true;
  players::send_voice_packets(c, tick);
  // Restored, so that the next refusal has the comm state as its only cause.
  c.host_link_lost = false;
  c.comm_state = 9;
  players::send_voice_packets(c, tick);
  EXPECT_EQ(asked, (std::vector<bool>{true, true, false, false}));
}

// ---- pictures ----

TEST(Pictures, FirstCompletePictureIsUploadedOnceAndFailuresAreCached) {
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto h = host();
  records::handle_net_record(h, joined(1, "p"));
  records::handle_net_record(h, joined(2, "q"));
  const auto good = picture(16, 8);
  // One byte short of complete, so it must not be decoded yet.
  give_file(h, 1, good, good.size() - 1);  // still arriving
  give_file(h, 1, picture(4, 4), 0, 3);    // another kind
  EXPECT_EQ(pictures::remote_picture_texture(h, 1, front).found, 0u);
  EXPECT_EQ(pictures::remote_picture_texture(h, 1, front).found, 0u);
  // A picture still on its way is not remembered as missing; if it were, it would never show once
  // complete.
  EXPECT_TRUE(h.pictures.empty());
  // The index is a position in the player list, which here is also the id.
  h.room.players[1].files[0].received = good.size();
  const auto first = pictures::remote_picture_texture(h, 1, front);
  EXPECT_EQ(first.found, 1u);
  EXPECT_EQ(first.width, 16u);
  EXPECT_EQ(first.height, 8u);
  EXPECT_EQ(pictures::remote_picture_texture(h, 1, front), first);
  // The next id is just one past the first texture, so the second call was answered from the
  // cache.
  EXPECT_EQ(front.next_texture_id, first.texture + 1);  // one upload

  // Complete by its byte count but cut off right after the start of its header, so decoding fails.
  give_file(h, 2, Bytes{'S', 'H', 'P', 'I', 1, 2}, 6);
  EXPECT_EQ(pictures::remote_picture_texture(h, 2, front).found, 0u);
  // A good file now takes the broken one's place, yet the remembered failure still answers and
  // nothing is decoded again.
  h.room.players[2].files[0] = {good, good.size(), good.size(), 0};
  EXPECT_EQ(pictures::remote_picture_texture(h, 2, front).found, 0u);  // the failure stays

  // A picture larger than 256 x 256 is refused like a broken one.
  records::handle_net_record(h, joined(3, "r"));
  const auto big = picture(512, 512);
  give_file(h, 3, big, big.size());
  EXPECT_EQ(pictures::remote_picture_texture(h, 3, front).found, 0u);
  // The refusal is remembered as well, under the player's id.
  EXPECT_TRUE(h.pictures.contains(3));

  // The player leaves: a new player on the id shows its own picture.
  records::handle_net_record(h, m::encode_game_message(m::kLeft, 1, std::nullopt, std::nullopt));
  // Dropping the entry matters because ids are reused: a newcomer on id 1 would otherwise get the
  // old player's picture.
  EXPECT_FALSE(h.pictures.contains(1));
}

TEST(Pictures, LoadingMarkersByOrderValue) {
  auto front = kvq_renderer::front::new_headless_front(640, 480);
  auto h = host();
  for (const std::int32_t id : {1, 2, 3}) records::handle_net_record(h, joined(id, "p"));
  h.race_mask = 0b1111;
  const auto pic = picture(8, 8);
  give_file(h, 1, pic, pic.size());  // seat 1
  give_file(h, 3, pic, pic.size());  // seat 3
  // These records are option, seat, value: seat 1 gets starting position 3 and, on the next line,
  // loading step 7.
  opt::apply_option_record(h.options, std::vector<std::uint32_t>{opt::kStartingPos, 1, 3});
  opt::apply_option_record(h.options, std::vector<std::uint32_t>{opt::kLoadingAmount, 1, 7});
  h.race_link.seat_list = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 4}};  // seat 4: a player not in the room
  const auto markers = pictures::load_remote_pictures(h, front);
  // Seat 0 and seat 2 have no picture yet: no marker; seat 4's player is gone: a bare one.
  ASSERT_EQ(markers.size(), 3u);
  // This is seat 1, known by its loading step of 7. The markers after it are seat 3 with its
  // picture and seat 4 without one; neither has a starting position, and both sit at 32.
  EXPECT_TRUE(markers[0].with_picture);
  EXPECT_EQ(markers[0].left, 254.0f);
  EXPECT_EQ(markers[0].loading_step, 7u);
  EXPECT_EQ(markers[0].picture_width, 8.0f);
  EXPECT_TRUE(markers[1].with_picture);
  EXPECT_EQ(markers[1].left, 32.0f);
  EXPECT_FALSE(markers[2].with_picture);
  EXPECT_EQ(markers[2].left, 32.0f);
  // With neither a seat list nor players there is nothing to draw, and the result is empty.
  h.race_link.seat_list.clear();
  h.room.players.clear();
  EXPECT_TRUE(pictures::load_remote_pictures(h, front).empty());
}

}  // namespace
}  // namespace netplay_launch_test
