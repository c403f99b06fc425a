// Filing one race of a 16-event tournament with the standings after it, the
// HUD's standings (which must not allocate once warm: the HUD asks every
// frame), and one used-car market refill over a large catalogue.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvq_game/career/rules.hpp"
#include "kvq_game/career/used_market.hpp"
#include "kvq_testkit/alloc_count.hpp"

namespace {

namespace ru = kvq_game::career::rules;
namespace rec = kvq_game::career::record;
using kvq_game::career::catalogues::GameCatalogues;

void put32(std::uint8_t* at, std::uint32_t v) {
  // Lowest byte first: 1000 is hex 3E8 and is stored as E8 03 00 00. The caller must provide four
  // writable bytes at the pointer.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The state both tournament benchmarks start from: one tournament of 16 events, one owned car that
// may enter it, and results for eight places. The career is left two results short of a full run,
// so one more can be filed without ending it.
struct Tournament {
  GameCatalogues catalogues;
  rec::Career career;
  std::vector<std::uint64_t> order{3, 0, 1, 2, 5, 4, 7, 6};
  std::array<std::int32_t, 8> times{100, 200, 300, 400, 500, 600, 700, 800};
  std::array<std::uint8_t, 8> bonus{1, 1, 1, 0, 0, 0, 0, 0};

  Tournament() {
    kvq_formats::career::TournamentRecord t;
    t.word_0 = 1;
    kvq_formats::career::TournamentEvent e;
    // Writes 1000, 900, 800 and 700 at byte offsets 0, 4, 8 and 12 of raw_8.
    for (std::uint32_t i = 0; i < 4; ++i) put32(e.raw_8.data() + 4 * i, 1000 - 100 * i);
    e.word_40 = 400;
    // Makes 16 copies of e, so its fields must be set before this line.
    t.events.assign(16, e);
    // The same number as car_id below; the two must change together for the garage to hold an
    // eligible car.
    t.eligible_cars = {7};
    catalogues.tournaments.push_back(t);
    rec::OwnedCar car;
    car.car_id = 7;
    career.garage.push_back(car);
    // Fourteen of the sixteen filed: each filing makes fifteen and is taken back.
    for (std::size_t k = 0; k < 14; ++k)
      ru::file_tournament_event(career, catalogues, catalogues.tournaments[0], k, order, times, bonus, 0);
    // Room for all 16 results, so filing the fifteenth does not have to grow the vector inside the
    // timed loop. The index 1 is the value given to word_0.
    career.tournaments[1].events.reserve(16);
  }
};

void BM_FileEventAndStandings(benchmark::State& state) {
  Tournament t;
  const auto& record = t.catalogues.tournaments[0];
  auto& events = t.career.tournaments[1].events;
  for (auto _ : state) {
    // The fifteenth result is filed over and over: the run never ends.
    auto f = ru::file_tournament_event(t.career, t.catalogues, record, 15, t.order, t.times, t.bonus, 0);
    // Taken after the filing and before the pop, so the standings cover fifteen results.
    auto s = ru::tournament_standings(t.career, record);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(s);
    // Puts the count back to fourteen. Without it the next filing would make sixteen, and later
    // iterations would measure a different state.
    events.pop_back();
  }
}
BENCHMARK(BM_FileEventAndStandings);

void BM_HudStandings(benchmark::State& state) {
  Tournament t;
  const auto& record = t.catalogues.tournaments[0];
  std::vector<kvq_game::career::standings::StandingsEntry> hud;
  // Warms up the list: this call may allocate while hud grows. The same list is then reused,
  // because a new one for each iteration would have to allocate again.
  ru::hud_standings(t.career, record, 15, t.order, t.times, t.bonus, 8, true, hud);
  // Read after the warm-up call, so only the loop is counted.
  const std::uint64_t before = kvq_testkit::allocation_count();
  for (auto _ : state) {
    ru::hud_standings(t.career, record, 15, t.order, t.times, t.bonus, 8, true, hud);
    benchmark::DoNotOptimize(hud.data());
  }
  // Taken before the counter is stored, since adding an entry to state.counters can itself
  // allocate.
  const std::uint64_t allocations = kvq_testkit::allocation_count() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  // Turns an allocation into a failed benchmark rather than a number that someone has to notice.
  if (allocations != 0) state.SkipWithError("hud_standings allocated after its first call");
}
BENCHMARK(BM_HudStandings);

// 300 cars and 2,000 parts; each car takes 20 of them and has 5 stock parts.
GameCatalogues market_catalogue() {
  GameCatalogues c;
  for (std::int16_t i = 0; i < 2000; ++i) {
    kvq_formats::career::PartRecord p;
    p.part_id = static_cast<std::uint16_t>(i + 1);
    p.part_type = static_cast<std::uint16_t>(1 + i % 10);
    // There are 40 engines, with ids 1, 51, 101 up to 1951. As 50 is a multiple of 10, they all
    // have part_type 1.
    p.type_name = i % 50 == 0 ? "Engine" : "Part " + std::to_string(i % 37);
    p.first_year = 1950;
    p.word_92 = 100u + static_cast<std::uint32_t>(i);
    c.parts.push_back(p);
  }
  for (std::uint16_t k = 0; k < 300; ++k) {
    kvq_formats::career::CarDbEntry car;
    car.car_id = static_cast<std::uint16_t>(k + 1);
    car.variant_key = "base";
    // First years run from 1950 to 1984 and the last year is 2000, so in 1990, the year the
    // benchmark uses, every car is within its years.
    car.first_year = static_cast<std::uint16_t>(1950 + k % 35);
    car.last_year = 2000;
    car.price = 20000;
    car.value_by_year.fill(80.0f);
    car.paint_sets.resize(4);
    car.interior_colours.resize(3);
    // The products are computed as int, so they do not wrap at 16 bits. The steps j * 97 stay
    // below 2000, which keeps a car's 20 ids distinct.
    for (std::uint16_t j = 0; j < 20; ++j)
      car.part_ids.push_back(static_cast<std::uint16_t>(1 + (k * 7 + j * 97) % 2000));
    for (std::uint16_t j = 0; j < 5; ++j)
      car.stock_parts.push_back(static_cast<std::uint16_t>(1 + (k * 13 + j * 389) % 2000));
    c.cars.push_back(car);
  }
  c.package_count = 3;
  // Called once the parts and cars have their final contents, so the index covers all of them.
  kvq_game::career::catalogues::index_parts(c);
  return c;
}

void BM_RefillUsedMarket(benchmark::State& state) {
  const GameCatalogues c = market_catalogue();
  rec::Career career;
  career.year = 1990;
  // A fixed seed starts each run from the same random state, so timings of different runs can be
  // compared.
  auto random = kvq_game::race::seed_game_random(12345);
  std::size_t made = 0;
  for (auto _ : state) {
    // Each refill starts from an empty market; cars kept from the last one would change the work
    // and be counted again in made.
    career.market.clear();
    kvq_game::career::used_market::refill_used_market(career, c, random);
    made += career.market.size();
  }
  // kAvgIterations divides the sum by the iteration count: 30 cars over 3 iterations would show as
  // 10.
  state.counters["cars_kept"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefillUsedMarket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
