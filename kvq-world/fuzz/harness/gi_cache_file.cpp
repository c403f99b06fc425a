// Arbitrary bytes as a bounce-light cache file: the reader's header checks
// against the key and count the file itself claims (so that a well-formed
// file reaches the records) and against others, and the record decoder.
#include <cmath>
#include <cstddef>

#include "kvq_fuzz.hpp"
#include "kvq_world/gi/cache.hpp"

namespace {

namespace cache = kvq_game::gi::cache;

std::uint32_t word(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < in.size(); ++i) v |= std::uint32_t{in[at + i]} << (8 * i);
  return v;
}

void run(std::span<const std::uint8_t> in) {
  const std::uint64_t key = std::uint64_t{word(in, 8)} | (std::uint64_t{word(in, 12)} << 32);
  const std::size_t count = word(in, 16);
  for (const auto& [k, n] : {std::pair{key, count}, std::pair{key ^ 1, count}, std::pair{key, count + 1}}) {
    const auto samples = cache::parse_gi_cache(in, k, n);
    if (!samples) continue;
    // Accepted: exactly the claimed records, every value finite.
    if (samples->size() != n || in.size() != cache::kHeaderSize + cache::kRecordSize * n) __builtin_trap();
    for (const auto& s : *samples) {
      if (!std::isfinite(s.bounce_red) || !std::isfinite(s.sky) || !std::isfinite(s.sun)) __builtin_trap();
    }
    kvq_fuzz::keep(*samples);
  }
  // The decoder alone never reads past the bytes, whatever count it is told.
  const auto records = cache::read_gi_records(in, count);
  if (records.size() > in.size() / cache::kRecordSize) __builtin_trap();
  kvq_fuzz::keep(records);
}

}  // namespace

// The records are 20 bytes in and 20 bytes out: the copy stays near the input's size.
const kvq_fuzz::Harness kvq_fuzz_harness{8, run};
