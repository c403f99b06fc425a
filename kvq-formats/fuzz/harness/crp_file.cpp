// A whole CRP file as a loader reads it: render records, materials, point
// sets and every article with its items and value lists, all kept, decoded
// under one budget for the file, through the buffers views the asset
// loaders use.
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_formats/crp/buffers.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (!crp) return;
  CrpFileBudget budget(in.size());
  auto rmth = crp_rmth_materials(*crp, in, &budget);
  auto mt = crp_data_buffer_entries(*crp, in, &budget);
  auto bndp = read_crp_entry_geometry(crp->levels, in, tag_code("BndP"), &budget);
  auto wndo = read_crp_entry_geometry(crp->levels, in, tag_code("Wndo"), &budget);
  kvq_fuzz::keep(collect_crp_sf_windows(crp->materials, in));
  auto lists = crp_data_buffers(*crp, in);
  std::vector<CrpArticle> articles;
  std::vector<std::optional<std::vector<AnqtItem>>> anqt;
  std::vector<std::vector<CrpDzEntry>> dz;
  if (lists) {
    for (const CrpArticleEntries& a : *lists) {
      auto article = parse_crp_article(*crp, in, a.entries, 0, false, std::nullopt, &budget);
      if (article) articles.push_back(std::move(*article));
      anqt.push_back(crp_read_anqt(in, a.entries, &budget));
      for (const CrpEntry& e : a.entries) {
        if (!e.is_part(part_code("dz"))) continue;
        auto data = crp_entry_data(e, in);
        if (!data) continue;
        auto values = parse_crp_dz(*data, &budget);
        if (values) dz.push_back(std::move(*values));
      }
    }
  }
  kvq_fuzz::keep(rmth);
  kvq_fuzz::keep(mt);
  kvq_fuzz::keep(bndp);
  kvq_fuzz::keep(wndo);
  kvq_fuzz::keep(articles);
  kvq_fuzz::keep(anqt);
  kvq_fuzz::keep(dz);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
