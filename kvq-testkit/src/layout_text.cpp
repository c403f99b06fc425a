/*
 * Produces the section-and-key text for layout scripts and control templates from plain
 * structures. Each section header is followed at once by its own keys, since a line belongs to the
 * header above it; elements, states and parts keep the order in which they are given.
 */
#include "kvq_testkit/layout_text.hpp"

namespace kvq_testkit::layout_text {
namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ',';
    out += names[i];
  }
  return out;
}

void write_lines(std::string& out, const KeyValues& kv) {
  for (const auto& [k, v] : kv) out += k + "=" + v + "\n";
}

}  // namespace

std::string lay_script(std::span<const LayElement> elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    out += "[element." + std::to_string(i) + "]\n";
    out += "id=" + elements[i].id + "\n";
    write_lines(out, elements[i].props);
  }
  return out;
}

std::string control_template_text(const TemplateText& t) {
  std::string out = "[control]\n";
  out += "id=" + t.id + "\n";
  out += "parts=" + joined(t.parts) + "\n";
  write_lines(out, t.control);
  // A state without parts still gets its line, as "parts=" with nothing after it.
  for (const auto& [state, parts] : t.states) out += "[state." + state + "]\nparts=" + joined(parts) + "\n";
  for (const auto& p : t.part_defs) {
    out += "[part." + p.name + "]\nid=" + p.kind + "\n";
    write_lines(out, p.props);
  }
  return out;
}

}  // namespace kvq_testkit::layout_text
