// Registry exports, 8-bit or UTF-16 after a byte-order mark.
#include "kvq_formats/reg.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the export, then looks up at most 4 x 4 = 16 values by the path and name they were parsed
// with, before keeping the whole export.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::reg;
  const RegExport exp = parse_reg_export(in);
  for (std::size_t i = 0; i < exp.keys.size() && i < 4; ++i) {
    for (std::size_t j = 0; j < exp.keys[i].values.size() && j < 4; ++j)
      kvq_fuzz::keep(reg_lookup(exp, exp.keys[i].path, exp.keys[i].values[j].name));
  }
  kvq_fuzz::keep(exp);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
