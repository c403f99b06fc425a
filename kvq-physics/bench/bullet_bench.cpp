// Our physics beside a peer library (Bullet) on the same 50k-triangle ring
// track, in one program and one run; the ratios are printed at the end.
//
// The tick. Ours: 16 bodies (8 race cars, 8 traffic) each through
// step_vehicle_on_track and advance_car_tick: the drivetrain, four tyre
// contacts against the collision grid with their ground trackers, tyre
// forces, the rigid-body step and the pose update. Bullet's: one
// btDiscreteDynamicsWorld::stepSimulation of 1/64 s with 16 btRaycastVehicle
// (a box chassis, four raycast wheels each) on a btBvhTriangleMeshShape:
// broadphase, one ray per wheel against the mesh, suspension and friction
// constraints, the sequential-impulse solver and integration. The chassis
// touch only the track, as our bodies do in this tick. Neither
// carries the other's model (our drivetrain, surface kinds and damage
// state; Bullet's general contact solver), so the ratio compares two
// complete vehicle steps, not equal work.
//
// The rays: 64 vertical rays down onto the road, ours through
// raycast_collision_grid, Bullet's through btCollisionWorld::rayTest with the
// closest-hit callback on a world that holds only the track mesh.
//
// Before timing, both fields run 64 ticks and every body must still be on
// the road and moving, and both sides' rays must hit within 1 mm of each
// other; otherwise the program fails.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kvq_physics/collision.hpp"
#include "kvq_physics/placement.hpp"
#include "kvq_physics/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "kvq_physics/vehicle/ground.hpp"
#include "kvq_testkit/physics.hpp"

#include "full_field.hpp"

namespace {

using namespace kvq_physics;

using full_field::kBodies;
constexpr int kRays = 64;
constexpr float kTick = 1.0f / 64.0f;
using full_field::kSpeed;
using full_field::Start;
using full_field::start_of;
using full_field::track;

// On the road: between the ring's edges and within 2 metres above its surface.
bool on_road(Vec3 p) {
  const float r = std::sqrt(p.x * p.x + p.z * p.z);
  const auto s = collision::grid_surface_at(track(), p);
  return r > 600.0f && r < 612.0f && s && p.y > s->height - 0.5f && p.y < s->height + 2.0f;
}

// ---- ours

using OurField = full_field::Field;

// ---- Bullet

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }

// The track mesh as Bullet holds it, and a world of only the mesh for rays.
struct BulletTrack {
  btTriangleMesh mesh{true, false};
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  std::unique_ptr<btCollisionWorld> ray_world;
  btCollisionObject ray_object;

  BulletTrack() {
    for (const auto& t : track().triangles) mesh.addTriangle(bt(t.p0), bt(t.p1), bt(t.p2), false);
    shape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    ray_world = std::make_unique<btCollisionWorld>(&dispatcher, &broadphase, &config);
    ray_object.setCollisionShape(shape.get());
    ray_world->addCollisionObject(&ray_object);
  }
};

BulletTrack& bullet_track() {
  static BulletTrack t;
  return t;
}

constexpr int kTrackGroup = btBroadphaseProxy::DefaultFilter;
constexpr int kCarGroup = 2;

struct BulletField {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btRigidBody ground{0.0f, nullptr, bullet_track().shape.get()};
  btBoxShape chassis{btVector3(0.9f, 0.5f, 2.2f)};
  std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
  btRaycastVehicle::btVehicleTuning tuning;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

