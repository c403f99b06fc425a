// The two HUD configuration files from one input (its first byte times eight
// is where file 1 ends): every section found and its values read, a section
// ensured and the pending options applied. Indexes stay inside the files.
#include <cstdlib>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/hud_config.hpp"

namespace {

namespace hc = open_driftmoor::app::hud_config;

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  const std::size_t split = std::min<std::size_t>(in.size() - 1, std::size_t{in[0]} * 8);
  auto config = hc::hud_config_from_bytes({in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(split)},
                                          {in.begin() + 1 + static_cast<std::ptrdiff_t>(split), in.end()}, false);
  const std::size_t n = hc::section_count(config);
  for (std::uint32_t layout = 0; layout < 5; ++layout) {
    const auto [found, at] = hc::find_hud_config_section(config, layout, 640, 480);
    if (found ? at >= n : at != n) std::abort();
    if (found && (!hc::hud_config_entry(config, at) || !hc::hud_option_values(config.file2, at))) std::abort();
    kvq_fuzz::keep(hc::shown_hud_option(config, 10, layout, 640, 480).value_or(0));
  }
  if (hc::hud_config_entry(config, n)) std::abort();
  // The option values see file 2 alone, which may hold more records than
  // there are sections (the smaller of the two files' record counts): they
  // answer for every whole record of file 2 and for nothing past it.
  const std::size_t records2 = config.file2.size() / hc::kFile2Record;
  if (hc::hud_option_values(config.file2, n).has_value() != (n < records2)) std::abort();
  if (hc::hud_option_values(config.file2, records2)) std::abort();
  config.pending[10] = 0;
  hc::apply_pending_hud_options(config, 7, 800, 600);
  if (!hc::find_hud_config_section(config, 7, 800, 600).first) std::abort();
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
