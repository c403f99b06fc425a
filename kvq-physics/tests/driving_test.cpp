#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "car_fixture.hpp"
#include "kvq_testkit/physics.hpp"

namespace {

using namespace car_fixture;
namespace tk = kvq_testkit::physics;

using Hash = kvq_testkit::physics::TraceHash;

void trace(Hash& h, const Vehicle& c) {
  h.v(c.position);
  h.v(c.velocity);
  h.v(c.angular_velocity);
  for (const auto& row : c.orientation) {
    for (float e : row) h.f(e);
  }
  h.f(c.rpm);
  h.u(c.gear);
  h.f(c.body_height);
  for (const auto& w : c.wheels) {
    h.f(w.compression);
    h.f(w.slip);
    h.f(w.rotation);
  }
}

struct RaceResult {
  std::uint64_t hash = 0;
  bool finite = true;
  int first_bad_tick = -1;
  std::vector<Vehicle> cars;
};

// Eight cars on the driving loop from seed 42, driven by the scripted inputs.
RaceResult run_race(int ticks) {
  static const collision::CollisionGrid grid = collision::build_collision_grid(tk::driving_track(), 20.0f);
  vehicle::set_pedal_mode(0);
  vehicle::set_slope_force_switch(0);
  random::seed_random(42);
  std::vector<specs::CarSpecs> specs;
  RaceResult out;
  for (int i = 0; i < 8; ++i) {
    specs.push_back(driving_specs(i));
    const tk::DrivingSlot slot = tk::driving_slot(i);
    Vehicle car = new_car(specs.back(), slot.base);
    car.game_tick = 0;
    car.race_started = false;
    car.automatic = i % 2 == 0;
    car.ai_driven = i == 4;
    car.rally = i == 5;
    car.tiny = i == 6;
    car.traction_control = i == 2 || i == 3;
    car.tcs = i == 3;
    car.wet_track = i == 1;
    placement::PlacementPose pose;
    pose.base = slot.base;
    pose.heading = slot.heading;
    Vec3 query = slot.base;
    Vec3 offset{slot.lateral, 0.5f, 0.0f};
    placement::place_car_on_track(car, grid, specs.back(), query, pose, offset, {false, false, true});
    out.cars.push_back(std::move(car));
  }
  Hash h;
  for (int t = 0; t < ticks; ++t) {
    Hash tick_hash;
    for (std::size_t i = 0; i < out.cars.size(); ++i) {
      Vehicle& car = out.cars[i];
      car.game_tick = static_cast<std::uint64_t>(t);
      car.race_started = t >= 448;
      vehicle::ground::step_vehicle_on_track(car, tk::scripted_input(static_cast<int>(i), static_cast<std::uint64_t>(t)),
                                             specs[i], grid);
      vehicle::advance_car_tick(car, specs[i]);
      if (out.finite && !all_finite(car)) {
        out.finite = false;
        out.first_bad_tick = t;
      }
      trace(tick_hash, car);
    }
    tick_hash.u(random::random_state());
    h.u(tick_hash.h);
  }
  out.hash = h.h;
  return out;
}

constexpr int kTicks = 4000;

// Changed only with a deliberate change to the simulation, said in the commit.
constexpr std::uint64_t kPinnedTraceHash = 0x093f1497214394ceull;
constexpr const char* kHashOutVariable = "KVQ_TEST_TRACE_HASH_OUT";

TEST(Driving, EightCarsStayFiniteAndRepeatTheirTrace) {
  const RaceResult a = run_race(kTicks);
  EXPECT_TRUE(a.finite) << "first non-finite field at tick " << a.first_bad_tick;
  const RaceResult b = run_race(kTicks);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.hash, kPinnedTraceHash) << std::hex << a.hash;
}

// Run by the test below in a child process: writes the race's hash.
TEST(Driving, ChildWritesTraceHash) {
  const char* out = std::getenv(kHashOutVariable);
  if (out == nullptr) GTEST_SKIP() << "run as a child by Driving.ChildProcessGivesTheSameTrace";
  std::ofstream(out) << run_race(kTicks).hash << "\n";
}

TEST(Driving, ChildProcessGivesTheSameTrace) {
  if (std::getenv(kHashOutVariable) != nullptr) GTEST_SKIP();
  const std::string file = ::testing::TempDir() + "kvq_trace_hash.txt";
  std::remove(file.c_str());
  const std::string command = std::string(kHashOutVariable) + "='" + file +
                              "' '" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter=Driving.ChildWritesTraceHash > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::uint64_t child = 0;
  std::ifstream(file) >> child;
  EXPECT_EQ(child, run_race(kTicks).hash);
  std::remove(file.c_str());
}

}  // namespace