  BulletField() {
    world.setGravity({0.0f, -9.81f, 0.0f});
    world.addRigidBody(&ground, kTrackGroup, btBroadphaseProxy::AllFilter);  // the wheels' rays too
    raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
    // Springs that carry the car 12 cm below rest (Bullet's defaults leave it
    // nearly bottomed, the chassis on the mesh).
    tuning.m_suspensionStiffness = 20.0f;
    tuning.m_suspensionCompression = 4.4f;
    tuning.m_suspensionDamping = 2.3f;
    constexpr float kMass = 1280.0f;
    btVector3 inertia;
    chassis.calculateLocalInertia(kMass, inertia);
    for (int i = 0; i < kBodies; ++i) {
      states.push_back(std::make_unique<btDefaultMotionState>());
      bodies.push_back(std::make_unique<btRigidBody>(kMass, states.back().get(), &chassis, inertia));
      btRigidBody& body = *bodies.back();
      body.setActivationState(DISABLE_DEACTIVATION);
      // Chassis meet only the track: our tick has no car pairs either, and
      // the rows start closer than a car's length.
      world.addRigidBody(&body, kCarGroup, kTrackGroup);
      vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, &body, raycaster.get()));
      btRaycastVehicle& v = *vehicles.back();
      v.setCoordinateSystem(0, 1, 2);  // right, up, forward: x, y, z
      for (int w = 0; w < 4; ++w) {
        const bool front = w < 2;
        // Hung from the chassis floor with 0.6 m of spring: the chassis rides
        // about 0.6 m clear of the road, as a raycast vehicle is meant to.
        v.addWheel({(w % 2) != 0 ? 0.8f : -0.8f, -0.3f, front ? 1.4f : -1.3f}, {0.0f, -1.0f, 0.0f},
                   {-1.0f, 0.0f, 0.0f}, 0.6f, 0.35f, tuning, front);
      }
      world.addVehicle(&v);
    }
    reset();
  }
  ~BulletField() {
    for (auto& v : vehicles) world.removeVehicle(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(&ground);
  }

  // Every car back at its start, on the road and moving.
  void reset() {
    for (int i = 0; i < kBodies; ++i) {
      const Start s = start_of(i);
      const float h = collision::grid_surface_at(track(), s.base)->height;
      btTransform tr;
      tr.setIdentity();
      // Forward (local z) along the heading: a turn of -angle about y.
      tr.setRotation(btQuaternion(btVector3(0.0f, 1.0f, 0.0f), static_cast<float>(-s.angle)));
      tr.setOrigin({s.base.x, h + 1.2f, s.base.z});
      btRigidBody& body = *bodies[static_cast<std::size_t>(i)];
      body.setWorldTransform(tr);
      body.getMotionState()->setWorldTransform(tr);
      body.setLinearVelocity(bt(s.heading * kSpeed));
      body.setAngularVelocity({0.0f, 0.0f, 0.0f});
      body.clearForces();
      btRaycastVehicle& v = *vehicles[static_cast<std::size_t>(i)];
      v.resetSuspension();
      for (int w = 0; w < 4; ++w) {
        v.applyEngineForce(w >= 2 ? 600.0f : 0.0f, w);
        v.setBrake(0.0f, w);
        v.setSteeringValue(0.0f, w);
        v.updateWheelTransform(w, true);
      }
    }
  }

  void tick() { world.stepSimulation(kTick, 1, kTick); }
};

// ---- rays

struct Ray {
  Vec3 origin;
  float length;
};

std::vector<Ray> rays() {
  std::vector<Ray> out;
  for (int k = 0; k < kRays; ++k) {
    const double a = 6.283185307179586 * k / kRays + 0.0007;
    const double r = 600.6 + 1.1 * (k % 10);
    out.push_back({{static_cast<float>(r * std::cos(a)), 20.0f, static_cast<float>(r * std::sin(a))}, 40.0f});
  }
  return out;
}

float bullet_ray(const Ray& ray, bool& hit) {
  const btVector3 from = bt(ray.origin);
  const btVector3 to = from + btVector3(0.0f, -ray.length, 0.0f);
  btCollisionWorld::ClosestRayResultCallback cb(from, to);
  bullet_track().ray_world->rayTest(from, to, cb);
  hit = cb.hasHit();
  return cb.m_hitPointWorld.y();
}

// ---- the checks before timing

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bullet_bench: %s\n", what.c_str());
  std::exit(1);
}

