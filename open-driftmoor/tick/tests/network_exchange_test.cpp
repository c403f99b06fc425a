/*
 * Checks the network phase of a race tick, run alone against a fake session or a recorded replay.
 * On even ticks of an input-exchange race the phase reads one frame of input words and leaves a
 * decoded record in the race; a full race step then moves that record into the tick context. The
 * same phase logs the session's lines, marks racers whose link is gone, reports the own finish
 * once and takes car states. NetRace and ReplayRace set the race up, and their exchange() can jump
 * to any tick.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/net/race.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/tick_start.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace network_exchange_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace nr = open_driftmoor::app::net::race;
using open_driftmoor::app::state::AppState;
using kvq_physics::vehicle::from_pad_word;

// Packs one input word: b0 in the lowest byte, then steer, throttle and brake. Steer passes
// through an unsigned byte so that a negative value does not spread its sign over the higher
// bytes: word(0x02, -3, 100, 0) is 0x0064FD02.
std::uint32_t word(std::uint8_t b0, std::int8_t steer, std::uint8_t throttle, std::uint8_t brake) {
  return b0 | std::uint32_t{static_cast<std::uint8_t>(steer)} << 8 | std::uint32_t{throttle} << 16 |
         std::uint32_t{brake} << 24;
}

// A race of 3 opponents: racer 0 is seat 1's, racer 2 seat 2's, racer 1 no
// one's; this machine is seat 0.
struct NetRace {
  AppState app;
  // Not owned: it points at the session held by app.services and is used to script answers and
  // read back what was asked.
  ts::FakeNetSession* s = nullptr;
  explicit NetRace(bool exchange = true) {
    ts::build_race(app, {.opponents = 3});
    s = ts::install<ts::FakeNetSession>(app.services.net_session);
    s->own_seat = 0;
    s->remote_seats = {1u, std::nullopt, 2u};
    s->clock.input_exchange = exchange;
    s->clock.race_running = true;
  }
  // Phase 13 alone at `tick`.
  void exchange(std::uint64_t tick) {
    app.race.race_tick = tick;
    // The phase takes the driving flags from the context. No race step has filled them in here, so
    // they are worked out anew for each call.
    app.race.tick_context.driving = sim::driving_flags(app.race);
    sim::network_exchange(app, app.services.net_session.get(), app.race.tick_context);
  }
};

TEST(InputWord, DecodeTable) {
  struct Case {
    std::uint32_t word;
    bool mirrored;
    std::int32_t steer;
    std::uint8_t throttle, brake, command, flag;
  };
  // Steer is held to 63 either way and throttle and brake to 126, then all are doubled. Steer -128
  // becomes -63 and then -126; throttle 255 becomes 126 and then 252, which still fits a byte.
  // Mirroring negates the steering only.
  const Case cases[] = {
      {word(0x00, 10, 20, 30), false, 20, 40, 60, 0, 0},
      {word(0x00, 10, 0, 0), true, -20, 0, 0, 0, 0},            // mirrored: negated
      {word(0x5B, -63, 126, 126), false, -126, 252, 252, 11, 1},  // code 11, flag, second flag
      // Outside the sender's limits: held there before doubling, no spill.
      {word(0x00, -128, 255, 200), false, -126, 252, 252, 0, 0},
      {word(0x00, 127, 127, 0), true, -126, 252, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto pad = nr::decode_input_word(c.word, c.mirrored);
    const auto in = from_pad_word(pad);
    EXPECT_EQ(in.steer, c.steer) << std::hex << c.word;
    EXPECT_EQ(in.throttle, c.throttle) << std::hex << c.word;
    EXPECT_EQ(in.brake, c.brake) << std::hex << c.word;
    EXPECT_EQ(in.shift, c.command) << std::hex << c.word;
    EXPECT_EQ(in.handbrake, c.flag) << std::hex << c.word;
  }
  // The flag is the bit worth 2: it is set in 0x02 and clear in 0x05, which is 4 + 1.
  EXPECT_EQ(nr::second_flag(0x02), 1);
  EXPECT_EQ(nr::second_flag(0x05), 0);
}

TEST(NetworkExchange, RecordOnEvenTicksOnlyFromTheTicksFrame) {
  NetRace r;
  // Indexed by frame, then by seat. Frame 0 has a word for each of the seats 0 to 2, frame 1 only
  // seat 1's.
  r.s->ring[0][0] = word(0x01, 5, 6, 7);
  r.s->ring[0][1] = word(0x02, -3, 100, 0);
  r.s->ring[0][2] = word(0x00, 1, 1, 1);
  r.s->ring[1][1] = word(0x00, 50, 0, 0);
  // A frame covers two ticks and the ring holds 128 of them: tick 256 is frame 128, which wraps to
  // 0.
  for (std::uint64_t tick : {0u, 256u}) {  // both read frame 0
    r.exchange(tick);
    ASSERT_TRUE(r.app.race.input_exchange.has_value()) << tick;
    const auto& x = *r.app.race.input_exchange;
    EXPECT_EQ(x.own_seat, 0u);
    ASSERT_EQ(x.seats.size(), 2u);
    // Pairs of racer and seat. Racer 1 has no seat and is left out, so the word lists follow these
    // pairs and not the racer numbers.
    EXPECT_EQ(x.seats[0], (sim::SeatPair{0, 1}));
    EXPECT_EQ(x.seats[1], (sim::SeatPair{2, 2}));
    EXPECT_EQ(from_pad_word(x.pad_words[0]).steer, -6);
    EXPECT_EQ(x.second_flags[0], 1);
    EXPECT_EQ(x.raw_words[1], word(0x00, 1, 1, 1));
    EXPECT_EQ(from_pad_word(x.local_pad).throttle, 12);
    EXPECT_EQ(x.local_raw, word(0x01, 5, 6, 7));
    EXPECT_EQ(x.local_second_flag, 0);
  }
  // 258 / 2 = 129, which wraps to frame 1, where seat 1 steers 50 and is doubled to 100.
  r.exchange(258);
  EXPECT_EQ(from_pad_word(r.app.race.input_exchange->pad_words[0]).steer, 100);
  r.exchange(257);
  // An odd tick also clears the record of the even tick before, so old inputs cannot be applied
  // twice.
  EXPECT_FALSE(r.app.race.input_exchange.has_value());
  r.app.race.settings.race.mirror = true;  // the local car gets its own word's steering negated
  r.exchange(0);
  EXPECT_EQ(from_pad_word(r.app.race.input_exchange->local_pad).steer, -10);
  // Mirroring applies to the other racer's word too: -3 doubled is -6, negated 6.
  EXPECT_EQ(from_pad_word(r.app.race.input_exchange->pad_words[0]).steer, 6);
  r.app.race.settings.race.mirror = false;

  // Through the tick: the context holds it on even ticks only.
  r.app.race.race_tick = 0;
  sim::step_race(r.app);
  EXPECT_TRUE(r.app.race.tick_context.input_exchange.has_value());
  // The step has moved the record on, not copied it: the race's own slot is empty afterwards.
  EXPECT_FALSE(r.app.race.input_exchange.has_value());
  sim::step_race(r.app);
  EXPECT_FALSE(r.app.race.tick_context.input_exchange.has_value());
  EXPECT_TRUE(r.app.services.net_session != nullptr);
}

TEST(NetworkExchange, NoRecordOutsideAnExchangeRaceOrWithoutOwnSeat) {
  NetRace positional;
  // input_exchange stays set here, so positional mode wins over it.
  positional.s->clock.positional = true;
  positional.exchange(0);
  EXPECT_FALSE(positional.app.race.input_exchange.has_value());
  NetRace no_seat;
  no_seat.s->own_seat.reset();
  no_seat.exchange(0);
  EXPECT_FALSE(no_seat.app.race.input_exchange.has_value());
}

TEST(NetworkExchange, PumpLinesAreLoggedEscapedAndKeysTaken) {
  NetRace r;
  r.s->lines = {"peer said hi\n2026-01-01 INFO forged", "plain"};
  r.s->keys = {4, 9};
  kvq_testkit::LogCapture log;
  r.exchange(6);
  EXPECT_EQ(r.s->log->pump_ticks, (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(r.app.race.tick_context.remote_car_keys, (std::vector<std::uint64_t>{4, 9}));
  // The line break inside the received line is written out as two characters, so one line from a
  // peer stays one log entry and cannot pass for a second.
  EXPECT_EQ(log.count({"open_driftmoor::app::net::race", "peer said hi\\n2026-01-01 INFO forged"}), 1u);
  EXPECT_EQ(log.count({"open_driftmoor::app::net::race", "plain"}), 1u);
  // Tab and carriage return get their short forms, other control characters two hex digits.
  EXPECT_EQ(nr::escape_line("a\x01\x7f\tb\r"), "a\\x01\\x7f\\tb\\r");
}

TEST(NetworkExchange, LostLinksOfOtherRacers) {
  NetRace r;
  auto& cars = r.app.race.opponent_cars;
  cars[0].progress->finished = true;  // already finished: never marked again
  cars[0].progress->slice_changed_tick = 77;
  // Indexed by seat: 1 is racer 0 and 2 is racer 2.
  r.s->gone[1] = 1;
  r.s->gone[2] = 1;
  kvq_testkit::LogCapture log;
  r.exchange(500);
  EXPECT_EQ(cars[0].knocked_out, 0);
  EXPECT_EQ(cars[0].progress->slice_changed_tick, 77u);
  EXPECT_EQ(cars[1].knocked_out, 0);  // no seat
  EXPECT_EQ(cars[2].knocked_out, 1);
  EXPECT_TRUE(cars[2].progress->finished);
  // Losing the link ends the race for that car, and the tick of the loss is stored as its finish
  // tick.
  EXPECT_EQ(cars[2].progress->slice_changed_tick, 500u);
  EXPECT_EQ(log.count({"network racer's link gone: state 3 (0x416310)", "seat=2", "race_index=2"}), 1u);
  // The link is still gone, but the car now counts as finished, so it is neither marked nor logged
  // again.
  r.exchange(502);
  EXPECT_EQ(log.count("network racer's link gone"), 1u);

  // Outside a running race every seated racer's link counts as gone.
  NetRace stopped;
  stopped.s->running = false;
  stopped.exchange(2);
  EXPECT_EQ(stopped.app.race.opponent_cars[0].knocked_out, 1);
  EXPECT_EQ(stopped.app.race.opponent_cars[2].knocked_out, 1);

  // Positional: lag classes 3 and 4 only.
  NetRace pos(false);
  pos.s->clock.positional = true;
  // Each link is reported as gone, to show that positional mode pays no heed to this and goes by
  // the lag class alone.
  pos.s->gone = {1, 1, 1, 1, 1, 1, 1, 1};
  pos.s->default_lag = open_driftmoor::app::services::SeatLag::fine;
  pos.s->lag_classes = {{1, open_driftmoor::app::services::SeatLag::very_late}, {2, open_driftmoor::app::services::SeatLag::not_racing}};
  pos.exchange(2);
  EXPECT_EQ(pos.app.race.opponent_cars[0].knocked_out, 0);
  EXPECT_EQ(pos.app.race.opponent_cars[2].knocked_out, 1);
}

TEST(NetworkExchange, OwnLinkLost) {
  NetRace r;
  // Seat 0 is this machine's own, so the player's car is taken out, and the race notes that the
  // player is out as well.
  r.s->lost = {0};
  r.exchange(900);
  const auto& p = *r.app.race.player_car;
  EXPECT_EQ(p.knocked_out, 1);
  EXPECT_EQ(r.app.race.player_out, 1);
  EXPECT_TRUE(p.progress->finished);
  EXPECT_EQ(p.progress->slice_changed_tick, 900u);
}

TEST(NetworkExchange, OwnFinishOnceWithRaceTimeAndBestLap) {
  struct Case {
    std::uint64_t finish_tick;
    std::int32_t finish;
  };
  // The race time is the finish tick less 448, and never below zero: tick 3448 gives 3000, tick
  // 400 gives 0.
  for (const Case c : {Case{448 + 3000, 3000}, Case{400, 0}}) {
    NetRace r;
    auto& p = *r.app.race.player_car->progress;
    p.finished = true;
    p.slice_changed_tick = c.finish_tick;
    p.lap_ticks = {1000, 900, 800};
    // The best lap is the smallest among the first two, min(1000, 900) = 900; the 800 in the third
    // slot lies beyond the lap count.
    r.app.race.laps = 2;  // the third lap time does not count
    r.exchange(c.finish_tick + 2);
    // The second call checks that the finish is not reported twice.
    r.exchange(c.finish_tick + 4);
    ASSERT_EQ(r.s->log->room_requests.size(), 1u);
    EXPECT_EQ(r.s->log->room_requests[0], open_driftmoor::netplay::records::encode_finish_message(c.finish, 900));
    EXPECT_EQ(r.s->log->finish_marks, 1);
    EXPECT_EQ(r.app.race.own_finish_sent, 1);
  }
}

TEST(NetworkExchange, OwnFinishWaitsForRoomRequestsAndNeverInADerby) {
  NetRace r;
  auto& p = *r.app.race.player_car->progress;
  p.finished = true;
  p.slice_changed_tick = 2000;
  r.s->running = false;  // no room requests yet: tried again later
  r.exchange(2002);
  EXPECT_TRUE(r.s->log->room_requests.empty());
  // The sent mark is set only once the request has gone out; set too early, it would stop the
  // retry at tick 2004.
  EXPECT_EQ(r.app.race.own_finish_sent, 0);
  r.s->running = true;
  r.exchange(2004);
  EXPECT_EQ(r.s->log->room_requests.size(), 1u);

  NetRace derby;
  // Bit 0x80 of the options makes the race a derby, where a finish is not reported.
  derby.app.race.option_bits = 0x80;
  derby.app.race.player_car->progress->finished = true;
  derby.exchange(2);
  EXPECT_TRUE(derby.s->log->room_requests.empty());

  NetRace out;
  out.app.race.player_car->progress->finished = true;
  // A finished mark on a knocked-out car comes from being taken out, so it is not reported as a
  // finish.
  out.app.race.player_car->knocked_out = 1;
  out.exchange(2);
  EXPECT_TRUE(out.s->log->room_requests.empty());
}

TEST(NetworkExchange, CarStateEveryTickAndPositionalUpdatesInsideTheCarList) {
  NetRace r(false);
  // 99 lies outside the car list and must be skipped before the list is indexed.
  r.s->new_states = {1, 99};
  const float y = r.app.race.opponent_cars[1].vehicle.position.y;
  r.exchange(3);
  r.exchange(4);
  EXPECT_EQ(r.s->log->applied, (std::vector<std::uint64_t>{1}));
  // Exactly one shift of 100, although the phase ran twice: a state is applied once, when it is
  // new.
  EXPECT_EQ(r.app.race.opponent_cars[1].vehicle.position.y, y + 100.0f);
  // Car states go out on odd ticks as well, unlike the input record.
  EXPECT_EQ(r.s->log->car_state_ticks, (std::vector<std::uint64_t>{3, 4}));

  NetRace exchange;  // an input-exchange race takes no positional updates
  exchange.s->new_states = {1};
  exchange.exchange(2);
  EXPECT_TRUE(exchange.s->log->applied.empty());
}

// A race played back from a recording: the phase gets no session and takes the words from the
// replay. The recorded own key is 3, and the keys 5, 3 and 1 belong to racers 0, 1 and 2 in that
// order.
struct ReplayRace {
  AppState app;
  ts::RecordingReplay* replay = nullptr;
  ReplayRace() {
    ts::build_race(app, {.opponents = 3});
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
    replay->network_replay = true;
    replay->mode = 2;
    replay->net = open_driftmoor::app::services::NetworkReplayRecord{3, {5, 3, 1}, std::nullopt};
  }
  void exchange(std::uint64_t tick) {
    app.race.race_tick = tick;
    sim::network_exchange(app, nullptr, app.race.tick_context);
  }
};

TEST(NetworkReplayExchange, SamplesOfTheSortedKeys) {
  ReplayRace r;
  // Each key's steering equals the key, so after doubling, a decoded 10 can only be key 5's word.
  r.replay->sample_answers = {{1, word(0, 1, 0, 0)}, {3, word(0, 3, 0, 0)}, {5, word(0, 5, 0, 0)}};
  r.exchange(10);
  EXPECT_EQ(r.app.race.tick_context.remote_car_keys, (std::vector<std::uint64_t>{1, 3, 5}));
  ASSERT_TRUE(r.app.race.input_exchange.has_value());
  const auto& x = *r.app.race.input_exchange;
  // The pairs keep the recorded order, while the remote car keys above come out sorted.
  EXPECT_EQ(x.seats, (std::vector<sim::SeatPair>{{0, 5}, {1, 3}, {2, 1}}));
  EXPECT_EQ(from_pad_word(x.pad_words[0]).steer, 10);
  EXPECT_EQ(x.own_seat, 3u);
  EXPECT_EQ(from_pad_word(x.local_pad).steer, 6);
  r.exchange(11);
  EXPECT_FALSE(r.app.race.input_exchange.has_value());
  r.replay->mode = 1;  // recording: nothing
  r.exchange(12);
  EXPECT_FALSE(r.app.race.input_exchange.has_value());
}

TEST(NetworkReplayExchange, PerKeyTableByExchangeFrame) {
  ReplayRace r;
  // Words listed by key, one entry per exchange frame, in place of samples.
  r.replay->net->pad_words = std::map<std::uint32_t, std::vector<std::uint32_t>>{
      {5, {word(0, 1, 0, 0), word(0, 2, 0, 0)}}, {3, {word(0, 9, 0, 0)}}};
  r.exchange(2);  // frame 1
  const auto& x = *r.app.race.input_exchange;
  // Tick 2 is frame 1, so key 5 gives its second word: steer 2, doubled to 4.
  EXPECT_EQ(from_pad_word(x.pad_words[0]).steer, 4);
  EXPECT_EQ(from_pad_word(x.pad_words[2]).steer, 0);  // key 1 has no list
  EXPECT_EQ(from_pad_word(x.local_pad).steer, 0);     // past its end
  // With a table present the samples are not read at all, not even for a key that has no list.
  EXPECT_TRUE(r.replay->sample_reads.empty());
  // Frame 2 lies past the end of key 5's two words, so the input falls back to zero instead of
  // repeating the last one.
  r.exchange(4);
  EXPECT_EQ(from_pad_word(r.app.race.input_exchange->pad_words[0]).steer, 0);
}

}  // namespace
}  // namespace network_exchange_test
