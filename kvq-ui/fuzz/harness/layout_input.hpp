/*
 * Decodes the whole input before cutting it at NUL bytes, then pairs the script's parsed elements
 * with a shared template map keyed by lowercased id.
 */
#pragma once

// The layout harnesses' one input form: a layout script, then each class
// template text after a NUL byte, all in Windows-1252.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_fuzz_layout {

struct LayoutInput {
  std::vector<kvq_formats::lc::LcElement> elements;
  std::shared_ptr<kvq_formats::lc::ControlTemplates> templates;
};

inline LayoutInput split_layout_input(std::span<const std::uint8_t> in) {
  namespace lc = kvq_formats::lc;
  std::string text;
  kvq_formats::text::decode_cp1252(in, text);
  std::string_view rest = text;
  const auto cut = rest.find('\0');
  const std::string_view script = rest.substr(0, cut);
  auto templates = std::make_shared<lc::ControlTemplates>();
  // Each pass drops everything up to and including the next NUL, so a trailing NUL still adds one
  // template parsed from empty text.
  while (cut != std::string_view::npos && !rest.empty()) {
    const auto nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
    lc::LcTemplate t = lc::parse_lc_templates(rest.substr(0, rest.find('\0')));
    // Of two ids that differ only in case, the later template replaces the earlier.
    std::string key = kvq_formats::text::unicode_lower(t.id);
    templates->insert_or_assign(std::move(key), std::move(t));
  }
  return {lc::parse_lc_layout(script), std::move(templates)};
}

}  // namespace kvq_fuzz_layout
