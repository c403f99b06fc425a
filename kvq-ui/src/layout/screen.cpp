/*
 * Builds a screen whose per-element arrays line up with its elements, merges the selected state of
 * panels by name, and maps an element reference back to its index.
 */
#include "kvq_ui/layout/screen.hpp"

#include "kvq_ui/layout/queries.hpp"

namespace kvq_game::layout::screen {

Screen make_screen(std::vector<LcElement> elements, std::shared_ptr<const ControlTemplates> templates,
                   std::shared_ptr<const FeStringTables> strings) {
  Screen s;
  s.elements = std::move(elements);
  s.templates = std::move(templates);
  s.strings = std::move(strings);
  s.kinds.reserve(s.elements.size());
  for (const LcElement& e : s.elements) s.kinds.push_back(widget_kind::classify_widget_class(e.id));
  // Has to come after elements and templates are set, since the flags are computed from both.
  s.has_hover = queries::element_hover_flags(s);
  return s;
}

void collect_panel_selection(std::unordered_map<std::string, bool>& selection, std::span<const LcElement> elements) {
  for (const LcElement& e : elements) {
    const auto panel = kvq_formats::lc::lc_element_str(e, "panel");
    if (!panel || panel->empty()) continue;
    std::string key(*panel);
    // Upper-cases ASCII letters so that "Main" and "MAIN" share one entry.
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto state = kvq_formats::lc::lc_element_str(e, "state");
    // ORs into the entry, which starts as false, so one selected element is enough and later ones
    // cannot clear it.
    selection[std::move(key)] |= state && *state == "selected";
  }
}

std::optional<std::uint64_t> own_index(const Screen& screen, const LcElement& element) noexcept {
  const LcElement* p = &element;
  const LcElement* begin = screen.elements.data();
  // std::less orders even unrelated pointers, which plain < does not guarantee; a copy of an
  // element therefore gives nullopt.
  if (screen.elements.empty() || std::less<const LcElement*>{}(p, begin) ||
      !std::less<const LcElement*>{}(p, begin + screen.elements.size())) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(p - begin);
}

}  // namespace kvq_game::layout::screen
