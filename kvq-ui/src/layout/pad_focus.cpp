/*
 * Decides where the focus goes when a direction is pressed, working only on the targets and groups
 * passed in. Most moves score candidates by distance between rectangle middles; tabs first step
 * along their strip, and list entries go up and down by row. When a list has no further entry on
 * show, pad_focus_move returns a PadListEdge instead of a target. pad_focus_after_scroll then
 * takes the outcome of a scroll attempt and picks the entry to focus or leaves the list.
 */
#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/pad.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::pad {
namespace {

using widget_walk::total_order_key;

// Uses the middle of the rectangle, not the target's own `centre`, which may be shifted for a
// label or a marker.
std::pair<float, float> centre_of(const PadTarget& t) {
  return {t.rect[0] + t.rect[2] / 2.0f, t.rect[1] + t.rect[3] / 2.0f};
}

struct Scored {
  float primary = 0.0f;
  float score = 0.0f;
};

// Lower is better, and sideways distance costs double. Going right, a target 100 ahead and 30 off
// the line scores 100 + 60 = 160 and loses to one 120 straight ahead.
Scored score_of(std::pair<float, float> from, const PadTarget& t, PadDirection d) {
  const auto [cx, cy] = centre_of(t);
  const float dx = cx - from.first, dy = cy - from.second;
  float primary = 0.0f, secondary = 0.0f;
  switch (d) {
    case PadDirection::Up: primary = -dy, secondary = dx; break;
    case PadDirection::Down: primary = dy, secondary = dx; break;
    case PadDirection::Left: primary = -dx, secondary = dy; break;
    case PadDirection::Right: primary = dx, secondary = dy; break;
  }
  return {primary, primary + 2.0f * std::fabs(secondary)};
}

// The best target that `keep` accepts: first among those more than 1 unit
// ahead, else among all; the earlier wins a tie.
template <typename Keep>
std::optional<std::size_t> best_target(std::pair<float, float> from, std::span<const PadTarget> targets,
                                       PadDirection d, Keep keep) {
  // The second pass makes the focus wrap round. Behind the start the scores turn negative, so the
  // farthest target in line wins: going right from the last of a row, targets at -100 and -300
  // score just that, and -300 is chosen.
  for (const bool ahead_only : {true, false}) {
    std::optional<std::size_t> best;
    std::int32_t best_key = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!keep(i)) continue;
      const Scored s = score_of(from, targets[i], d);
      if (ahead_only && !(s.primary > 1.0f)) continue;
      const std::int32_t key = total_order_key(s.score);
      if (!best || key < best_key) best = i, best_key = key;
    }
    if (best) return best;
  }
  return std::nullopt;
}

bool horizontal(PadDirection d) { return d == PadDirection::Left || d == PadDirection::Right; }
std::int64_t forward(PadDirection d) { return d == PadDirection::Down || d == PadDirection::Right ? 1 : -1; }

bool in_group(const ButtonGroup& g, std::uint64_t element) {
  return std::find(g.begin(), g.end(), element) != g.end();
}

// The nearest target from `cur` among those `keep` accepts; stay when none.
template <typename Keep>
PadMove nearest_kept(std::span<const PadTarget> targets, const PadTarget& cur, PadDirection d, Keep keep) {
  const auto best = best_target(centre_of(cur), targets, d, [&](std::size_t i) { return keep(targets[i]); });
  if (!best) return PadStay{};
  return PadFocusTo{targets[*best]};
}

// Entries of a list in (row, position in the targets) order.
bool entry_before(const PadTarget& a, std::size_t ia, const PadTarget& b, std::size_t ib) {
  return a.row < b.row || (a.row == b.row && ia < ib);
}

}  // namespace

std::optional<std::size_t> nearest_target_in_direction(std::span<const PadTarget> targets, std::size_t from,
                                                       PadDirection direction) {
  if (from >= targets.size()) return std::nullopt;
  return best_target(centre_of(targets[from]), targets, direction, [from](std::size_t i) { return i != from; });
}

// The start need not be among the candidates. Since the second pass takes targets on every side,
// PadNowhere comes back only for an empty span.
PadMove nearest_target_from(const PadTarget& target, std::span<const PadTarget> candidates, PadDirection direction) {
  const auto best = best_target(centre_of(target), candidates, direction, [](std::size_t) { return true; });
  if (!best) return PadNowhere{};
  return PadFocusTo{candidates[*best]};
}

