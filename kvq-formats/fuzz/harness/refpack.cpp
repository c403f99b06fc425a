// RefPack streams: the header and the whole decoder.
#include "kvq_formats/refpack.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::refpack;
  kvq_fuzz::keep(read_refpack_header(in));
  auto out = refpack_decompress(in);
  if (out) kvq_fuzz::keep(*out);
}
}  // namespace

// The decoder reserves at most its own expansion bound times the stream.
const kvq_fuzz::Harness kvq_fuzz_harness{kvq_formats::refpack::kRefPackMaxExpansion, run};
