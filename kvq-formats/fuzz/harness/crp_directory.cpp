// The CRP article lists and every entry's data range.
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  // A rejected header is an expected fault of the input and simply ends the run.
  if (!crp) return;
  for (const CrpEntry& e : crp->levels) kvq_fuzz::keep(crp_entry_data(e, in));
  for (const CrpEntry& e : crp->materials) kvq_fuzz::keep(crp_entry_data(e, in));
  // Read after the levels and materials, so their ranges are still tried when the article lists
  // fail.
  auto articles = crp_article_entries(*crp, in);
  if (!articles) return;
  for (const CrpArticleEntries& a : *articles) {
    for (const CrpEntry& e : a.entries) kvq_fuzz::keep(crp_entry_data(e, in));
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
