// The launch's other loads: load_race_visuals against the recording front
// with 300 flare and 300 particle records (goal 20 ms; uploads equal to the
// distinct names), and the traffic and police stages for 5 traffic cars and
// 4 cops over a 300-car catalogue (goal 30 ms warm).

#include <benchmark/benchmark.h>

#include "kvq_formats/files.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/particle.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_stages/police_stage.hpp"
#include "open_driftmoor/app/race_stages/traffic_stage.hpp"
#include "open_driftmoor/app/race_stages/visuals.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

using open_driftmoor::app::state::AppState;
namespace rst = open_driftmoor::app::race_stages;
namespace fr = kvq_renderer::front;

// Packs one 16 x 16 image per name into a single image file. All entries carry the same 1,024
// bytes of pixels, so only the names tell them apart.
std::vector<std::uint8_t> named_images(const std::vector<std::string>& names) {
  kvq_testkit::fsh::ShpiFilePlan plan;
  const std::vector<std::uint8_t> rgba(16 * 16 * 4, 0x90);
  for (const auto& n : names)
    plan.entries.push_back({n, {kvq_testkit::fsh::image_block_rgba(kvq_testkit::fsh::PixelFormat::Argb32, 16, 16, rgba)}, {}});
  return kvq_testkit::fsh::write_shpi(plan).bytes;
}

// Writes two image files and two record files into a temporary folder, then times
// load_race_visuals together with the flush, over and over on one front.
void BM_LoadRaceVisuals300Flares300Particles(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  const auto render = dir.path() / "GameData" / "Render";
  // 24 flare names and 24 particle names, each used by many records.
  std::vector<std::string> flare_names, particle_names;
  for (int i = 0; i < 24; ++i) {
    // Starting at 100 keeps every name at four characters, f100 to f123 and p100 to p123, the same
    // length as the fixed names added below.
    flare_names.push_back("f" + std::to_string(100 + i));
    particle_names.push_back("p" + std::to_string(100 + i));
  }
  // A copy, since flare_names alone is still needed to name the records.
  auto common = flare_names;
  for (const char* n : {"SKDP", "SHAD", "CARG", "SPIK", "GLNT", "BLUR", "HEAD", "SPLT"}) common.emplace_back(n);
  kvq_testkit::car::write_bytes(render / "common.fsh", named_images(common));
  auto particle_fsh = particle_names;
  particle_fsh.insert(particle_fsh.end(), {"sno3", "ran3"});
  kvq_testkit::car::write_bytes(render / "particle.fsh", named_images(particle_fsh));
  std::vector<kvq_testkit::FlareFields> flares(300);
  for (std::size_t i = 0; i < flares.size(); ++i) {
    flares[i].value_0 = i % 7 == 0 ? 0x73756E61 : 1;
    flares[i].name_a = flare_names[i % 24];
    // 5 and 24 share no factor, so the second name also passes through all 24 names, in another
    // order: record 1 pairs f101 with f105, record 5 pairs f105 with f101.
    flares[i].name_b = flare_names[(i * 5) % 24];
  }
  kvq_testkit::car::write_bytes(render / "flare.dat", kvq_testkit::flare_file(flares));
  std::vector<kvq_testkit::ParticleFields> particles(300);
  for (std::size_t i = 0; i < particles.size(); ++i) {
    particles[i].name = particle_names[i % 24];
    particles[i].value_44 = static_cast<std::uint32_t>(i % 3);
  }
  kvq_testkit::car::write_bytes(render / "particle.dat", kvq_testkit::particle_file(300, particles));
  AppState app;
  app.game_data_root = dir.path();
  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  // The front takes ownership of the core, so this plain pointer is taken before the move and is
  // valid only while the front lives.
  auto* core = owned.get();
  auto front = fr::front_with_core(std::move(owned), 64, 64);
  std::size_t textures_per_launch = 0;
  std::size_t materials_per_launch = 0;
  for (auto _ : state) {
    // The core's textures and the front's materials are not cleared between passes, so one
    // launch's share is the difference between the counts before and after it.
    const std::size_t textures_before = core->textures.size();
    const std::size_t materials_before = front.material_textures.size();
    rst::visuals::load_race_visuals(app, front, {});
    // The flush comes before the texture count is read, so that uploads still queued in the front
    // have reached the core.
    fr::flush_to_core(front);
    // Assigned, not summed: the counters report the last launch alone.
    textures_per_launch = core->textures.size() - textures_before;
    materials_per_launch = front.material_textures.size() - materials_before;
    // The recording core keeps what it was given; a new launch's textures are
    // counted afresh.
    state.PauseTiming();
    core->executed.clear();
    core->steps.clear();
    state.ResumeTiming();
  }
  // 8 effect images + 24 flare names + 24 particle names + snow and rain.
  state.counters["uploads"] = static_cast<double>(textures_per_launch);
  // Written by hand from the name lists above, 58 in all, to be read beside "uploads". Nothing
  // compares the two, so a change to the lists has to be made here too.
  state.counters["distinct_names"] = 8.0 + 24.0 + 24.0 + 2.0;
  state.counters["materials_added"] = static_cast<double>(materials_per_launch);
}
BENCHMARK(BM_LoadRaceVisuals300Flares300Particles)->Unit(benchmark::kMillisecond);

