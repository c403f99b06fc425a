#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/screen.hpp"

// Shared small steps of the widget operations: the screen that owns a
// global index together with the panel offset down to it, and the flag and
// number reads of element properties.
namespace kvq_game::layout::widget_walk {

using screen::Screen;

template <class S>
struct OwnerAt {
  S* screen = nullptr;
  std::uint64_t index = 0;
  float dx = 0.0f, dy = 0.0f;  // the placeholder positions summed from the top screen down
};

// Allocates nothing.
template <class S>
std::optional<OwnerAt<S>> owner_at(S& top, std::uint64_t global) noexcept {
  static_assert(std::is_same_v<std::remove_const_t<S>, Screen>);
  OwnerAt<S> at{&top, global, 0.0f, 0.0f};
  while (true) {
    const panels::IndexTarget t = panels::resolve_element_index(*at.screen, at.index);
    if (const auto* own = std::get_if<panels::Own>(&t)) {
      at.index = own->index;
      return at;
    }
    const auto& p = std::get<panels::Panel>(t);
    const auto it = at.screen->panels.find(p.key);
    if (it == at.screen->panels.end() || !it->second) return std::nullopt;
    if (p.key < at.screen->elements.size()) {
      const auto [x, y] = geometry::element_pos(*at.screen, at.screen->elements[p.key]);
      at.dx += x;
      at.dy += y;
    }
    at.screen = it->second.get();
    at.index = p.local;
  }
}

// The position of the placeholder element of panel `key`; (0, 0) when the
// key is no own element.
inline geometry::Vec2 panel_offset(const Screen& s, std::uint64_t key) {
  if (key >= s.elements.size()) return {0.0f, 0.0f};
  return geometry::element_pos(s, s.elements[key]);
}

// Present and not 0; NaN counts as not 0.
inline bool prop_flag(const Screen& s, const kvq_formats::lc::LcElement& e, std::string_view key) {
  const auto v = props::element_prop_number(s, e, key);
  return v && *v != 0.0;
}

inline float prop_f32(const Screen& s, const kvq_formats::lc::LcElement& e, std::string_view key, float fallback) {
  const auto v = props::element_prop_number(s, e, key);
  return v ? static_cast<float>(*v) : fallback;
}

// The own value when present and not empty.
inline std::optional<std::string_view> own_text(const kvq_formats::lc::LcElement& e, std::string_view key) {
  const auto v = kvq_formats::lc::lc_element_str(e, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The key that orders floats by the IEEE 754 total order (-0 before +0,
// NaNs at the ends by sign).
inline std::int32_t total_order_key(float v) noexcept {
  const auto bits = std::bit_cast<std::int32_t>(v);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace kvq_game::layout::widget_walk
