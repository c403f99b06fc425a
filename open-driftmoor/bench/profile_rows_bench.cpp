// The profile's apply and the screen rows against the 2 ms frame: a 16 KiB
// .sav applied (two parses) beside its parse alone, and the row families on
// a 300-element screen without pictures to load.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/sav/file.hpp"
#include "open_driftmoor/app/fe_rows.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace {

namespace od = open_driftmoor;
namespace sav = kvq_formats::sav;
using od::app::state::AppState;

// An app with a race setup, a career and a filled screen, plus the bytes of a profile. Building it
// is costly, so each bench makes one before its loop and reuses it.
struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  std::vector<std::uint8_t> bytes;
  Fixture() {
    auto& s = app.race_setup.emplace();
    s.tracks = {"a", "b", "c", "d"};
    app.hud_config_loaded = true;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    sav::SavFile file;
    std::vector<sav::SavAccessorRow> rows;
    // Registered value rows, repeated until the file is about 16 KiB.
    const char* names[] = {"Track2.Laps", "Track3.Track", "Camera.1", "Camera.Current", "Game.Difficutly",
                           "Audio.SfxLevel", "FF.RoadVolume", "Game.GameType", "Knockout.TrackNumber"};
    // Each pass adds the nine names again and serializes the whole file to learn its size, so the
    // loop ends with the first file of at least 16384 bytes. The same names therefore occur many
    // times over.
    while (sav::serialize_sav(file).size() < 16 * 1024) {
      for (const char* n : names) rows.push_back({n, sav::accessor::Value{3}});
      // The rows must be copied into the file on each pass, or the size checked above would never
      // grow.
      file.accessors = rows;
    }
    bytes = sav::serialize_sav(file);
    kvq_game::layout::screen::Screen screen;
    screen.elements.push_back(kvq_formats::lc::LcElement{"KVQ5.SCREEN", "root", {}});
    const char* ids[] = {"ID_SELLCARBUTTON", "ID_BARENGINE", "ID_LAPSSELECTOR", "ID_PARTSDESC", "ID_OTHER"};
    // The five ids take turns, 60 elements each; with the root element the screen holds 301.
    for (int i = 0; i < 300; ++i) screen.elements.push_back(kvq_formats::lc::LcElement{"KVQ5.Button", ids[i % 5], {}});
    app.fe.fe_screen = std::move(screen);
    app.fe.fe_screen_name = "garage";
  }
};

void BM_ParseSav16K(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(sav::parse_sav(f.bytes));
  // Iterations times file size, so that the parse and the apply can also be compared as bytes per
  // second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_ParseSav16K);

void BM_ApplyProfile16K(benchmark::State& state) {
  Fixture f;
  // The same app is used throughout, so each pass after the first applies the bytes over values
  // they have already set.
  for (auto _ : state) od::app::profile::apply_profile_bytes(f.app, f.bytes, true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_ApplyProfile16K);

void BM_RefreshFeRows300(benchmark::State& state) {
  Fixture f;
  // Repeated on one screen: after the first pass the rows are refreshed, not seen for the first
  // time.
  for (auto _ : state) od::app::fe_rows::refresh_fe_rows(f.app);
}
BENCHMARK(BM_RefreshFeRows300);

}  // namespace

BENCHMARK_MAIN();
