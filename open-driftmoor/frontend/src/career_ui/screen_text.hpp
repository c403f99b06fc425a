#pragma once

// What the career screen's pages share inside this component: texts by id
// without copies, lines formatted into a buffer on the stack, and the wrap
// that hands each line over as it is made.

#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "open_driftmoor/career_ui/screen.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"

namespace open_driftmoor::career_ui::detail {

// Short texts stay on the stack; only a very long one reaches the heap.
using Line = fmt::basic_memory_buffer<char, 256>;

inline std::string_view view(const Line& l) { return {l.data(), l.size()}; }

template <typename... A>
void line(Line& out, fmt::format_string<A...> f, A&&... args) {
  out.clear();
  fmt::format_to(std::back_inserter(out), f, std::forward<A>(args)...);
}

// Draws the formatted text. Values are inserted as text only: a catalogue
// or string-table text is never a format.
template <typename... A>
void put(TextSink& sink, float x, float y, float h, const Rgba& c, fmt::format_string<A...> f, A&&... args) {
  Line l;
  fmt::format_to(std::back_inserter(l), f, std::forward<A>(args)...);
  sink.text(view(l), x, y, h, c);
}

// "Not Found" when the string tables lack the id.
std::string_view fe_text(const GameCatalogues& c, std::uint32_t id);
// The same, empty for id 0.
std::string_view name_text(const GameCatalogues& c, std::uint32_t id);
// A track's name text; "Not Found" for a track the catalogue lacks.
std::string_view track_text(const GameCatalogues& c, std::uint16_t track_id);
// A catalogue car's name; empty for a car the catalogue lacks.
std::string_view car_name(const GameCatalogues& c, std::uint16_t car_id);

// The text with every "%s" replaced by `with`, appended to `out`.
void replace_marks(std::string_view text, std::string_view with, Line& out);

bool is_wrap_space_at(std::string_view text, std::size_t i, std::size_t& length);

// Calls `emit(line)` for each wrapped line until it returns false.
template <typename Emit>
void wrap_lines(std::string_view text, std::size_t width, Emit&& emit) {
  Line current;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t len = 0;
    if (is_wrap_space_at(text, i, len)) {
      i += len;
      continue;
    }
    std::size_t end = i;
    while (end < n && !is_wrap_space_at(text, end, len)) ++end;
    const std::string_view word = text.substr(i, end - i);
    i = end;
    if (current.size() != 0 && current.size() + 1 + word.size() > width) {
      if (!emit(view(current))) return;
      current.clear();
    }
    if (current.size() != 0) current.push_back(' ');
    current.append(word.data(), word.data() + word.size());
  }
  if (current.size() != 0) emit(view(current));
}

// Up to `max_lines` lines of the wrapped text at (x, y0 + step k).
void wrapped(TextSink& sink, std::string_view text, std::size_t width, std::size_t max_lines, float x, float y0,
             float step, float h, const Rgba& c);

// Lists the pages look up every frame, kept between frames so that a
// rebuild allocates nothing once they have grown (main thread).
struct Scratch {
  TournamentList tournaments;
  std::vector<CarRow> car_rows;
  std::vector<const kvq_game::career::catalogues::PartRecord*> parts;
};
Scratch& scratch();

// The status line wrapped at 70, up to four lines from y 0.72.
void status_lines(const CareerSession& s, TextSink& sink);

}  // namespace open_driftmoor::career_ui::detail
