/*
 * Holds the dead-zone tables per controller and edits them by pointer or by step. A table is flat:
 * axis n has its lower bound at 2n and its upper bound at 2n + 1. A press goes through
 * deadzone_point_value, which stores the grab; later moves go through deadzone_point_update, which
 * drags while a grab is stored and otherwise refreshes the hover. Both pointer and step edits end
 * in set_lower or set_upper and then cap. Reads use current_table, which never grows the list,
 * while edits use editable_table, which may.
 */
#include "kvq_ui/layout/deadzone.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kvq_base/log.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::deadzone {
namespace {
KVQ_LOG_TARGET("kvq_game::layout::deadzone");
namespace lc = kvq_formats::lc;

constexpr std::string_view kDeadzoneClass = "KVQ5.DEADZONE";
const DeadzoneTable kDefaultTable{};

// At least one table is allowed, so selection 0 stays editable with no controller listed.
std::uint64_t table_bound(const Screen& s) { return std::max<std::uint64_t>(s.controllers.size(), 1); }

// The current controller's table, appended up to when missing; none for a
// selection past the listed controllers, which no table may be grown to.
DeadzoneTable* editable_table(Screen& s) {
  if (s.controller_selection >= table_bound(s)) return nullptr;
  while (s.deadzones.size() <= s.controller_selection) s.deadzones.emplace_back();
  return &s.deadzones[s.controller_selection];
}

// Also covers the bound that was not edited: set_controller_deadzones stores values as given, so a
// stored 128 becomes 127 at the first edit of its axis.
void cap(DeadzoneTable& t, std::uint32_t axis) {
  t.bounds[axis * 2] = std::min(t.bounds[axis * 2], 127);
  t.bounds[axis * 2 + 1] = std::min(t.bounds[axis * 2 + 1], 127);
}

// The edited bound in 64 bits, the other kept 5 away.
void set_upper(DeadzoneTable& t, std::uint32_t axis, std::int64_t v) {
  // With lower at 40, a request for 42 gives 45. The ceiling is applied last, so with lower at 125
  // the result is 127 and the gap is smaller than 5.
  const std::int64_t lower = t.bounds[axis * 2];
  t.bounds[axis * 2 + 1] = static_cast<std::int32_t>(std::min<std::int64_t>(std::max(v, lower + 5), 127));
}
void set_lower(DeadzoneTable& t, std::uint32_t axis, std::int64_t v) {
  // With upper at 50, a request for 48 gives 45; with upper at 3 the floor wins and gives 0.
  const std::int64_t upper = t.bounds[axis * 2 + 1];
  t.bounds[axis * 2] = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min(v, upper - 5), 0, 127));
}

struct Bar {
  std::int32_t half = 1;
  std::int64_t centre = 0;
};
// Both parts are cut to whole units before they are added: x 100.7 and width 200 give half 100 and
// centre 200. The sum is formed in 64 bits, so a far-off position cannot overflow it.
Bar bar_of(const Screen& s, const lc::LcElement& e) {
  const float width = geometry::element_size(s, e, 0).first;
  const std::int32_t half = bar_half(width);
  return {half, half + std::int64_t{kvq_base::saturating_cast<std::int32_t>(geometry::element_pos(s, e).first)}};
}

// Five units wide, the same as the handle that draw_deadzone paints around the mark.
bool near(std::int64_t c, std::int64_t mark) { return c >= mark - 2 && c <= mark + 2; }

}  // namespace

// The cap at 7 keeps axis * 2 + 1 inside the 16 bounds; a missing property means axis 0.
std::uint32_t element_axis(const Screen& s, const lc::LcElement& e) {
  const auto v = props::element_prop_number(s, e, "hackindex");
  return v ? std::min<std::uint32_t>(kvq_base::saturating_cast<std::uint32_t>(*v), 7) : 0;
}

// Never below 1, because callers divide by it: widths 0 and 3 both give 1, and 200 gives 100.
std::int32_t bar_half(float width) noexcept {
  const std::int32_t half = kvq_base::saturating_cast<std::int32_t>(width) / 2;
  return half < 2 ? 1 : half;
}

const DeadzoneTable& current_table(const Screen& s) noexcept {
  return s.controller_selection < s.deadzones.size() ? s.deadzones[s.controller_selection] : kDefaultTable;
}

bool any_controller_active(const Screen& s) noexcept {
  return std::any_of(s.controllers.begin(), s.controllers.end(), [](const ControllerEntry& c) { return c.active != 0; });
}

