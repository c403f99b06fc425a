// Layout scripts and control templates, and the typed reads of a few of
// their properties (which reach the expression evaluator).
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats;
  const std::string text = text::decode_utf8_lossy(in);
  const auto elements = lc::parse_lc_layout(text);
  for (std::size_t i = 0; i < elements.size() && i < 8; ++i) {
    std::size_t n = 0;
    for (const auto& [key, value] : elements[i].props) {
      if (++n > 8) break;
      kvq_fuzz::keep(lc::lc_element_int(elements[i], key));
      kvq_fuzz::keep(lc::lc_element_pair(elements[i], key));
      kvq_fuzz::keep(lc::lc_element_color(elements[i], key));
    }
    kvq_fuzz::keep(lc::lc_element_size(elements[i]));
  }
  const lc::LcTemplate t = lc::parse_lc_templates(text);
  kvq_fuzz::keep(lc::lc_data_part_value(t, "value"));
  for (const auto& [name, part] : t.part_defs) {
    for (const auto& a : part.attributes) kvq_fuzz::keep(lc::lc_screen_key(part, a));
  }
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
