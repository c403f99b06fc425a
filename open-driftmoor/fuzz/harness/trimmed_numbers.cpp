// Comma-separated number lists as fe.txt and the switches hold them.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/race_utils/trimmed_numbers.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace open_driftmoor::app::race_utils;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto wide = parse_trimmed_i64_list(text);
  const auto narrow = parse_trimmed_i16_list(text);
  // One number at most per comma-separated piece; every 16-bit one reads wide too.
  std::size_t pieces = 1;
  for (char c : text) pieces += c == ',';
  if (wide.size() > pieces || narrow.size() > wide.size()) __builtin_trap();
  kvq_fuzz::keep(wide.size() + narrow.size());
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
