// MAD decoder tables from both sources: the table file and the program
// file's image (read as data only).
#include "kvq_formats/mad.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::mad;
  kvq_fuzz::keep(parse_madtables_bin(in));
  kvq_fuzz::keep(read_mad_tables_from_exe(in));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
