#pragma once

// What some widgets of a screen show: the car set-up sliders' positions and
// the slider under the pointer, the indicator bars' levels, the quick-fix
// check boxes' ticks and the chronicle icons' pictures. One result per
// candidate element, in order; pure reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_game/career/record.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace open_driftmoor::app::setup_values {

// A candidate element: its global index and the text naming its value.
struct ElementText {
  std::uint64_t element = 0;
  std::string text;
};

// The set-up index an element's text names (cut at "(", trimmed, exact).
std::optional<std::size_t> setup_index_of(std::string_view text);

struct SliderPosition {
  std::uint64_t element = 0;
  bool found = false;
  std::int64_t position = 0;
  std::int64_t count = 0;
  friend bool operator==(const SliderPosition&, const SliderPosition&) = default;
};
// `career` and the selected garage index; no career, no car: not found.
std::vector<SliderPosition> car_setting_positions(std::span<const ElementText> elements,
                                                  const kvq_game::career::record::Career* career,
                                                  std::size_t selected);

struct SliderHit {
  std::uint64_t element = 0;
  std::size_t setup_index = 0;
  float x = 0.0f, y = 0.0f;
  std::int32_t width = 0, height = 0;
  float picture_width = 0.0f, picture_height = 0.0f;
  friend bool operator==(const SliderHit&, const SliderHit&) = default;
};
std::optional<SliderHit> car_setting_slider_at(std::span<const ElementText> elements,
                                               const kvq_game::layout::screen::Screen& screen, float x, float y);

// The readers a bar's level comes from.
struct LevelRange {
  std::int32_t value = 0, minimum = 0, maximum = 0;
};
struct BarSources {
  std::function<std::optional<std::int32_t>(std::string_view)> other_source;
  std::function<std::optional<std::int32_t>(std::string_view)> damage;  // the damage accessors only
  std::function<std::optional<LevelRange>(std::string_view)> level_setting;
  std::function<std::optional<std::string>(std::string_view)> accessor_text;
};
struct BarElement {
  std::uint64_t element = 0;
  std::string text;
  bool from_other_source = false;  // the text is the element's `othersource`
};
struct BarLevel {
  std::uint64_t element = 0;
  bool has_level = false;
  std::int32_t level = 0;
  friend bool operator==(const BarLevel&, const BarLevel&) = default;
};
std::vector<BarLevel> indicator_bar_levels(std::span<const BarElement> elements, const BarSources& sources);

// 1 ticked, 0 not, 2 not a quick-fix box.
std::vector<std::pair<std::uint64_t, std::uint8_t>> quick_fix_checkbox_values(
    std::span<const ElementText> elements, const std::set<std::string, std::less<>>& picks);

std::vector<std::pair<std::uint64_t, std::string>> chronicle_icon_names(
    std::span<const std::pair<std::uint64_t, std::int64_t>> icons, std::span<const std::string> names);

}  // namespace open_driftmoor::app::setup_values
