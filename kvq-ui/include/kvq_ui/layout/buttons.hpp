#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_ui/layout/screen.hpp"

// A loaded screen as named, clickable things: its buttons with what they
// lead to, the elements carrying given names, a named element's rectangle,
// an element's callback and class, the numbers camera and player-picture
// elements stand for, and the geometry of the two sliders the front end
// draws itself. Read-only; elements by global index.
namespace kvq_game::layout::buttons {

using screen::Screen;

struct ScreenButton {
  std::optional<std::string> destination;
  std::optional<std::string> callback;
  std::optional<std::string> accessor;
  std::optional<std::int32_t> string_id;
  std::uint64_t index = 0;  // global
  std::pair<float, float> pos{0.0f, 0.0f};  // own `pos`, in the holding screen's coordinates
  std::int32_t offset = 0;
  std::int32_t step = 0;
  friend bool operator==(const ScreenButton&, const ScreenButton&) = default;
};
// Sorted by `pos` y, then x; equal positions keep element order.
std::vector<ScreenButton> collect_screen_buttons(const Screen& s);
// The one button of `collect_screen_buttons` with that element, read alone.
std::optional<ScreenButton> screen_button_of(const Screen& s, std::uint64_t global);

// (global index, position of the matching name), panels (hidden ones too)
// after the screen's own elements.
std::vector<std::pair<std::uint64_t, std::uint64_t>> find_elements_by_name(const Screen& s,
                                                                           std::span<const std::string_view> names);
// x, y, w, h of the first own element with the name, when it is shown.
std::optional<std::array<float, 4>> named_element_rect(const Screen& s, std::string_view name);

std::optional<std::string> element_callback(const Screen& s, std::uint64_t global);
std::optional<std::string> element_class_name(const Screen& s, std::uint64_t global);
std::optional<std::int32_t> camera_select_number(const Screen& s, std::uint64_t global);
std::optional<std::int32_t> camera_picture_number(const Screen& s, std::uint64_t global);
std::optional<std::int32_t> player_picture_number(const Screen& s, std::uint64_t global);

struct ChronicleSliderRect {
  std::uint64_t element = 0;  // own
  std::pair<float, float> pos{0.0f, 0.0f};
  std::pair<float, float> size{0.0f, 0.0f};
  std::pair<float, float> picture_size{0.0f, 0.0f};
  friend bool operator==(const ChronicleSliderRect&, const ChronicleSliderRect&) = default;
};
std::optional<ChronicleSliderRect> chronicle_slider_rect(const Screen& s);

struct CarSettingSliderRect {
  std::uint64_t element = 0;  // own
  std::pair<float, float> pos{0.0f, 0.0f};
  std::int32_t width = 0, height = 0;
  std::pair<float, float> picture_size{0.0f, 0.0f};
  friend bool operator==(const CarSettingSliderRect&, const CarSettingSliderRect&) = default;
};
std::optional<CarSettingSliderRect> car_setting_slider_rect(const Screen& s, std::uint64_t own);

}  // namespace kvq_game::layout::buttons
