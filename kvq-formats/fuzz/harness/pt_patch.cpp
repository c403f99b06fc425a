// A PT patch header at the start of the input, its codec and its samples
// decoded from the same bytes.
#include "kvq_formats/bnk.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::bnk;
  auto header = read_pt_patch_header(in, 0);
  if (!header) return;
  kvq_fuzz::keep(select_codec(*header));
  kvq_fuzz::keep(decode_pt_patch(*header, in));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
