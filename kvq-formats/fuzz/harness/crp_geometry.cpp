// CRP geometry records: point sets, "Anqt" tables, "dz" lists, "sf" windows
// and each "pr" primitive on its own.
#include <algorithm>

#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::crp;
  auto crp = parse_crp_header(in);
  if (!crp) return;
  kvq_fuzz::keep(read_crp_entry_geometry(crp->levels, in, tag_code("BndP")));
  kvq_fuzz::keep(read_crp_entry_geometry(crp->levels, in, tag_code("Wndo")));
  kvq_fuzz::keep(collect_crp_sf_windows(crp->materials, in));
  auto articles = crp_article_entries(*crp, in);
  if (!articles) return;
  // Articles may all name the same records; a few reach every path.
  const std::size_t n = std::min<std::size_t>(articles->size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entries = (*articles)[i].entries;
    kvq_fuzz::keep(crp_read_anqt(in, entries));
    std::uint64_t budget = crp_decode_budget(in.size());
    for (const CrpEntry& e : entries) {
      if (e.is_part(part_code("dz"))) {
        if (auto data = crp_entry_data(e, in)) kvq_fuzz::keep(parse_crp_dz(*data));
      } else if (e.is_part(part_code("pr"))) {
        for (bool variant : {false, true}) {
          kvq_fuzz::keep(decode_crp_primitive(entries, in, e, e.lod(), 0, variant, budget));
        }
      }
    }
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
