/*
 * Draws the plain text version of the menu, row by row at fixed screen positions, into a TextSink.
 * The mode picks the path: career modes hand over to career_screen, the others go to race_rows.
 * The overloads that take sprites wrap the same drawing in a GlyphSink and need a loaded menu
 * font. Nothing here changes the state; debug_row only decides which row is highlighted.
 */
#include "open_driftmoor/career_ui/text_menu.hpp"

#include <algorithm>
#include <array>

#include "screen_text.hpp"

namespace open_driftmoor::career_ui {
namespace {

using app::race_setup::RaceSetupState;
using detail::put;

// Indexed by menu_mode, so the order is fixed: career_mode counts on 1 to 3 being the career
// entries, and race_rows on 4 and 5 being the knockouts.
constexpr std::array<std::string_view, 6> kModes{"QUICK RACE",     "EVOLUTION",      "TOURNAMENT", "FACTORY DRIVER",
                                                 "QUICK KNOCKOUT", "KNOCKOUT"};
constexpr std::array<std::string_view, 5> kTheyDrive{"SAME CAR", "SAME ERA", "SAME CLASS", "SAME ERA/CLASS",
                                                     "RANDOM CAR"};
constexpr std::array<std::string_view, 4> kTraffic{"NONE", "LIGHT", "MEDIUM", "HEAVY"};
// Runs parallel to kTraffic, since one level indexes both: level 2 reads "MEDIUM" with 5 cars.
constexpr std::array<unsigned, 4> kTrafficCars{0, 2, 5, 7};
constexpr std::array<std::string_view, 4> kDirections{"FORWARD", "FORWARD MIRRORED", "BACKWARD", "BACKWARD MIRRORED"};
constexpr Rgba kNoPaint{212.0f / 255.0f, 16.0f / 255.0f, 16.0f / 255.0f, 1.0f};

bool career_mode(std::uint8_t mode) { return mode >= 1 && mode <= 3; }

// Row 0 is the mode line; race_rows numbers its own rows from 1.
const Rgba& row_colour(const RaceSetupState& s, std::uint8_t row) {
  return s.debug_row == row ? kHighlightColour : kRowColour;
}

// Needs at least one offered car, because an index out of range falls back to entry 0.
// text_mode_menu returns early when the list is empty.
void race_rows(const RaceSetupState& s, TextSink& out) {
  const std::uint8_t mode = s.menu_mode;
  const auto& car = s.offered_cars[s.selected_car < s.offered_cars.size() ? s.selected_car : 0];
  if (mode == 5) {
    out.text(s.title, 0.08f, 0.30f, 0.045f, row_colour(s, 1));
  } else {
    std::string_view track;
    // With no tracks the name stays empty and the row is still drawn.
    if (!s.tracks.empty()) track = s.tracks[s.race_track < s.tracks.size() ? s.race_track : 0];
    put(out, 0.08f, 0.30f, 0.045f, row_colour(s, 1), "TRACK   < {} >", track);
  }
  put(out, 0.08f, 0.40f, 0.045f, row_colour(s, 2), "CAR     < {} >", car.name);
  const std::size_t count = car.paint_sets.size();
  // The index wraps round the car's paints: colour 7 of 3 gives 1, shown as 2 / 3. The max keeps
  // the modulo from dividing by zero for a car without paints, which then keeps the kNoPaint
  // swatch.
  const std::size_t i = s.colour_index % std::max<std::size_t>(count, 1);
  put(out, 0.08f, 0.48f, 0.045f, row_colour(s, 3), "PAINT   < {} / {} >", i + 1, count);
  Rgba swatch = kNoPaint;
  if (i < count) {
    const auto& rgb = car.paint_sets[i].rgb[0];
    swatch = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f};
  }
  out.text("####", 0.42f, 0.48f, 0.045f, swatch);
  const bool knockout = mode >= 4;
  put(out, 0.08f, 0.545f, 0.045f, row_colour(s, 4), "OPPONENTS  < {} >", knockout ? s.knockout_opponents : s.opponents);
  // Row numbers follow debug_row, not the order on screen: row 9 is drawn between rows 4 and 5.
  put(out, 0.08f, 0.602f, 0.04f, row_colour(s, 9), "THEY DRIVE < {} >", kTheyDrive[std::min<std::size_t>(s.opponent_car, 4)]);
  // Each lap or race removes one car, so the count of opponents is also the count of laps in mode
  // 4 and of races in mode 5; zero opponents count as one.
  const std::uint32_t k = s.knockout_opponents == 0 ? 1 : s.knockout_opponents;
  if (mode == 4)
    put(out, 0.08f, 0.66f, 0.045f, row_colour(s, 5), "LAPS    {}  (ONE CAR OUT PER LAP)", k);
  else if (mode == 5)
    put(out, 0.08f, 0.66f, 0.04f, row_colour(s, 5), "RACES   {}   LAPS < {} >   (LAST CAR OUT EACH RACE)", k, s.race_laps);
  else
    put(out, 0.08f, 0.66f, 0.045f, row_colour(s, 5), "LAPS    < {} >", s.race_laps);
  // Backwards adds 2 and mirror adds 1, matching the order of kDirections: both together give 3,
  // "BACKWARD MIRRORED".
  const std::size_t direction = (s.race_backwards ? 2u : 0u) + (s.race_mirror ? 1u : 0u);
  put(out, 0.08f, 0.74f, 0.045f, row_colour(s, 6), "DIRECTION  < {} >", kDirections[direction]);
  const std::size_t level = std::min<std::uint32_t>(s.race_traffic, 3);
  put(out, 0.08f, 0.80f, 0.04f, row_colour(s, 7), "TRAFFIC    < {} >   ({} CARS)", kTraffic[level], kTrafficCars[level]);
  put(out, 0.08f, 0.845f, 0.04f, row_colour(s, 8), "POLICE     < {} >", s.police ? "ON  (4 CARS)" : "OFF");
  out.text("UP/DOWN SELECT ROW   LEFT/RIGHT CHANGE   ENTER START   ESC QUIT", 0.08f, 0.91f, 0.026f, kHelpColour);
}

}  // namespace

