// FEStrings.csv spreadsheet exports.
#include "kvq_formats/fe_strings.hpp"
#include "kvq_fuzz.hpp"

namespace {
// Parses the bytes with 1 as second argument, looks up text id 1, then keeps the tables whole.
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fe_strings;
  const FeStringTables t = parse_fe_strings_csv(in, 1);
  kvq_fuzz::keep(fe_text_by_id(t, 1));
  kvq_fuzz::keep(t);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
