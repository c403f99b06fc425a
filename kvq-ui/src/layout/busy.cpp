/*
 * Reports whether a screen tree is busy, which elements still lack their content and which
 * checkboxes it has, and stores indicator levels. Element numbers run on through the panels, so
 * they are shifted by a panel's base on the way out and resolved to an owner on the way in.
 */
#include "kvq_ui/layout/busy.hpp"

#include <algorithm>

#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/queries.hpp"

namespace kvq_game::layout::busy {
namespace {

// The first non-empty property wins, accessor before othersource.
std::string bound_source(const Screen& s, const kvq_formats::lc::LcElement& e) {
  for (const std::string_view key : {"accessor", "othersource"}) {
    const auto v = props::element_prop_str(s, e, key);
    if (v && !v->empty()) return std::string(*v);
  }
  return "(none)";
}

}  // namespace

// One busy screen in the tree is enough; null panels are skipped.
bool screen_is_busy(const Screen& screen) {
  if (!screen.movies.empty()) return true;
  if (!screen.busy_waits.borrow()->empty()) return true;
  if (screen.credits_roll.borrow()->has_value()) return true;
  if (screen.end_of_era.borrow()->has_value()) return true;
  if (!screen.car_view_slots.empty()) return true;
  if (screen.next && screen_is_busy(*screen.next)) return true;
  for (const auto& [key, panel] : screen.panels) {
    if (panel && screen_is_busy(*panel)) return true;
  }
  return false;
}

// Covers the screen's own elements, not its panels. Sorting makes the result independent of
// element order.
std::vector<BoundElement> collect_bound_elements(const Screen& screen) {
  std::vector<BoundElement> out;
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const auto& e = screen.elements[i];
    const bool waits = (e.id == "KVQ5.CarLogo" && !screen.element_pictures.contains(i)) ||
                       (e.id == "KVQ5.ListBox" && !screen.lists.contains(i));
    if (waits) out.push_back({e.id, bound_source(screen, e)});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> collect_checkbox_accessors(const Screen& screen) {
  auto out = queries::checkbox_accessor_entries(screen);
  for (const auto& [base, panel] : panels::panels_in_key_order(screen)) {
    // The inner call numbers from the panel's start, so local 3 in a panel at base 40 becomes 43.
    for (auto& [index, accessor] : collect_checkbox_accessors(*panel)) out.emplace_back(index + base, std::move(accessor));
  }
  return out;
}

// level is ignored when set is false, and a number without an owner changes nothing.
void set_indicator_level(Screen& screen, std::uint64_t global, bool set, std::int32_t level) {
  const auto owner = panels::owning_screen(screen, global);
  if (!owner) return;
  if (set) {
    owner->first->indicator_levels.insert_or_assign(owner->second, level);
  } else {
    owner->first->indicator_levels.erase(owner->second);
  }
}

}  // namespace kvq_game::layout::busy
