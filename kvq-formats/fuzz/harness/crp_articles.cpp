// CRP articles one at a time, as a caller that draws one object: every
// level of detail, then one level, then the variant vertices.
#include <algorithm>

#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (!crp) return;
  auto articles = crp_article_entries(*crp, in);
  if (!articles) return;
  const std::size_t n = std::min<std::size_t>(articles->size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entries = (*articles)[i].entries;
    kvq_fuzz::keep(crp_geometry_kind(*crp, in, entries));
    kvq_fuzz::keep(parse_crp_article(*crp, in, entries, 0, false, std::nullopt));
    kvq_fuzz::keep(parse_crp_article(*crp, in, entries, 7, true, std::uint8_t{0}));
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
