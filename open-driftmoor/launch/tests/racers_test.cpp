/*
 * Runs the racing step of a driving game against fake services and small hand-built races, from
 * pads, autopilot and scripts to opponents, network seats, the player's car and resets. Control
 * data travels as one packed pad word: the input tests pack actions into it and unpack it with
 * parts, and the opponent and seat tests put such words in and check which car they reach.
 * InputRace, FieldRace and ChaseRace build the application state, set race_tick and then call a
 * single phase, so whatever an earlier phase would have left in tick_context or racers has to be
 * written by the test. State carries over between calls on one race object, and several
 * expectations depend on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_race/race/seat_order.hpp"
#include "kvq_race/race/slices.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "open_driftmoor/app/simulate/car_reset.hpp"
#include "open_driftmoor/app/simulate/opponents.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/player_controls.hpp"
#include "open_driftmoor/app/simulate/player_input.hpp"
#include "open_driftmoor/app/simulate/seat_cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace racers_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace race = kvq_game::race;
namespace act = kvq_input::bindings::action;
using kvq_game::race::seat_order::kNoSeat;
using kvq_physics::Vec3;
using open_driftmoor::app::state::AppState;

// Turns an action number into its mask. The shift is done on a 64-bit one, so action numbers above
// 31 work too; n must stay between 0 and 63.
constexpr std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

// The log filter is global, so it is opened up for one scope and then set from the environment,
// not back to whatever was active before. Declare it ahead of a LogCapture: locals are destroyed
// in reverse, so the capture ends before the filter changes.
struct RacersDebugLog {
  RacersDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~RacersDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

// A straight road of 40 slices 5 units apart along +z with ground under
// every slice.
struct StraightRoad {
  race::RaceTrack track;
  kvq_physics::collision::CollisionGrid grid;
  StraightRoad() {
    std::vector<race::TrackSlice> slices;
    // Slice i sits at z = 5 * i, so slice 2 is at z 10 and slice 39 at z 195. The autopilot and
    // reset tests rely on this to turn slice numbers into positions.
    for (int i = 0; i < 40; ++i) {
      race::TrackSlice s;
      s.position = {0.0f, 0.0f, 5.0f * static_cast<float>(i)};
      s.forward = {0.0f, 0.0f, 1.0f};
      s.up = {0.0f, 1.0f, 0.0f};
      s.right = {1.0f, 0.0f, 0.0f};
      slices.push_back(s);
    }
    // One stretch covers slices 0 to 39; 39 is the last index, not the count, so it has to follow
    // the loop bound above.
    track = race::build_road_graph(std::move(slices), {{0, 39, 0.0f, 1.0f}});
    kvq_physics::collision::CollisionTriangle a;
    a.p0 = {-10.0f, 0.0f, -10.0f};
    a.p1 = {10.0f, 0.0f, -10.0f};
    a.p2 = {10.0f, 0.0f, 210.0f};
    a.material = 1;
    // The copy keeps p0 and the material, and only two corners change. Both triangles share the
    // edge from p0 to (10, 210), and together they cover x -10 to 10 and z -10 to 210, which
    // leaves ground beyond both ends of the road.
    auto b = a;
    b.p1 = {10.0f, 0.0f, 210.0f};
    b.p2 = {-10.0f, 0.0f, 210.0f};
    grid = kvq_physics::collision::build_collision_grid({a, b}, 20.0f);
  }
};

// A pad word unpacked into plain numbers, so that a failed check prints values and not a packed
// integer. The code member is the word's shift field and flag is its handbrake field.
struct Word {
  std::int32_t steer;
  int throttle, brake, code, flag;
};
Word parts(std::uint64_t w) {
  const auto in = kvq_physics::vehicle::from_pad_word(w);
  return {in.steer, in.throttle, in.brake, in.shift, in.handbrake};
}

// ---- Player controls ----

TEST(PlayerControls, SteeringPedalsAndPresses) {
  kvq_physics::vehicle::Vehicle car;
  {
    kvq_input::bindings::ActionInput in;
    in.held_actions = bit(act::C1_RIGHT) | bit(act::C1_GAS);
    // Without a track and progress there is nothing for an autopilot to follow, so the word comes
    // from the held actions alone.
    const auto w = parts(sim::read_player_controls(in, sim::ControlsFlags{}, nullptr, nullptr, car));
    EXPECT_EQ(w.steer, 126);
    EXPECT_EQ(w.throttle, 252);  // not 254 or 255
    EXPECT_EQ(w.brake, 0);
    // The first flag mirrors the steering: the same held right action now gives -126.
    const auto m = parts(sim::read_player_controls(in, {true, false, false}, nullptr, nullptr, car));
    EXPECT_EQ(m.steer, -126);
  }
  // controls_word keeps even steps and drops the odd one toward zero, so 125 becomes 124 and -125
  // becomes -124. Rounding down would make the negative side -126.
  EXPECT_EQ(parts(sim::controls_word(125, 0, 0, 0, false)).steer, 124);
  EXPECT_EQ(parts(sim::controls_word(sim::steering_steps(1.5f), 0, 0, 0, false)).steer, 126);
  EXPECT_EQ(parts(sim::controls_word(-125, 0, 0, 0, false)).steer, -124);
  // A steering value that is not a number counts as centred, and 1.5, which is past full lock, is
  // held to 126 in the check above.
  EXPECT_EQ(sim::steering_steps(std::nanf("")), 0);
  EXPECT_EQ(parts(sim::controls_word(0, 1.5f, std::nanf(""), 0, false)).throttle, 252);

  // Two presses at once: the higher code only; both are consumed.
  kvq_input::bindings::ActionInput in;
  // 0x20000 is code 13 and 0x20 is code 2. Bit 3 belongs to no command in this test, so it must
  // survive the read for whoever handles it.
  in.pressed_actions = 0x20000 | 0x20 | bit(3);
  EXPECT_EQ(parts(sim::read_player_controls(in, {}, nullptr, nullptr, car)).code, 13);
  EXPECT_EQ(in.pressed_actions, bit(3));
  // Priority goes by code, not by bit position: 0x1400 holds 0x1000 (code 4) and 0x400 (code 5),
  // and the lower bit wins because its code is higher.
  const struct {
    std::uint64_t pressed;
    int code;
  } codes[] = {{0x10000, 12}, {0x8000, 11}, {0x4000, 10}, {0x2000, 6}, {0x400, 5},
               {0x1000, 4},   {0x40, 3},    {0x20, 2},    {0x1400, 5}, {0, 0}};
  for (const auto& c : codes) EXPECT_EQ(sim::action_code(c.pressed), c.code) << std::hex << c.pressed;

  // The held flag is the handbrake's.
  in.held_actions = bit(act::C1_HANDBRAKE);
  EXPECT_EQ(parts(sim::read_player_controls(in, {}, nullptr, nullptr, car)).flag, 1);
}

TEST(PlayerControls, SwitchMusicPressWithAndWithoutItsKey) {
  kvq_physics::vehicle::Vehicle car;
  kvq_input::bindings::ActionInput in;
  // 0x40 alone would be code 3. Together with the music switch it gives no code and is consumed as
  // well, and with no key bound the switch press is turned into the music key's bit.
  in.pressed_actions = sim::kSwitchMusicBit | 0x40;
  EXPECT_EQ(parts(sim::read_player_controls(in, {}, nullptr, nullptr, car)).code, 0);
  EXPECT_EQ(in.pressed_actions, sim::kMusicKeyBit);
  // Entry 512 of the binding map is what decides here: once it holds a key, the switch press is
  // simply consumed and no music key bit is raised.
  in.binding_map[512] = kvq_input::bindings::key_binding(0x43);
  in.pressed_actions = sim::kSwitchMusicBit;
  EXPECT_EQ(parts(sim::read_player_controls(in, {}, nullptr, nullptr, car)).code, 0);
  EXPECT_EQ(in.pressed_actions, 0u);
}

TEST(PlayerControls, AutopilotSteersAndKeepsTheSpeed) {
  const StraightRoad road;
  kvq_game::race_order::RaceProgress progress;
  // The progress slice and the position must agree: slice 2 of the straight road lies at z 10.
  progress.slice = 2;
  kvq_physics::vehicle::Vehicle car;
  car.position = {0.0f, 0.0f, 10.0f};
  // The second flag turns the autopilot on. The third, used in the last block, is the gas press
  // made at the moment it is switched.
  const sim::ControlsFlags autopilot{false, true, false};
  {  // 120 km/h on the straight: gas released, brake pressed
    // Velocities are in units a second, so km/h are divided by 3.6: 120 becomes about 33.3.
    car.velocity = {0.0f, 0.0f, 120.0f / 3.6f};
    kvq_input::bindings::ActionInput in;
    in.held_actions = bit(act::C1_GAS);
    const auto w = parts(sim::read_player_controls(in, autopilot, &road.track, &progress, car));
    // The autopilot rewrites the action masks in place, and the word is then built from the
    // rewritten ones. Replacing the held gas by the brake is what brings the throttle to 0, and
    // the brake also shows up as a fresh press.
    EXPECT_EQ(in.held_actions, bit(act::C1_BRAKE));
    EXPECT_EQ(in.pressed_actions, bit(act::C1_BRAKE));
    EXPECT_EQ(w.steer, 0);
    EXPECT_EQ(w.throttle, 0);
  }
  {  // 100 km/h: no brake, and a held brake is let go
    car.velocity = {0.0f, 0.0f, 100.0f / 3.6f};
    kvq_input::bindings::ActionInput in;
    in.held_actions = bit(act::C1_GAS) | bit(act::C1_BRAKE);
    const auto w = parts(sim::read_player_controls(in, autopilot, &road.track, &progress, car));
    EXPECT_EQ(in.held_actions, bit(act::C1_GAS));
    EXPECT_EQ(w.throttle, 252);  // the 0.35 cap starts above 36 units a second (129.6 km/h)
  }
  {  // a target to the right steers right
    car.velocity = {};
    // The road's centre is at x 0 and its right vector is +x, so a car at x -3 has its target on
    // the right. Only the sign is checked, as the amount depends on the steering law.
    car.position = {-3.0f, 0.0f, 10.0f};
    kvq_input::bindings::ActionInput in;
    EXPECT_GT(parts(sim::read_player_controls(in, autopilot, &road.track, &progress, car)).steer, 0);
  }
  {  // no race progress: only the switch's gas press; the pad steers
    car.velocity = {0.0f, 0.0f, 120.0f / 3.6f};
    kvq_input::bindings::ActionInput in;
    in.held_actions = bit(act::C1_LEFT);
    const auto w = parts(sim::read_player_controls(in, {false, true, true}, &road.track, nullptr, car));
    EXPECT_EQ(in.held_actions, bit(act::C1_LEFT) | bit(act::C1_GAS));
    EXPECT_EQ(in.pressed_actions, bit(act::C1_GAS));
    EXPECT_EQ(w.steer, -126);
    EXPECT_EQ(w.throttle, 88);
  }
}

// ---- The player's input ----

struct InputRace {
  // The two pointers do not own anything: install puts the fakes into app.services and returns a
  // view of them, so they are valid only as long as app keeps those services.
  AppState app;
  ts::RecordingSound* sound;
  ts::RecordingReplay* replay;
  InputRace() {
    ts::build_race(app, {});
    sound = ts::install<ts::RecordingSound>(app.services.sound, app);
    replay = ts::install<ts::RecordingReplay>(app.services.replay);
  }
  void at(std::uint64_t tick, std::span<const open_driftmoor::app::glue::scripted::ScriptedInput> script = {}) {
    // The tick is written first because the input step takes the time from the race state. Calls
    // on one InputRace build on each other, as with countdown items already said.
    app.race.race_tick = tick;
    sim::player_input_with(app, app.race.tick_context, script);
  }
};

TEST(PlayerInput, CountdownFromTheStartAndResumed) {
  {
    InputRace r;
    // The items are 64 ticks apart: 256, 320, 384 and 448. Each is said once although the loop
    // visits many ticks between them.
    for (std::uint64_t t = 0; t <= 460; t += 2) r.at(t);
    EXPECT_EQ(r.sound->speech_items,
              (std::vector<std::pair<std::string, std::uint64_t>>{
                  {"SOR-a-3.bnk", 256}, {"SOR-a-2.bnk", 320}, {"SOR-a-1.bnk", 384}, {"SOR-a-Go.bnk", 448}}));
  }
  {
    InputRace r;
    // A race resumed at 400 has passed the marks at 256, 320 and 384. Only the latest of them is
    // said, late, at 400; the older two are dropped so that they do not pile up.
    for (std::uint64_t t = 400; t <= 460; t += 2) r.at(t);
    EXPECT_EQ(r.sound->speech_items,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"SOR-a-1.bnk", 400}, {"SOR-a-Go.bnk", 448}}));
  }
  {  // no speech player: nothing said, nothing remembered
    InputRace r;
    r.sound->speech_on = false;
    r.at(300);
    EXPECT_TRUE(r.sound->speech_items.empty());
    // The mark must stay at 0, because a countdown recorded as said without a speech player would
    // be lost if one came up later.
    EXPECT_EQ(r.app.race.countdown_said, 0);
  }
  InputRace r;
  // The start is tied to the same tick as the last countdown item: 446 is the last even tick
  // before it, and 448 itself already counts as started.
  r.at(446);
  EXPECT_FALSE(r.app.race.player_car->vehicle.race_started);
  r.at(448);
  EXPECT_TRUE(r.app.race.player_car->vehicle.race_started);
  EXPECT_EQ(r.app.race.player_car->vehicle.game_tick, 448u);
}

TEST(PlayerInput, AutopilotSetUpOnlyForExactlyAi) {
  const kvq_testkit::LogCapture log;
  int builds = 0;
  // The builder is passed in, so the test can count calls without loading driver data. It captures
  // builds by reference, and that one counter runs through the whole test.
  const sim::AutopilotBuild build = [&](const AppState&) -> std::expected<sim::AutopilotDriver, std::string> {
    ++builds;
    return sim::AutopilotDriver{ts::fixture_driver(), "model.ais", "family"};
  };
  for (const char* value : {"AI", "ai ", "1", ""}) {
    InputRace r;
    // The application's autopilot is on here, so the refusal can only come from the value: wrong
    // case, a trailing space, another word or nothing.
    r.app.autopilot = true;
    sim::setup_autopilot(r.app, kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_AUTOPILOT", value}}), build);
    EXPECT_FALSE(r.app.race.player_driver.has_value()) << value;
  }
  EXPECT_EQ(builds, 0);
  const auto ai = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_AUTOPILOT", "ai"}});
  {
    InputRace r;
    sim::setup_autopilot(r.app, ai, build);  // the application's autopilot is off
    EXPECT_FALSE(r.app.race.player_driver.has_value());
    r.app.autopilot = true;
    // Setup may be called repeatedly. The first call stores the driver and the next two find it,
    // so there is one build and one log line.
    for (int i = 0; i < 3; ++i) sim::setup_autopilot(r.app, ai, build);
    EXPECT_TRUE(r.app.race.player_driver.has_value());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(log.count({"KVQ_AUTOPILOT=ai: the opponents' driver drives the player's car", "model=\"model.ais\"",
                         "family=\"family\""}),
              1u);
  }
  {  // a failed build: one WARN, not tried again this race
    InputRace r;
    r.app.autopilot = true;
    const sim::AutopilotBuild fails = [&](const AppState&) -> std::expected<sim::AutopilotDriver, std::string> {
      ++builds;
      return std::unexpected(std::string("no default.sim"));
    };
    for (int i = 0; i < 3; ++i) sim::setup_autopilot(r.app, ai, fails);
    // One build from the block above plus one failed attempt. The second and third calls do not
    // try again although player_driver is still empty, so the failure itself has to be remembered.
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(log.count("no driver for the player's car"), 1u);
  }
}

TEST(PlayerInput, ScriptedWordsCommandCodesAndTheControlByte) {
  using open_driftmoor::app::glue::scripted::ScriptedInput;
  // An entry is the tick, throttle, brake, steering and handbrake, with the amounts in half steps:
  // 126 becomes throttle 252, 3 becomes brake 6 and -63 becomes steering -126.
  const std::vector<ScriptedInput> script{{100, 126, 3, -63, true}, {200, 10, 0, 5, false}};
  // No script at all gives no word, which is different from a script that has not reached its
  // first entry: that gives a zero word, so the car gets no input.
  EXPECT_EQ(sim::scripted_pad_word({}, 5), std::nullopt);
  EXPECT_EQ(sim::scripted_pad_word(script, 99), 0u);
  const auto w = parts(*sim::scripted_pad_word(script, 100));
  EXPECT_EQ(w.steer, -126);
  EXPECT_EQ(w.throttle, 252);
  EXPECT_EQ(w.brake, 6);
  EXPECT_EQ(w.flag, 1);
  EXPECT_EQ(w.code, 0);
  // An entry holds until the next one starts. Tick 199 still uses the entry of tick 100, and tick
  // 250 the one of tick 200, whose steering 5 doubles to 10.
  EXPECT_EQ(parts(*sim::scripted_pad_word(script, 199)).steer, -126);
  EXPECT_EQ(parts(*sim::scripted_pad_word(script, 250)).steer, 10);
  {
    InputRace r;
    r.at(98, script);
    EXPECT_EQ(r.app.race.racers.player_word, 0u);
    r.at(100, script);
    EXPECT_EQ(r.app.race.racers.player_word, *sim::scripted_pad_word(script, 100));
  }

  // Codes 10, 11 and 12 choose 0x08, 0x10 or both within the 0x18 pair. Choosing what is already
  // set clears it: 12 turns 0x10 into 0x18, but 0x18 into 0. Code 13 works on the low bits, moving
  // 0x01 to 0x02, and code 5 changes nothing.
  const struct {
    std::uint8_t bits, code, want;
  } table[] = {{0x08, 12, 0x18}, {0x18, 12, 0x00}, {0x10, 12, 0x18}, {0x10, 10, 0x08}, {0x00, 10, 0x08},
               {0x08, 10, 0x00}, {0x08, 11, 0x10}, {0x10, 11, 0x00}, {0x01, 13, 0x02}, {0x04, 15, 0x00},
               {0x1F, 14, 0x1F}, {0x1F, 5, 0x1F}};
  for (const auto& c : table) EXPECT_EQ(sim::apply_command_code(c.bits, c.code), c.want) << int(c.bits) << " " << int(c.code);

  InputRace r;
  r.app.input.held_actions = bit(act::C1_HANDBRAKE) | bit(act::C1_HORN);
  r.app.input.pressed_actions = 0x400;  // code 5
  r.at(500);
  // The control byte holds the command code from bit 3 up, the horn in bit 1 and the handbrake in
  // bit 0: 5 * 8 + 1 is 41, and with the horn 43.
  EXPECT_EQ(r.app.race.control_byte, ((5 * 8 + 1) & 255) | 2);
  r.app.input.held_actions = 0;
  r.app.input.pressed_actions = 0x10000;  // code 12
  r.app.race.player_option_bits = 0x08;
  r.at(502);
  EXPECT_EQ(r.app.race.player_option_bits, 0x18);
  EXPECT_EQ(r.app.race.control_byte, (12 * 8) & 255);
  // The replay stream records the word with the horn and the option bytes.
  r.replay->stream = true;
  // While the stream is on, the word that the replay service hands back becomes the player's word,
  // so 0x1234 must replace what the pad gave.
  r.replay->playback_word = 0x1234;
  r.app.input.held_actions = bit(act::C1_HORN);
  r.at(504);
  // The calls at ticks 500 and 502 came before the stream was switched on, so only tick 504 is
  // recorded.
  ASSERT_EQ(r.replay->pad_calls.size(), 1u);
  EXPECT_EQ(r.replay->pad_calls[0].horn, 1);
  EXPECT_EQ(r.replay->pad_calls[0].option_bytes, 0x010101u);
  EXPECT_EQ(r.app.race.racers.player_word, 0x1234u);
}

TEST(PlayerInput, ExchangeEntriesRecordedASilentSeatLeftOut) {
  InputRace r;
  r.replay->stream = true;
  auto& ctx = r.app.race.tick_context;
  sim::InputExchangeRecord ex;
  ex.own_seat = 1;
  // Each pair is an opponent's index and then its seat, and seat_words runs parallel to this list:
  // opponent 3 sits in seat 4 and sends the third word. The own seat, 1, is not listed.
  ex.seats = {{0, 0}, {2, 2}, {3, 4}};
  const std::uint64_t remote = kvq_physics::vehicle::to_pad_word({-40, 100, 0, 12, 1});
  ex.seat_words = {remote, std::nullopt, remote};
  ex.local_word = kvq_physics::vehicle::to_pad_word({20, 200, 4, 0, 0});
  // The car order is filled in by hand because at() runs only the input step. It has to match the
  // seats set above.
  kvq_game::race::seat_order::seat_car_order(ex.own_seat, ex.seats, 7, ctx.car_order);
  ctx.input_exchange = ex;
  r.app.race.opponent_cars[3].option_bits = 0x08;
  r.at(600);
  EXPECT_EQ(r.app.race.racers.player_word, ex.local_word);
  using Sample = open_driftmoor::app::services::ReplaySample;
  // Samples follow the seats: opponent 0 in seat 0, the player in seat 1, then opponent 3 in seat
  // 4. Opponent 2 is silent and gets no sample, not an empty one. Only the player's own sample
  // carries option bytes.
  const std::vector<std::pair<Sample, std::uint64_t>> want{{{-40, 100, 0, 12, 1, 0}, 600},
                                                           {{20, 200, 4, 0, 0, 0x010101}, 600},
                                                           {{-40, 100, 0, 12, 1, 0}, 600}};
  EXPECT_EQ(r.replay->samples, want);
  EXPECT_EQ(r.app.race.opponent_cars[3].option_bits, 0x18);  // its seat's command 12
  EXPECT_EQ(r.app.race.opponent_cars[2].option_bits, 0x00);
  // With an exchange, recording goes through the samples; a pad call as well would record the
  // player's tick twice.
  EXPECT_TRUE(r.replay->pad_calls.empty());
  // Playing back: nothing recorded.
  r.replay->samples.clear();
  r.replay->mode = 2;
  r.at(602);
  EXPECT_TRUE(r.replay->samples.empty());
}

TEST(PlayerInput, ControlByteHornIsTheOwnSeatsInAnExchangeWithAnotherSeat) {
  struct Case {
    const char* name;
    bool exchange;
    bool other_seat;
    bool key;
    std::uint32_t own_raw;
    bool horn;
  };
  // The key and the sent word disagree in the cases that matter, so each row shows which one was
  // used. In the sent word the horn is bit 1, so 0x202 has it set.
  const Case cases[] = {
      {"no exchange: the key", false, false, true, 0, true},
      {"no exchange, no key", false, false, false, 2, false},
      {"own seat alone: the key", true, false, true, 0, true},
      {"another seat: the sent word, not the key", true, true, true, 0, false},
      {"another seat: the sent horn", true, true, false, 0x202, true},
  };
  for (const auto& c : cases) {
    InputRace r;
    r.app.input.held_actions = c.key ? bit(act::C1_HORN) : 0;
    auto& ctx = r.app.race.tick_context;
    ctx.input_exchange.reset();
    if (c.exchange) {
      sim::InputExchangeRecord ex;
      ex.own_seat = 1;
      if (c.other_seat) {
        ex.seats = {{0, 0}};
        // The other seat is silent here. Its presence in the list is enough to make the sent word
        // count instead of the key.
        ex.seat_words = {std::nullopt};
      }
      ex.local_raw = c.own_raw;
      ctx.input_exchange = ex;
    }
    r.at(500);
    EXPECT_EQ((r.app.race.control_byte & 2) != 0, c.horn) << c.name;
  }
}

// ---- Opponents ----

struct FieldRace {
  // The field gets its AI drivers after the race is built, since they are attached to the
  // opponents that build_race creates.
  AppState app;
  explicit FieldRace(std::size_t opponents = 7) {
    ts::RaceShape shape;
    shape.opponents = opponents;
    ts::build_race(app, shape);
    ts::drive_field_by_ai(app);
  }
  void opponents_at(std::uint64_t tick) {
    app.race.race_tick = tick;
    sim::step_opponents(app, app.race.tick_context);
  }
};

TEST(Opponents, TickZeroDefersEveryCarAndLaterTicksStepThem) {
  FieldRace r;
  const auto before = r.app.race.opponent_cars[0].vehicle.velocity;
  r.opponents_at(0);
  const auto& L = r.app.race.racers;
  ASSERT_EQ(L.deferred_ground.size(), 7u);
  // Each car leaves its index and its current slice, so that its ground can be worked out in a
  // later step.
  for (std::uint64_t i = 0; i < 7; ++i) {
    EXPECT_EQ(L.deferred_ground[i], (sim::DeferredGround{i, r.app.race.opponent_cars[i].progress->slice}));
  }
  EXPECT_EQ(r.app.race.opponent_cars[0].vehicle.velocity, before);
  EXPECT_EQ(L.progress_snapshot.size(), 7u);
  EXPECT_EQ(L.racers.size(), 8u);  // the player and seven opponents
  r.app.race.race_tick = 0;
  sim::seat_cars_and_player(r.app, r.app.race.tick_context);
  EXPECT_EQ(r.app.race.opponent_cars[0].progress->slice_changed_tick, 0u);

  r.opponents_at(2);
  // Still seven after a second call, not fourteen: the list is started afresh on each tick.
  EXPECT_EQ(r.app.race.racers.deferred_ground.size(), 7u);  // stepped, ground later
  EXPECT_TRUE(r.app.race.opponent_cars[0].vehicle.game_tick == 2u);
}

// The racer list numbers cops and traffic cars as the race order does
// (inactive ones counted) and sorts the field by race-order place.
TEST(Opponents, RacerListTakesCopsAndTrafficByTheirRaceOrderNumber) {
  AppState app;
  ts::build_race(app, {.opponents = 2, .cops = 2, .traffic = 2});
  ts::drive_field_by_ai(app);
  auto& race = app.race;
  race.police->cops[0].active = 0;
  race.police->cops[1].active = 1;
  race.traffic->cars[0].active = 0;
  race.traffic->cars[1].active = 1;
  // Numbers: 0 player, 1-2 opponents, 3-4 cops, 5-6 traffic cars.
  race.race_order.order = {6, 1, 3, 4, 0, 5, 2};
  race.race_order.place = {4, 1, 6, 2, 3, 5, 0};
  race.race_tick = 2;
  sim::step_opponents(app, race.tick_context);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;  // (index, key)
  // Kind 1 entries hold an opponent index, which starts at 0 while the race order numbers
  // opponents from 1. Adding one makes the entries comparable.
  for (const auto& e : race.racers.racers) got.emplace_back(e.kind == 1 ? e.index + 1 : e.index, e.key);
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // The key is the place. Racers 3 and 5 are inactive, so places 2 and 5 are missing and the
  // remaining keys are not closed up.
  EXPECT_EQ(got, (std::vector<P>{{6, 0}, {1, 1}, {4, 3}, {0, 4}, {2, 6}}));
  EXPECT_EQ(race.racers.racers[0].index_after, 7u);
}

TEST(Opponents, StoppedDriverAndTheAutobahnRule) {
  FieldRace r(2);
  auto& car = r.app.race.opponent_cars[0];
  car.ai_kind = 1;
  r.app.race.settings.track = "Autobahn";
  r.opponents_at(500);
  EXPECT_EQ(car.vehicle.throttle_raw, 0);
  // A stopped driver brakes with 254 and a finished one with 255, as checked below. The first car
  // still has ai_kind 1 then, so finishing takes precedence.
  EXPECT_EQ(car.vehicle.brake_raw, 254);
  EXPECT_TRUE(car.vehicle.wet_track);  // nothing above the fixture's road
  EXPECT_EQ(r.app.race.opponent_cars[1].ai->grip_table, 1);
  car.progress->finished = true;
  // The road stays the same and only the track's name changes, yet the wet flag and the grip table
  // both go back: the rule reads the name.
  r.app.race.settings.track = "autobahn2";
  r.opponents_at(502);
  EXPECT_EQ(car.vehicle.brake_raw, 255);
  EXPECT_FALSE(car.vehicle.wet_track);
  EXPECT_FALSE(r.app.race.opponent_cars[1].vehicle.wet_track);
  EXPECT_EQ(r.app.race.opponent_cars[1].ai->grip_table, 0);
  EXPECT_EQ(r.app.race.opponent_cars[1].ai->rubber_band, 1u);
}

TEST(Opponents, RemoteSeatsWithoutStateFlagsOnlyAndExchange) {
  const RacersDebugLog debug;
  const kvq_testkit::LogCapture log;
  FieldRace r(4);
  r.app.race.remote_seats = {2, 3};
  auto* net = ts::install<ts::FakeNetSession>(r.app.services.net_session);
  // Indexed by opponent, not by seat: opponent 2 sits in seat 5, and opponent 3 has no known seat,
  // which appears as kNoSeat in its step.
  net->remote_seats = {std::nullopt, std::nullopt, 5, std::nullopt};
  using open_driftmoor::app::services::RemoteStateKind;
  open_driftmoor::app::services::RemoteCarState flags;
  flags.kind = RemoteStateKind::flags;
  flags.steer = 500;
  flags.brake = 0x1FF;
  flags.flags = 0x102;
  net->states[3] = flags;
  r.app.race.racers.player_word = kvq_physics::vehicle::to_pad_word({7, 50, 0, 11, 0});
  r.app.race.opponent_cars[3].vehicle.throttle_raw = 77;
  // Four ticks but two log lines: the message is held back between repeats instead of being
  // written on each tick.
  for (std::uint64_t t : {0u, 2u, 64u, 66u}) r.opponents_at(t);
  EXPECT_EQ(log.count({"remote seat before its first block: driven by the local pad (0x4992CF)", "seat=2"}), 2u);
  const auto& seats = r.app.race.racers.seat_inputs;
  ASSERT_EQ(seats.size(), 2u);
  EXPECT_EQ(seats[0], (sim::SeatStep{2, 5, r.app.race.racers.player_word}));
  // A state with only flags is merged with what is at hand. Steering 500 is limited to 126, brake
  // 0x1FF comes out as 0xFF and flags 0x102 as 2, the throttle is the car's own last 77, and the
  // shift code 11 matches the local player's word.
  EXPECT_EQ(seats[1], (sim::SeatStep{3, kNoSeat, kvq_physics::vehicle::to_pad_word({126, 77, 0xFF, 11, 2})}));
  EXPECT_FALSE(r.app.race.opponent_cars[2].vehicle.ai_driven);

  // With the exchange delivering the entries, remote seats are left to it.
  r.app.race.tick_context.input_exchange = sim::InputExchangeRecord{};
  r.opponents_at(68);
  EXPECT_TRUE(r.app.race.racers.seat_inputs.empty());
  EXPECT_EQ(r.app.race.racers.deferred_ground.size(), 2u);
}

TEST(Opponents, LapListRules) {
  FieldRace r(3);
  auto& race_state = r.app.race;
  race_state.laps = 3;
  const auto& track = *race_state.track;
  const std::uint64_t start = track.route.front();
  // The cases need a car that has just crossed the line, from 0.95 of a lap to less than 0.1. If
  // the fixture's first route slice were elsewhere, no lap would be counted and the checks would
  // mean nothing.
  ASSERT_LT(race::slice_lap_fraction(track, start), 0.1f);
  const struct {
    std::uint32_t laps_before;
    bool knocked_out;
    bool listed;
  } cases[] = {{2, false, true}, {3, false, false}, {2, true, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto& car = race_state.opponent_cars[i];
    car.vehicle.position = track.slices[start].position;
    car.progress->laps = cases[i].laps_before;
    car.progress->last_progress = static_cast<float>(cases[i].laps_before) + 0.95f;
    car.knocked_out = cases[i].knocked_out;
    sim::refresh_car_progress(race_state, i, start, 900);
  }
  // In a race of 3 laps, going from 2 to 3 is listed. Going from 3 to 4 is past the end: it is
  // still counted, as the next check shows, but not listed. A knocked-out car is not listed
  // either.
  EXPECT_EQ(race_state.racers.laps, (std::vector<sim::LapEntry>{{0, 3}}));
  EXPECT_EQ(race_state.opponent_cars[1].progress->laps, 4u);
}

// A remote seat with a full record: its sample's chase correction.
struct ChaseRace {
  // Opponent 0 is the remote car and opponent 1 stays with the AI, so a test can see that only the
  // remote one is corrected. The net pointer belongs to the application's services inside r.
  FieldRace r{2};
  open_driftmoor::testing::FakeNetSession* net;
  ChaseRace() {
    r.app.race.remote_seats = {0};
    net = ts::install<ts::FakeNetSession>(r.app.services.net_session);
  }
  open_driftmoor::app::race_start::race_state::OpponentCar& car() { return r.app.race.opponent_cars[0]; }
  const race::RaceTrack& track() { return *r.app.race.track; }
  // The slice the car's own refresh gives.
  std::uint64_t own_slice() {
    return race::car_slice_on_route(track(), car().vehicle.position, car().progress->slice, std::nullopt);
  }
  void sample(Vec3 position, Vec3 velocity, std::uint32_t stamp) {
    open_driftmoor::app::services::RemoteCarState st;
    st.kind = open_driftmoor::app::services::RemoteStateKind::full;
    st.sample = {stamp, position, velocity};
    net->states[0] = st;
  }
};

TEST(Opponents, ChaseBrakeRulePutOnTheRoadAndANonFiniteSample) {
  const RacersDebugLog debug;
  // Scales a distance to a share of a lap, so 4.0 / span below is a lead of 4. With a route_length
  // of 100, span would be 600 and the lead about 0.0067 of a lap. The temporary race is gone after
  // this line; only the number is kept.
  const double span = 6.0 * static_cast<double>(ChaseRace{}.track().route_length);
  {  // a little ahead of its sample, faster than it: the brake rule
    const kvq_testkit::LogCapture log;
    ChaseRace c;
    const std::uint64_t g = c.own_slice();
    // The lead is added to the fraction of the slice that the refresh will find. Starting from the
    // stored slice could be off by a slice or more and lead to a different correction.
    c.car().progress->progress = static_cast<float>(race::slice_lap_fraction_precise(c.track(), g) + 4.0 / span);
    c.car().vehicle.velocity = c.track().slices[c.car().progress->slice].forward * 5.0f;
    c.sample(c.car().vehicle.position, {}, 600);
    c.r.opponents_at(600);
    EXPECT_EQ(log.count({"stale remote car: 0x4A0680's brake rule", "seat=0", "brake=102"}), 1u);
    EXPECT_TRUE(c.car().vehicle.ai_driven);
    EXPECT_EQ(c.r.app.race.racers.deferred_ground.size(), 1u);  // only the AI car waits for its ground
  }
  {  // half a lap behind: put on the road at the sample
    const kvq_testkit::LogCapture log;
    ChaseRace c;
    const auto& far = c.track().slices[c.track().route[c.track().route.size() / 2]];
    c.sample(far.position, far.forward * 10.0f, 600);
    c.r.opponents_at(600);
    EXPECT_EQ(log.count({"stale remote car put on the road (0x4A0680)", "seat=0", "tick=600"}), 1u);
    EXPECT_TRUE(c.car().vehicle.net_car);
    EXPECT_NEAR(c.car().vehicle.position.x, far.position.x, 0.5f);
    EXPECT_NEAR(c.car().vehicle.position.z, far.position.z, 0.5f);
  }
  {  // a correction that would put the car at a non-finite place: left as it was
    const kvq_testkit::LogCapture log;
    ChaseRace c;
    // Half a lap below zero puts the car far behind, as in the block above, so the correction that
    // moves the car is the one being tried with a bad sample.
    c.car().progress->progress = -0.5f;
    const Vec3 before = c.car().vehicle.position;
    c.sample({std::nanf(""), 0.0f, 0.0f}, {}, 600);
    c.r.opponents_at(600);
    EXPECT_EQ(log.count("stale remote car put on the road"), 0u);
    EXPECT_EQ(log.count({"stale remote car: a sample that is not finite; the car stays", "seat=0"}), 1u);
    EXPECT_FALSE(c.car().vehicle.net_car);
    EXPECT_NEAR(c.car().vehicle.position.x, before.x, 0.5f);
    // The check above looks at x only; this one covers y and z too.
    EXPECT_TRUE(kvq_physics::is_finite(c.car().vehicle.position));
  }
}

// ---- Seat cars and the player's step ----

TEST(SeatCars, SeatOrderAroundThisMachinesSeat) {
  const std::vector<sim::SeatStep> entries{{4, kNoSeat, 0}, {2, 2, 0}, {0, 0, 0}, {1, 3, 0}};
  std::vector<sim::SeatStep> before, after;
  sim::split_seats(entries, 1u, before, after);
  EXPECT_EQ(before, (std::vector<sim::SeatStep>{{0, 0, 0}}));
  // Entries are sorted by seat before they are split around the own seat, so seat 3 comes after
  // seat 2 although its opponent index is lower. An entry without a seat sorts last.
  EXPECT_EQ(after, (std::vector<sim::SeatStep>{{2, 2, 0}, {1, 3, 0}, {4, kNoSeat, 0}}));
  sim::split_seats(entries, std::nullopt, before, after);
  // The same vectors are used again, so this also shows that split_seats clears what was in them.
  EXPECT_TRUE(before.empty());
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(after.front().seat, 0u);
}

TEST(SeatCars, LandingCrashLatchAndTheEventCap) {
  FieldRace r(1);
  auto& v = r.app.race.player_car->vehicle;
  auto& events = r.app.race.racers.audio_events;
  const auto step = [&](std::optional<float> landing, bool crash, bool rollover) {
    v.landing_sound = landing;
    v.crash_sound = crash;
    v.rollover_sound = rollover;
    sim::landing_and_crash_events(r.app);
    // The step consumes all three sounds, whether or not an event came out. A sound left set would
    // be reported again on the next tick.
    EXPECT_FALSE(v.landing_sound || v.crash_sound || v.rollover_sound);
  };
  // The limit itself is still silent: 6.0 gives nothing and 6.01 gives an event that carries the
  // strength.
  step(6.0f, false, false);
  EXPECT_TRUE(events.empty());
  step(6.01f, false, false);
  EXPECT_EQ(events, (std::vector<sim::RaceAudioEvent>{{7, 6.01f}}));
  events.clear();
  step(std::nullopt, true, true);   // a crash with rollover: once
  // The rollover alone keeps the latch closed, so the next crash in the same rollover adds
  // nothing.
  step(std::nullopt, false, true);
  step(std::nullopt, true, true);
  EXPECT_EQ(events.size(), 1u);
  step(std::nullopt, false, false);  // over: the latch opens
  step(std::nullopt, true, false);   // without rollover: every tick
  step(std::nullopt, true, false);
  EXPECT_EQ(events.size(), 3u);
  // Seven filler events reach the cap, so the landing is dropped, although 9.0 is well above its
  // limit.
  events.assign(7, {8, 0.0f});
  step(9.0f, false, false);
  EXPECT_EQ(events.size(), 7u);
}

TEST(SeatCars, PlayerStepTraceRowAndGroundSound) {
  FieldRace r(2);
  auto* out = new std::ostringstream;
  // The writer takes ownership of the stream. The plain pointer is kept to read the text and stays
  // valid while the application holds the writer.
  r.app.record_writer.reset(out);
  r.app.race.racers.player_word = kvq_physics::vehicle::to_pad_word({-20, 100, 4, 0, 1});
  r.app.race.player_car->vehicle.ground_sound = std::pair<float, std::uint64_t>{0.5f, 3};
  r.app.race.race_tick = 600;
  sim::seat_cars_and_player(r.app, r.app.race.tick_context);
  const std::string row = out->str();
  // The row begins with tick, throttle, brake, steering and handbrake, so throttle comes before
  // steering, unlike in the word. Thirteen commas make fourteen columns.
  EXPECT_EQ(row.rfind("600,100,4,-20,1,", 0), 0u) << row;
  EXPECT_EQ(std::count(row.begin(), row.end(), ','), 13);
  EXPECT_EQ(row.back(), '\n');
  EXPECT_EQ(r.app.race.tick_context.player_ground_sound, (std::pair<float, std::uint64_t>{0.5f, 3}));
  EXPECT_EQ(r.app.race.player_car->vehicle.game_tick, 449u) << "the player's flags are phase 15's";

  kvq_physics::vehicle::Vehicle car;
  car.position = {1.0f, 2.5f, -3.25f};
  car.velocity = {0.5f, 0.0f, 10.0f};
  car.rpm = 3000.04f;
  car.gear = 3;
  // Positions and velocities have four decimals and rpm has one, so 3000.04 prints as 3000.0. The
  // last column is the final argument, 12.
  EXPECT_EQ(sim::trace_row(7, kvq_physics::vehicle::to_pad_word({4, 252, 0, 0, 0}), car, 12),
            "7,252,0,4,0,1.0000,2.5000,-3.2500,0.5000,0.0000,10.0000,3000.0,3,12\n");
}

TEST(SeatCars, ExchangeEntriesSteppedAroundThePlayerAndSilentSeatsLeft) {
  FieldRace r(3);
  auto& race_state = r.app.race;
  sim::InputExchangeRecord ex;
  ex.own_seat = 1;
  ex.seats = {{0, 0}, {1, 2}, {2, 3}, {9, 4}};  // racer 9 does not exist
  const std::uint64_t w = kvq_physics::vehicle::to_pad_word({0, 200, 0, 0, 0});
  ex.seat_words = {w, w, std::nullopt, w};
  race_state.tick_context.input_exchange = ex;
  race_state.race_tick = 700;
  const auto slice_before = race_state.player_car->progress->slice;
  sim::seat_cars_and_player(r.app, race_state.tick_context);
  // The opponents' clocks show which cars were stepped: only a seat that sent a word moves its car
  // to tick 700.
  EXPECT_EQ(race_state.opponent_cars[0].vehicle.game_tick, 700u);
  EXPECT_EQ(race_state.opponent_cars[1].vehicle.game_tick, 700u);
  EXPECT_NE(race_state.opponent_cars[2].vehicle.game_tick, 700u);  // its seat sent nothing
  EXPECT_EQ(race_state.racers.seats_before, (std::vector<sim::SeatStep>{{0, 0, w}}));
  // The entry for racer 9 stays in the list; with no such car, stepping it must do nothing rather
  // than read past the opponents.
  EXPECT_EQ(race_state.racers.seats_after, (std::vector<sim::SeatStep>{{1, 2, w}, {9, 4, w}}));
  EXPECT_EQ(race_state.player_car->refreshed_slice, slice_before);
  EXPECT_TRUE(race_state.opponent_cars[2].refreshed_slice.has_value());  // every entry's slice is refreshed
}

TEST(SeatCars, ForceFeedbackStateOfThePlayersCar) {
  FieldRace r(0);
  auto& v = r.app.race.player_car->vehicle;
  v.speed_est = 12.5f;
  v.body_height = 0.3f;
  v.rpm = 4200.0f;
  // The three values differ so that taking the wrong axis for yaw would show; the first one is
  // expected.
  v.w_local = {0.25f, 1.0f, 2.0f};
  v.ff_words = {1.0f, 2.0f, 3.0f};
  v.airborne_count = 4;
  v.engine_alive = 0;
  v.damage[1] = 30.0f;
  // The surface class is the low four bits of the tracker word: 0x21 gives 1, 0x2A gives 10 and
  // 0x23 gives 3.
  v.tracker.word = 0x21;
  auto& specs = r.app.race.player_car->specs;
  // Without any parts there is no engine part damage to average in, so the result rests on damage
  // zone 1 alone.
  specs.parts.clear();
  specs.part_index = {};
  auto s = sim::player_ff_state(r.app);
  EXPECT_EQ(s.speed, 12.5f);
  EXPECT_EQ(s.body_height, 0.3f);
  EXPECT_EQ(s.surface, 1u);
  EXPECT_EQ(s.rpm, 4200.0f);
  EXPECT_EQ(s.yaw, 0.25f);
  EXPECT_EQ(s.spring_shift, 0.0f);
  EXPECT_EQ((std::array<float, 3>{s.spring_a, s.spring_b, s.spring_c}), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(s.airborne_count, 4);
  EXPECT_TRUE(s.engine_dead);
  EXPECT_EQ(s.engine_damage, 30.0f);  // no engine parts: (zone 1 + 0) / 1
  r.app.race.tick_context.driving.rally = true;
  EXPECT_EQ(sim::player_ff_state(r.app).surface, 2u);  // classes 1 and 10 count as 2 in a rally
  v.tracker.word = 0x2A;
  EXPECT_EQ(sim::player_ff_state(r.app).surface, 2u);
  // Class 3 passes through unchanged, so the rally rule applies only to the two classes it names.
  v.tracker.word = 0x23;
  EXPECT_EQ(sim::player_ff_state(r.app).surface, 3u);
}

// ---- Car reset ----

TEST(CarReset, FreeSliceTakenSlicesAndTheClearedState) {
  const StraightRoad road;
  open_driftmoor::app::race_start::race_state::RaceState rs;
  const auto specs = kvq_physics::specs::CarSpecs{};
  // Only the progress slice is set and the positions stay at their default, so which slices count
  // as taken follows from progress here.
  const auto with_slice = [](std::uint64_t s) {
    open_driftmoor::app::race_start::race_state::OpponentCar c;
    c.progress.emplace();
    c.progress->slice = s;
    return c;
  };
  rs.player_car = with_slice(10);
  rs.opponent_cars = {with_slice(11), with_slice(5)};
  auto& car = rs.player_car->vehicle;
  car.velocity = {3.0f, 0.0f, 20.0f};
  car.angular_velocity = {0.0f, 1.0f, 0.0f};
  car.rpm = 5000.0f;
  car.gear = 5;
  car.engine_alive = 0;
  car.reset_countdown = 30;
  sim::ResetContext ctx{specs, road.grid, road.track, {10, 4}, rs};
  sim::reset_car_to_track(car, ctx, 0);  // its own slice is free (only others count)
  // With 5 units between slices, slice 10 is at z 50. In the later checks slice 5 is at 25 and
  // slice 20 at 100.
  EXPECT_NEAR(car.position.z, 50.0f, 0.5f);
  EXPECT_EQ(car.velocity, Vec3{});
  EXPECT_EQ(car.angular_velocity, Vec3{});
  EXPECT_EQ(car.rpm, 0.0f);
  EXPECT_EQ(car.gear, 2u);  // automatic
  EXPECT_EQ(car.engine_alive, 1u);
  EXPECT_EQ(car.reset_countdown, 0);
  // A car without automatic gears is left in gear 1, not 2. Its engine_alive of 7 is also
  // overwritten rather than kept.
  rs.opponent_cars[1].vehicle.automatic = false;
  rs.opponent_cars[1].vehicle.engine_alive = 7;
  sim::ResetContext second{specs, road.grid, road.track, {4, 5}, rs};
  sim::reset_car_to_track(rs.opponent_cars[1].vehicle, second, 1);  // 5 is its own; 10, 11 taken
  EXPECT_NEAR(rs.opponent_cars[1].vehicle.position.z, 25.0f, 0.5f);
  EXPECT_EQ(rs.opponent_cars[1].vehicle.gear, 1u);
  EXPECT_EQ(rs.opponent_cars[1].vehicle.engine_alive, 60u);

  // Every slice taken: the start slice.
  rs.opponent_cars.clear();
  // One opponent on each of the 40 slices, the whole road, so the search for a free one must end
  // without a result and not run on.
  for (std::uint64_t s = 0; s < 40; ++s) rs.opponent_cars.push_back(with_slice(s));
  rs.player_car->vehicle.position = {};
  sim::ResetContext full{specs, road.grid, road.track, {20, 0}, rs};
  sim::reset_car_to_track(rs.player_car->vehicle, full, 0);
  EXPECT_NEAR(rs.player_car->vehicle.position.z, 100.0f, 0.5f);
}

}  // namespace
}  // namespace racers_test
