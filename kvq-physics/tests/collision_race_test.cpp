// Cars, walls, props and knock-over props together, run the way the race
// tick runs them: each car stepped, then its wall and prop hits, then the
// car pairs, then the smackables.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "car_fixture.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_physics/track_tree.hpp"
#include "kvq_physics/vehicle/car_hits.hpp"
#include "kvq_physics/vehicle/world_hits.hpp"
#include "kvq_testkit/physics.hpp"
#include "kvq_testkit/props.hpp"

namespace {

using namespace car_fixture;
using namespace kvq_physics::smackable;
using vehicle::car_hits::car_car_collision;
namespace tk = kvq_testkit::physics;
namespace tp = kvq_testkit::props;

// The pose, speeds and heights are all covered because a NaN in one of them soon spreads to
// whatever the prop touches.
bool smackable_finite(const Smackable& s) {
  const Vehicle& b = s.body;
  return std::isfinite(s.car_distance) && std::isfinite(s.ground_y) && is_finite(b.position) &&
         is_finite(b.velocity) && is_finite(b.angular_velocity) && is_finite(b.orientation) &&
         std::isfinite(b.impact) && std::isfinite(b.body_height) && std::isfinite(b.min_height);
}

// The race tick's pose integration of the moving props, then one call of
// the smackables tick over the given cars.
void smackables_tick(std::vector<Smackable>& props, std::vector<Vehicle*>& cars,
                     const collision::CollisionGrid& grid, std::uint64_t t,
                     const vehicle::car_hits::BodyAction& action) {
  // Props that sleep or have not been struck keep their orientation; the rest turn before this
  // tick's contacts are worked out.
  for (Smackable& s : props) {
    if (!s.resting && s.body.disturbed) vehicle::integrate_orientation(s.body);
  }
  // Positions are copied once, so each prop is measured against the same cars even though the hits
  // below may move them. The entries hold pointers, because those hits must change the real cars.
  std::vector<Vec3> positions;
  std::vector<CarEntry> entries;
  for (Vehicle* c : cars) {
    positions.push_back(c->position);
    entries.push_back({c, c->collision_mass});
  }
  // Ground is tracked for the whole list before the first prop settles or steps, so settling works
  // with this tick's values.
  for (Smackable& s : props) track_smackable_ground(s, grid, positions);
  for (Smackable& s : props) {
    settle_smackable(s, positions);
    step_smackable(s, grid, t);
  }
  for (std::size_t i = 0; i < props.size(); ++i) {
    // Cars are tried before the resting check, so sleeping props are passed in too. Pairs of props
    // need both awake, and j < i takes each pair once: prop 2 meets 0 and 1, prop 1 meets 0.
    smackable_hits_cars(props[i], entries, action);
    if (props[i].resting) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (props[j].resting) continue;
      car_car_collision(props[i].body, props[i].body.collision_mass, props[j].body, props[j].body.collision_mass,
                        action);
    }
  }
  // Cleared at the end so that an awake prop starts the next tick without the impact of this one.
  for (Smackable& s : props) {
    if (!s.resting) s.body.impact = 0.0f;
  }
}

TEST(PropLife, RestingStruckTumblingAsleepAgain) {
  const collision::CollisionGrid grid = flat_grid();
  std::vector<Smackable> props{smackable_vehicle({0, 0.2f, 0}, kIdentity, smackable_body_points(tp::flat_points()),
                                                 40.0f, 4, grid)};
  Vehicle car = vehicle::init_vehicle({0.3f, 0.5f, -20}, kIdentity, 2.6f, 1280.0f, 0.8f, 0.35f);
  car.velocity = {0, 0, 15};
  std::vector<Vehicle*> cars{&car};

  bool woke = false, struck = false, moved = false, asleep_again = false;
  for (std::uint64_t t = 0; t < 1500 && !asleep_again; ++t) {
    // No ground step runs for this car, so any vertical speed from the contact would carry it off
    // the road.
    car.velocity.y = 0.0f;
    // At 15 a second and 64 ticks a second the car covers about 0.23 a tick, so it needs some 85
    // ticks for the 20 units to the prop. The rest of the 1500 leave time to tumble and settle.
    car.position = car.position + car.velocity * (1.0f / 64.0f);  // a car driven straight through
    smackables_tick(props, cars, grid, t, nullptr);
    const Smackable& s = props[0];
    ASSERT_TRUE(smackable_finite(s)) << t;
    woke = woke || !s.resting;
    struck = struck || s.body.disturbed;
    moved = moved || std::fabs(s.body.velocity.z) > 1.0f;
    // The prop is asleep at the start, so without the struck condition the loop could end before
    // the car arrives.
    asleep_again = struck && s.resting;
  }
  EXPECT_TRUE(woke);
  EXPECT_TRUE(struck);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(asleep_again);
  EXPECT_GT(props[0].body.position.z, 0.5f);  // knocked along the car's way
}

