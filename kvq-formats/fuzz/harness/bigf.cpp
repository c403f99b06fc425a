// The BIGF directory and every entry's data range.
#include "kvq_formats/bigf.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::bigf;
  auto archive = parse_bigf(in);
  if (!archive) return;
  for (const BigfEntry& e : archive->entries) {
    auto data = entry_data(in, e);
    if (data) kvq_fuzz::keep(*data);
    kvq_fuzz::keep(archive->find(e.name));
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
