// Flare tables (flare.dat).
#include "kvq_formats/particle_dat.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Hands the input to the flare reader and keeps whatever result comes back.
void run(std::span<const std::uint8_t> in) {
  kvq_fuzz::keep(kvq_formats::particle_dat::read_flare_file(in));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