// `current` must be a valid position in `targets`. Tabs found in a group, list entries and
// everything else each follow their own path below.
PadMove pad_focus_move(std::span<const PadTarget> targets, std::size_t current, std::span<const ButtonGroup> groups,
                       PadDirection d) {
  const PadTarget& cur = targets[current];
  const bool list_entry = cur.role == PadRole::DropDownRow || cur.role == PadRole::ListRow;
  if (!list_entry) {
    if (cur.role == PadRole::Tab) {
      for (const ButtonGroup& g : groups) {
        if (!in_group(g, cur.index)) continue;
        float lo = 0.0f, hi = 0.0f;
        bool any = false;
        for (const PadTarget& t : targets) {
          if (!in_group(g, t.index)) continue;
          lo = any ? std::min(lo, t.rect[1]) : t.rect[1];
          hi = any ? std::max(hi, t.rect[1]) : t.rect[1];
          any = true;
        }
        // The strip is a row if the tops of its members lie within 20 units, the same threshold
        // that collect_tab_groups uses.
        const bool row = !any || hi - lo <= 20.0f;
        const auto pos = static_cast<std::int64_t>(std::find(g.begin(), g.end(), cur.index) - g.begin());
        const std::int64_t i = pos + forward(d);
        // Only a press along the strip steps to a neighbour. In the group 3, 4, 5, right from 4
        // gives 5, while right from 5, or down from any of them, looks for the nearest target
        // outside the group. A neighbour without a target falls through to that search as well.
        if (row == horizontal(d) && i >= 0 && i < static_cast<std::int64_t>(g.size())) {
          const std::uint64_t member = g[static_cast<std::size_t>(i)];
          for (const PadTarget& t : targets)
            if (t.index == member) return PadFocusTo{t};
        }
        return nearest_kept(targets, cur, d, [&](const PadTarget& t) { return !in_group(g, t.index); });
      }
    }
    const auto next = nearest_target_in_direction(targets, current, d);
    if (!next) return PadStay{};
    return PadFocusTo{targets[*next]};
  }
  if (horizontal(d)) {
    // Sideways presses do nothing in an open drop-down list, whereas in a list box they lead out
    // to another element.
    if (cur.role == PadRole::DropDownRow) return PadStay{};
    return nearest_kept(targets, cur, d, [&](const PadTarget& t) { return t.index != cur.index; });
  }
  // Up and down walk the list's entries in row order.
  const auto same_list = [&](const PadTarget& t) { return t.index == cur.index && t.role == cur.role; };
  const bool down = d == PadDirection::Down;
  // One pass finds the closest entry beyond the current one, along with the first and last on
  // show. Those two matter only at the edge: on row 9 of rows 4 to 9, down returns first 4, last 9
  // and step 1.
  std::optional<std::size_t> next, first, last;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const PadTarget& t = targets[i];
    if (!same_list(t)) continue;
    if (!first || entry_before(t, i, targets[*first], *first)) first = i;
    if (!last || entry_before(targets[*last], *last, t, i)) last = i;
    if (i == current) continue;
    if (down && entry_before(cur, current, t, i) && (!next || entry_before(t, i, targets[*next], *next))) next = i;
    if (!down && entry_before(t, i, cur, current) && (!next || entry_before(targets[*next], *next, t, i))) next = i;
  }
  if (next) return PadFocusTo{targets[*next]};
  PadListEdge edge;
  if (first) edge.first_row = targets[*first].row;
  if (last) edge.last_row = targets[*last].row;
  edge.step = down ? 1 : -1;
  return edge;
}

PadMove pad_focus_after_scroll(std::span<const PadTarget> targets, const PadTarget& current, PadDirection direction,
                               bool scrolled, std::span<const PadTarget> entries) {
  if (scrolled) {
    if (entries.empty()) return PadNowhere{};
    // `entries` should be in row order after the scroll. Going down, the newly revealed row is
    // taken from the end, otherwise from the front.
    return PadFocusTo{direction == PadDirection::Down ? entries.back() : entries.front()};
  }
  if (current.role != PadRole::ListRow) return PadNowhere{};
  const PadMove m = nearest_kept(targets, current, direction,
                                 [&](const PadTarget& t) { return t.index != current.index; });
  // Staying put is reported as PadNowhere here, so the result never contains PadStay.
  if (std::holds_alternative<PadStay>(m)) return PadNowhere{};
  return m;
}

// Goes by height first and then from left to right. Heights are compared exactly, so a target at y
// = 100 comes before one at y = 100.5 however far right it lies; equal positions keep the earlier
// one.
std::optional<std::size_t> first_target_in_reading_order(std::span<const PadTarget> targets) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!best) {
      best = i;
      continue;
    }
    const auto a = centre_of(targets[i]);
    const auto b = centre_of(targets[*best]);
    const std::int32_t ay = total_order_key(a.second), by = total_order_key(b.second);
    if (ay < by || (ay == by && total_order_key(a.first) < total_order_key(b.first))) best = i;
  }
  return best;
}

}  // namespace kvq_game::layout::pad
