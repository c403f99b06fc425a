// CRP materials: the "mt" table and each article's "Base" material.
#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (!crp) return;
  kvq_fuzz::keep(crp_mt_materials(crp->materials, in));
  auto articles = crp_article_entries(*crp, in);
  if (!articles) return;
  for (const CrpArticleEntries& a : *articles) {
    kvq_fuzz::keep(crp_has_base_bit15(in, a.entries));
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
