// A re-simulation package: read, then run against the testkit's three-car
// catalogue, as the --resim start does.
#include "kvq_formats/career/car_db.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_replay/resim/package.hpp"
#include "kvq_replay/resim/run.hpp"
#include "kvq_testkit/resim.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  static const std::vector<kvq_formats::career::CarDbEntry> catalogue = kvq_testkit::resim::catalogue();
  const auto setup = kvq_game::resim::package::read_resim_setup(in);
  if (!setup) return;
  const auto result = kvq_game::resim::run::resimulate_race(*setup, catalogue);
  if (result) {
    // Every seat has its list, each at its final length.
    const std::size_t want = 2 * setup->frames.size() + 1;
    if (result->pad_words.size() != result->race_indices.size()) __builtin_trap();
    for (const auto& [index, list] : result->pad_words)
      if (list.size() != want) __builtin_trap();
    if (kvq_game::resim::run::frames_ticks(*result) != 4 * setup->frames.size() + 2) __builtin_trap();
  }
  kvq_fuzz::keep(result);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