// Times one catalogue read plus the traffic and police stages. The demo data, the enlarged
// catalogue, the track and the base stages are prepared once, before the loop.
void BM_TrafficPoliceStages5And4Of300(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path());
  // The demo's traffic and cop cars after 295 other catalogue cars.
  const auto demo_catalogue = open_driftmoor::app::opponents::catalogues::read_car_catalogue({dir.path()});
  std::vector<kvq_testkit::ByteBuilder> cars;
  for (int i = 0; i < 295; ++i) {
    auto e = kvq_testkit::car_db_record();
    // Each filler gets its own id, 1000 to 1294, and its own texts, so no two filler records are
    // alike.
    e.poke_u16(0, static_cast<std::uint16_t>(1000 + i));
    kvq_testkit::poke_text(e, 2, "Filler " + std::to_string(i));
    kvq_testkit::poke_text(e, 127, "f" + std::to_string(i));
    cars.push_back(e);
  }
  // The demo's bytes have to be in memory before the write below replaces this same file.
  const auto raw = kvq_formats::files::read_file(dir.path() / "FEData" / "Data" / "kvq5.car").value();
  std::vector<std::uint8_t> file = kvq_testkit::db_file(std::span<const kvq_testkit::ByteBuilder>(cars));
  // Appending puts the demo's records last, behind all 295 fillers.
  file.insert(file.end(), raw.begin(), raw.end());
  kvq_testkit::car::write_bytes(dir.path() / "FEData" / "Data" / "kvq5.car", file);

  AppState app;
  app.game_data_root = dir.path();
  app.prepared.track = kvq_assets::track::load_track({dir.path()}, kvq_testkit::demo::kDemoTrack).value();
  auto& s = app.race.settings;
  s.track = kvq_testkit::demo::kDemoTrack;
  s.race.traffic = 5;
  s.race.cops = true;
  s.race.cop_count = 4;
  app.race.player_car.emplace();
  auto front = fr::new_headless_front(64, 64);
  rst::StageInputs in;
  in.front = &front;
  std::uint32_t seed = 1;
  auto stages = rst::build_race_stages(app, in, seed);
  // The context below points at the track, so without one there is nothing to time.
  if (!stages.track) {
    state.SkipWithError("the demo track has no race data");
    return;
  }
  rst::traffic_stage::StageContext ctx;
  // Points into stages, which therefore has to outlive every use of ctx.
  ctx.track = &*stages.track;
  ctx.grid.count = 1;
  for (auto _ : state) {
    // The builder reads the catalogue once for both stages.
    const auto catalogue = open_driftmoor::app::opponents::catalogues::read_car_catalogue({dir.path()});
    // Set anew in each pass, because the catalogue is a local that ends with the pass; both stages
    // run within its life.
    ctx.catalogue = catalogue;
    rst::traffic_stage::run_traffic_stage(app, in, ctx);
    // The seed is the variable build_race_stages was given, and the loop does not reset it between
    // passes.
    rst::police_stage::run_police_stage(app, in, ctx, seed);
    benchmark::DoNotOptimize(app.race.police);
  }
  state.counters["catalogue_cars"] = static_cast<double>(295 + demo_catalogue.size());
  // Either result may be absent, and then counts as 0, so a stage that placed nothing shows up in
  // the report.
  state.counters["traffic"] = app.race.traffic ? static_cast<double>(app.race.traffic->cars.size()) : 0.0;
  state.counters["cops"] = app.race.police ? static_cast<double>(app.race.police->cops.size()) : 0.0;
  // A fixed figure, not a measurement; the timed loop performs one of the two reads.
  state.counters["catalogue_reads_per_launch"] = 2.0;  // the opponent stage's and the traffic and police stages'
}
BENCHMARK(BM_TrafficPoliceStages5And4Of300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
