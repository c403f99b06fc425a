// The career's catalogue load beside a bare parse of the same files, and the
// shop's two part lists.
#include <benchmark/benchmark.h>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "kvq_testkit/career_model.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace cm = kvq_testkit::career_model;
namespace kf = kvq_formats::career;

// 300 cars, 2,000 parts, 100 tournaments; each car takes 100 parts.
cm::CatalogueFiles big_files() {
  std::vector<cm::PartSpec> parts;
  for (int i = 0; i < 2000; ++i) {
    cm::PartSpec p;
    // Ids run from 1 to 2000 without gaps, so the car lists below can make a valid id as 1 plus a
    // remainder of 2000.
    p.id = static_cast<std::int16_t>(i + 1);
    p.category = static_cast<std::int16_t>(1 + i % 10);
    // One part in twenty is a Body: i = 19 gives id 20 in category 10, and i = 39 gives id 40. The
    // others cycle through Kind0 to Kind6.
    p.kind = i % 10 == 9 && i % 20 == 19 ? "Body" : "Kind" + std::to_string(i % 7);
    p.base_price = static_cast<std::uint32_t>(100 + (i * 37) % 5000);
    p.year = static_cast<std::uint16_t>(1950 + i % 40);
    parts.push_back(p);
  }
  std::vector<cm::CarSpec> cars;
  for (int i = 0; i < 300; ++i) {
    cm::CarSpec c;
    c.id = static_cast<std::uint16_t>(i + 1);
    // Neither 29 nor 3 shares a factor with 2000, so no id repeats within one list. The i terms
    // shift the start from car to car: car 1 starts at id 1 and car 2 at id 14.
    for (int k = 0; k < 70; ++k) c.fitting.push_back(static_cast<std::uint16_t>(1 + (i * 13 + k * 29) % 2000));
    for (int k = 0; k < 10; ++k) c.stock.push_back(static_cast<std::uint16_t>(1 + (i * 7 + k * 3) % 2000));
    cars.push_back(c);
  }
  std::vector<cm::TournamentSpec> tournaments;
  // The fields cycle at different lengths to mix their values; the last one is 2 only for i = 0,
  // 17, 34, 51, 68 and 85.
  for (int i = 0; i < 100; ++i)
    tournaments.push_back({static_cast<std::int16_t>(i + 1), static_cast<std::uint8_t>(i % 2),
                           static_cast<std::uint8_t>(i % 3), static_cast<std::uint16_t>(i % 17 == 0 ? 2 : 0)});
  return cm::catalogue_files(parts, cars, tournaments);
}

struct Tree {
  kvq_testkit::TempDir dir;
  cm::CatalogueFiles files = big_files();
  // Runs after both members are built, since it needs the folder and the file contents.
  Tree() { cm::write_catalogue_folder(dir.path(), files); }
};

const Tree& tree() {
  // Built on the first call and then shared, so the benchmarks work on the same bytes and the
  // large build happens once. Each benchmark calls tree() before its loop, which keeps that build
  // out of the timing.
  static const Tree t;
  return t;
}

void BM_LoadGameCatalogues(benchmark::State& state) {
  const kvq_assets::GameDataRoot root{tree().dir.path()};
  for (auto _ : state) {
    auto c = kvq_game::career::catalogues::load_game_catalogues(root);
    if (!c) state.SkipWithError(c.error().message().c_str());
    // Uses the result so the optimiser cannot drop the load.
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_LoadGameCatalogues)->Unit(benchmark::kMillisecond);

// The six readers alone over the same bytes, already in memory.
void BM_BareParseDb(benchmark::State& state) {
  const auto& f = tree().files;
  for (auto _ : state) {
    // The six results live until the end of the iteration, so freeing them is timed along with the
    // parsing.
    auto trk = kf::parse_trk_db(f.trk);
    auto trn = kf::parse_trn_db(f.trn);
    auto prt = kf::parse_prt_db(f.prt);
    auto per = kf::parse_per_db(f.per);
    auto fac = kf::parse_fac_db(f.fac);
    auto car = kf::parse_car_db(f.car);
    benchmark::DoNotOptimize(trk);
    benchmark::DoNotOptimize(trn);
    benchmark::DoNotOptimize(prt);
    benchmark::DoNotOptimize(per);
    benchmark::DoNotOptimize(fac);
    benchmark::DoNotOptimize(car);
  }
}
BENCHMARK(BM_BareParseDb)->Unit(benchmark::kMillisecond);

// A car of 100 fitting ids over the 2,000 parts, 30 fitted and 60 spares.
void BM_ShopPartListAndFittingParts(benchmark::State& state) {
  auto c = cm::catalogues({}, {});
  {
    const auto& f = tree().files;
    c.parts = *kf::parse_prt_db(f.prt);
    c.cars = *kf::parse_car_db(f.car);
  }
  // A reference into c, so the new id list is seen both through c and through entry in the calls
  // below. Adding to c.cars after this would leave it dangling.
  auto& entry = c.cars[0];
  entry.part_ids.clear();
  // The largest id is 1 + 99 * 19 = 1882, so nothing wraps and the 100 ids are distinct.
  for (int k = 0; k < 100; ++k) entry.part_ids.push_back(static_cast<std::uint16_t>(1 + (k * 19) % 2000));
  kvq_game::career::record::Career career;
  // Later than every part's year, since those end at 1989.
  career.year = 2000;
  kvq_game::career::record::OwnedCar car;
  car.car_id = entry.car_id;
  // The first 30 fitting ids are on the car and the next 60 are spares, which leaves the last 10
  // fitting but not owned.
  for (int k = 0; k < 30; ++k) car.parts.push_back(static_cast<std::int16_t>(entry.part_ids[static_cast<std::size_t>(k)]));
  // The garage takes a copy, so the car must have its parts by now.
  career.garage.push_back(car);
  for (int k = 30; k < 90; ++k)
    career.spares.push_back({static_cast<std::int16_t>(entry.part_ids[static_cast<std::size_t>(k)]), 0.0f});
  for (auto _ : state) {
    auto list = kvq_game::career::shop::shop_part_list(career, c, 0);
    auto fitting = kvq_game::career::economy::parts_fitting_car(career, c, entry);
    benchmark::DoNotOptimize(list);
    benchmark::DoNotOptimize(fitting);
  }
}
BENCHMARK(BM_ShopPartListAndFittingParts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
