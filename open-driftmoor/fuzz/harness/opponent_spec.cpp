// fe.txt read as a whole, then the race cars of its car[N] keys against a
// small catalogue: every slot reads, and an entry keeps its catalogue car.
#include <array>
#include <string>
#include <vector>

#include "kvq_formats/fetxt.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/glue/pa_trace/opponent_spec.hpp"

namespace {

namespace pa = open_driftmoor::app::glue::pa_trace;
using kvq_formats::career::CarDbEntry;

// Built once and returned by reference, so entries can be compared against the same cars in every
// run. The codes differ in case and one is empty; only the second car has a paint set.
const std::vector<CarDbEntry>& catalogue() {
  static const std::vector<CarDbEntry> cars = [] {
    std::vector<CarDbEntry> c(3);
    const std::array<const char*, 3> codes = {"ab1", "CD2", ""};
    for (std::size_t i = 0; i < c.size(); ++i) {
      c[i].car_id = static_cast<std::uint16_t>(i + 1);
      c[i].model_code = codes[i];
      c[i].name = std::string("Car ") + codes[i];
      c[i].part_ids = {1, 2, 3};
    }
    c[1].paint_sets.resize(1);
    c[1].paint_sets[0].rgb[0] = {1, 2, 3};
    return c;
  }();
  return cars;
}

void run(std::span<const std::uint8_t> in) {
  const auto table = kvq_formats::fetxt::parse_fetxt(in, {}, [](std::string_view) { return std::nullopt; });
  const auto entries = pa::fe_txt_opponents(table, catalogue(), 9, "ab1");
  for (const pa::RaceCarEntry& e : entries) {
    // Catalogue ids run from 1 to 3 and each car there has three part ids, so an entry must carry
    // a known id yet come back with its part list emptied.
    if (!e.car.part_ids.empty() || e.car.car_id == 0 || e.car.car_id > 3) __builtin_trap();
  }
  const auto class_8 = pa::class_8_filenames(table);
  if (class_8.size() > 8) __builtin_trap();
  // Id 9 has no car in the catalogue, and p reaches 4, one past the last index here.
  const std::vector<std::uint16_t> ids = {3, 1, 2, 9};
  // Seeding from the input's size makes a replayed input draw the same numbers.
  auto random = kvq_game::race::seed_game_random(static_cast<std::uint32_t>(in.size()));
  for (std::uint64_t p = 0; p < 5; ++p) {
    if (auto e = pa::opponent_entry_coloured(ids, catalogue(), random, p, {&CarDbEntry::name, &CarDbEntry::name}))
      kvq_fuzz::keep(e->text_b.size());
  }
  kvq_fuzz::keep(entries.size() + class_8.size());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
