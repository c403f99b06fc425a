// .loc string files: the header, the tables of ids and every string table
// the header names (a few of them).
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fe_strings;
  for (std::uint32_t table = 0; table < 3; ++table) {
    auto strings = loc_table_strings(in, table);
    if (strings) kvq_fuzz::keep(*strings);
  }
  auto file = parse_loc_header(std::vector<std::uint8_t>(in.begin(), in.end()));
  if (!file) return;
  const FeStringTables t = build_fe_string_tables(*file, &*file);
  for (const auto& [id, text] : t.fe_texts) kvq_fuzz::keep(fe_text_owned(t, id));
  kvq_fuzz::keep(hud_text_by_id(t, 1));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
