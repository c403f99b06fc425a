// The lit scene's per-frame work over a field of 16 cars: each car's lamp
// state, light items and scene lamps, its ground shadow, the car-lamp,
// contact and car-shadow blocks, 32 street lamps and 200 unchanged skid
// segments in the groups the view sees (headless front), every operator new counted after a warm-up
// frame. Goal: 200 us a frame (a tenth of a 2 ms frame), no allocation.
// And the covered runs of a 5,000-slice track, once a race: goal 20 ms.
// And the effects pass over 2,000 particle sprites and 400 streaks: goal
// 250 us, no allocation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/app/car_draw/ground_shadow.hpp"
#include "open_driftmoor/app/car_draw/skid_marks.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/cover.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/lights.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/street_lamps.hpp"

namespace {

namespace cd = open_driftmoor::app::car_draw;
namespace cl = open_driftmoor::app::car_lights;
namespace col = kvq_physics::collision;
namespace svc = open_driftmoor::app::services;
using open_driftmoor::app::state::AppState;

// A road of quads 10 wide along +z, a roof over every tenth one.
col::CollisionGrid road_grid(std::size_t quads) {
  // Quads are 4 long, so 100 of them run from z 0 to 400 and give 200 road triangles, plus 20 more
  // for the ten roofs.
  std::vector<col::CollisionTriangle> tris;
  for (std::size_t i = 0; i < quads; ++i) {
    const float z0 = static_cast<float>(i) * 4.0f, z1 = z0 + 4.0f;
    col::CollisionTriangle a;
    a.material = 1;
    a.p0 = {-5, 0, z0};
    a.p1 = {5, 0, z0};
    a.p2 = {5, 0, z1};
    // Copying a keeps the shared corner p0 and the material, so just two corners change for the
    // quad's second half.
    col::CollisionTriangle b = a;
    b.p1 = {5, 0, z1};
    b.p2 = {-5, 0, z1};
    tris.push_back(a);
    tris.push_back(b);
    // The road pair is already copied into tris, so a and b can be reused here. Lifting all six
    // corners to y 8 puts the roof exactly over its own quad: quad 10 is roofed from z 40 to 44.
    if (i % 10 == 0) {
      a.material = b.material = 0x8000;
      for (auto* t : {&a, &b}) t->p0.y = t->p1.y = t->p2.y = 8.0f;
      tris.push_back(a);
      tris.push_back(b);
    }
  }
  return col::build_collision_grid(std::move(tris), 20.0f);
}

// 200 rings of 12 points in use, 20 a cell over ten cells along the road.
kvq_game::skidmarks::SkidmarkStore skid_store() {
  kvq_game::skidmarks::SkidmarkStore store;
  for (std::uint32_t c = 0; c < 10; ++c) {
    kvq_game::skidmarks::SkidmarkCell cell;
    cell.x = 0.0f;
    // Cells sit at z 2, 4 and so on to 20. With a radius of 8 they overlap, so neighbouring cells
    // tend to be in view together.
    cell.z = 2.0f + 2.0f * static_cast<float>(c);
    cell.radius = 8.0f;
    cell.items = {{c, cell.x, cell.z, cell.radius}};
    store.cells.push_back(cell);
    // The pool is taken by reference: the rings filled below must land in the store, not in a
    // copy.
    auto& pool = store.pools[c];
    for (std::size_t r = 0; r < pool.rings.size(); ++r) {
      auto& ring = pool.rings[r];
      ring.state = kvq_game::skidmarks::kRingPlain;
      for (int k = 0; k < 12; ++k) {
        // Each position gets its colour in the same step, which keeps the two lists equally long.
        // Ring 13 of cell 0 lies at x -2 and runs from z 2 to 13; rings ten apart in a cell lie on
        // the same line.
        ring.positions.push_back({static_cast<float>(r % 10) - 5.0f, 0.0f, cell.z + static_cast<float>(k)});
        ring.colours.push_back(0xC8282828u);
      }
    }
  }
  return store;
}

// All set-up stays outside the timed loop, and each frame starts from the same inputs. The
// counters for lamps, street lamps and skid draws show that the frame had real work; a zero there
// would make a fast time meaningless.
void BM_scene_lights_16_cars(benchmark::State& state) {
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  app.race.track_world.emplace();
  app.race.track_world->collision_grid = road_grid(100);
  app.race.night_track = true;
  app.race.visuals.carg = {1, 1, 1};
  app.race.visuals.spik = {1, 2, 2};
  app.race.visuals.skdp = {1, 0, 3};
  // The level array is indexed by the row the lookup finds. The result is dereferenced directly,
  // so an id listed here must exist in the enhancement table.
  for (const char* id : {"E15", "E23", "E43", "E24"}) {
    app.enhancements.level[*kvq_game::enhanced::settings::find_enhancement_row(id)] = 1;
  }
  app.scene_state.camera = {{0, 3, -8}, {0, 0, 40}, {0, 1, 0}, 1.0f, 0.5f, 700.0f};

  kvq_game::world::car_model::CarModel model;
  // One model serves all 16 cars. Slots 0 and 1 are the large lights at z 2.2 facing forward,
  // slots 2 and 3 the small ones at z -2.2 facing back, and even slots take the positive x side.
  for (std::uint8_t slot = 0; slot < 4; ++slot) {
    kvq_game::world::car_model::parts::CarLight l;
    l.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    l.colour = 0xFFF0D0;
    l.position = {slot % 2 == 0 ? 0.6f : -0.6f, 0.0f, slot < 2 ? 2.2f : -2.2f};
    l.axis_u = {0.25f, 0, 0};
    l.axis_v = {0, 0.15f, 0};
    l.facing = {0, 0, slot < 2 ? 1.0f : -1.0f};
    l.light_group = slot;
    l.large = slot < 2 ? 1 : 0;
    model.lights.push_back(l);
  }
  std::vector<svc::StreetLamp> lamps;
  // The lamps alternate between x -6 and 6, just outside the road's edges at 5, and stand 8 apart
  // from z 0 to 248.
  for (int i = 0; i < 32; ++i) {
    svc::StreetLamp s;
    s.position = {i % 2 == 0 ? -6.0f : 6.0f, 6.0f, static_cast<float>(i) * 8.0f};
    s.colour = {1, 0.8f, 0.5f};
    s.radius = 20.0f;
    lamps.push_back(s);
  }
  app.scene_state.street_lamps = lamps;
  // An empty list rather than a null pointer: the scene has no covered runs here, although the
  // grid has roofs.
  app.scene_state.covered_runs = std::make_shared<const std::vector<kvq_renderer::scene::CoverBox>>();
  app.race.contacts.skidmarks = skid_store();

  cd::CarDrawView view;
  view.camera = app.scene_state.camera;
  // The main view's frustum: the marks come from the groups it sees.
  cd::Frustum f;
  f.eye = view.camera.eye;
  // The unit vector from the eye (0, 3, -8) to the target (0, 0, 40): the difference is (0, -3,
  // 48) and its length the root of 2313, about 48.09. It is worked out by hand, so a change to the
  // camera above must be repeated here.
  f.forward = {0, -3.0f / std::sqrt(9.0f + 48.0f * 48.0f), 48.0f / std::sqrt(9.0f + 48.0f * 48.0f)};
  f.right = {-1, 0, 0};
  // Swapping y and z and negating one gives a vector at right angles to forward, still of length
  // 1.
  f.up = {0, f.forward[2], -f.forward[1]};
  f.slope_x = 0.7f;
  f.slope_y = 0.55f;
  // The near and far distances repeat the camera's 0.5 and 700.
  f.near = 0.5f;
  f.max_distance = 700.0f;
  view.cull_frustum = f;
  cd::CarDrawContext context;
  context.headlight_spots_on = true;
  context.contact_shadow_on = true;
  context.car_shadows = true;
  context.eye = view.camera.eye;
  std::vector<cd::CarDrawRequest> cars(16);
  // Cars alternate between x -2.5 and 2.5, 6 apart from z 0 to 90, so they stay on the road and
  // among the street lamps. Their height of 0.6 equals the half height, and each has its own
  // light_id.
  for (std::size_t i = 0; i < cars.size(); ++i) {
    auto& r = cars[i];
    r.kind = i == 0 ? cd::CarKind::player : cd::CarKind::race_car;
    r.light_id = static_cast<std::uint32_t>(i);
    r.pose.position = {i % 2 == 0 ? -2.5f : 2.5f, 0.6f, static_cast<float>(i) * 6.0f};
    r.half_extents = {0.9f, 0.6f, 2.2f};
    r.headlights = true;
  }
  cd::CarDrawLists lists;
  std::vector<cd::SortedDraw> sorted;
  cd::PoolCursors cursors;
  // One whole frame. clear() empties the lists but keeps their storage, which is what lets a warm
  // frame run without allocating; fresh lists would allocate every time.
  const auto frame = [&] {
    lists.draws.clear();
    lists.light_items.clear();
    lists.lamps.clear();
    lists.halos.clear();
    lists.contact_shadows.clear();
    // The pool positions go back to the start along with the lists, here and for the cursors
    // below. Otherwise each frame would carry on where the last one stopped and no two frames
    // would be alike.
    lists.shadow_pool_next = {};
    sorted.clear();
    cursors = {};
    for (const auto& r : cars) {
      // A new state per car and frame, so nothing fades or builds up from one frame to the next.
      cl::CarLightState s;
      cl::LampSwitches switches;
      switches.headlights = true;
      cl::update_car_light_state(s, 0.0f, 1.0f, switches, nullptr);
      cl::draw_car_lights(app, model, r.pose, 0.0f, s, false, lists.light_items);
      cl::emit_car_lamps(model, r.pose.position, r.pose.rotation, s, 1.0f, lists.lamps);
      cd::draw_car_ground_shadow(app, context, lists, r);
      cd::ContactFrame f;
      f.ground_centre = r.pose.position;
      // The first value is the car's z squared: car 3 at z 18 gives 324.
      lists.contact_shadows.push_back({r.pose.position[2] * r.pose.position[2], f});
    }
    // This must follow the loop, since it is handed the lists that the loop fills for all 16 cars.
    open_driftmoor::app::lights::fill_car_light_blocks(app, view, context, lists);
    open_driftmoor::app::street_lamps::fill_street_lamp_block(app, view);
    cd::add_skidmark_strips(app, view, cursors, sorted);
  };
  frame();  // warm-up: the pools grow once
  frame();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    // The count is read right around the frame, so allocations made elsewhere in the loop are left
    // out.
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(sorted.data());
  }
  // A total over all iterations, not a figure per frame.
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["lamps"] = static_cast<double>(app.scene_state.scene.spots.count);
  state.counters["street_lamps"] = static_cast<double>(app.scene_state.scene.lamps.count);
  state.counters["skid_draws"] = static_cast<double>(sorted.size());
}
BENCHMARK(BM_scene_lights_16_cars)->Unit(benchmark::kMicrosecond);

