/*
 * Parses .scn text into a list of elements and gives integer access to their table rows. The text
 * is cut into trimmed lines first, so that parse_scn can find where an element ends before it
 * reads the fields inside that range. Each header is followed by a position, then an optional
 * orientation, then free rows. The first malformed header or position fails the whole parse, with
 * a line number counted from 1.
 */
#include "kvq_formats/scn.hpp"

#include "kvq_formats/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kvq_formats::scn {
namespace {

using text::read_float_word;
using text::read_u32_word;
using text::split_white_space;
using text::strip_white_space;


// All or nothing: one word that is not a float rejects the whole row. An empty list gives an empty
// vector rather than none, so callers check the size as well.
std::optional<std::vector<float>> read_floats(const std::vector<std::string_view>& words) {
  std::vector<float> out;
  out.reserve(words.size());
  for (auto w : words) {
    auto v = read_float_word(w);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

constexpr std::string_view kElementSuffix = "_ELEMENT";

bool is_element_word(std::string_view head) {
  return head.size() >= kElementSuffix.size() && head.ends_with(kElementSuffix);
}

// A line that starts an element: "<KIND>_ELEMENT <version>".
bool is_header_line(std::string_view line) {
  // The version must be readable too: "GEOM_ELEMENT x" directly below an element's rows is taken
  // as one more row of it, while after a blank line parse_scn reports it as a bad version.
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  return is_element_word(line.substr(0, blank)) &&
         read_u32_word(strip_white_space(line.substr(blank + 1))).has_value();
}

ScnKind kind_of(std::string_view head) {
  if (head == "CAMERA_ELEMENT") return Camera{};
  if (head == "TRIGGER_ELEMENT") return Trigger{};
  if (head == "GEOM_ELEMENT") return Geom{};
  if (head == "AUDIO_ELEMENT") return Audio{};
  if (head == "PARTICLE_ELEMENT") return Particle{};
  return Other{std::string(head)};
}

}  // namespace


Result<std::vector<ScnElement>> parse_scn(std::string_view text) {
  std::vector<std::string_view> lines;
  // Blank lines are kept, so index + 1 is the line number in the text. The piece after the last
  // line feed is pushed too, even when empty.
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(strip_white_space(text.substr(start)));
      break;
    }
    lines.push_back(strip_white_space(text.substr(start, lf - start)));
    start = lf + 1;
  }

  std::vector<ScnElement> elements;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::uint64_t line_no = i + 1;
    if (line.empty()) {
      ++i;
      continue;
    }
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) {
      return bytes::fail(FormatError::unexpected_value(".scn", line_no, "<KIND>_ELEMENT <version>",
                                                       std::string(line)));
    }
    const std::string_view head = line.substr(0, blank);
    if (!is_element_word(head)) {
      return bytes::fail(
          FormatError::unexpected_value(".scn", line_no, "<KIND>_ELEMENT", std::string(head)));
    }
    const std::string_view version_text = line.substr(blank + 1);
    const auto version = read_u32_word(strip_white_space(version_text));
    if (!version) {
      return bytes::fail(FormatError::unexpected_value(".scn version", line_no, "integer",
                                                       std::string(version_text)));
    }

    // `end` is one past the element's last line. A header ends the body as a blank line does, so
    // elements need no gap between them.
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].empty() && !is_header_line(lines[end])) ++end;
    const std::size_t body = i + 1;

    ScnElement element;
    element.kind = kind_of(head);
    element.version = *version;
    element.line = line_no;

    // A header with nothing below it has body == end; the empty view then stands in for the
    // missing line in the error message.
    const std::string_view first = body < end ? lines[body] : std::string_view{};
    const auto position = read_floats(split_white_space(first));
    if (body == end || !position || position->size() != 3) {
      return bytes::fail(FormatError::unexpected_value(".scn position", line_no + 1, "3 floats",
                                                       std::string(first)));
    }
    std::copy(position->begin(), position->end(), element.position.begin());

    std::size_t row = body + 1;
    // Only a row of exactly nine floats is taken as orientation; another row stays unconsumed for
    // the loop below. For Audio, nine floats are an ordinary row.
    if (!std::holds_alternative<Audio>(element.kind) && row < end) {
      const auto orientation = read_floats(split_white_space(lines[row]));
      if (orientation && orientation->size() == 9) {
        element.orientation.emplace();
        std::copy(orientation->begin(), orientation->end(), element.orientation->begin());
        ++row;
      }
    }
    // rows and row_tokens grow together, so one index serves both. A row with a non-float word
    // goes to `text`, replacing what an earlier one put there.
    for (; row < end; ++row) {
      const auto words = split_white_space(lines[row]);
      if (auto values = read_floats(words)) {
        element.rows.push_back(std::move(*values));
        element.row_tokens.emplace_back(words.begin(), words.end());
      } else {
        element.text = std::string(lines[row]);
      }
    }
    elements.push_back(std::move(element));
    i = end;
  }
  return elements;
}

// `row` counts only the numeric rows after position and orientation. With "1 2", "abc", "3 4"
// there, row 1, column 0 is 3. Both indices are checked at 64 bits before they are narrowed.
std::optional<std::uint32_t> text_table_cell_u32(const ScnElement& element, std::uint64_t row,
                                                 std::uint64_t column) {
  if (row >= element.row_tokens.size()) return std::nullopt;
  const auto& words = element.row_tokens[static_cast<std::size_t>(row)];
  if (column >= words.size()) return std::nullopt;
  return read_u32_word(words[static_cast<std::size_t>(column)]);
}

}  // namespace kvq_formats::scn