std::optional<DeadzoneGrab> deadzone_grab_at(const Screen& s, Point p) {
  if (!any_controller_active(s)) return std::nullopt;
  const DeadzoneTable& t = current_table(s);
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const lc::LcElement& e = s.elements[i];
    if (e.id != kDeadzoneClass) continue;
    const auto [x, y] = geometry::element_pos(s, e);
    const auto [w, h] = geometry::element_size(s, e, 0);
    if (!(x <= p.first && p.first <= x + w && y <= p.second && p.second <= y + h)) continue;
    const std::uint32_t axis = element_axis(s, e);
    const Bar b = bar_of(s, e);
    // Bounds are in 128ths of the half width, so 64 on a half of 100 puts handles 50 units either
    // side of the centre.
    const std::int64_t D = std::int64_t{t.bounds[axis * 2]} * b.half / 128;
    const std::int64_t U = std::int64_t{t.bounds[axis * 2 + 1]} * b.half / 128;
    const std::int64_t c = kvq_base::saturating_cast<std::int32_t>(p.first);
    std::uint32_t code = 0;
    // The upper bound is tested first, so it wins where handles overlap. On a half of 20, bounds
    // 40 and 45 land at 6 and 7, and a point on either takes the upper one.
    if (near(c, b.centre + U)) {
      code = kUpperRight;
    } else if (near(c, b.centre - U)) {
      code = kUpperLeft;
    } else if (near(c, b.centre + D)) {
      code = kLowerRight;
    } else if (near(c, b.centre - D)) {
      code = kLowerLeft;
    }
    if (code != 0) return DeadzoneGrab{i, code};
  }
  return std::nullopt;
}

void deadzone_drag_to(Screen& s, std::uint64_t element, std::uint32_t grab, float px) {
  if (grab == 0 || element >= s.elements.size()) return;
  const lc::LcElement& e = s.elements[element];
  const Bar b = bar_of(s, e);
  // The distance from the centre is what counts, so left and right handles give the same value.
  // With centre 200 and half 100, a pointer at 250 gives 50 * 128 / 100 = 64.
  const std::int64_t f = std::clamp<std::int64_t>(
      std::llabs(kvq_base::saturating_cast<std::int32_t>(px) - b.centre) * 128 / b.half, 0, 128);
  const std::uint32_t axis = element_axis(s, e);
  DeadzoneTable* t = editable_table(s);
  if (t == nullptr) return;
  if (grab == kUpperLeft || grab == kUpperRight) {
    set_upper(*t, axis, f);
  } else if (grab == kLowerLeft || grab == kLowerRight) {
    set_lower(*t, axis, f);
  }
  cap(*t, axis);
}

void deadzone_point_update(Screen& s, Point p) {
  if (s.deadzone_drag) {
    const DeadzoneGrab d = *s.deadzone_drag;
    deadzone_drag_to(s, d.element, d.grab, p.first);
  } else {
    s.deadzone_hover = deadzone_grab_at(s, p);
  }
}

// The press also applies its position at once, so a grab slightly off the mark can already move
// the bound. False means that nothing was grabbed and nothing changed.
bool deadzone_point_value(Screen& s, Point p) {
  const auto g = deadzone_grab_at(s, p);
  if (!g) return false;
  s.deadzone_drag = g;
  deadzone_drag_to(s, g->element, g->grab, p.first);
  return true;
}

// True means that the element is a dead-zone bar and took the step, even when no table can be
// edited. The flag is read from the screen owning the element, which is why set_deadzone_bound
// writes it into every panel.
bool deadzone_step(Screen& top, std::uint64_t global, std::int32_t delta) {
  const auto at = widget_walk::owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return false;
  Screen& s = *at->screen;
  const lc::LcElement& e = s.elements[at->index];
  if (e.id != kDeadzoneClass) return false;
  const std::uint32_t axis = element_axis(s, e);
  // Read before editable_table may append a table; until then the value comes from the default
  // one.
  const std::int64_t v = current_table(s).bounds[axis * 2 + (s.deadzone_flag == 1 ? 1 : 0)];
  DeadzoneTable* t = editable_table(s);
  if (t == nullptr) return true;
  const std::int64_t a = v + delta;
  if (s.deadzone_flag == 1) {
    set_upper(*t, axis, a);
  } else if (s.deadzone_flag == 0) {
    set_lower(*t, axis, a);
  }
  cap(*t, axis);
  return true;
}

void set_deadzone_bound(Screen& s, std::uint8_t flag) {
  s.deadzone_flag = flag;
  for (auto& [key, panel] : s.panels) set_deadzone_bound(*panel, flag);
}

// Values are stored unclamped, and panels are not visited.
void set_controller_deadzones(Screen& s, std::uint64_t controller, const std::array<std::int32_t, 16>& values) {
  if (controller >= table_bound(s)) {
    KVQ_DEBUG("dead-zone table past the listed controllers ignored", field("controller", controller),
              field("controllers", s.controllers.size()));
    return;
  }
  while (s.deadzones.size() <= controller) s.deadzones.emplace_back();
  s.deadzones[controller].bounds = values;
}

void set_controller_list(Screen& s, const std::vector<ControllerEntry>& list, std::uint64_t current) {
  const std::size_t n = list.size();
  s.deadzones.resize(std::max<std::size_t>(n, 1));
  // Held inside the new list: current 5 with three controllers selects 2. The tables were resized
  // to match, so the selection has a table, and tables of controllers that remain by index keep
  // their bounds.
  s.controller_selection = std::min<std::uint64_t>(current, n > 0 ? n - 1 : 0);
  s.controllers = list;
  for (auto& [key, panel] : s.panels) set_controller_list(*panel, list, current);
}

}  // namespace kvq_game::layout::deadzone
