// A CRP file's effect points and op material sets.
#include <set>
#include <string>

#include "kvq_assets/crp_effects.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_assets::crp_effects;
  auto crp = kvq_formats::crp::parse_crp_header(in);
  // Everything below needs the parsed header, so input without one ends here.
  if (!crp) return;
  kvq_fuzz::keep(collect_crp_effect_points(*crp, in));
  std::set<std::string> names;
  // Both calls add to one set, so a material found by both is kept once.
  rmth_ops_8004(*crp, in, names);
  rmth_ops_8002(*crp, in, names);
  kvq_fuzz::keep(names);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