void check_fields() {
  OurField ours = full_field::field();
  BulletField theirs;
  for (int t = 0; t < 64; ++t) {
    full_field::tick(ours);
    theirs.tick();
  }
  for (int i = 0; i < kBodies; ++i) {
    const vehicle::Vehicle& c = ours.cars[static_cast<std::size_t>(i)];
    const float speed = std::sqrt(dot(c.velocity, c.velocity));
    if (!on_road(c.position) || !(speed > 1.0f)) {
      fail("our body " + std::to_string(i) + " is off the road or stopped after 64 ticks: radius " +
           std::to_string(std::sqrt(c.position.x * c.position.x + c.position.z * c.position.z)) + ", speed " +
           std::to_string(speed));
    }
    const btRigidBody& b = *theirs.bodies[static_cast<std::size_t>(i)];
    const btVector3 p = b.getCenterOfMassPosition();
    const float bspeed = b.getLinearVelocity().length();
    if (!on_road({p.x(), p.y(), p.z()}) || !(bspeed > 1.0f)) {
      const auto h = collision::grid_surface_at(track(), {p.x(), p.y(), p.z()});
      fail("Bullet body " + std::to_string(i) + " is off the road or stopped after 64 ticks: radius " +
           std::to_string(std::sqrt(p.x() * p.x() + p.z() * p.z())) + ", height above the road " +
           (h ? std::to_string(p.y() - h->height) : std::string("none")) + ", speed " + std::to_string(bspeed));
    }
  }
  for (const Ray& ray : rays()) {
    const collision::RayHit ours_hit = collision::raycast_collision_grid(track(), ray.origin, {0, -1, 0}, ray.length);
    bool hit = false;
    const float y = bullet_ray(ray, hit);
    if (ours_hit.hit == 0 || !hit || !(std::fabs(ours_hit.point.y - y) <= 0.001f)) {
      fail("the two sides' rays disagree at x " + std::to_string(ray.origin.x) + " z " + std::to_string(ray.origin.z));
    }
  }
}

// ---- the benchmarks

void BM_our_full_field_tick(benchmark::State& state) {
  random::set_random_trace(false);
  OurField f = full_field::field();
  int ticks = 0;
  for (auto _ : state) {
    // Every 64 ticks the field starts again, so it stays on the road.
    if (++ticks == 64) {
      state.PauseTiming();
      f = full_field::field();
      ticks = 0;
      state.ResumeTiming();
    }
    full_field::tick(f);
    benchmark::DoNotOptimize(f.cars.data());
  }
}
BENCHMARK(BM_our_full_field_tick);

void BM_bullet_vehicle_tick(benchmark::State& state) {
  BulletField f;
  int ticks = 0;
  for (auto _ : state) {
    if (++ticks == 64) {
      state.PauseTiming();
      f.reset();
      ticks = 0;
      state.ResumeTiming();
    }
    f.tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_bullet_vehicle_tick);

void BM_our_64_rays(benchmark::State& state) {
  const std::vector<Ray> rs = rays();
  for (auto _ : state) {
    for (const Ray& r : rs) {
      benchmark::DoNotOptimize(collision::raycast_collision_grid(track(), r.origin, {0, -1, 0}, r.length));
    }
  }
}
BENCHMARK(BM_our_64_rays);

void BM_bullet_64_rays(benchmark::State& state) {
  const std::vector<Ray> rs = rays();
  for (auto _ : state) {
    for (const Ray& r : rs) {
      bool hit = false;
      benchmark::DoNotOptimize(bullet_ray(r, hit));
      benchmark::DoNotOptimize(hit);
    }
  }
}
BENCHMARK(BM_bullet_64_rays);

// The console output, and each benchmark's CPU time per iteration kept for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  check_fields();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* theirs, const char* what) {
    const auto a = reporter.cpu.find(ours), b = reporter.cpu.find(theirs);
    if (a == reporter.cpu.end() || b == reporter.cpu.end() || !(b->second > 0.0)) return;
    std::printf("%s: ours / Bullet = %.3f\n", what, a->second / b->second);
  };
  ratio("BM_our_full_field_tick", "BM_bullet_vehicle_tick", "full-field tick");
  ratio("BM_our_64_rays", "BM_bullet_64_rays", "64 vertical rays");
  benchmark::Shutdown();
  return 0;
}
