// The front end's list builders against the frame: the parts shop's five
// lists for 2,000 parts and a car fitting 100 ids (goal: at most 2 ms), the
// race set-up's car choice over 300 cars (at most 0.5 ms), and the network
// player list of eight players (no allocation once warm).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/career_model.hpp"
#include "open_driftmoor/app/list_texts.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/app/shop.hpp"

namespace {

namespace sh = open_driftmoor::app::shop;
namespace ks = kvq_game::career::shop;
namespace lt = open_driftmoor::app::list_texts;
using kvq_testkit::career_model::CarSpec;
using kvq_testkit::career_model::PartSpec;

// The data for the five lists, built whole in the constructor so that the timed loop only reads
// it. The ids are chosen to meet: fitted parts, spares, shopping and repair entries all lie within
// the 100 ids the car can take.
struct ShopBench {
  kvq_game::career::catalogues::GameCatalogues c;
  kvq_game::career::record::Career career;
  kvq_formats::fe_strings::FeStringTables texts;
  sh::PartsShopState shop;
  ShopBench() {
    std::vector<PartSpec> parts;
    for (int i = 0; i < 2000; ++i) {
      PartSpec p;
      // As 400 is a multiple of 10, parts with the same id also share category and kind and differ
      // in price: id 1 comes at 100, 500, 900, 1300 and 1700.
      p.id = static_cast<std::int16_t>(1 + i % 400);  // five parts an id
      p.category = static_cast<std::int16_t>(1 + i % 10);
      p.kind = "Kind" + std::to_string(i % 10);
      p.label = "Part";
      p.base_price = 100 + static_cast<std::uint32_t>(i);
      parts.push_back(p);
    }
    CarSpec car;
    car.id = 1;
    // Ids 1 to 100 match 500 of the 2,000 parts, so a list for this car has to pass over the rest.
    for (std::uint16_t id = 1; id <= 100; ++id) car.fitting.push_back(id);
    c = kvq_testkit::career_model::catalogues(parts, {car});
    // Every part gets the number under which the text "a part" is stored below.
    for (auto& p : c.parts) p.word_4 = 5000;
    texts.fe_texts = {{2550, "Parts for %s"}, {2551, "Spares"}, {5000, "a part"}};
    career.year = 1970;
    auto& owned = career.garage.emplace_back();
    owned.car_id = 1;
    for (std::int16_t id = 1; id <= 10; ++id) owned.parts.push_back(id);
    for (std::int16_t id = 1; id <= 40; ++id) career.spares.push_back({id, 10.0f});
    // Twenty parts the car does not have yet, while the repair list names the ten it has fitted.
    for (std::int16_t id = 11; id <= 30; ++id) shop.shopping_list.push_back(ks::Buy{id});
    for (std::int16_t id = 1; id <= 10; ++id) shop.repair_list.push_back({id, false});
  }
};

void BM_ShopFiveLists2000Parts(benchmark::State& state) {
  ShopBench b;
  const sh::ShopCareer view{b.career, b.c, 0};
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto all = sh::build_parts_shop_rows(view, b.texts, 0x0101);
    const auto damage = sh::build_damage_repair_rows(view, b.texts);
    const auto shopping = sh::build_shopping_list_rows(b.shop, view, b.texts);
    const auto repair = sh::build_repair_list_rows(b.shop, view, b.texts);
    const auto install = sh::build_install_list_rows(view, b.texts);
    // Adding up all five sizes uses every list's result, and the counter then shows that the lists
    // were not empty.
    rows = all->entries.size() + damage.entries.size() + shopping.entries.size() + repair.entries.size() +
           install.entries.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
// Shown in microseconds, so the goal of 2 ms reads as 2000.
BENCHMARK(BM_ShopFiveLists2000Parts)->Unit(benchmark::kMicrosecond);

void BM_SelectRaceCars300(benchmark::State& state) {
  std::vector<CarSpec> specs;
  for (int i = 0; i < 300; ++i) {
    CarSpec car;
    car.id = static_cast<std::uint16_t>(i + 1);
    car.kind = static_cast<std::uint16_t>(i % 3);
    // 7919 leaves 19 when divided by 50, so the order jumps about: 0, 19, 38, 7. Each value comes
    // six times, and cars 50 apart share the secondary order too: i = 1 and i = 51 both have 19
    // and 1.
    car.primary_order = (i * 7919) % 50;
    car.secondary_order = i % 5;
    car.first_year = static_cast<std::uint16_t>(1950 + i % 40);
    specs.push_back(car);
  }
  const auto c = kvq_testkit::career_model::catalogues({}, specs);
  // Built from an empty map, so the variables of the shell that runs the bench have no effect.
  const auto switches = kvq_game::enhanced::EnvSwitches::from_map({});
  for (auto _ : state) {
    auto cars = open_driftmoor::app::race_setup::select_race_cars(c.cars, 0, switches);
    benchmark::DoNotOptimize(cars.data());
  }
}
BENCHMARK(BM_SelectRaceCars300)->Unit(benchmark::kMicrosecond);

void BM_PlayerRowsEightPlayers(benchmark::State& state) {
  kvq_formats::fe_strings::FeStringTables texts;
  texts.fe_texts = {{280, "Ready"}, {283, "Racing"}, {284, "Waiting"}};
  lt::PlayerListSession session;
  std::vector<lt::PlayerRecord> players;
  for (int i = 0; i < 8; ++i) {
    // Names are given as bytes, "Car0" to "Car7", and the flag alternates so that both of its
    // values occur.
    session.seats[static_cast<std::size_t>(i)] = {{'C', 'a', 'r', static_cast<std::uint8_t>('0' + i)}, 0x112233u, i % 2 == 0};
    session.pings[i] = 40 + i;
    players.push_back({{'P', 'l', 'a', 'y', 'e', 'r', static_cast<std::uint8_t>('0' + i)}, i, static_cast<std::uint32_t>(i)});
  }
  session.seat_mask = 0x0F;
  // Kept outside the loop: the first call grows it, and later calls can reuse its storage.
  std::vector<open_driftmoor::app::fe_lists::ListItem> rows;
  std::uint64_t counter = 0;
  lt::player_rows(players, session, texts, counter, rows);  // warm
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    // Put back to 0 so that each call starts from the same value as the warm one.
    counter = 0;
    const std::uint64_t before = kvq_testkit::allocation_count();
    lt::player_rows(players, session, texts, counter, rows);
    allocations += kvq_testkit::allocation_count() - before;
    benchmark::DoNotOptimize(rows.data());
  }
  // kAvgIterations divides the total by the number of iterations, so this is a figure per call:
  // 500 allocations in 1,000 calls would show as 0.5.
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayerRowsEightPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