void BM_covered_run_pass_5000_slices(benchmark::State& state) {
  // Built once before timing, so the grid's own cost is not part of the result.
  const auto grid = road_grid(5000);
  std::vector<kvq_game::race::TrackSlice> slices(5000);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    auto& s = slices[i];
    // Each slice sits in the middle of its quad: slice 10 at z 42 is under the roof from 40 to 44.
    // In all, 500 of the 5,000 slices are roofed.
    s.position = {0.0f, 0.0f, static_cast<float>(i) * 4.0f + 2.0f};
    s.up = {0, 1, 0};
    s.forward = {0, 0, 1};
    s.right = {1, 0, 0};
    s.edge_left = s.edge_right = 5.0f;
  }
  std::size_t boxes = 0;
  for (auto _ : state) {
    // The result is made anew in each iteration, so the time includes building and freeing it.
    const auto out = open_driftmoor::app::cover::covered_run_pass(grid, slices);
    boxes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_covered_run_pass_5000_slices)->Unit(benchmark::kMillisecond);

// The trackside records of a busy frame, the same every frame.
class BusyParticles : public svc::NullRaceEffects {
 public:
  std::vector<svc::EffectSprite> sprites;
  std::vector<svc::EffectStreak> streaks;
  // The arguments are ignored and the stored records appended, so every call adds the full set.
  // The bench sets up a single emitter; more calls in a frame would multiply the load.
  void draw_track_particles(const svc::TrackEffects&, const svc::ParticleEmitter&, const svc::ParticlePlace&,
                            std::vector<svc::EffectSprite>& s, std::vector<svc::EffectStreak>& t) override {
    s.insert(s.end(), sprites.begin(), sprites.end());
    t.insert(t.end(), streaks.begin(), streaks.end());
  }
};

