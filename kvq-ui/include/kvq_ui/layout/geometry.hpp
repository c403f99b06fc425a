#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"

// Element positions and sizes in layout units (640 x 480 a screen), in the
// coordinates of the screen that owns the element. Absent values are 0.
namespace kvq_game::layout::geometry {

using kvq_formats::lc::LcElement;
using kvq_formats::lc::LcPart;
using screen::Screen;
using Vec2 = std::pair<float, float>;

Vec2 element_pos(const Screen& s, const LcElement& e);
// Used by drawing and references: the parts' box only when the template asks
// for autosize, and only at depth 0.
Vec2 element_size(const Screen& s, const LcElement& e, std::uint32_t depth);
// Used by hit tests, dragging and pad navigation: the parts' box unless the
// template's autosize is "0".
Vec2 element_extent(const Screen& s, const LcElement& e);
Vec2 element_base_size(const Screen& s, const LcElement& e, std::uint32_t depth);
std::optional<Vec2> template_parts_extent(const Screen& s, const LcElement& e);
// Whole units.
std::optional<std::pair<double, double>> part_measured_size(const Screen& s, const LcElement& e, const LcPart& part,
                                                            std::uint32_t depth);

// The font used to measure text parts when the named one is not loaded.
inline constexpr std::string_view kDefaultFont = "univers8b.ffn";

}  // namespace kvq_game::layout::geometry
