// Particle tables (particle.dat, carpart.dat).
#include "kvq_formats/particle_dat.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Reads the particle count by itself, then the whole table, from the same bytes; neither result
// gates the other.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::particle_dat;
  kvq_fuzz::keep(particle_count(in));
  kvq_fuzz::keep(read_particle_file(in));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