void BM_draw_effects_pass_2000_sprites_400_streaks(benchmark::State& state) {
  AppState app;
  app.front = kvq_renderer::front::new_headless_front(1280, 720);
  app.front->headless = false;  // uploads are queued as for a GPU
  auto& v = app.race.visuals;
  const std::vector<std::uint8_t> bytes(240 * 48);
  const std::vector<std::uint32_t> indices(240);
  for (int i = 0; i < 8; ++i) v.batch_pool.push_back(kvq_renderer::front::create_dynamic_mesh(*app.front, bytes, indices));
  v.batch_materials = {1, 2, 3};
  // The keys pair a name with 0, just as the sprites below do; a sprite with another name would
  // find no entry here.
  v.particle_textures[{"smoke", 0}] = {4, 5};
  v.particle_textures[{"dust", 0}] = {6, 7};
  app.race.track_effects.emplace();
  app.race.track_effects->particles.emitters.resize(1);
  app.scene_state.camera = {{0, 2, 0}, {0, 0, 10}, {0, 1, 0}, 1.0f, 0.5f, 5000.0f};
  // Held by its own type until the records are filled in, then moved into the services; fx must
  // not be used after that.
  auto fx = std::make_unique<BusyParticles>();
  for (int i = 0; i < 2000; ++i) {
    const float z = 5.0f + static_cast<float>(i % 200);
    // Depths run from 5 to 204 with ten sprites at each, and z * z gives 225 for sprite 10 at z
    // 15. As 200 is even, a depth holds one texture name only: smoke at 5, dust at 6. In depth
    // order the texture therefore changes at every step, which is hard on batching.
    fx->sprites.push_back({i % 2 == 0 ? "smoke" : "dust", 0, -8.0f, z * z, {static_cast<float>(i % 7), 0.5f, z},
                           1.5f, 0x80595959u, static_cast<float>(i % 360)});
  }
  for (int i = 0; i < 400; ++i) {
    const float z = 5.0f + static_cast<float>(i);
    fx->streaks.push_back({{0, 0.3f, z}, {0.2f, 0.5f, z}, 0xFFFFC040u, 1, -4.0f, 100.0f});
  }
  app.services.effects = std::move(fx);
  std::vector<kvq_renderer::scene::DrawItem> out;
  const auto frame = [&] {
    // With headless off the uploads queue up, and nothing in this bench runs them. Without these
    // two clears the queue and the arena would grow from frame to frame.
    app.front->commands.clear();
    app.front->arena.clear();
    open_driftmoor::app::effects::draw_effects_pass(app, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {}, true, out);
  };
  frame();
  frame();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["draws"] = static_cast<double>(out.size());
}
BENCHMARK(BM_draw_effects_pass_2000_sprites_400_streaks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
