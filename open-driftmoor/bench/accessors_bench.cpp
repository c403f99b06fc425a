// The painter's per-frame asks: the texts of 40 bound elements of mixed
// families, an option table row's choice and an enhancement option's, with
// every operator new counted.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "kvq_testkit/alloc_count.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

namespace od = open_driftmoor;
using od::app::state::AppState;

// Both kinds of benchmark here start from this state, filled before their timed loops so its own
// allocations are never counted. It holds a handful of texts, three tracks, one car and a player
// name.
void fill(AppState& app) {
  app.prepared.config.texts.fe_texts = {{400, "heavy"}, {403, "none"}, {410, "forward"}, {450, "easy"},
                                        {704, "on"},    {705, "off"},  {1500, "Off"},   {1501, "On"}};
  od::app::race_setup::RaceSetupState s;
  s.tracks = {"alps", "coast", "dunes"};
  kvq_formats::career::CarDbEntry car;
  car.name = "Abc Roadster";
  s.offered_cars = {car};
  app.race_setup = s;
  app.player_name = "ANNA";
  app.hud_config_loaded = true;  // no HUD files: the other sources answer
}

// The paths are string views over literals, so the list itself needs no heap and a counted
// allocation comes from the lookup. The size is fixed at 40: a longer list would not compile, and
// a shorter one would be padded with empty paths.
constexpr std::array<std::string_view, 40> kPaths{
    "Track1.Track",        "Track1.Laps",          "Track1.Traffic",     "Track1.Direction",
    "Game.NumOpponents",   "Game.Damage",          "Game.Difficutly",    "Game.GameType",
    "Knockout.Laps",       "Knockout.Track",       "Knockout.TrackNumber(TRACKNUMBER)", "Record.Track",
    "Comms.Data(TRACKLAPS)", "Comms.Data(NONE)",   "Comms.Positional",   "Comms.ChatInput",
    "Display.Map",         "Display.Gear",         "Display.Speedometer", "Graphics.SkyRendering",
    "Graphics.CarDetail",  "Car.ABS",              "Car.Transmission",   "Audio.Quality",
    "Audio.MusicLevel",    "Audio.SfxLevel(PERCENT)", "FF.TotalVolume",  "Graphics.GammaCorrection(PERCENT)",
    "Player.Name",         "GenericCar.Car",       "zMergedList.Car(SHORT)", "GenericCar.Colour",
    "PrizeCars.Car",       "OpponentCar.Car",      "Enh.VIEW",           "Enh.E1",
    "Tournament.Data(CASH)", "ABOOL",              "Track2.Track",       "CARSETTINGS.CAR"};

// One iteration is one frame, all 40 lookups together, so the reported time must be divided by 40
// to get the cost of a single text.
void BM_AccessorTextFortyElements(benchmark::State& state) {
  AppState app;
  fill(app);
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    // The counter is read just before and after the lookups and only the difference is added,
    // which keeps allocations made elsewhere, such as by the benchmark library, out of the result.
    const auto before = kvq_testkit::allocation_count();
    for (const auto path : kPaths) benchmark::DoNotOptimize(od::accessors::accessor_text(app, path));
    allocations += kvq_testkit::allocation_count() - before;
  }
  // kAvgIterations divides the running total by the iteration count: 80000 allocations over 1000
  // iterations would show as 80 per frame.
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AccessorTextFortyElements);

// The three option benchmarks share this body and differ only in the name they pass. The name is a
// view, so the caller's text must outlive the run; the callers pass literals.
void run_choice(benchmark::State& state, std::string_view name) {
  AppState app;
  fill(app);
  // Set before the loop, because operator[] may insert a new entry and that allocation would
  // otherwise be counted.
  app.fe_settings["speedometer"] = 1;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = kvq_testkit::allocation_count();
    benchmark::DoNotOptimize(od::app::fe_choices::option_choice(app, name));
    allocations += kvq_testkit::allocation_count() - before;
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// The last row of the table, through fe.txt to its default.
void BM_OptionChoiceTableRow(benchmark::State& state) { run_choice(state, "Graphics.WideScreen"); }
BENCHMARK(BM_OptionChoiceTableRow);
// A HUD row with no configuration loaded.
void BM_OptionChoiceHudRow(benchmark::State& state) { run_choice(state, "Display.Speedometer"); }
BENCHMARK(BM_OptionChoiceHudRow);
void BM_OptionChoiceEnhancement(benchmark::State& state) { run_choice(state, "Enh.E20"); }
BENCHMARK(BM_OptionChoiceEnhancement);

}  // namespace

BENCHMARK_MAIN();
