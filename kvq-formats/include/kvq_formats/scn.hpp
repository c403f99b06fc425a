#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// SCN scene texts: the elements (start positions, cameras, audio emitters,
// triggers, particles, geometry) that place things in a track.
namespace kvq_formats::scn {

struct Camera {
  friend bool operator==(const Camera&, const Camera&) = default;
};
struct Trigger {
  friend bool operator==(const Trigger&, const Trigger&) = default;
};
struct Geom {
  friend bool operator==(const Geom&, const Geom&) = default;
};
struct Audio {
  friend bool operator==(const Audio&, const Audio&) = default;
};
struct Particle {
  friend bool operator==(const Particle&, const Particle&) = default;
};
// Any other head word ending in "_ELEMENT", kept whole.
struct Other {
  std::string word;
  friend bool operator==(const Other&, const Other&) = default;
};
using ScnKind = std::variant<Camera, Trigger, Geom, Audio, Particle, Other>;

struct ScnElement {
  ScnKind kind;
  std::uint32_t version = 0;
  // Number of the header line, counted from 1.
  std::uint64_t line = 0;
  std::array<float, 3> position{};
  std::optional<std::array<float, 9>> orientation;
  // One entry per numeric body line after the position and orientation;
  // `row_tokens` holds the same lines' words.
  std::vector<std::vector<float>> rows;
  std::vector<std::vector<std::string>> row_tokens;
  // The last body line that is not numeric.
  std::optional<std::string> text;
};

// The elements of a decoded (UTF-8) SCN text in file order. Error offsets are
// line numbers.
Result<std::vector<ScnElement>> parse_scn(std::string_view text);

// One word of an element's numeric rows read as an exact unsigned 32-bit
// integer; none when the cell is missing or the word is not such a number.
std::optional<std::uint32_t> text_table_cell_u32(const ScnElement& element, std::uint64_t row,
                                                 std::uint64_t column);

}  // namespace kvq_formats::scn
