/*
 * Holds two independent helpers for widgets: breaking text into lines that fit a width, and
 * working out the strips of a light band that runs along a box's border. Wrapping works on code
 * point positions and asks a caller-supplied function for widths. The glint follows two paths from
 * one corner to the opposite one; split_path divides the band between the two edges of a path, and
 * glint_segments places the pieces for the chosen corner.
 */
#include "kvq_ui/layout/wrap_glint.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_base/numeric.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_game::layout::wrap_glint {
namespace {

// Byte offsets of the code points of `s`, and the end.
std::vector<std::size_t> code_point_starts(std::string_view s) {
  std::vector<std::size_t> out;
  out.reserve(s.size() + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    out.push_back(i);
    const auto lead = static_cast<unsigned char>(s[i]);
    i += lead < 0x80 ? 1 : kvq_formats::text::next_code_point(s, i).length;
  }
  // The extra end offset lets a slice run up to the last character without a special case.
  out.push_back(s.size());
  return out;
}

}  // namespace

// Each line starts from a candidate end that is only ever moved back, a word at a time, until the
// measured width is below max_width. Spaces at a break belong to neither line. Text that is empty
// or only spaces gives no lines.
std::vector<std::string> wrap_text_lines(std::string_view text, float max_width, MeasureFn measure) {
  std::vector<std::string> lines;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return lines;
  const std::vector<std::size_t> at = code_point_starts(text);
  const std::size_t len = at.size() - 1;  // characters
  const auto space = [&](std::size_t k) { return text[at[k]] == ' '; };
  const auto slice = [&](std::size_t b, std::size_t e) { return text.substr(at[b], at[e] - at[b]); };
  // Eight units a character: the first candidate of a line looks this far.
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, kvq_base::saturating_cast<std::int64_t>(0.125f * max_width)));

  std::size_t b = 0;
  while (true) {
    std::size_t end = len;
    // Testing n against len first also keeps b + n + 10 from wrapping when max_width is huge. For
    // max_width 80, n is 10 and the search for a space starts 20 characters into the line; if it
    // finds no break, the candidate is the whole rest of the text.
    if (n < len && b + n + 10 < len) {
      std::size_t e = b + n + 10;
      while (e > b && !space(e)) --e;
      if (e != b) {
        while (e > b && space(e)) --e;
        if (e != b) end = e + 1;
      }
    }
    // A width equal to max_width counts as too wide, and so does NaN.
    while (!(measure(slice(b, end)) < max_width)) {
      std::size_t k = end - 1;
      while (k > b && !space(k)) --k;
      // Back at the start of the line there is no break to take, so the line is kept although it
      // is too wide. This is also what ends the loop for a long unbroken word.
      if (k == b) break;
      while (k > b && space(k)) --k;
      if (k == b) break;
      end = k + 1;
    }
    std::size_t last = end;
    while (last > b && space(last - 1)) --last;
    lines.emplace_back(slice(b, last));
    std::size_t next = end;
    while (next < len && space(next)) ++next;
    if (next >= len) break;
    b = next;
  }
  return lines;
}

// Returns the last line's height and the total height, not a width. Each line gets 2 added: three
// lines of height 12 give {14, 42}.
std::pair<float, float> wrapped_text_extent(const text::FeFont& font, const std::vector<std::string>& lines) {
  if (lines.empty()) return {0.0f, 0.0f};
  float sum = 0.0f;
  float last = 0.0f;
  for (const auto& line : lines) {
    last = text::measure_text(font, line).height + 2.0f;
    sum += last;
  }
  return {last, sum};
}