struct Scene {
  collision::CollisionGrid grid = collision::build_collision_grid(tk::driving_track(), 20.0f);
  std::vector<walls::WallSegment> walls;
  std::vector<props::KnockRecord> knocks;
  quadtree::TrackTree tree;

  // The fraction is a share of a full turn: 0.25 gives (0, height, radius). Values above 1 wrap
  // round, which the rows placed across the start line use.
  static Vec3 on_loop(float fraction, float radius) {
    const double a = 6.283185307179586 * fraction;
    return {static_cast<float>(radius * maths::cos(a)), tk::driving_track_height(fraction, radius),
            static_cast<float>(radius * maths::sin(a))};
  }

  Scene() {
    // Walls along both edges, facing the road.
    constexpr int kSegments = 400;
    for (int i = 0; i < kSegments; ++i) {
      const float f0 = static_cast<float>(i) / kSegments, f1 = static_cast<float>(i + 1) / kSegments;
      // The order of the end points decides which way a wall faces. The inner edge runs from b to
      // a and the outer from c to d, opposite ways round, so both look at the road between them.
      const Vec3 a = on_loop(f0, 144), b = on_loop(f1, 144), c = on_loop(f0, 156), d = on_loop(f1, 156);
      walls.push_back(tp::wall_line(b.x, b.z, a.x, a.z, -2, 10));
      walls.push_back(tp::wall_line(c.x, c.z, d.x, d.z, -2, 10));
    }
    // Poles, boxes, knock-overs and a bush on the road ahead of the grid.
    for (int i = 0; i < 24; ++i) {
      // The step of 5 modulo 9 scatters the radii over 146 to 154, between the walls at 144 and
      // 156, so the props do not form one line that cars could miss.
      const Vec3 p = on_loop(0.91f + 0.004f * i, 146.0f + static_cast<float>((i * 5) % 9));
      switch (i % 4) {
        case 0: knocks.push_back(tp::pole_prop(p.x, p.z, 0.15f)); break;
        case 1: knocks.push_back(tp::box_prop(p.x, p.z, 0.5f, 0.4f)); break;
        case 2: {
          props::KnockRecord k = tp::knock_record({5, 20}, {2, 3}, {1, 1, 1, 1, 1});
          k.bounds = {{p.x - 0.3f, 0, p.z - 0.3f}, {p.x + 0.3f, 2, p.z + 0.3f}};
          k.radius = 0.3f;
          knocks.push_back(k);
          break;
        }
        default: knocks.push_back(tp::bush_prop(p.x, p.z, 0.6f)); break;
      }
    }
    // The tree must come last, when both lists are complete.
    tree = track_tree::build_track_tree({}, knocks, walls, tp::all_items(0, knocks.size(), walls.size())).value();
  }
};

using Hash = kvq_testkit::physics::TraceHash;

struct RunResult {
  std::uint64_t hash = 0;
  int first_bad_tick = -1;
  int wall_hits = 0;
  int prop_hits = 0;
  int pair_hits = 0;
  int struck_smackables = 0;
};

