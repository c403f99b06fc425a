// How many numbers one tick of a car draws from the shared generator, per
// scenario: a draw added, lost or moved changes every later tick of a race.
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "car_fixture.hpp"

namespace {

using namespace car_fixture;
namespace tk = kvq_testkit::physics;

// One scenario: setup runs after the common starting state is in place, so it can override the
// gearbox, the tick or the wheels, and draws is the exact count expected from the single step that
// follows.
struct DrawCase {
  const char* name;
  std::uint32_t surface;  // surface word of the floor
  std::function<void(Vehicle&, const specs::CarSpecs&)> setup;
  int draws;
};

class StepDraws : public ::testing::TestWithParam<DrawCase> {};

// Steps one grounded car once and counts the draws from the generator's state before and after.
// The generator is shared by the whole process, so nothing else may draw between the two readings.
TEST_P(StepDraws, OneTickDrawsAsListed) {
  const DrawCase& c = GetParam();
  const collision::CollisionGrid grid = flat_grid(0.0f, c.surface);
  const specs::CarSpecs s = driving_specs();
  Vehicle car = grounded_car(grid, s);
  car.automatic = false;
  // A tick without a wobble draw: the plain scenario draws 5 here, while the same car at tick 452
  // draws 6.
  car.game_tick = 449;
  c.setup(car, s);
  // Read after the car is built and set up, so draws made during the preparation do not count.
  const std::uint32_t before = random::random_state();
  vehicle::ground::step_vehicle_on_track(car, {}, s, grid);
  EXPECT_EQ(draws_between(before, random::random_state()), c.draws);
}

// On kind 1 (amplitude 0) every grounded wheel restarts its roughness and
// draws each tick: 4 draws beside the engine's one.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, StepDraws,
    ::testing::Values(
        DrawCase{"engine_and_roughness", 1, [](Vehicle&, const specs::CarSpecs&) {}, 5},
        DrawCase{"wobble_tick", 1, [](Vehicle& v, const specs::CarSpecs&) { v.game_tick = 452; }, 6},
        DrawCase{"ai_engagement", 1,
                 [](Vehicle& v, const specs::CarSpecs&) {
                   // A computer-driven car in first gear rolls once for its shift, which adds one
                   // draw to the usual five.
                   v.ai_driven = true;
                   v.gear = 1;
                 },
                 6},
        DrawCase{"stored_shift_roll", 1,
                 [](Vehicle& v, const specs::CarSpecs&) {
                   v.ai_driven = true;
                   v.gear = 1;
                   // With a roll already stored, no new one is drawn and the count falls back to
                   // five. Drawing again whenever the gear is checked would shift the sequence for
                   // everything after it.
                   v.shift_roll = 0x4000;
                 },
                 5},
        DrawCase{"rev_limiter", 1, [](Vehicle& v, const specs::CarSpecs& s) { v.rpm = s.redline; }, 6},
        DrawCase{"automatic_gearbox", 1,
                 [](Vehicle& v, const specs::CarSpecs&) {
                   // Turns the gearbox back on, which the test body switched off for the other
                   // scenarios. The tick is again one without a wobble, so the sixth draw belongs
                   // to the automatic gearbox.
                   v.automatic = true;
                   v.game_tick = 453;
                   v.gear = v.requested_gear = 2;
                   v.shift_timer = 0;
                   v.engine_alive = 100;  // past the start hold: no brake held, no reverse latch
                 },
                 6},
        DrawCase{"kind3_standing", 3, [](Vehicle&, const specs::CarSpecs&) {}, 1},
        DrawCase{"kind3_phase_passes_length", 3,
                 [](Vehicle& v, const specs::CarSpecs&) {
                   v.speed_est = 32.0f;  // the phase grows by 1 this tick
                   // The phase goes from 2 to 3 and passes the length on the four wheels at once.
                   // Each restarts with a draw, which with the engine's one makes five; the
                   // standing car on the same surface draws only the engine's.
                   for (auto& w : v.wheels) w.rough_phase = 2.0f;
                 },
                 5},
        DrawCase{"kind6_amplitude_zero", 6, [](Vehicle&, const specs::CarSpecs&) {}, 5},
        DrawCase{"tipped", 1, [](Vehicle& v, const specs::CarSpecs&) { v.cos_tilt = 0.4f; }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DegenerateInput, NoSteeringLockGivesNoSteerAndNoNan) {
  const collision::CollisionGrid grid = flat_grid();
  specs::CarSpecs s = driving_specs();
  // With no lock there is no steering range to scale the input by. The steer angle must come out
  // as exactly 0, not as NaN, even with an input of 120.
  s.max_steer = 0.0f;
  Vehicle car = grounded_car(grid, s);
  for (int t = 0; t < 200; ++t) {
    vehicle::ground::step_vehicle_on_track(car, {120, 200, 0, 0, 0}, s, grid);
    vehicle::advance_car_tick(car, s);
    // Checked after each tick and fatal, so the message names the first tick that went bad rather
    // than the end of a long run of NaN.
    ASSERT_TRUE(all_finite(car)) << "tick " << t;
  }
  EXPECT_EQ(car.wheels[0].steer, 0.0f);
  EXPECT_EQ(car.wheels[1].steer, 0.0f);
}

TEST(DegenerateInput, NegativeLoadOnWornTyresStaysFinite) {
  const collision::CollisionGrid grid = flat_grid();
  specs::CarSpecs s = driving_specs();
  specs::InstalledPart tyres;
  tyres.kind = 9;
  tyres.state = 400.0f;  // friction limit factor 1 - 0.005 x 400 = -1
  s.parts.push_back(tyres);
  // Comes after the part is added, because the index describes the list of parts as it stands at
  // the call.
  specs::index_part_zones(s);
  Vehicle car = grounded_car(grid, s);
  for (int t = 0; t < 200; ++t) {
    // Written again before each step, as the step works out its own acceleration. The changing
    // sign overloads the left and the right wheels in turn.
    car.accel_local.x = t % 2 == 0 ? 300.0f : -300.0f;  // a lateral transfer beyond the loads
    // The steering input sweeps from -30 to 29 over 60 ticks under full throttle, so the negative
    // friction limit meets both steering directions.
    vehicle::ground::step_vehicle_on_track(car, {t % 60 - 30, 255, 0, 0, 0}, s, grid);
    vehicle::advance_car_tick(car, s);
    ASSERT_TRUE(all_finite(car)) << "tick " << t;
  }
}

TEST(DegenerateInput, HostileRemoteStatesAreRefusedAndChangeNothing) {
  const collision::CollisionGrid grid = flat_grid();
  const specs::CarSpecs s = driving_specs();
  const Vehicle start = grounded_car(grid, s);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // A state that is acceptable as it stands, ten ticks old at the time 1010. Each case spoils one
  // thing in it, or the clock, so a refusal can be put down to that alone.
  const auto base = [] {
    placement::RemoteCarState st;
    st.tick = 1000;
    st.position = {1, 0.5f, 1};
    st.velocity = {0, 0, 10};
    return st;
  };
  struct Hostile {
    const char* name;
    std::function<void(placement::RemoteCarState&)> spoil;
    std::int32_t now;
  };
  // The values sit where a weaker check would let them through. A velocity of (800, 0, 800) has no
  // part above 1000, but its length is about 1131. The yaw rate is negative, so its size must be
  // tested. The last two cases put the tick and the clock about 2^31 apart, at the edge of a
  // signed 32-bit difference.
  const Hostile cases[] = {
      {"nan position", [](auto& st) { st.position.x = kNan; }, 1010},
      {"infinite velocity", [](auto& st) { st.velocity.z = kInf; }, 1010},
      {"nan yaw", [](auto& st) { st.yaw_rate = kNan; }, 1010},
      {"nan orientation", [](auto& st) { st.orientation[1][1] = kNan; }, 1010},
      {"huge position", [](auto& st) { st.position.z = 2e5f; }, 1010},
      {"speed over 1000", [](auto& st) { st.velocity = {800, 0, 800}; }, 1010},
      {"yaw beyond 100", [](auto& st) { st.yaw_rate = -150.0f; }, 1010},
      {"short axis", [](auto& st) { st.orientation[0] = {0.5f, 0, 0}; }, 1010},
      {"long axis", [](auto& st) { st.orientation[2] = {0, 0, 1.5f}; }, 1010},
      {"tick 2^31 ahead", [](auto& st) { st.tick = 0; }, std::numeric_limits<std::int32_t>::max()},
      {"tick far behind", [](auto& st) { st.tick = 0xFFFFFFFFu; }, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Hostile& h : cases) {
    // A fresh copy for each case, so a change that slipped through in one cannot hide or cause a
    // failure in the next.
    Vehicle car = start;
    placement::RemoteCarState st = base();
    h.spoil(st);
    EXPECT_EQ(placement::extrapolate_remote_car(car, st, h.now, grid, s, std::nullopt), placement::RemoteApply::Refused)
        << h.name;
    // Compares bytes, so even a zero that changed its sign would count as a change to a refused
    // car.
    EXPECT_EQ(std::memcmp(&car.position, &start.position, sizeof(Vec3)), 0) << h.name;
    EXPECT_EQ(car.orientation, start.orientation) << h.name;
    EXPECT_FALSE(car.net_car) << h.name;
    EXPECT_TRUE(all_finite(car)) << h.name;
  }
  // A far future tick with no motion extrapolates nowhere: applied, stale, finite.
  Vehicle car = start;
  placement::RemoteCarState still = base();
  still.velocity = {};
  still.yaw_rate = 3.0f;
  // The same gap in ticks as in the refused case above. That state moves at 10 per second and
  // would land far away, while this one has no velocity, so its position stays put even though it
  // still turns.
  still.tick = 0;
  EXPECT_EQ(placement::extrapolate_remote_car(car, still, std::numeric_limits<std::int32_t>::max(), grid, s,
                                              std::nullopt),
            placement::RemoteApply::Stale);
  EXPECT_TRUE(all_finite(car));
}

}  // namespace