// The career may be null, in which case career modes show a message in place of the screen. The
// font is checked here too, although the sink does the drawing, so without a font no sink receives
// text.
void text_mode_menu(const RaceSetupState& s, const CareerSession* career, TextSink& out) {
  if (!s.menu_font || !s.menu_font->font) return;
  const std::uint8_t mode = s.menu_mode;
  // Without a car nothing of the race menu is drawn, not even its title.
  if (!career_mode(mode) && s.offered_cars.empty()) return;
  out.text("OpenDriftmoor", 0.05f, 0.08f, 0.05f, kWhite);
  put(out, 0.08f, 0.15f, 0.04f, row_colour(s, 0), "MODE    < {} >", kModes[std::min<std::size_t>(mode, 5)]);
  if (!career_mode(mode)) {
    race_rows(s, out);
    return;
  }
  if (career != nullptr) {
    // The career screen counts its rows from 0 below the mode line: debug_row 3 becomes row 2, and
    // debug_row 0 means that none has the focus.
    const bool focus = s.debug_row != 0;
    career_screen(*career, CareerRows{focus, focus ? static_cast<std::uint8_t>(s.debug_row - 1) : kNoCareerRow}, out);
  } else {
    out.text("CAREER TABLES UNAVAILABLE", 0.08f, 0.30f, 0.045f, kRowColour);
  }
  out.text("UP/DOWN SELECT ROW   LEFT/RIGHT CHANGE   ENTER BUY / RACE   ESC QUIT", 0.08f, 0.85f, 0.028f, kHelpColour);
}

// The list is cleared before the font check, so a missing font gives an empty list and not the
// sprites of the last frame.
void text_mode_menu(const RaceSetupState& s, const CareerSession* career, std::vector<Sprite>& out) {
  out.clear();
  if (!s.menu_font || !s.menu_font->font) return;
  GlyphSink sink(*s.menu_font->font, out);
  text_mode_menu(s, career, sink);
}

void text_mode_notice(std::string_view message, bool two_buttons, TextSink& out) {
  std::size_t n = 0;
  // Only two lines are drawn, but the callback keeps returning true, so longer messages are
  // wrapped to the end and their later lines dropped.
  detail::wrap_lines(message, 50, [&](std::string_view l) {
    if (n < 2) out.text(l, 0.08f, 0.72f + 0.045f * static_cast<float>(n), 0.04f, kHighlightColour);
    ++n;
    return true;
  });
  // Puts the key help right under the text: at 0.765 after one line, at 0.81 after two or more. An
  // empty message counts as one line.
  const float y = 0.72f + 0.045f * static_cast<float>(std::min<std::size_t>(std::max<std::size_t>(n, 1), 2));
  out.text(two_buttons ? "ENTER YES   ESC NO" : "ENTER OK", 0.08f, y, 0.03f, kRowColour);
}

// Does not clear the list itself, unlike the menu's overload, so a caller can pass one that
// already holds the menu.
void text_mode_notice(const RaceSetupState& s, std::string_view message, bool two_buttons, std::vector<Sprite>& out) {
  if (!s.menu_font || !s.menu_font->font) return;
  GlyphSink sink(*s.menu_font->font, out);
  text_mode_notice(message, two_buttons, sink);
}

std::vector<Sprite> text_mode_menu(const RaceSetupState& s, const CareerSession* career) {
  std::vector<Sprite> out;
  text_mode_menu(s, career, out);
  return out;
}

}  // namespace open_driftmoor::career_ui
