// A track's ".lsp" opponent file.
#include "kvq_assets/track.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) { kvq_fuzz::keep(kvq_assets::track::parse_racer_work(in)); }
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
