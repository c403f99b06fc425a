// The career session: an eight-car event's launch over 300 catalogue cars
// (goal 1 ms), and the profile save of a 50-car career (goal 10 ms) beside
// the save-file write alone.

#include <benchmark/benchmark.h>

#include "kvq_game/career/sav_settings.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace {

namespace cu = open_driftmoor::career_ui;
namespace cm = kvq_testkit::career_model;
namespace kf = kvq_formats::career;

// Only the folder's path goes into the session. The caller keeps the TempDir itself and must hold
// it for as long as the session is used for saving.
cu::CareerSession session(const kvq_testkit::TempDir& dir, std::size_t garage) {
  std::vector<cm::CarSpec> cars;
  for (std::uint16_t id = 1; id <= 300; ++id) {
    cm::CarSpec c;
    c.id = id;
    cars.push_back(c);
  }
  cu::CareerSession s;
  s.catalogues = cm::catalogues({cm::PartSpec{}}, cars, {cm::TournamentSpec{}});
  for (auto& c : s.catalogues.cars) c.variant_key = "sim";
  kf::TrackRecord track;
  // The event below carries the same 1 in its word_0, which ties it to this track.
  track.head[0] = 1;
  track.name = "alps";
  s.catalogues.tracks.push_back(track);
  auto& t = s.catalogues.tournaments.front();
  t.events.resize(1);
  t.events[0].word_0 = 1;
  // Seven opponents and the player make the eight cars of the event.
  t.opponents.resize(7);
  // The car id is split over the last two bytes, low byte first. For i = 0 the low byte is 290 -
  // 256 = 34 and the high byte 1, and 34 + 256 gives 290. The seven opponents get 290 to 296, near
  // the end of the 300 catalogue cars.
  for (std::size_t i = 0; i < t.opponents.size(); ++i) t.opponents[i].word_0 = {0, 0, static_cast<std::uint8_t>(290 + i - 256), 1};
  s.save_dir = dir.path();
  s.profile = {"BENCH", 1};
  s.profile_loaded = true;
  for (std::size_t i = 0; i < garage; ++i) {
    kvq_game::career::record::OwnedCar car;
    // Garage ids count up from 1, so the garage size must not go above 300 or its last cars would
    // have no catalogue entry.
    car.car_id = static_cast<std::uint16_t>(1 + i);
    s.career.garage.push_back(car);
  }
  return s;
}

void BM_BuildEventLaunch(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  auto s = session(dir, 1);
  // This is a reference into the session, so the tournament list must not change while the loop
  // runs; the car on the next line is a copy.
  const auto& t = s.catalogues.tournaments.front();
  const auto car = s.catalogues.cars[0];
  for (auto _ : state) {
    auto launch = cu::build_event_launch(s, car, t, 0, true, 0, false, true);
    benchmark::DoNotOptimize(launch);
  }
}
BENCHMARK(BM_BuildEventLaunch);

void BM_SaveProfile(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  auto s = session(dir, 50);
  // Every iteration saves the same career to the same folder, so from the second one on the save
  // meets the files of the one before.
  for (auto _ : state) cu::save_profile(s);
}
BENCHMARK(BM_SaveProfile)->Unit(benchmark::kMillisecond);

void BM_WriteSavProfileAlone(benchmark::State& state) {
  kvq_testkit::TempDir dir;
  auto s = session(dir, 50);
  // The rows are built once, outside the loop, so only the write is timed. Set against
  // BM_SaveProfile, which uses the same 50-car career, this shows how much of a save is spent
  // elsewhere.
  const auto rows = kvq_game::career::sav_settings::build_sav_rows(s.career, s.catalogues, s.profile, s.settings);
  for (auto _ : state) benchmark::DoNotOptimize(kvq_game::career::save_folder::write_sav_profile(s.save_dir, s.profile, rows));
}
BENCHMARK(BM_WriteSavProfileAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
