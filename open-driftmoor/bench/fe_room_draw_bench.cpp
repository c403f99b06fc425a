// The front end's whole frame in the garage at steady state: four car views
// (three side views on a pop-up, the room car from the screen below it), a
// screen stack of two levels with the bottom bar, on a headless front; the
// cars are copies of the plain test car from counting loaders. Goal: 0.5 ms
// a frame and no loader call once warm. range(0): 0 the whole frame; 1 the
// loads alone, 2 the room frame alone, 3 the sprites alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_game/room.hpp"
#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/state.hpp"
#include "plain_car.hpp"

namespace {

namespace room = open_driftmoor::app::fe_room;
namespace lt = kvq_testkit::layout_text;
using open_driftmoor::app::state::AppState;

// Builds a two-level garage screen with four car elements and times its frame, whole or in parts.
// One plain car is loaded from files up front; from then on the installed loaders hand out that
// model and count their calls. The screens are opened, the room is set to shown by hand, and a few
// full frames run before the counters start. The timed loop then repeats one frame function, whose
// branch is picked by range(0), so the parts are measured on the same prepared state as the whole.
lt::LayElement car_view(int position_type) {
  return {"KVQ5.3DCAR", {{"accessor", "GenericCar.Car"}, {"positiontype", std::to_string(position_type)}}};
}

void BM_draw_fe_room_garage(benchmark::State& state) {
  const open_driftmoor_bench::PlainCarFolder plain;
  kvq_testkit::FeDataTree tree;
  tree.write_layout("bottombar.lay", lt::lay_script(std::vector<lt::LayElement>{
                                         {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_BACKBUTTON"}, {"pos", "40,450"}}},
                                         {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_EXITBUTTON"}, {"pos", "560,450"}}}}));
  // The garage screen holds one car element with position type 0; the views screen below adds
  // types 1, 2 and 3. Together they give the four car views checked after the warm-up.
  tree.write_layout("garage.lay", lt::lay_script(std::vector<lt::LayElement>{
                                      {"KVQ5.HEADER", {{"callbacklist", "ID_GARAGESCREEN"}, {"room", "ID_GARAGE"}}},
                                      car_view(0)}));
  tree.write_layout("views.lay", lt::lay_script(std::vector<lt::LayElement>{
                                     {"KVQ5.HEADER", {{"callbacklist", "ID_NONE"}}}, car_view(1), car_view(2),
                                     car_view(3)}));
  AppState app;
  app.game_data_root = tree.root();
  app.front = kvq_renderer::front::new_headless_front(640, 480);
  // Without the files there is no model for the loaders to give out, so the run ends here, before
  // plain.files is dereferenced.
  if (!plain.files) {
    state.SkipWithError("the plain car's files do not load");
    return;
  }
  kvq_game::world::car_model::CarLoadFlags flags;
  flags.headless = true;
  auto model = kvq_game::world::car_model::load_room_car_model(*app.front, *plain.files, plain.root, 2, 0x2040C0, flags);
  if (!model) {
    state.SkipWithError("the plain car does not load");
    return;
  }
  open_driftmoor::app::race_setup::RaceSetupState setup;
  // A single offered car, with id 1 and the model code of the plain car, is all the race setup
  // holds.
  setup.offered_cars.resize(1);
  setup.offered_cars[0].car_id = 1;
  setup.offered_cars[0].model_code = "plain";
  app.race_setup = std::move(setup);
  std::uint64_t loader_calls = 0;
  auto& loaders = room::room_loads(app).loaders;
  // The loaders are put in place before any screen opens or frame runs, so the loads those cause
  // are counted. They capture the model and the counter by reference and may be called only while
  // this function runs. The model is returned by value, so the loaded one stays intact for the
  // next call.
  loaders.room_model = [&](AppState&, std::string_view) -> std::expected<room::CarModel, std::string> {
    ++loader_calls;
    return *model;
  };
  loaders.car = [&](AppState&, const room::CarViewRequest&, bool,
                    const room::CommonTextures&) -> std::expected<room::CarModel, std::string> {
    ++loader_calls;
    return *model;
  };
  loaders.common_textures = [&](AppState&) {
    ++loader_calls;
    return room::CommonTextures{};
  };
  // The order matters: garage is opened at level 0 first, then views at level 1 on top of it.
  open_driftmoor::app::fe_flow::open_fe_screen(app, "garage", 0, true);
  open_driftmoor::app::fe_flow::open_fe_screen(app, "views", 1, true);
  app.room.fe_room = kvq_game::room::room_kind_for_screen("ID_GARAGE");
  // Set directly, so the frames start with the room already shown instead of working through
  // earlier phases.
  app.room.fe_room_phase.phase = room::RoomPhase::shown;
  app.scene_state.aspect = 16.0f / 9.0f;
  const auto frame = [&] {
    app.frame.fe_clock_ms += 16;
    // Both lists are emptied before the work, so the sprites counter at the end tells what one
    // frame left there and not a sum over all frames.
    app.scene_state.scene.draws.clear();
    app.scene_state.scene.sprites.clear();
    if (state.range(0) == 0) room::draw_fe_room(app);
    if (state.range(0) == 1) room::sync_fe_room_loads(app);
    if (state.range(0) == 2) room::prepare_fe_room(app);
    if (state.range(0) == 3) room::draw_fe_sprites(app);
  };
  // The warm-up draws the whole frame whatever range(0) says. A run of the room frame or the
  // sprites alone would otherwise start without the loads it does not do itself.
  for (int i = 0; i < 3; ++i) room::draw_fe_room(app);  // warm-up: the loads and the lists' storage
  if (app.room.car_views.size() != 4) state.SkipWithError("not four cars");
  // Forgets the warm-up's calls, so the counter below holds only those made in the timed loop. It
  // is a plain total, not an average, so even one late load shows as 1.
  loader_calls = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = kvq_testkit::allocation_count();
    frame();
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(app.scene_state.scene.sprites.data());
  }
  state.counters["loader_calls"] = static_cast<double>(loader_calls);
  state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["cars"] = static_cast<double>(app.room.car_views.size());
  state.counters["sprites"] = static_cast<double>(app.scene_state.scene.sprites.size());
}
// One function serves four runs, and its setup is done anew whenever the library calls it, so no
// run inherits another's app or loaded cars.
BENCHMARK(BM_draw_fe_room_garage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
