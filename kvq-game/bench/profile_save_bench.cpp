// Saving a large profile (100 tournaments with results, 80 garage and 50
// market cars): build_sav_rows with serialize_sav beside a bare
// serialize_sav of the same SavFile; and reading that profile back.
#include <benchmark/benchmark.h>

#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace kc = kvq_game::career;
namespace tk = kvq_testkit::career_model;

// Members are filled in dependency order: parts, then cars that refer to part ids, then the
// catalogue made from both, and last the career, whose cars are fitted out from that catalogue.
struct Profile {
  kc::catalogues::GameCatalogues c;
  kc::record::Career career;
  kc::sav_settings::ProfileSettings settings;
  kc::save_folder::ProfileId id{"Bench", 1};

  Profile() {
    std::vector<tk::PartSpec> parts;
    for (std::int16_t i = 1; i <= 200; ++i) {
      tk::PartSpec p;
      p.id = i;
      // Categories run from 1 to 10: part 9 gets 10 and part 10 gets 1.
      p.category = static_cast<std::int16_t>(1 + i % 10);
      p.base_price = 100u * static_cast<std::uint32_t>(i);
      parts.push_back(p);
    }
    std::vector<tk::CarSpec> cars;
    for (std::uint16_t k = 1; k <= 40; ++k) {
      tk::CarSpec car;
      car.id = k;
      car.paint_sets = 8;
      // The ids stay within 1 to 200, so each names a part made above. 13 shares no factor with
      // 200, so a car's twelve ids are distinct: car 1 gets 8, 21, 34 and so on, and its stock is
      // those first three.
      for (std::uint16_t j = 0; j < 12; ++j) car.fitting.push_back(static_cast<std::uint16_t>(1 + (k * 7 + j * 13) % 200));
      car.stock = {car.fitting[0], car.fitting[1], car.fitting[2]};
      cars.push_back(car);
    }
    std::vector<tk::TournamentSpec> tournaments;
    for (std::int16_t t = 1; t <= 100; ++t) tournaments.push_back({t, 0, static_cast<std::uint8_t>(t % 3), 0});
    c = tk::catalogues(parts, cars, tournaments);
    // Ten events per tournament match the ten results, numbered 0 to 9, that each career
    // tournament gets below.
    for (auto& t : c.tournaments) t.events.resize(10);
    for (std::int16_t t = 1; t <= 100; ++t) {
      kc::record::TournamentState s;
      s.entered = true;
      s.completions = 1;
      for (std::uint8_t e = 0; e < 10; ++e) {
        kc::record::EventResult r;
        r.points = {8, 6, 5, 4, 3, 2, 1, 0};
        r.prize = 1000;
        r.event = e;
        s.events.push_back(r);
      }
      career.tournaments[t] = s;
    }
    for (std::size_t i = 0; i < 130; ++i) {
      kc::record::OwnedCar car;
      // The id cycles through 1 to 40, the catalogue's cars, and the paint set through 0 to 7,
      // within the eight each car has. Both are set before new_car_parts, which is given only this
      // car and the catalogue.
      car.car_id = static_cast<std::uint16_t>(1 + i % 40);
      car.paint_set = static_cast<std::uint8_t>(i % 8);
      kc::economy::new_car_parts(car, c);
      (i < 80 ? career.garage : career.market).push_back(car);
    }
    for (std::int16_t i = 1; i <= 30; ++i) career.spares.push_back({i, 5.0f});
  }
};

const Profile& profile() {
  // Built once, on the first call, and shared by the three benchmarks. Each calls this before its
  // timed loop, so the building is not measured, and const keeps one run from changing the next
  // one's data.
  static const Profile p;
  return p;
}

void BM_BuildAndSerialize(benchmark::State& state) {
  const Profile& p = profile();
  for (auto _ : state) {
    // The rows are built anew on every pass, so the time above that of BM_BareSerialize is the
    // cost of build_sav_rows.
    auto bytes = kvq_formats::sav::serialize_sav(kc::sav_settings::build_sav_rows(p.career, p.c, p.id, p.settings));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_BuildAndSerialize)->Unit(benchmark::kMicrosecond);

void BM_BareSerialize(benchmark::State& state) {
  const Profile& p = profile();
  const auto file = kc::sav_settings::build_sav_rows(p.career, p.c, p.id, p.settings);
  for (auto _ : state) {
    auto bytes = kvq_formats::sav::serialize_sav(file);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Serialized once more only to learn the size; this runs after the loop, so it is not timed.
  state.counters["bytes"] = static_cast<double>(kvq_formats::sav::serialize_sav(file).size());
}
BENCHMARK(BM_BareSerialize)->Unit(benchmark::kMicrosecond);

void BM_ReadSavProfile(benchmark::State& state) {
  const Profile& p = profile();
  kvq_testkit::TempDir dir;
  // The profile is written once, before timing, and each pass reads it again from dir, which has
  // to live until the loop ends. A failed write skips the benchmark instead of timing reads of an
  // absent file.
  if (!kc::save_folder::write_sav_profile(dir.path(), p.id, kc::sav_settings::build_sav_rows(p.career, p.c, p.id, p.settings))) {
    state.SkipWithError("profile not written");
    return;
  }
  for (auto _ : state) {
    auto file = kc::save_folder::read_sav_profile(dir.path(), p.id);
    benchmark::DoNotOptimize(file);
  }
}
BENCHMARK(BM_ReadSavProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
