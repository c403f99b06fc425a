// A set-up text as the host reads it, and the whole input as one value.
#include "kvq_fuzz.hpp"
#include "kvq_net/options/setup_text.hpp"

namespace {

namespace o = kvq_net::options;

void run(std::span<const std::uint8_t> in) {
  const auto records = o::parse_setup_text(in);
  for (const auto& r : records) {
    if (r.empty()) __builtin_trap();
    kvq_fuzz::keep(o::encode_option_message(r));
  }
  kvq_fuzz::keep(o::parse_option_value(in));
  kvq_fuzz::keep(o::strip_blanks(std::string_view(reinterpret_cast<const char*>(in.data()), in.size())));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
