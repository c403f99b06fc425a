/*
 * Translates the text attached to screen elements into values the widgets can show: slider
 * positions, bar levels, checkbox states and icon names. Setup sliders are found by matching the
 * label before any bracket against the career's slider table, and the same match serves both
 * drawing and hit testing. The list-building functions return one entry per element in input
 * order, even when nothing was found, so callers can pair results by position. Nothing is kept
 * between calls.
 */
#include "open_driftmoor/app/setup_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "kvq_base/numeric.hpp"
#include "kvq_ui/layout/buttons.hpp"

namespace open_driftmoor::app::setup_values {
namespace {

namespace rec = kvq_game::career::record;

std::string_view trim_spaces(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// "Brakes (front)" gives "Brakes". Without a bracket find returns npos and the whole text is kept.
std::string_view value_name(std::string_view text) { return trim_spaces(text.substr(0, text.find('('))); }

// Half away from zero, saturating; NaN 0.
std::int64_t round_saturating(float v) { return kvq_base::saturating_cast<std::int64_t>(std::round(v)); }

// " 49.5 % " loses its spaces and percent sign and rounds to 50. The number must use up all the
// remaining text, so "12abc" gives no level, and neither does a lone "%".
std::optional<std::int32_t> level_from_text(std::string_view text) {
  auto t = trim_spaces(text);
  while (!t.empty() && t.back() == '%') t.remove_suffix(1);
  t = trim_spaces(t);
  if (t.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return kvq_base::saturating_cast<std::int32_t>(std::round(v));
}

}  // namespace

std::optional<std::size_t> setup_index_of(std::string_view text) {
  const auto name = value_name(text);
  for (std::size_t i = 0; i < rec::car_setup_sliders.size(); ++i)
    if (rec::car_setup_sliders[i].name == name) return i;
  return std::nullopt;
}

std::vector<SliderPosition> car_setting_positions(std::span<const ElementText> elements, const rec::Career* career,
                                                  std::size_t selected) {
  std::vector<SliderPosition> out;
  out.reserve(elements.size());
  for (const auto& e : elements) {
    SliderPosition r{e.element};
    const auto i = setup_index_of(e.text);
    if (i && career != nullptr && !career->garage.empty()) {
      // A selection past the end falls back to the last car. The garage must be non-empty here, or
      // `size() - 1` would wrap.
      const auto& car = career->garage[std::min(selected, career->garage.size() - 1)];
      const auto& row = rec::car_setup_sliders[*i];
      const std::int64_t n = rec::setup_positions(row);
      // Single precision, as the slider's count.
      const float steps = (car.setup[*i] - row.minimum) / row.step;
      const std::int64_t p = round_saturating(steps);
      r.found = true;
      // The inner max keeps the upper bound at 0 when there are no positions, because std::clamp
      // needs its low bound not to exceed its high one.
      r.position = std::clamp<std::int64_t>(p, 0, std::max<std::int64_t>(n - 1, 0));
      r.count = n;
    }
    out.push_back(r);
  }
  return out;
}

std::optional<SliderHit> car_setting_slider_at(std::span<const ElementText> elements,
                                               const kvq_game::layout::screen::Screen& screen, float x, float y) {
  for (const auto& e : elements) {
    const auto i = setup_index_of(e.text);
    if (!i) continue;
    const auto r = kvq_game::layout::buttons::car_setting_slider_rect(screen, e.element);
    if (!r) continue;
    const auto [x0, y0] = r->pos;
    const auto [pw, ph] = r->picture_size;
    // The slider body and its picture share a top-left corner but may differ in size, so a point
    // in either counts. Right and bottom edges are excluded, and the first matching element wins
    // where sliders overlap.
    const bool in_body = x0 <= x && x < x0 + static_cast<float>(r->width) && y0 <= y &&
                         y < y0 + static_cast<float>(r->height);
    const bool in_picture = x0 <= x && x < x0 + pw && y0 <= y && y < y0 + ph;
    if (in_body || in_picture) return SliderHit{e.element, *i, x0, y0, r->width, r->height, pw, ph};
  }
  return std::nullopt;
}

std::vector<BarLevel> indicator_bar_levels(std::span<const BarElement> elements, const BarSources& sources) {
  std::vector<BarLevel> out;
  out.reserve(elements.size());
  for (const auto& e : elements) {
    BarLevel r{e.element};
    std::optional<std::int32_t> level;
    // Sources are tried in a fixed order: damage, then a level setting, then accessor text. An
    // element marked for the other source uses that alone, with no fallback, and an unset callback
    // counts as having no answer.
    if (e.from_other_source) {
      if (sources.other_source) level = sources.other_source(e.text);
    } else if (const auto d = sources.damage ? sources.damage(e.text) : std::nullopt) {
      level = d;
    } else {
      const auto range = sources.level_setting ? sources.level_setting(value_name(e.text)) : std::nullopt;
      // An empty or reversed range goes on to the accessor text, which also keeps the division
      // below from dividing by zero.
      if (range && range->minimum < range->maximum) {
        // 64 bits: a wide range overflowed the product in 32.
        const std::int64_t c = range->value, lo = range->minimum, hi = range->maximum;
        // A value of 30 in 20 to 60 gives 10 * 100 / 40 = 25. The clamp only fits the result into
        // 32 bits, so a value outside its range can still give a level below 0 or above 100.
        level = static_cast<std::int32_t>(std::clamp<std::int64_t>((c - lo) * 100 / (hi - lo), INT32_MIN, INT32_MAX));
      } else if (const auto text = sources.accessor_text ? sources.accessor_text(e.text) : std::nullopt) {
        level = level_from_text(*text);
      }
    }
    if (level) {
      r.has_level = true;
      r.level = *level;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint8_t>> quick_fix_checkbox_values(
    std::span<const ElementText> elements, const std::set<std::string, std::less<>>& picks) {
  constexpr std::string_view kPrefix = "QUICKFIX.";
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  out.reserve(elements.size());
  for (const auto& e : elements) {
    // 2 marks an element that is not a quick-fix box; boxes get 1 when picked and 0 when not.
    // "QUICKFIX.Tyres" is looked up in the picks as "Tyres".
    std::uint8_t v = 2;
    if (e.text.size() >= kPrefix.size() && std::string_view(e.text).starts_with(kPrefix))
      v = picks.contains(std::string_view(e.text).substr(kPrefix.size())) ? 1 : 0;
    out.emplace_back(e.element, v);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> chronicle_icon_names(
    std::span<const std::pair<std::uint64_t, std::int64_t>> icons, std::span<const std::string> names) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  out.reserve(icons.size());
  for (const auto& [element, index] : icons) {
    // A negative index shows the first name, while one past the end gives an empty string.
    const auto i = static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0));
    out.emplace_back(element, i < names.size() ? names[static_cast<std::size_t>(i)] : std::string());
  }
  return out;
}

}  // namespace open_driftmoor::app::setup_values
