// A /proc status text read by the resource reader: either both figures or
// nothing.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_platform/process.hpp"

namespace {

void run(std::span<const std::uint8_t> in) {
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const auto use = kvq_platform::process::parse_proc_status(text);
  if (use) {
    if (text.find("VmRSS:") == std::string_view::npos || text.find("Threads:") == std::string_view::npos) __builtin_trap();
    if (use->fds != 0) __builtin_trap();
    kvq_fuzz::keep(use->rss_kib + use->threads);
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
