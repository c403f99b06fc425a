// A BNKl bank and a few of its slots decoded, as the audio engine's cache
// does on first use. Slot headers and sub-patches may share all their bytes;
// the readers bound both by a multiple of the bank's length.
#include <algorithm>

#include "kvq_formats/bnk.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::bnk;
  auto bank = parse_bnk(in);
  if (!bank) return;
  const std::size_t n = std::min<std::size_t>(bank->slots.size(), 8);
  for (std::size_t i = 0; i < n; ++i) kvq_fuzz::keep(bnk_slot_patch(*bank, in, i));
  kvq_fuzz::keep(bnk_slot_patch(*bank, in, bank->slots.size()));
}
}  // namespace

// The sharing limit allows 32 × length (+4 KiB) in header bytes or samples,
// each costing a few bytes of records.
const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