RunResult run(int ticks) {
  // The scene is built once and shared by the runs. Its records are copied because a knock-over
  // stays triggered, and a second run would otherwise start with props already down.
  static const Scene scene;
  std::vector<props::KnockRecord> knocks = scene.knocks;  // each run knocks its own
  // These settings and the random state are global, so each run sets them again; otherwise the
  // second would begin where the first stopped and the hashes would differ.
  vehicle::set_pedal_mode(0);
  vehicle::set_slope_force_switch(0);
  random::seed_random(7);
  std::vector<specs::CarSpecs> specs;
  std::vector<Vehicle> cars;
  for (int i = 0; i < 8; ++i) {
    specs.push_back(driving_specs(i));
    const tk::DrivingSlot slot = tk::driving_slot(i);
    Vehicle car = new_car(specs.back(), slot.base);
    car.game_tick = 449;
    car.tiny = i == 6;
    car.derby = i == 5;
    placement::PlacementPose pose;
    pose.base = slot.base;
    pose.heading = slot.heading;
    Vec3 query = slot.base;
    Vec3 offset{slot.lateral, 0.5f, 0.0f};
    placement::place_car_on_track(car, scene.grid, specs.back(), query, pose, offset, {false, false, true});
    cars.push_back(std::move(car));
  }
  std::vector<Smackable> smacks;
  for (int i = 0; i < 20; ++i) {
    // The radii run from 145.5 to 154.5 and the fractions from 0.915 to just past 1, so the
    // smackables are mixed in with the fixed props.
    const Vec3 p = Scene::on_loop(0.915f + 0.0045f * i, 145.5f + static_cast<float>((i * 7) % 10));
    const auto pts = i % 3 == 0 ? sign_body_points(tp::sign_on_one_post(), {1, 1, 1})
                                : smackable_body_points(i % 3 == 1 ? tp::flat_points() : tp::post_with_wide_top());
    smacks.push_back(smackable_vehicle({p.x, p.y + 0.05f, p.z}, kIdentity, pts, 30.0f + 10.0f * (i % 4),
                                       static_cast<std::uint32_t>(i % 14), scene.grid));
    smacks.back().phase = static_cast<std::uint64_t>(i);
  }

  // Kept as a named variable because the query borrows it, and it has to live as long as ground is
  // used. The scene is static and so needs no capture.
  const auto ground_height = [](Vec3 p, collision::GroundHint& hint) -> std::optional<float> {
    return collision::grid_ground_height(scene.grid, p, hint);
  };
  const vehicle::world_hits::GroundQuery ground = ground_height;
  RunResult out;
  // Handed to the pair and smackable collisions so that a body they move is tried against the
  // walls again. The result is ignored here, so wall_hits counts just the direct call in the car
  // loop.
  const vehicle::car_hits::BodyAction action = [&](Vehicle& v) {
    vehicle::world_hits::car_wall_hits(v, scene.walls, scene.tree, ground);
  };

  Hash h;
  for (int t = 0; t < ticks; ++t) {
    for (std::size_t i = 0; i < cars.size(); ++i) {
      Vehicle& car = cars[i];
      car.game_tick = 449 + static_cast<std::uint64_t>(t);
      vehicle::ground::step_vehicle_on_track(car, tk::scripted_input(static_cast<int>(i), static_cast<std::uint64_t>(t)),
                                             specs[i], scene.grid);
      vehicle::advance_car_tick(car, specs[i]);
      // Cleared after the step and before the contacts, so the impact hashed below comes from this
      // tick's hits.
      car.impact = 0.0f;
      out.wall_hits += vehicle::world_hits::car_wall_hits(car, scene.walls, scene.tree, ground) ? 1 : 0;
      const auto w = vehicle::world_hits::car_world_hits(car, knocks, scene.tree, static_cast<std::uint32_t>(t));
      out.prop_hits += w.outcome != vehicle::world_hits::WorldOutcome::Nothing ? 1 : 0;
    }
    for (std::size_t i = 0; i < cars.size(); ++i) {
      // Starting at i + 1 takes each pair once, 28 pairs for the 8 cars.
      for (std::size_t j = i + 1; j < cars.size(); ++j) {
        out.pair_hits += car_car_collision(cars[i], cars[i].collision_mass, cars[j], cars[j].collision_mass, action).hit;
      }
    }
    std::vector<Vehicle*> car_refs;
    for (Vehicle& c : cars) car_refs.push_back(&c);
    smackables_tick(smacks, car_refs, scene.grid, static_cast<std::uint64_t>(t), action);

    for (const Vehicle& c : cars) {
      // The first bad tick is kept and later ones do not overwrite it, which points to where the
      // trouble began.
      if (out.first_bad_tick < 0 && !all_finite(c)) out.first_bad_tick = t;
      h.v(c.position);
      h.v(c.velocity);
      h.v(c.angular_velocity);
      h.f(c.impact);
    }
    for (const Smackable& s : smacks) {
      if (out.first_bad_tick < 0 && !smackable_finite(s)) out.first_bad_tick = t;
      h.v(s.body.position);
      h.v(s.body.velocity);
      h.bytes(&s.resting, 1);
    }
    // Hashing the random state as well catches one draw too many or too few, even when no car or
    // prop has moved differently yet.
    const std::uint32_t r = random::random_state();
    h.bytes(&r, sizeof r);

  }
  // This counts props marked as disturbed at the end of the run, not the number of blows.
  for (const Smackable& s : smacks) out.struck_smackables += s.body.disturbed ? 1 : 0;
  out.hash = h.h;
  return out;
}

// Changed only with a deliberate change to the simulation, said in the commit.
// The same value in every build: optimised and sanitizer builds compute the
// same bits.
constexpr std::uint64_t kPinnedCollisionHash = 0x36c7b3d57e333d7full;

TEST(CollisionRace, EightCarsIntoWallsPropsAndSmackablesRepeatTheirTrace) {
  const RunResult a = run(2000);
  EXPECT_EQ(a.first_bad_tick, -1);
  // The counts guard the hash: a run in which nothing touched would repeat perfectly and prove
  // little.
  EXPECT_GT(a.wall_hits, 0);
  EXPECT_GT(a.prop_hits, 0);
  EXPECT_GT(a.pair_hits, 0);
  EXPECT_GT(a.struck_smackables, 0);
  const RunResult b = run(2000);
  // The two comparisons tell failures apart. If the runs differ, state leaks from one to the next;
  // if they agree but miss the pinned value, the simulation itself computes something else.
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_EQ(a.hash, kPinnedCollisionHash) << std::hex << a.hash << std::dec << " walls " << a.wall_hits << " props "
                                          << a.prop_hits << " pairs " << a.pair_hits << " smackables "
                                          << a.struck_smackables;
}

}  // namespace
