// Engine .spl records and track .key lists.
#include "kvq_formats/level_files.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::level_files;
  auto keys = parse_key_file(in);
  if (keys) kvq_fuzz::keep(*keys);
  auto spl = parse_engine_spl(in);
  if (spl) kvq_fuzz::keep(*spl);
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
