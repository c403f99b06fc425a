// The night picture's directory of a "night.psh" file.
#include "kvq_assets/track.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) { kvq_fuzz::keep(kvq_assets::track::parse_night_psh(in)); }
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
