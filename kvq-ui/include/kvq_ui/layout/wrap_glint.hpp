#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq_ui/text.hpp"

// Word wrap of front-end texts against a caller's measure, and the strips of
// the glint that sweeps around a box's edge.
namespace kvq_game::layout::wrap_glint {

// A borrowed callable from a text to its width.
class MeasureFn {
 public:
  template <class F>
    requires(std::is_object_v<F> && !std::is_same_v<std::remove_cvref_t<F>, MeasureFn>)
  MeasureFn(const F& f)  // NOLINT: implicit on purpose, like a function reference
      : object_(&f), call_([](const void* o, std::string_view s) -> float {
          return (*static_cast<const F*>(o))(s);
        }) {}
  float operator()(std::string_view s) const { return call_(object_, s); }

 private:
  const void* object_;
  float (*call_)(const void*, std::string_view);
};

// Lines that fit `max_width` (strictly narrower), broken at spaces only; a
// single word wider than the width stays whole. No line ends in a space.
std::vector<std::string> wrap_text_lines(std::string_view text, float max_width, MeasureFn measure);

// (the last line's height + 2, the sum of every line's height + 2).
std::pair<float, float> wrapped_text_extent(const text::FeFont& font, const std::vector<std::string>& lines);

struct GlintSegment {
  float x = 0, y = 0, width = 0, height = 0;  // box pixels from its top-left
  std::array<std::uint8_t, 4> colour_a{};     // RGBA at the left or top end
  std::array<std::uint8_t, 4> colour_b{};
  std::uint8_t horizontal = 0;  // 1: a runs left to right; 0: top to bottom
  friend bool operator==(const GlintSegment&, const GlintSegment&) = default;
};

// The strips of a glint of length `band` whose tail is at `pos` along its
// two paths from the corner `shape` (1 to 4) of a w x h box.
std::vector<GlintSegment> glint_segments(std::int32_t w, std::int32_t h, std::int32_t pos, std::int32_t band,
                                         std::int32_t shape);

}  // namespace kvq_game::layout::wrap_glint
