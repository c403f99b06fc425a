/*
 * Turns a comma-separated text of timed steps into actions on the race panel. parse_panel_script
 * splits the text, has parse_panel_script_step read each piece and sorts the results by tick.
 * race_panel_script_step parses once, keeps the steps in the PanelScript and plays those that have
 * come due, moving a cursor that never goes back. Row steps change the selection in place, while
 * the other kinds go through the callbacks in PanelScriptActions.
 */
#include "open_driftmoor/app/race_panel/script.hpp"

#include <algorithm>
#include <charconv>

#include "kvq_settings/enhanced/settings.hpp"

namespace open_driftmoor::app::race_panel {
namespace {

std::string_view trimmed(std::string_view t) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && space(t.front())) t.remove_prefix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  return t;
}

// Accepts the text only if the number takes up all of it, so "12x", an empty text and a value too
// large for T give nullopt. from_chars takes no leading '+', so callers strip one first.
template <class T>
std::optional<T> whole(std::string_view t) {
  if (t.empty()) return std::nullopt;
  T v{};
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<std::size_t> enhancement_row(std::string_view id) {
  const auto& table = kvq_game::enhanced::settings::ENHANCEMENT_TABLE;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (ascii_equal_nocase(table[i].id, id)) return i;
  return std::nullopt;
}

}  // namespace

// Reads "tick:verb" or "tick:id:value". For example "120:row-" gives tick 120, kind row and value
// -1, and "+5:ID:+3" gives tick 5, kind set, value 3 and the table index of ID. Verbs are
// case-sensitive, ids are not.
std::optional<PanelScriptStep> parse_panel_script_step(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view tick = text.substr(0, colon);
  if (!tick.empty() && tick.front() == '+') tick.remove_prefix(1);
  if (tick.empty() || tick.front() == '+' || tick.front() == '-') return std::nullopt;
  const auto t = whole<std::uint64_t>(tick);
  if (!t) return std::nullopt;
  const std::string_view verb = text.substr(colon + 1);
  PanelScriptStep s;
  s.tick = *t;
  using K = PanelStepKind;
  if (verb == "open") s.kind = K::open;
  else if (verb == "close") s.kind = K::close;
  else if (verb == "row+" || verb == "row-") s = {*t, K::row, verb.back() == '+' ? 1 : -1, 0};
  else if (verb == "lvl+" || verb == "lvl-") s = {*t, K::level, verb.back() == '+' ? 1 : -1, 0};
  else if (verb == "enh") s = {*t, K::all, 0, 0};
  else {
    const auto c2 = verb.find(':');
    if (c2 == std::string_view::npos) return std::nullopt;
    const auto row = enhancement_row(verb.substr(0, c2));
    std::string_view number = verb.substr(c2 + 1);
    if (!number.empty() && number.front() == '+') {
      number.remove_prefix(1);
      // Only one '+' may be dropped; without this test "+-3" would be read as -3.
      if (!number.empty() && (number.front() == '-' || number.front() == '+')) return std::nullopt;
    }
    const auto value = whole<std::int32_t>(number);
    if (!row || !value) return std::nullopt;
    s = {*t, K::set, *value, *row};
  }
  return s;
}

std::vector<PanelScriptStep> parse_panel_script(std::string_view text) {
  std::vector<PanelScriptStep> steps;
  while (true) {
    const auto comma = text.find(',');
    // With no comma left, substr takes the rest. A piece that fails to parse, such as the empty
    // one after a trailing comma, is skipped and the others still count.
    if (const auto s = parse_panel_script_step(trimmed(text.substr(0, comma)))) steps.push_back(*s);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Steps on the same tick keep their written order, and the playback loop needs rising ticks to
  // stop at the first step not yet due.
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  return steps;
}

void race_panel_script_step(PanelScript& script, std::optional<std::string_view> text, std::uint64_t race_tick,
                            std::int32_t& selection, const PanelScriptActions& actions) {
  if (!script.steps) script.steps = text ? parse_panel_script(*text) : std::vector<PanelScriptStep>{};
  constexpr std::int64_t kRows = 47;
  const auto& steps = *script.steps;
  while (script.cursor < steps.size() && steps[script.cursor].tick <= race_tick) {
    const auto& s = steps[script.cursor++];
    switch (s.kind) {
      case PanelStepKind::open:
        if (actions.set_visible) actions.set_visible(true);
        break;
      case PanelStepKind::close:
        if (actions.set_visible) actions.set_visible(false);
        break;
      case PanelStepKind::row: {
        // The remainder keeps the sign of the sum, so a negative one is lifted by kRows: from row
        // 0, -1 gives 46. The 64-bit sum cannot overflow.
        const std::int64_t r = (std::int64_t{selection} + s.value) % kRows;
        selection = static_cast<std::int32_t>(r < 0 ? r + kRows : r);
        break;
      }
      case PanelStepKind::level:
        if (actions.apply_row) actions.apply_row(s.value);
        break;
      case PanelStepKind::all:
        if (actions.toggle_all) actions.toggle_all();
        break;
      case PanelStepKind::set:
        if (actions.change_row) actions.change_row(s.row, s.value);
        break;
    }
  }
}

}  // namespace open_driftmoor::app::race_panel
