// Any text through the knockout round's track-number lookup.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_race/race/knockout.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  kvq_fuzz::keep(kvq_game::race::knockout_track_number(text));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4, run};