namespace {

using Rgba8 = std::array<std::uint8_t, 4>;

// Rounds towards minus infinity, where C++ division rounds towards zero: -7 / 2 gives -4 here.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::uint8_t byte(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }
Rgba8 white(std::int64_t alpha) { return {255, 255, 255, byte(alpha)}; }

// start is where the band begins along the path, and on1 and on2 are its lengths on the first and
// second edge. Lengths may come out zero or negative, which the caller filters out.
struct PathSplit {
  std::int64_t start = 0, on1 = 0, on2 = 0;
  Rgba8 first_a{}, first_b{}, second_a{}, second_b{};
};

// e1 and e2 are the edge lengths, and band must be at least 1 because it is a divisor. The band
// lies past the corner, wholly before it, or across it.
PathSplit split_path(std::int64_t pos, std::int64_t band, std::int64_t e1, std::int64_t e2) {
  PathSplit p;
  bool straddling = false;
  std::int64_t seen = 0;
  if (pos > e1) {
    p.start = pos;
    p.on1 = 0;
    // Cut off at the end of the path, so the band shrinks as it runs out.
    p.on2 = std::min(e1 + e2 - pos, band);
  } else if (pos + band < e1) {
    p.on2 = 0;
    if (pos >= 0) {
      p.start = pos;
      p.on1 = band;
      seen = band;
    } else {
      p.start = 0;
      // A negative pos means the band is still entering, and only the part past the path's start
      // shows.
      p.on1 = pos + band;
      seen = std::max<std::int64_t>(pos + band, 0);
    }
  } else {
    straddling = true;
    p.start = pos;
    p.on1 = e1 - pos;
    p.on2 = band - p.on1;
  }
  if (!straddling) {
    const std::int64_t k = std::clamp<std::int64_t>(255 - floor_div(p.on1 * 255, band), 0, 255);
    p.first_a = {byte(k), byte(k), byte(floor_div(k * 255 + (255 - k) * std::min<std::int64_t>(seen, 255), 255)),
                 byte(floor_div(k * 221, 255))};
    p.first_b = white(221);
    p.second_a = white(0);
    p.second_b = white(floor_div(std::clamp<std::int64_t>(floor_div(p.on2 * 255, band), 0, 255) * 221, 255));
  } else {
    // Both strips take the same alpha at the corner, so the fade carries on around it. With e1 20,
    // pos 15 and band 10, on1 is 5, f is 127 and both sides meet at 110, between 0 at one end and
    // 221 at the other.
    const std::int64_t f = std::clamp<std::int64_t>(floor_div(p.on1 * 255, band), 0, 255);
    p.first_a = white(0);
    p.first_b = white(floor_div(f * 221, 255));
    p.second_a = white(floor_div(f * 221, 255));
    p.second_b = white(221);
  }
  return p;
}

GlintSegment strip(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, const Rgba8& a, const Rgba8& b,
                   std::uint8_t horizontal) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), a, b,
          horizontal};
}

}  // namespace

// Shape 1 starts at the top left corner, 2 at the top right, 3 at the bottom left and other values
// at the bottom right. For shape 1 with w 100, h 20, pos 15 and band 10, the first path gives a 1
// by 5 strip at (0, 15) and a 5 by 1 strip at (0, 19), the second a 10 by 1 strip at (15, 0).
std::vector<GlintSegment> glint_segments(std::int32_t w32, std::int32_t h32, std::int32_t pos32, std::int32_t band32,
                                         std::int32_t shape) {
  std::vector<GlintSegment> out;
  if (w32 < 2 || h32 < 2 || band32 < 1) return out;
  // Widened to 64 bits so that sums such as pos + band cannot overflow.
  const std::int64_t w = w32, h = h32, pos = pos32, band = band32;
  const bool rightward = shape == 1 || shape == 3;
  const bool downward = shape < 3;

  // First path: down the vertical edge, then along the horizontal one.
  const PathSplit p1 = split_path(pos, band, h, w);
  if (p1.start < h && p1.on1 >= 1) {
    const std::int64_t x = rightward ? 0 : w - 1;
    const std::int64_t y = downward ? p1.start : h - p1.start - p1.on1;
    out.push_back(strip(x, y, 1, p1.on1, p1.first_a, p1.first_b, 0));
  }
  if (p1.start + band >= h && p1.on2 >= 1) {
    const std::int64_t p = std::max<std::int64_t>(p1.start - h, 0);
    const std::int64_t y = downward ? h - 1 : 0;
    const std::int64_t x = rightward ? p : w - p - p1.on2;
    out.push_back(strip(x, y, p1.on2, 1, p1.second_a, p1.second_b, 1));
  }
  // Second path: along the horizontal edge, then down the vertical one.
  const PathSplit p2 = split_path(pos, band, w, h);
  if (p2.start < w && p2.on1 >= 1) {
    const std::int64_t y = downward ? 0 : h - 1;
    const std::int64_t x = rightward ? p2.start : w - p2.start - p2.on1;
    out.push_back(strip(x, y, p2.on1, 1, p2.first_a, p2.first_b, 1));
  }
  if (p2.start + band >= w && p2.on2 >= 1) {
    const std::int64_t p = std::max<std::int64_t>(p2.start - w, 0);
    const std::int64_t x = rightward ? w - 1 : 0;
    const std::int64_t y = downward ? p : h - p - p2.on2;
    out.push_back(strip(x, y, 1, p2.on2, p2.second_a, p2.second_b, 0));
  }
  return out;
}

}  // namespace kvq_game::layout::wrap_glint
