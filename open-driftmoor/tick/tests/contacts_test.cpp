/*
 * Checks the contact phases of the tick: the pass over the racing cars, the cop and traffic pass,
 * the smackables, the skid marks and the sound effects. The fixture builds a race, the test moves
 * a few cars together, and the phases run on the shared race state. The passes write the human
 * car's contact to contacts.player and those of other bodies to contacts.records, and
 * contact_effects turns both into audio events and clears them. Further cases fix the order of the
 * pairs, the collision weights and the ground and sky callbacks. Many compare floats exactly,
 * since two machines must reach the same bits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "open_driftmoor/app/simulate/collision_weights.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/opponents.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fakes.hpp"
#include "race_fixture.hpp"

namespace contacts_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace wh = kvq_physics::vehicle::world_hits;
using open_driftmoor::app::state::AppState;

// Cars well apart, so only the cars a test moves together touch.
void spread_cars(AppState& app) {
  // Neighbours stand 40 units apart along z and a box is at most 4.4 long, so at least 35 units
  // stay free between two cars. Equal boxes and masses keep the cases independent of the fixture's
  // own cars.
  auto& race = app.race;
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    auto& v = race.opponent_cars[i].vehicle;
    v.position = race.player_car->vehicle.position + kvq_physics::Vec3{0.0f, 0.0f, 40.0f * float(i + 1)};
  }
  race.player_car->vehicle.half_extents = {1.0f, 0.7f, 2.2f};
  race.player_car->vehicle.collision_mass = 10.0f;
  for (auto& car : race.opponent_cars) {
    car.vehicle.half_extents = {1.0f, 0.7f, 2.2f};
    car.vehicle.collision_mass = 10.0f;
  }
}

// A hit gives kind bit 0 and keeps its extra value, 33 here. A bush gives kind bit 1 and its extra
// value is dropped, so 9 becomes 0. An outcome of nothing gives no contact, even with a magnitude
// of 3.
TEST(ContactsWorld, WorldResultsGiveKindBitMagnitudeAndExtra) {
  EXPECT_EQ(sim::world_contact({7.5f, wh::WorldOutcome::Hit, 33}), (sim::WorldContact{0, 7.5f, 33}));
  EXPECT_EQ(sim::world_contact({15.0f, wh::WorldOutcome::Bush, 9}), (sim::WorldContact{1, 15.0f, 0}));
  EXPECT_FALSE(sim::world_contact({3.0f, wh::WorldOutcome::Nothing, 1}));
}

TEST(ContactsPass, EveryPairOnceAndTheSwitchTurnsPairsOff) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  spread_cars(app);
  sim::TickContext ctx;
  sim::collision_pass(app, ctx);
  // Three opponents and the human car make 4 * 3 / 2 = 6 pairs, and each pair counts although all
  // the cars are far apart.
  EXPECT_EQ(app.race.contacts.pair_tests, 6u);
  EXPECT_EQ(app.race.contacts.opponent_wall_hits.size(), 3u);

  // The switch removes the car pairs, and the second pass must start its count again from 0
  // instead of keeping the 6.
  app.race.car_car_pass_skipped = true;
  sim::collision_pass(app, ctx);
  EXPECT_EQ(app.race.contacts.pair_tests, 0u);
  for (const auto& r : app.race.contacts.records) EXPECT_NE(r.word, sim::kCarContact);
}

TEST(ContactsPass, TouchingCarsRecordWordTwoAndTheEffectsConsumeIt) {
  AppState app;
  ts::build_race(app, {.opponents = 2});
  spread_cars(app);
  auto& player = app.race.player_car->vehicle;
  auto& opp = app.race.opponent_cars[0].vehicle;
  // Half a unit off on two axes puts the boxes deep into each other, so the contact does not hang
  // on rounding.
  opp.position = player.position + kvq_physics::Vec3{0.5f, 0.0f, 0.5f};
  opp.velocity = {0.0f, 0.0f, -10.0f};
  sim::TickContext ctx;
  ctx.player_ground_sound = std::pair<float, std::uint64_t>{2.0f, 3};
  sim::collision_pass(app, ctx);
  // The human car's contact has a slot of its own, while the opponent's share must be looked up in
  // the records by kind and index.
  EXPECT_EQ(app.race.contacts.player.word, sim::kCarContact);
  EXPECT_FALSE(ctx.player_ground_sound) << "a contact drops the pending one-shot";
  bool opponent_hit = false;
  for (const auto& r : app.race.contacts.records) {
    opponent_hit = opponent_hit || (r.kind == sim::BodyKind::Opponent && r.index == 0 && r.word == sim::kCarContact);
  }
  EXPECT_TRUE(opponent_hit);
  sim::contact_effects(app, ctx);
  // The effects use up both places, so a contact cannot sound again on the next tick.
  EXPECT_TRUE(app.race.contacts.records.empty());
  EXPECT_EQ(app.race.contacts.player.word, sim::kNoContact);
}

TEST(ContactsPass, SeatOrderMakesTheEarlierCarBodyB) {
  AppState app;
  ts::build_race(app, {.opponents = 4});
  spread_cars(app);
  // Car 0 (seat 1) lies on car 3 (seat 0): the first pair is (car 0, car 3).
  auto& c3 = app.race.opponent_cars[3].vehicle;
  auto& c0 = app.race.opponent_cars[0].vehicle;
  c0.position = c3.position + kvq_physics::Vec3{0.4f, 0.0f, 0.4f};
  sim::TickContext ctx;
  sim::InputExchangeRecord x;
  x.own_seat = 2;
  // Each entry is an opponent index and its seat: car 3 has seat 0 and car 0 seat 1. With the
  // human car in seat 2 and the unseated cars behind in index order, the pass order is 3, 0,
  // human, 1, 2.
  x.seats = {{3, 0}, {0, 1}};
  ctx.input_exchange = x;
  sim::collision_pass(app, ctx);
  EXPECT_EQ(app.race.contacts.order, (std::vector<std::uint64_t>{3, 0, sim::kHumanEntry, 1, 2}));
  ASSERT_GE(app.race.contacts.records.size(), 2u);
  std::vector<std::uint64_t> car_hits;
  for (const auto& r : app.race.contacts.records) {
    // World hits may stand between the car contacts, so the list is filtered by word before its
    // order is checked.
    if (r.word == sim::kCarContact) car_hits.push_back(r.index);
  }
  ASSERT_GE(car_hits.size(), 2u);
  EXPECT_EQ(car_hits[0], 3u) << "B's share first";
  EXPECT_EQ(car_hits[1], 0u);
}

// The pass keeps each car's reach: a long car's reach must reach a short
// car lying along it, whichever of the two is the human car (body B).
TEST(ContactsPass, EachCarsOwnReachFindsTheNearPair) {
  namespace ch = kvq_physics::vehicle::car_hits;
  // The half lengths add up to 4.0 + 0.8 = 4.8. Along the shared axis the boxes thus meet at 4.5
  // and at -4.6 and miss at 5.5. A reach taken from the short car alone would lose the near pairs.
  const kvq_physics::Vec3 long_box{1.0f, 0.7f, 4.0f}, short_box{0.5f, 0.4f, 0.8f};
  struct Case {
    bool human_long;
    float dz;
    bool hit;
  };
  for (const Case k : {Case{true, 4.5f, true}, Case{false, 4.5f, true}, Case{true, 5.5f, false},
                       Case{false, -4.6f, true}}) {
    SCOPED_TRACE(testing::Message() << "human long " << k.human_long << ", dz " << k.dz);
    AppState app;
    ts::build_race(app, {.opponents = 2});
    spread_cars(app);
    auto& human = app.race.player_car->vehicle;
    auto& opp = app.race.opponent_cars[0].vehicle;
    human.half_extents = k.human_long ? long_box : short_box;
    opp.half_extents = k.human_long ? short_box : long_box;
    opp.orientation = human.orientation;
    // Both cars have the same orientation and the offset runs along its third axis, so the half
    // lengths can be compared with dz directly.
    opp.position = human.position + kvq_physics::column(human.orientation, 2) * k.dz;
    // Works on copies, because resolving a contact may move the bodies, and the pass below must
    // start from the untouched cars.
    auto a = opp, b = human;
    const ch::BodyAction none = [](kvq_physics::vehicle::Vehicle&) {};
    ASSERT_EQ(ch::car_car_collision(a, 10.0f, b, 10.0f, none).hit != 0, k.hit) << "the case's own boxes";
    sim::TickContext ctx;
    sim::collision_pass(app, ctx);
    // Three cars make 3 pairs, whether or not their reach rules out a touch.
    EXPECT_EQ(app.race.contacts.pair_tests, 3u) << "far pairs counted too";
    EXPECT_EQ(app.race.contacts.player.word == sim::kCarContact, k.hit);
  }
}

// The human car starts at mass 10: HEAVY makes it 30, and the tiny option makes it 10 / 12, about
// 0.83. Opponents get a bare factor instead of a mass.
TEST(ContactsWeights, HeavyTripleAndTinyTwelfth) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  app.race.player_car->vehicle.collision_mass = 10.0f;
  app.race.opponent_cars[1].tiny = true;
  EXPECT_FLOAT_EQ(sim::human_weight(app, true), 30.0f);
  EXPECT_FLOAT_EQ(sim::human_weight(app, false), 10.0f);
  // This option bit makes the human car tiny; an opponent carries its own tiny flag.
  app.race.option_bits |= 2u;
  EXPECT_FLOAT_EQ(sim::human_weight(app, false), 10.0f / 12.0f);
  // Without remote seats HEAVY leaves the opponents alone.
  EXPECT_FLOAT_EQ(sim::opponent_factor(app, 0, true), 1.0f);
  EXPECT_FLOAT_EQ(sim::opponent_factor(app, 1, true), 1.0f / 12.0f);
  // A remote seat is human-driven: 3x, the same factor the peer gives its own car.
  app.race.remote_seats = {0};
  EXPECT_FLOAT_EQ(sim::opponent_factor(app, 0, true), 3.0f);
  EXPECT_FLOAT_EQ(sim::opponent_factor(app, 0, false), 1.0f);
}

// One contact of the human car and whether it must become an audio event.
struct EventCase {
  std::uint8_t word;
  float magnitude;
  bool event;
};

// Each code has its own threshold. Code 2 must exceed 1.5: exactly 1.5 is silent and 1.51 is
// heard. Code 5 passes even at 0, and a NaN magnitude is silent under code 2.
TEST(ContactsEffects, PlayerContactPassesByCodeAndMagnitude) {
  const EventCase cases[] = {
      {2, 1.5f, false}, {2, 1.51f, true}, {3, 0.8f, false}, {3, 2.0f, true},
      {5, 0.0f, true},  {6, 1.0f, false}, {2, std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    // A new race for each case, so no event or contact is carried over from the one before.
    AppState app;
    ts::build_race(app, {.opponents = 0});
    sim::TickContext ctx;
    app.race.racers.audio_events.clear();
    app.race.contacts.player = {c.word, 0, 0, 0, c.magnitude, 0};
    sim::contact_effects(app, ctx);
    EXPECT_EQ(app.race.racers.audio_events.size(), c.event ? 1u : 0u) << int(c.word) << " " << c.magnitude;
  }
}

TEST(ContactsEffects, SevenEventsCapAndOneShotOnlyWithoutContact) {
  AppState app;
  ts::build_race(app, {.opponents = 0});
  sim::TickContext ctx;
  // The list is already full with 7 events. The contact of 9.0 would pass its threshold, so an
  // unchanged size shows the cap at work.
  app.race.racers.audio_events.assign(7, {8, 0.0f});
  app.race.contacts.player = {2, 0, 0, 0, 9.0f, 0};
  sim::contact_effects(app, ctx);
  EXPECT_EQ(app.race.racers.audio_events.size(), 7u);

  app.race.racers.audio_events.clear();
  // No contact is pending now, since the call before used it up, so the ground sound itself
  // becomes an event of kind 6 with its level of 2.5.
  ctx.player_ground_sound = std::pair<float, std::uint64_t>{2.5f, 4};
  sim::contact_effects(app, ctx);
  ASSERT_EQ(app.race.racers.audio_events.size(), 1u);
  EXPECT_EQ(app.race.racers.audio_events[0], (sim::RaceAudioEvent{6, 2.5f}));

  app.race.racers.audio_events.clear();
  ctx.player_ground_sound = std::pair<float, std::uint64_t>{2.5f, 4};
  // With both pending the contact wins: one event of kind 3 comes out and the ground sound is not
  // heard.
  app.race.contacts.player = {3, 0, 0, 0, 2.0f, 0};
  sim::contact_effects(app, ctx);
  ASSERT_EQ(app.race.racers.audio_events.size(), 1u);
  EXPECT_EQ(app.race.racers.audio_events[0].kind, 3);
}

// A magnitude of 14 gives a level of 0.5 and 26.5 gives 1.0. A later 14 leaves the level at 1.0,
// so a weaker contact does not pull it down.
TEST(ContactsEffects, ImpactLevelFromTheContactMagnitude) {
  AppState app;
  ts::build_race(app, {.opponents = 0});
  sim::TickContext ctx;
  app.race.player_car->vehicle.contact_mag = 14.0f;
  sim::contact_effects(app, ctx);
  EXPECT_FLOAT_EQ(app.race.contacts.impact_level, 0.5f);
  // The magnitude is used up by the call, so it has to be set again before each of the next ones.
  EXPECT_EQ(app.race.player_car->vehicle.contact_mag, 0.0f);
  app.race.player_car->vehicle.contact_mag = 26.5f;
  sim::contact_effects(app, ctx);
  EXPECT_FLOAT_EQ(app.race.contacts.impact_level, 1.0f);
  app.race.player_car->vehicle.contact_mag = 14.0f;
  sim::contact_effects(app, ctx);
  EXPECT_FLOAT_EQ(app.race.contacts.impact_level, 1.0f);
}

TEST(ContactsEffects, OpponentKeepsTheLastRecordAndOneShotIsReplaced) {
  AppState app;
  ts::build_race(app, {.opponents = 2});
  sim::TickContext ctx;
  auto& c = app.race.contacts;
  // Two records for the same opponent, words 1 and 2. The later one decides the event, which is
  // why {2, 4.0} is expected and the 3.0 disappears.
  c.records.push_back({sim::BodyKind::Opponent, 0, 1, 2, 3.0f, 0});
  c.records.push_back({sim::BodyKind::Opponent, 0, 2, 0, 4.0f, 0});
  // Both cars have a ground sound pending. Car 0 also has a contact, which replaces it; car 1 has
  // none, so its sound becomes the event of kind 6.
  app.race.opponent_cars[0].vehicle.ground_sound = std::pair<float, std::uint64_t>{2.0f, 1};
  app.race.opponent_cars[1].vehicle.ground_sound = std::pair<float, std::uint64_t>{2.0f, 1};
  sim::contact_effects(app, ctx);
  const auto& e0 = c.body_events.opponents.at(0).events;
  ASSERT_EQ(e0.size(), 1u);
  EXPECT_EQ(e0[0], (sim::RaceAudioEvent{2, 4.0f}));
  const auto& e1 = c.body_events.opponents.at(1).events;
  ASSERT_EQ(e1.size(), 1u);
  EXPECT_EQ(e1[0].kind, 6);
  EXPECT_TRUE(c.records.empty());
}

TEST(ContactsEffects, RecorderKeepsSevenCodes) {
  sim::BodySoundEvents table;
  std::vector<sim::GroundOneShot> shots;
  kvq_physics::vehicle::Vehicle body;
  // Each round raises two sounds, so four rounds offer 8 and the table must stop at 7.
  for (int n = 0; n < 4; ++n) {
    body.rollover_sound = true;
    body.crash_sound = true;
    sim::record_body_sound_events(shots, table, sim::BodyKind::Cop, 2, body);
  }
  EXPECT_EQ(table.cops.at(2).events.size(), 7u);
  // The body has no ground sound set, so nothing is added to the one-shots.
  EXPECT_TRUE(shots.empty());
}

}  // namespace
}  // namespace contacts_test

namespace contacts_skid_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;

// Keeps the slot of each skid sample in call order and ignores the store and the sample, since the
// test is about the numbering alone.
struct SkidLog : open_driftmoor::app::services::NullRaceEffects {
  std::vector<std::uint64_t> slots;
  void add_skidmarks(kvq_game::skidmarks::SkidmarkStore&, std::uint64_t slot,
                     const kvq_game::skidmarks::SkidSample&) override {
    slots.push_back(slot);
  }
};

TEST(ContactsSkids, SlotsFollowOpponentsAndSkipInactiveCops) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, {.opponents = 2, .cops = 3, .traffic = 1});
  auto* log = ts::install<SkidLog>(app.services.effects);
  for (auto& c : app.race.police->cops) c.active = 1;
  // The middle cop is inactive. Its four slots, 16 to 19, stay reserved, so the cop behind it
  // keeps 20 and the traffic 24.
  app.race.police->cops[1].active = 0;
  app.race.traffic->cars[0].active = 1;
  sim::TickContext ctx;
  ctx.special_fx_unset = true;
  sim::skid_marks(app, ctx);
  std::vector<std::uint64_t> firsts;
  // Each body logs four slots in a row, so every fourth entry is the first slot of a body.
  for (std::size_t n = 0; n < log->slots.size(); n += 4) firsts.push_back(log->slots[n]);
  // Player 0, opponents 4 and 8, cops 12 and (inactive 16) 20, traffic 24.
  EXPECT_EQ(firsts, (std::vector<std::uint64_t>{0, 4, 8, 12, 20, 24}));

  log->slots.clear();
  // Without police no slots are set aside for cops: the player and two opponents use 0 to 11, and
  // the traffic car starts at 12.
  app.race.police.reset();
  sim::skid_marks(app, ctx);
  EXPECT_EQ(log->slots.at(12), 12u) << "without police the traffic follows the opponents";

  log->slots.clear();
  // With this flag off the phase must add no marks at all, although the same cars are still
  // active.
  ctx.special_fx_unset = false;
  sim::skid_marks(app, ctx);
  EXPECT_TRUE(log->slots.empty());
}

}  // namespace
}  // namespace contacts_skid_test

namespace contacts_traffic_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;

TEST(ContactsTraffic, EachPairOnceAndNoTestsWithTheSwitch) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, {.opponents = 2, .traffic = 3});
  auto& tr = *app.race.traffic;
  ASSERT_EQ(tr.bodies.size(), 3u);
  for (auto& c : tr.cars) c.active = 1;
  // Moves the traffic cars 300, 350 and 400 units along x, away from the racers. The count below
  // is about pairs tested and does not need a touch.
  for (std::size_t t = 0; t < tr.cars.size(); ++t) tr.cars[t].position.x += 300.0f + 50.0f * float(t);
  sim::TickContext ctx;
  sim::collision_pass(app, ctx);
  // Drops the count of the racing cars' own pairs, so the 12 below is the traffic's alone.
  app.race.contacts.pair_tests = 0;
  sim::cop_traffic_contacts(app, ctx);
  // Three racers each, then the earlier traffic cars: 3, 4, 5.
  EXPECT_EQ(app.race.contacts.pair_tests, 12u);

  // The same switch covers the traffic pairs. Count and records are emptied first, so anything
  // found afterwards would come from this call.
  app.race.car_car_pass_skipped = true;
  app.race.contacts.pair_tests = 0;
  app.race.contacts.records.clear();
  sim::cop_traffic_contacts(app, ctx);
  EXPECT_EQ(app.race.contacts.pair_tests, 0u);
  for (const auto& r : app.race.contacts.records) EXPECT_NE(r.kind, sim::BodyKind::Traffic);
}

}  // namespace
}  // namespace contacts_traffic_test

namespace contacts_smack_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace sv = open_driftmoor::app::services;

// Stands in for the smackables step: it notes the bodies and counts it was given and answers with
// the reports set by the test. The returned span points into the reports member, so that list must
// not change while the caller reads it.
struct SmackScript : sv::NullRaceEffects {
  std::vector<sv::SmackReport> reports;
  std::vector<kvq_physics::vehicle::Vehicle*> seen;
  std::uint64_t body_count = 0;
  std::uint64_t racers = 0;
  std::span<const sv::SmackReport> smackables_tick(kvq_game::smackables::SmackablesState&,
                                                   const sv::SmackablesCall& call) override {
    body_count = call.body_count;
    racers = call.racers;
    seen.clear();
    for (const auto& b : call.bodies) seen.push_back(b.body);
    return reports;
  }
};

TEST(ContactsSmack, BodiesCountsNetworkOrderAndReports) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, {.opponents = 3, .cops = 2});
  auto* fx = ts::install<SmackScript>(app.services.effects);
  app.race.police->cops[0].active = 1;
  app.race.police->cops[1].active = 0;
  // The first number of a report is a place in the list of bodies handed over, not an opponent
  // index. Place 0 is the human car, place 1 is whichever car comes second in the seat order, and
  // 99 lies past the end.
  fx->reports = {{0, 2.0f}, {1, 0.8f}, {99, 5.0f}};
  sim::TickContext ctx;
  // Each entry is a seat and an opponent index, and the one without an index is the human car. The
  // bodies must follow this order: human, 2, 0, 1.
  ctx.car_order = {{0, std::nullopt}, {1, 2}, {2, 0}, {3, 1}};
  sim::smackable_contacts(app, ctx);
  // Four racers and two cops make 6, while the list itself holds 5 bodies because the inactive cop
  // is left out.
  EXPECT_EQ(fx->body_count, 6u) << "every cop counted";
  EXPECT_EQ(fx->racers, 4u);
  auto& r = app.race;
  EXPECT_EQ(fx->seen, (std::vector<kvq_physics::vehicle::Vehicle*>{
                          &r.player_car->vehicle, &r.opponent_cars[2].vehicle, &r.opponent_cars[0].vehicle,
                          &r.opponent_cars[1].vehicle, &r.police->cops[0].vehicle}));
  EXPECT_EQ(r.contacts.player.word, sim::kSmackableContact);
  ASSERT_EQ(r.contacts.records.size(), 1u) << "the report past the list is ignored";
  // Place 1 in the body list is opponent 2 by the seat order. An index of 1 here would mean that
  // the place was taken for the opponent index.
  EXPECT_EQ(r.contacts.records[0].index, 2u);
  EXPECT_EQ(r.contacts.records[0].word, sim::kSmackableContact);
}

}  // namespace
}  // namespace contacts_smack_test

namespace contacts_order_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
using open_driftmoor::app::state::AppState;
using kvq_physics::Vec3;

constexpr std::uint64_t kH = sim::kHumanEntry;

// Also stops the car, so that a contact in these tests comes from the places and speeds the test
// sets itself.
void set_box(kvq_physics::vehicle::Vehicle& v) {
  v.half_extents = {1.0f, 0.7f, 2.2f};
  v.collision_mass = 10.0f;
  v.velocity = {};
  v.angular_velocity = {};
}

// Racing cars 40 units apart along z from the human car.
void line_up(AppState& app) {
  auto& race = app.race;
  set_box(race.player_car->vehicle);
  for (std::size_t i = 0; i < race.opponent_cars.size(); ++i) {
    auto& v = race.opponent_cars[i].vehicle;
    v.position = race.player_car->vehicle.position + Vec3{0.0f, 0.0f, 40.0f * float(i + 1)};
    set_box(v);
  }
}

// Picks out the contacts between cars in recorded order and drops world hits, which would upset
// the counts and positions checked below.
std::vector<sim::ContactRecord> car_contacts(const AppState& app) {
  std::vector<sim::ContactRecord> out;
  for (const auto& r : app.race.contacts.records) {
    if (r.word == sim::kCarContact) out.push_back(r);
  }
  return out;
}

// Each car in pass order is tested against all the cars before it. A logged pair names the later
// car first and the earlier one, body B, second: (1, human) and then (1, 0).
TEST(ContactsOrder, ThreeOpponentsPairInIndexOrderWithTheHumanFirst) {
  AppState app;
  ts::build_race(app, {.opponents = 3});
  line_up(app);
  sim::TickContext ctx;
  sim::collision_pass(app, ctx);
  using P = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(app.race.contacts.pair_log, (std::vector<P>{{0, kH}, {1, kH}, {1, 0}, {2, kH}, {2, 0}, {2, 1}}));

  // Seat order: car 3 (seat 0), car 0 (seat 1), the human car (seat 2), then 1 and 2.
  ts::build_race(app, {.opponents = 4});
  line_up(app);
  sim::InputExchangeRecord x;
  x.own_seat = 2;
  x.seats = {{3, 0}, {0, 1}};
  // The order becomes 3, 0, human, 1, 2. Five cars give 10 pairs, and the human car now stands
  // first in its pairs with 3 and 0 and second in those with 1 and 2.
  ctx.input_exchange = x;
  sim::collision_pass(app, ctx);
  EXPECT_EQ(app.race.contacts.pair_log,
            (std::vector<P>{{0, 3}, {kH, 3}, {kH, 0}, {1, 3}, {1, 0}, {1, kH}, {2, 3}, {2, 0}, {2, kH}, {2, 1}}));
}

TEST(ContactsOrder, CopOnTheHumanCarAndOpponentZeroGivesThreeRecordsInOrder) {
  AppState app;
  ts::build_race(app, {.opponents = 1, .cops = 1});
  line_up(app);
  auto& player = app.race.player_car->vehicle;
  auto& opp = app.race.opponent_cars[0].vehicle;
  // Half widths of 1.0 let two cars touch below 2.0. The racing cars are 3.0 apart and stay clear,
  // while the cop at 1.5 overlaps each of them by 0.5.
  opp.position = player.position + Vec3{3.0f, 0.0f, 0.0f};
  auto& cop = app.race.police->cops[0];
  cop.active = 1;
  cop.position = player.position + Vec3{1.5f, 0.0f, 0.0f};
  cop.orientation = player.orientation;
  cop.velocity = {};
  cop.angular_velocity = {};
  // A cop's box and mass are set through its own fields and not through its vehicle, unlike those
  // of the racing cars.
  cop.half_width = 1.0f;
  cop.height = 0.7f;
  cop.half_length = 2.2f;
  cop.mass = 10.0f;
  sim::TickContext ctx;
  sim::collision_pass(app, ctx);
  ASSERT_TRUE(car_contacts(app).empty()) << "the racing cars are apart";
  app.race.contacts.records.clear();
  sim::cop_traffic_contacts(app, ctx);
  const auto recs = car_contacts(app);
  // Two touching pairs have four shares, but the human car's share goes to contacts.player. That
  // leaves the cop from the first pair, then the opponent and the cop from the second.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, sim::BodyKind::Cop);
  EXPECT_EQ(recs[0].index, 0u);
  EXPECT_EQ(recs[1].kind, sim::BodyKind::Opponent) << "B's share first";
  EXPECT_EQ(recs[1].index, 0u);
  EXPECT_EQ(recs[2].kind, sim::BodyKind::Cop);
  EXPECT_EQ(app.race.contacts.player.word, sim::kCarContact);
}

// The hit count goes up in all four cases. The tick of the last hit stays 0 in just one: outside a
// network race, with an opponent as the car that touches.
TEST(ContactsOrder, TrafficLastHitTickOnlyForTheHumanCarOutsideANetworkRace) {
  struct Case {
    bool network;
    bool hit_by_human;
    std::uint64_t last_hit;
  };
  constexpr std::uint64_t kTick = 1234;
  for (const Case c : {Case{false, false, 0}, Case{true, false, kTick}, Case{false, true, kTick},
                       Case{true, true, kTick}}) {
    AppState app;
    ts::build_race(app, {.opponents = 1, .traffic = 1});
    line_up(app);
    app.race.race_tick = kTick;
    auto& tr = *app.race.traffic;
    tr.cars[0].active = 1;
    tr.cars[0].last_hit_tick = 0;
    const auto& target = c.hit_by_human ? app.race.player_car->vehicle : app.race.opponent_cars[0].vehicle;
    // An offset of 1.5 is below the 2.0 of the two half widths. The other racing car is 40 units
    // away, so only the chosen one can touch.
    tr.cars[0].position = target.position + Vec3{1.5f, 0.0f, 0.0f};
    tr.cars[0].orientation = target.orientation;
    tr.cars[0].velocity = {};
    tr.cars[0].angular_velocity = {};
    tr.cars[0].half_extents = {1.0f, 0.7f, 2.2f};
    sim::TickContext ctx;
    // A filled seat order is what makes the tick count as part of a network race here; without it
    // the list stays empty.
    if (c.network) ctx.car_order = {{0, std::nullopt}, {1, 0}};
    sim::collision_pass(app, ctx);
    sim::cop_traffic_contacts(app, ctx);
    EXPECT_EQ(tr.cars[0].hits, 1u) << c.network << c.hit_by_human;
    EXPECT_EQ(tr.cars[0].last_hit_tick, c.last_hit) << c.network << c.hit_by_human;
  }
}

// Two peers of one network race: each machine's car is the other's remote
// seat. Under HEAVY the pair weighs the same on both, so both resolve it to
// the same bits.
TEST(ContactsOrder, HeavyPairResolvesAlikeOnTwoPeersWithSwappedSeats) {
  AppState a;
  AppState b;
  ts::build_race(a, {.opponents = 1});
  ts::build_race(b, {.opponents = 1});
  line_up(a);
  auto& a_own = a.race.player_car->vehicle;
  auto& a_remote = a.race.opponent_cars[0].vehicle;
  // Marks the car as driven by a person before it is copied to the other peer, where it becomes
  // the player's car.
  a_remote.ai_driven = false;
  a_remote.position = a_own.position + Vec3{1.2f, 0.0f, 0.6f};
  // The masses differ, 10 against 14. Under HEAVY they act as 30 and 42, and a peer that left one
  // of them unscaled would get another result.
  a_remote.collision_mass = 14.0f;
  a_remote.velocity = {-3.0f, 0.0f, 1.0f};
  a_own.velocity = {0.0f, 0.0f, 2.0f};
  b.race.player_car->vehicle = a_remote;
  b.race.player_car->vehicle.collision_mass = 14.0f;
  b.race.opponent_cars[0].vehicle = a_own;
  a.race.remote_seats = {0};
  b.race.remote_seats = {0};
  sim::TickContext ca;
  sim::TickContext cb;
  ca.driving.heavy = true;
  cb.driving.heavy = true;
  sim::InputExchangeRecord xa;
  xa.own_seat = 0;
  // On both peers the car that belongs to a has seat 0 and the other seat 1. The pair therefore
  // has the same body B on each machine, though the human car and the opponent are swapped.
  xa.seats = {{0, 1}};
  sim::InputExchangeRecord xb;
  xb.own_seat = 1;
  xb.seats = {{0, 0}};
  ca.input_exchange = xa;
  cb.input_exchange = xb;
  sim::collision_pass(a, ca);
  sim::collision_pass(b, cb);
  // Makes sure the cars did touch; without a contact the comparisons below would hold for two
  // untouched copies.
  ASSERT_EQ(a.race.contacts.player.word, sim::kCarContact);
  auto same = [](const kvq_physics::vehicle::Vehicle& x, const kvq_physics::vehicle::Vehicle& y) {
    // Compared without a tolerance, because a difference in the last bit would grow from tick to
    // tick in a network race.
    EXPECT_EQ(x.position.x, y.position.x);
    EXPECT_EQ(x.position.z, y.position.z);
    EXPECT_EQ(x.velocity.x, y.velocity.x);
    EXPECT_EQ(x.velocity.z, y.velocity.z);
    EXPECT_EQ(x.angular_velocity.y, y.angular_velocity.y);
  };
  same(a.race.player_car->vehicle, b.race.opponent_cars[0].vehicle);
  same(a.race.opponent_cars[0].vehicle, b.race.player_car->vehicle);
}

// The tick's callbacks under a roof over a floor at y = 0, the point at
// y = 0.5: a roof 3 up lies below the open-sky ray's start (3.5 up), one
// 203.4 up is within its 200 units; the ground is the floor either way.
TEST(ContactsCallbacks, RoofThreeAndTwoHundredThreePointFourUp) {
  using kvq_physics::collision::CollisionTriangle;
  // A level triangle at height y that covers the origin, where the point under test stands.
  auto tri = [](float y, std::uint32_t word, float size) {
    CollisionTriangle t;
    t.p0 = {-size, y, -size};
    t.p1 = {size, y, -size};
    t.p2 = {0.0f, y, size};
    t.material = word;
    return t;
  };
  struct Case {
    float roof;
    bool open;
  };
  // The roof lies at 0.5 + 3 = 3.5 or 0.5 + 203.4 = 203.9. The ray starts at 4.0 and ends at
  // 204.0, so it begins above the first roof and just reaches the second.
  for (const Case c : {Case{3.0f, true}, Case{203.4f, false}}) {
    kvq_game::world::TrackWorld world;
    world.collision_grid = kvq_physics::collision::build_collision_grid(
        {tri(0.0f, 0x0001u, 30.0f), tri(0.5f + c.roof, 0x12340005u, 30.0f)}, 20.0f);
    const Vec3 p{0.0f, 0.5f, 0.0f};
    EXPECT_EQ(sim::open_sky(world, p), c.open) << c.roof;
    sim::CollisionData data;
    // Both pointers lead into world, which therefore has to live as long as the data and the
    // callbacks are in use.
    data.grid = &world.collision_grid;
    data.tree = &world.track_tree;
    const sim::ContactCallbacks calls(data);
    kvq_physics::collision::GroundHint hint;
    const auto h = calls.ground()(p, hint);
    ASSERT_TRUE(h) << c.roof;
    EXPECT_FLOAT_EQ(*h, 0.0f);
    // A body with no walls or props near: the world hits leave it where it is.
    kvq_physics::vehicle::Vehicle body;
    body.position = p;
    calls.world_hits()(body);
    EXPECT_EQ(body.position.y, 0.5f);
  }
  // A floor whose surface nibble is 0 is no ground.
  kvq_game::world::TrackWorld world;
  // The word 0x0010 has a zero in its lowest nibble, unlike the floor above with 0x0001, so the
  // callback must return no height although the triangle lies right below the point.
  world.collision_grid = kvq_physics::collision::build_collision_grid({tri(0.0f, 0x0010u, 30.0f)}, 20.0f);
  sim::CollisionData data;
  data.grid = &world.collision_grid;
  kvq_physics::collision::GroundHint hint;
  EXPECT_FALSE(sim::ContactCallbacks(data).ground()({0.0f, 0.5f, 0.0f}, hint));
}

// The tick's weights: heavy (3, as one's own car under HEAVY), tiny (1/12)
// and plain, with their bits fixed for every machine.
TEST(CollisionWeights, TheThreeWeightsHaveFixedBits) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sim::kTinyWeight), 0x3DAAAAABu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sim::kHeavyWeight), 0x40400000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sim::kPlainWeight), 0x3F800000u);
}

// The cars are default ones apart from the tiny flag, so the weights cannot lean on any other
// state.
std::vector<open_driftmoor::app::race_start::race_state::OpponentCar> cars_with_tiny(const std::vector<bool>& tiny) {
  std::vector<open_driftmoor::app::race_start::race_state::OpponentCar> cars(tiny.size());
  for (std::size_t i = 0; i < tiny.size(); ++i) cars[i].tiny = tiny[i];
  return cars;
}

TEST(CollisionWeights, EdgeCases) {
  constexpr float kHv = sim::kHeavyWeight, kT = sim::kTinyWeight, kP = sim::kPlainWeight;
  struct Case {
    const char* name;
    std::vector<bool> tiny;
    // The number of the first car, which the entries of list are compared with. With first = 2 the
    // cars are 2, 3 and 4, so an entry of 3 means the second car and an entry of 0 means none.
    // With the highest 64-bit value the second car wraps round to 0.
    std::uint64_t first;
    std::uint8_t heavy;
    std::vector<std::uint64_t> list;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"switch off ignores the list", {false, true, false}, 0, 0, {0, 1, 2}, {kP, kT, kP}},
      {"heavy beats tiny", {true, false}, 0, 1, {0}, {kHv, kP}},
      {"tiny not listed stays tiny", {true, true}, 0, 1, {1}, {kT, kHv}},
      {"no race cars", {}, 0, 1, {0, 1}, {}},
      {"empty list makes none heavy", {false, true}, 0, 1, {}, {kP, kT}},
      {"a duplicate changes nothing", {false, false, false}, 0, 1, {2, 2, 0, 2}, {kHv, kP, kHv}},
      {"any non-zero switch", {false}, 0, 7, {0}, {kHv}},
      {"indices count from the first", {false, false, false}, 2, 1, {3, 0}, {kP, kHv, kP}},
      {"a list index past the cars", {false}, 0, 1, {1, 99}, {kP}},
      {"indices wrap past the top", {false, false}, ~std::uint64_t{0}, 1, {0}, {kP, kHv}},
  };
  for (const auto& c : cases) {
    const auto cars = cars_with_tiny(c.tiny);
    std::vector<float> out;
    sim::collision_weights(cars, c.first, c.heavy, c.list, out);
    EXPECT_EQ(out, c.want) << c.name;
  }
  // A long field: the cars past the first 64 by the same rule.
  std::vector<bool> tiny(70, false);
  tiny[66] = true;
  // Unsorted on purpose, with entries on both sides of 64. Car 66 is tiny and not listed, so all
  // three weights appear in the long field.
  const std::vector<std::uint64_t> list{65, 3, 69};
  std::vector<float> out;
  sim::collision_weights(cars_with_tiny(tiny), 0, 1, list, out);
  ASSERT_EQ(out.size(), 70u);
  for (std::uint64_t i = 0; i < 70; ++i) {
    const float want = (i == 65 || i == 3 || i == 69) ? kHv : i == 66 ? kT : kP;
    EXPECT_EQ(out[i], want) << i;
  }
  // The one-car form agrees, for the phases that run without the list.
  AppState app;
  ts::build_race(app, {.opponents = 3});
  app.race.opponent_cars[2].tiny = true;
  // Car 2 is both remote and tiny, so the one-car form must also let heavy win: 3 with HEAVY and
  // 1/12 without.
  app.race.remote_seats = {1, 2};
  for (const bool heavy : {false, true}) {
    // Holds the weights of this round and hides the index list of the same name above.
    std::vector<float> list;
    sim::collision_weights(app.race.opponent_cars, 0, heavy ? 1 : 0, app.race.remote_seats, list);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(sim::opponent_factor(app, i, heavy), list[i]) << heavy << i;
  }
}

TEST(CollisionWeights, AppendsAndKeepsTheListsStorage) {
  const auto cars = cars_with_tiny({false, true, false, false});
  const std::vector<std::uint64_t> list{3};
  // Starts with a foreign value, which must survive: the function appends and leaves clearing to
  // its caller.
  std::vector<float> out{5.0f};
  sim::collision_weights(cars, 0, 1, list, out);
  EXPECT_EQ(out, (std::vector<float>{5.0f, 1.0f, sim::kTinyWeight, 1.0f, 3.0f})) << "after what the list held";
  const float* storage = out.data();
  out.clear();
  // clear keeps the capacity, and four weights fit where five values stood, so the data pointer
  // must not move.
  sim::collision_weights(cars, 0, 1, list, out);
  EXPECT_EQ(out.data(), storage) << "the next tick refills in place";
  EXPECT_EQ(out.size(), 4u);
}

// HEAVY on with car 1 a remote seat touching the player, car 0 tiny: the
// factors are 1/12 and 3, and the pass resolves the pair to the same bits
// as a race without HEAVY whose two human cars carry three times their
// collision mass (a seat weighed unlike the player would part them).
TEST(CollisionWeights, ThePassHandsHumanCarsTripleMassUnderHeavy) {
  // Sets up one race and runs the pass on it. With scale 1 and HEAVY the masses 10 and 14 act as
  // 30 and 42; with scale 3 and no HEAVY they are 30 and 42 from the start.
  const auto race = [](AppState& app, float mass_scale, bool heavy, sim::TickContext& ctx) {
    ts::build_race(app, {.opponents = 2});
    line_up(app);
    auto& own = app.race.player_car->vehicle;
    auto& seat = app.race.opponent_cars[1].vehicle;
    seat.ai_driven = false;
    seat.position = own.position + Vec3{1.2f, 0.0f, 0.6f};
    seat.velocity = {-3.0f, 0.0f, 1.0f};
    own.velocity = {0.0f, 0.0f, 2.0f};
    own.collision_mass = 10.0f * mass_scale;
    seat.collision_mass = 14.0f * mass_scale;
    // This car stands 40 units off and touches nothing. It is there so that the factor list also
    // shows a tiny opponent, in index order before the remote seat.
    app.race.opponent_cars[0].tiny = true;
    app.race.opponent_cars[0].vehicle.collision_mass = 12.0f;
    app.race.remote_seats = {1};
    ctx.driving.heavy = heavy;
    sim::collision_pass(app, ctx);
  };
  AppState a;
  AppState b;
  sim::TickContext ca;
  sim::TickContext cb;
  race(a, 1.0f, true, ca);
  race(b, 3.0f, false, cb);
  // Without a contact both races would leave their cars alike and the comparison would prove
  // nothing.
  ASSERT_EQ(a.race.contacts.player.word, sim::kCarContact);
  EXPECT_EQ(a.race.contacts.tick_factors, (std::vector<float>{sim::kTinyWeight, sim::kHeavyWeight}));
  EXPECT_EQ(b.race.contacts.tick_factors, (std::vector<float>{sim::kTinyWeight, sim::kPlainWeight}));
  EXPECT_EQ(sim::human_weight(a, true), 30.0f);
  auto same = [](const kvq_physics::vehicle::Vehicle& x, const kvq_physics::vehicle::Vehicle& y) {
    EXPECT_EQ(x.position.x, y.position.x);
    EXPECT_EQ(x.position.z, y.position.z);
    EXPECT_EQ(x.velocity.x, y.velocity.x);
    EXPECT_EQ(x.velocity.z, y.velocity.z);
    EXPECT_EQ(x.angular_velocity.y, y.angular_velocity.y);
  };
  same(a.race.player_car->vehicle, b.race.player_car->vehicle);
  same(a.race.opponent_cars[1].vehicle, b.race.opponent_cars[1].vehicle);
}

}  // namespace
}  // namespace contacts_order_test

namespace contacts_smack_slices_test {
namespace {

namespace sim = open_driftmoor::app::simulate;
namespace ts = open_driftmoor::testing;
namespace sv = open_driftmoor::app::services;

// A smackables step that measures its props' slices as the set's size changes.
struct SliceKeeper : sv::NullRaceEffects {
  std::vector<std::uint64_t> measured;
  std::span<const sv::SmackReport> smackables_tick(kvq_game::smackables::SmackablesState& state,
                                                   const sv::SmackablesCall&) override {
    auto& slices = state.slices;
    const auto n = static_cast<std::ptrdiff_t>(state.bodies.size());
    // Copies one slice for each prop, and only when the sizes differ. measured must hold at least
    // as many entries as there are props; with two props the 99 is left over.
    if (slices.size() != state.bodies.size()) slices.assign(measured.begin(), measured.begin() + n);
    return {};
  }
};

TEST(ContactsSmackSlices, TheStepsSlicesCloseTheCopsOccupiedList) {
  open_driftmoor::app::state::AppState app;
  ts::build_race(app, {.opponents = 2, .cops = 1, .smackables = 2});
  auto* fx = ts::install<SliceKeeper>(app.services.effects);
  fx->measured = {17, 23, 99};
  sim::TickContext ctx;
  sim::collision_pass(app, ctx);
  // Bound once and read after each pass, as the pass refills this same list.
  const auto& occupied = app.race.police_traffic_scratch.occupied;
  ASSERT_EQ(occupied.size(), 3u) << "the racers only, before the step has measured";
  // The slices measured here reach the occupied list with the next collision pass, where they
  // follow the three racers.
  sim::smackable_contacts(app, ctx);
  EXPECT_EQ(app.race.smackables.slices, (std::vector<std::uint64_t>{17, 23}));
  sim::collision_pass(app, ctx);
  ASSERT_EQ(occupied.size(), 5u);
  EXPECT_EQ(occupied[3], 17u);
  EXPECT_EQ(occupied[4], 23u);
  // A stale list longer than the set gives one slice a prop.
  app.race.smackables.bodies.pop_back();
  // One prop is left but two slices are still stored. The pass must go by the number of props: 3
  // racers and 1 slice make 4.
  app.race.smackables.slices = {17, 23};
  sim::collision_pass(app, ctx);
  EXPECT_EQ(occupied.size(), 4u);
}

}  // namespace
}  // namespace contacts_smack_slices_test
