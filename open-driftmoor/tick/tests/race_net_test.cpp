/*
 * Builds small two-car races with a fake network session and checks how the race is held, fed and
 * ended by the session's clock. Tests set the clock through the fixture, call the pump or the
 * notices once per step, then read the outcome from the race state and the fake's log. The pump
 * tests cover how far ticks may run and which input words go out. The notice tests cover the late
 * message, link codes and teardown. The last test covers choosing the car to view.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace race_net_test {
namespace {

namespace ts = open_driftmoor::testing;
namespace nr = open_driftmoor::app::net::race;
namespace sv = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

// `s` is a plain pointer for setting the clock and does not keep the session alive. `log` is
// shared, so packets and departures can still be read after a notice has torn the session down and
// `net_session` is null.
struct PumpRace {
  AppState app;
  ts::FakeNetSession* s = nullptr;
  std::shared_ptr<ts::FakeSessionLog> log;
  PumpRace() {
    ts::build_race(app, {.opponents = 1});
    s = ts::install<ts::FakeNetSession>(app.services.net_session);
    s->own_seat = 0;
    s->clock.input_exchange = true;
    s->clock.race_running = true;
    log = s->log;
  }
  // Sets both sides of the comparison together. With no complete frames the lag comes to 1 - room,
  // so a room clock of 34 gives -33.
  void lag(std::int32_t complete, std::uint32_t room) {
    s->clock.complete_frames = complete;
    s->clock.room_clock = room;
  }
};

// The limit is exclusive: at a limit of 100, tick 99 may run and tick 100 must wait.
TEST(RaceNetPump, StepLimitFromTheRoomClockAndTheFrames) {
  PumpRace r;
  r.lag(60, 100);  // min(100, 121)
  r.app.race.race_tick = 99;
  EXPECT_TRUE(nr::race_net_pump(r.app));
  r.app.race.race_tick = 100;
  EXPECT_FALSE(nr::race_net_pump(r.app));

  struct Case {
    const char* what;
    sv::NetRaceClock clock;
    std::uint64_t limit;
  };
  // The room clock is set far above both frame counts, so the frame side decides unless a case
  // lowers the clock or skips that side: 2 * 10 + 1 = 21 from the complete frames, 2 * 40 + 1 = 81
  // from the second count.
  sv::NetRaceClock base;
  base.room_clock = 500;
  base.complete_frames = 10;
  base.second_frames = 40;
  // Edits a copy, so each case differs from the base only in what it names.
  auto with = [&](auto f) {
    sv::NetRaceClock c = base;
    f(c);
    return c;
  };
  const Case cases[] = {
      {"frames", base, 21},
      {"room clock first", with([](auto& c) { c.room_clock = 7; }), 7},
      {"positional: the room clock", with([](auto& c) { c.positional = true; }), 500},
      {"second count selected", with([](auto& c) { c.second_select = 1; }), 81},
      {"link not racing", with([](auto& c) { c.link_flag = true; }), 81},
      {"racing link", with([](auto& c) {
         // A link in variant 2 with reason 14 stays on the complete frames, while a raised flag
         // alone moves to the second count. Tearing down overrides the racing link and gives 81
         // again.
         c.link_flag = true;
         c.link.variant = 2;
         c.link.reason = 14u;
       }), 21},
      {"racing link torn down", with([](auto& c) {
         c.link_flag = true;
         c.link.variant = 2;
         c.link.reason = 14u;
         c.torn_down = true;
       }), 81},
      {"negative frames", with([](auto& c) { c.complete_frames = -5; }), 0},
  };
  // Five frames below zero would give 2 * -5 + 1 = -9. The limit is unsigned, so it has to stop at
  // 0; wrapping would let the race run on freely.
  for (const Case& c : cases) EXPECT_EQ(nr::step_limit(c.clock), c.limit) << c.what;
}

TEST(RaceNetPump, SendsOnePacketPerDueTick) {
  PumpRace r;
  r.s->due_per_call = 3;
  r.app.input.held_actions = std::uint64_t{1} << kvq_input::bindings::action::C1_HORN;
  r.lag(100, 0);
  EXPECT_TRUE(nr::race_net_pump(r.app));  // room clock 3 after the call: tick 0 may run
  ASSERT_EQ(r.log->packets.size(), 3u);
  for (auto w : r.log->packets) EXPECT_EQ(w, 2u);  // neutral pad word, horn bit
  EXPECT_EQ(r.s->clock.room_clock, 3u);

  // Positional races send no input words even with five ticks due, yet the room clock still
  // advances and alone sets the limit.
  PumpRace positional;
  positional.s->clock.positional = true;
  positional.s->due_per_call = 5;
  positional.app.race.race_tick = 4;
  EXPECT_TRUE(nr::race_net_pump(positional.app));  // 4 < room clock 5
  EXPECT_TRUE(positional.log->packets.empty());

  // The session goes away during the call that reports the due ticks, so the pump has to notice
  // before sending and hold the race.
  PumpRace vanished;
  vanished.s->due_per_call = 2;
  vanished.s->vanish_on_due = true;
  EXPECT_FALSE(nr::race_net_pump(vanished.app));
  EXPECT_TRUE(vanished.log->packets.empty());

  AppState none;
  EXPECT_FALSE(nr::race_net_pump(none));
}

// Bit 0 is the flag, bit 1 the horn, bits 3 to 7 the command, then one byte each for steer,
// throttle and brake. Command 13 with flag and horn is 13 * 8 + 2 + 1 = 0x6B. The INT32_MIN row
// must end at +63 like -127 does; negating it at full width would overflow.
TEST(RaceNetPump, PacketWordTable) {
  using kvq_physics::vehicle::DriveInput;
  using kvq_physics::vehicle::to_pad_word;
  struct Case {
    DriveInput in;
    bool mirrored;
    bool horn;
    std::uint32_t word;
  };
  const Case cases[] = {
      {{-127, 255, 0, 0, 0}, false, false, 0x007EC100u},  // -127 -> -63, 255 -> 126
      {{-127, 0, 255, 0, 0}, true, false, 0x7E003F00u},   // mirrored: +63
      {{9, 20, 40, 0, 1}, false, false, 0x140A0401u},     // 9 / 2 towards zero
      {{-9, 0, 0, 0, 0}, false, false, 0x0000FC00u},
      {{0, 0, 0, 13, 1}, false, true, 0x0000006Bu},       // command 13, flag, horn bit 1
      {{0, 0, 0, 0x25, 0}, false, false, 0x00000028u},    // the command's low five bits
      {{INT32_MIN, 0, 0, 0, 0}, true, false, 0x00003F00u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nr::input_packet_word(to_pad_word(c.in), c.mirrored, c.horn), c.word) << std::hex << c.word;
  }
  // The decoder reads back what the sender packed.
  const auto back = kvq_physics::vehicle::from_pad_word(nr::decode_input_word(0x140A0401u, false));
  // Halving drops the odd bit: 9 is sent as 4 and comes back as 8, while the even 20 and 40
  // survive.
  EXPECT_EQ(back.steer, 8);
  EXPECT_EQ(back.throttle, 20);
  EXPECT_EQ(back.brake, 40);
}

// Opening and closing use different lags, so the notice does not flicker: -33 opens it, -20 leaves
// it up, -15 closes it. A repeated call while it is up neither counts nor logs it again.
TEST(RaceNetNotices, LateFramesShowOnceStayAndClose) {
  PumpRace r;
  kvq_testkit::LogCapture log;
  r.lag(0, 34);  // lag -33
  nr::race_net_notices(r.app);
  nr::race_net_notices(r.app);
  EXPECT_EQ(r.app.net_notice.text_id, nr::kTextLate);
  EXPECT_EQ(r.app.net_notice.shown, 1u);
  EXPECT_EQ(r.app.net_notice.late, 1);
  EXPECT_EQ(log.count({"the frames are late", "lag=-33"}), 1u);
  r.lag(0, 21);  // -20
  nr::race_net_notices(r.app);
  EXPECT_EQ(r.app.net_notice.late, 1);
  EXPECT_EQ(r.app.net_notice.shown, 1u);
  r.lag(0, 16);  // -15
  nr::race_net_notices(r.app);
  EXPECT_EQ(r.app.net_notice, (open_driftmoor::app::state::NetNotice{0, nr::kTextLate, 0, 0}));
  EXPECT_EQ(log.count({"the frames are back", "lag=-15"}), 1u);
  EXPECT_NE(r.app.services.net_session, nullptr);
  EXPECT_EQ(r.log->left, 0);
}

// Teardown must not depend on the late notice having come first, and it also clears a queued
// notice. The edge is between -256, which is only late, and -257.
TEST(RaceNetNotices, FarBehindTearsDownWithOrWithoutTheLateNotice) {
  for (std::uint8_t late : {0, 1}) {
    PumpRace r;
    r.app.net_notice.late = late;
    r.app.net_notice.queued = 1;
    r.lag(0, 258);  // lag -257
    kvq_testkit::LogCapture log;
    nr::race_net_notices(r.app);
    EXPECT_EQ(r.app.net_notice.text_id, nr::kTextGone) << int(late);
    EXPECT_EQ(r.app.net_notice.queued, 0);
    EXPECT_EQ(r.log->left, 1) << int(late);
    EXPECT_EQ(r.app.services.net_session, nullptr);
    EXPECT_EQ(log.count("the network is gone — the session is torn down (0x48E9C0)"), 1u);
  }
  PumpRace edge;
  edge.lag(0, 257);  // -256: only late
  nr::race_net_notices(edge.app);
  EXPECT_EQ(edge.log->left, 0);
  EXPECT_EQ(edge.app.net_notice.text_id, nr::kTextLate);
}

TEST(RaceNetNotices, LinkCodesTextsAndTeardown) {
  struct Case {
    const char* what;
    sv::NetLinkState link;
    bool torn;
    std::int64_t now;
    std::uint32_t code;
  };
  // Times are in nanoseconds. The wait is measured from the link's second field, and exactly 16 s
  // still counts as waiting.
  const std::int64_t s16 = 16'000'000'000;
  const Case cases[] = {
      {"joined", {0, 0, std::nullopt, 0}, false, 0, 2},
      {"waiting", {1, 5, std::nullopt, 0}, false, 5 + s16, 3},
      {"waiting past 16 s", {1, 5, std::nullopt, 0}, false, 6 + s16, 4},
      {"reason", {2, 0, 7u, 0}, false, 0, 7},
      {"no reason", {2, 0, std::nullopt, 0}, false, 0, 3},
      {"torn down", {2, 0, 14u, 0}, true, 0, 4},
      {"sub-code 1", {3, 0, std::nullopt, 1}, false, 0, 8},
      {"sub-code 2", {3, 0, std::nullopt, 2}, false, 0, 11},
      {"sub-code 9", {3, 0, std::nullopt, 9}, false, 0, 10},
  };
  for (const Case& c : cases) {
    sv::NetRaceClock clock;
    clock.link_flag = true;
    clock.link = c.link;
    clock.torn_down = c.torn;
    clock.now = c.now;
    EXPECT_EQ(nr::link_code(clock), c.code) << c.what;
    // With the flag down the code is 2 whatever the link or teardown says.
    clock.link_flag = false;
    EXPECT_EQ(nr::link_code(clock), 2u) << c.what;
  }
  EXPECT_EQ(nr::link_notice_text(9), 18185u);
  EXPECT_EQ(nr::link_notice_text(12), 18182u);
  EXPECT_FALSE(nr::link_notice_text(3).has_value());

  // One nanosecond past the wait gives code 4, which has a text and ends the session.
  PumpRace waiting;
  waiting.s->clock.link_flag = true;
  waiting.s->clock.link = {1, 0, std::nullopt, 0};
  waiting.s->clock.now = s16 + 1;
  nr::race_net_notices(waiting.app);
  EXPECT_EQ(waiting.app.net_notice.text_id, 18182u);
  EXPECT_EQ(waiting.log->left, 1);

  PumpRace code7;
  code7.s->clock.link_flag = true;
  code7.s->clock.link = {2, 0, 7u, 0};
  code7.lag(0, 0);
  nr::race_net_notices(code7.app);
  EXPECT_EQ(code7.app.net_notice.text_id, 18186u);
  EXPECT_EQ(code7.log->left, 1);

  // The lag here is -999, far enough to tear down, but nothing happens while the race is not
  // running.
  PumpRace not_running;
  not_running.s->clock.race_running = false;
  not_running.lag(0, 1000);
  nr::race_net_notices(not_running.app);
  EXPECT_EQ(not_running.log->left, 0);
  EXPECT_EQ(not_running.app.net_notice.shown, 0u);

  PumpRace positional;  // no lag test, the link notice still acts
  positional.s->clock.positional = true;
  positional.lag(0, 1000);
  nr::race_net_notices(positional.app);
  EXPECT_EQ(positional.log->left, 0);
}

// Seat -1 is dropped, and the rest are ordered by id together with the player's own. Selection 0
// is seat 1, found at list position 1; selection 2 is seat 3, at position 0; selection 3 wraps
// round to the first.
TEST(ViewedCar, CyclesThroughTheSeats) {
  const std::vector<std::int32_t> seats{3, 1, -1};
  const std::span<const std::int32_t> list(seats);
  // Ids 1, 2 (own), 3.
  EXPECT_EQ(nr::viewed_car(list, 2, 0), (nr::ViewedCar{true, 1}));
  EXPECT_EQ(nr::viewed_car(list, 2, 1), (nr::ViewedCar{false, 0}));
  EXPECT_EQ(nr::viewed_car(list, 2, 2), (nr::ViewedCar{true, 0}));
  EXPECT_EQ(nr::viewed_car(list, 2, 3), (nr::ViewedCar{true, 1}));
  // No list and an empty list both fall back to the default view, whatever the selection.
  EXPECT_EQ(nr::viewed_car(std::nullopt, 2, 0), nr::ViewedCar{});
  const std::vector<std::int32_t> empty;
  EXPECT_EQ(nr::viewed_car(std::span<const std::int32_t>(empty), 2, 5), nr::ViewedCar{});
}

}  // namespace
}  // namespace race_net_test
