/*
 * Lays out the career screen as lines of text at fractional screen positions and sends them to a
 * TextSink. career_screen picks the page from the session's mode; the factory page finds the
 * mission or promotion to show and builds its lines with the helpers in detail, which look up
 * texts, fill in names and wrap. GlyphSink is the sink that turns those lines into glyph quads.
 * The session is only read here, so what is shown depends on its state at the time of the call.
 */
#include "open_driftmoor/career_ui/screen.hpp"

#include <algorithm>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/career_ui/event_page.hpp"
#include "screen_text.hpp"

namespace open_driftmoor::career_ui {
namespace detail {

namespace cat = kvq_game::career::catalogues;

// The view points into the catalogue's texts or at a literal, so it must not outlive the
// catalogue.
std::string_view fe_text(const GameCatalogues& c, std::uint32_t id) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(c.texts, id);
  return t ? *t : std::string_view("Not Found");
}

// Id 0 means "no text" and gives an empty view, where fe_text would look it up and could answer
// "Not Found".
std::string_view name_text(const GameCatalogues& c, std::uint32_t id) { return id == 0 ? std::string_view() : fe_text(c, id); }

std::string_view track_text(const GameCatalogues& c, std::uint16_t track_id) {
  const auto* t = cat::find_track(c, track_id);
  return t ? name_text(c, cat::track_name_text_id(*t)) : std::string_view("Not Found");
}

// An unknown car gives an empty name, while an unknown track is written as "Not Found".
std::string_view car_name(const GameCatalogues& c, std::uint16_t car_id) {
  const auto* car = cat::find_car(c, car_id);
  return car ? std::string_view(car->name) : std::string_view();
}

// Appends to out without clearing it. The search runs over the source text only, so a mark inside
// the inserted text is not expanded again. "%s, GO %s" with "DRIVER" gives "DRIVER, GO DRIVER".
void replace_marks(std::string_view text, std::string_view with, Line& out) {
  std::size_t from = 0;
  for (std::size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", from)) {
    out.append(text.data() + from, text.data() + at);
    out.append(with.data(), with.data() + with.size());
    from = at + 2;
  }
  // Adds what follows the last mark, or the whole text when there is none.
  out.append(text.data() + from, text.data() + text.size());
}

// The white space of Unicode, as UTF-8.
bool is_wrap_space_at(std::string_view t, std::size_t i, std::size_t& length) {
  // Bytes past the end read as 0, which matches no pattern below, so a sequence cut off at the end
  // is no space and nothing outside the view is touched.
  const auto b = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  const unsigned c0 = b(0);
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D)) {
    length = 1;
    return true;
  }
  // U+0085 and U+00A0: a no-break space is also a place to wrap.
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) {
    length = 2;
    return true;
  }
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) {
    length = 3;
    return true;
  }
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c0 == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    length = 3;
    return true;
  }
  if ((c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) || (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80)) {
    length = 3;
    return true;
  }
  return false;
}

// Draws at most max_lines lines and drops the rest; false from the callback tells wrap_lines to
// stop. Line k sits at y0 + k * step, so the third status line is at 0.72 + 2 * 0.033 = 0.786.
void wrapped(TextSink& sink, std::string_view text, std::size_t width, std::size_t max_lines, float x, float y0,
             float step, float h, const Rgba& c) {
  std::size_t k = 0;
  wrap_lines(text, width, [&](std::string_view l) {
    if (k >= max_lines) return false;
    sink.text(l, x, y0 + step * static_cast<float>(k), h, c);
    ++k;
    return true;
  });
}

// One object per thread, shared by all callers on it: a nested user would overwrite what an outer
// one still needs.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

void status_lines(const CareerSession& s, TextSink& sink) {
  if (s.status_line.empty()) return;
  wrapped(sink, s.status_line, 70, 4, 0.08f, 0.72f, 0.033f, 0.026f, kStatusColour);
}

}  // namespace detail

namespace {

namespace cat = kvq_game::career::catalogues;
using detail::Line;
using detail::put;

constexpr std::string_view kPlayerName = "DRIVER";
constexpr std::uint32_t kCategoryTexts = 18176;
constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

constexpr std::string_view kRanks[] = {"JUNIOR TEST DRIVER", "TEST DRIVER", "CHIEF TEST DRIVER", "ACE TEST DRIVER"};

// Only the value 1 is a pass. A career list shorter than the catalogue is allowed: missions past
// its end count as not passed.
bool passed(const Career& c, std::size_t i) { return i < c.missions.size() && c.missions[i] == 1; }

std::optional<std::size_t> first_not_passed(const Career& c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!passed(c, i)) return i;
  return std::nullopt;
}

std::uint16_t stage_of(const cat::FactoryRecord& f) { return kvq_game::career::rules::mission_group(f); }

// The text of `id` with the player's name for every mark, wrapped at 66.
void mission_text(const CareerSession& s, TextSink& out, std::uint32_t id, float y0) {
  if (id == 0) return;
  Line text;
  detail::replace_marks(detail::fe_text(s.catalogues, id), kPlayerName, text);
  detail::wrapped(out, detail::view(text), 66, 7, 0.08f, y0, 0.036f, 0.026f, kDetailColour);
}

// Builds one long line of car, track and the goals that apply; the caller wraps it.
void goal_parts(const CareerSession& s, const cat::FactoryRecord& m, Line& out) {
  const auto& c = s.catalogues;
  fmt::format_to(std::back_inserter(out), "{} - {}", detail::car_name(c, cat::mission_car_id(m)),
                 detail::track_text(c, cat::mission_track_id(m)));
  const auto g = cat::mission_goal_fields(m);
  constexpr std::string_view gap = "   ";
  // 125 seconds are written as 2:05.
  if (g.time_flag != 0)
    fmt::format_to(std::back_inserter(out), "{}GOAL TIME {}:{:02}", gap, g.time_seconds / 60, g.time_seconds % 60);
  // Rules 1 and 3 add seconds per cone, rule 2 prints nothing, and 0 or 4 set a limit on cones.
  if (g.cone_rule % 2 == 1)
    fmt::format_to(std::back_inserter(out), "{}+{} S PER CONE", gap, g.cone_value);
  else if (g.cone_rule != 2)
    fmt::format_to(std::back_inserter(out), "{}MAX {} CONES", gap, g.cone_value);
  if (g.damage_flag != 0) fmt::format_to(std::back_inserter(out), "{}DAMAGE UNDER {}%", gap, g.damage_percent);
  if (g.place_flag != 0) {
    if (g.place == 1)
      fmt::format_to(std::back_inserter(out), "{}FINISH 1ST", gap);
    else
      fmt::format_to(std::back_inserter(out), "{}FINISH TOP {}", gap, g.place);
  }
  if (cat::mission_laps(m) > 1) fmt::format_to(std::back_inserter(out), "{}{} LAPS", gap, cat::mission_laps(m));
}

void current_mission(const CareerSession& s, CareerRows rows, TextSink& out, const cat::FactoryRecord& m) {
  const auto& c = s.catalogues;
  const std::uint32_t t = cat::mission_text_id(m);
  std::string_view title;
  // These two ids are titles themselves; for the others the title is the next id, so 3400 takes
  // 3401. An id of all bits leaves the title empty, which also keeps t + 1 from wrapping to 0.
  if (t == 3330 || t == 3500)
    title = detail::fe_text(c, t);
  else if (t != kAllBits)
    title = detail::fe_text(c, t + 1);
  put(out, 0.08f, 0.30f, 0.045f, rows.colour_of(0), "MISSION {}  < {} >", cat::mission_name(m), title);
  Line goals;
  goal_parts(s, m, goals);
  std::size_t n = 0;
  detail::wrap_lines(detail::view(goals), 70, [&](std::string_view l) {
    // Only two lines are drawn, but n goes on counting, so the height below caps it at 2. One goal
    // line puts the category at 0.415, two or more at 0.45.
    if (n < 2) out.text(l, 0.12f, 0.36f + 0.035f * static_cast<float>(n), 0.028f, kDetailColour);
    ++n;
    return true;
  });
  const float y = 0.36f + 0.035f * static_cast<float>(std::min<std::size_t>(n, 2)) + 0.02f;
  // Clamped so that the text id stays within 18176 to 18181.
  const auto category = static_cast<std::uint32_t>(std::clamp<std::int32_t>(cat::mission_category(m), 0, 5));
  put(out, 0.08f, y, 0.028f, kRowColour, "{}:", detail::fe_text(c, kCategoryTexts + category));
  mission_text(s, out, t, y + 0.04f);
}

}  // namespace

void GlyphSink::text(std::string_view text, float x, float y, float height, const Rgba& colour) {
  // A line wider than the screen is drawn smaller, so its end stays in view
  // (a wide menu font and the long CAR and PART rows ran off the right edge).
  constexpr float kRightEdge = 0.97f;
  const auto extent = kvq_game::text::measure_text(font_, text);
  // The lower bound of 1 prevents a division by zero for a font with no glyph height.
  const float s = height / std::max(1.0f, static_cast<float>(font_.fntf.max_glyph_height));
  const float right = (extent.x + extent.width) * s / font_.horizontal_factor;
  // Width grows in step with height, so one factor makes the line end at the edge: from x 0.08 a
  // width of 1.78 is scaled by 0.89 / 1.78 = 0.5. A start at or past the edge is left alone, as
  // the factor would be zero or negative.
  if (right > 0.0f && x < kRightEdge && x + right > kRightEdge) height *= (kRightEdge - x) / right;
  kvq_game::text::append_text_glyph_quads(font_, text, x, y, height, colour, out_);
}

// Copies each line, so the result does not depend on the lifetime of the text.
std::vector<std::string> word_wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  detail::wrap_lines(text, width, [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  });
  return lines;
}

void factory_driver_page(const CareerSession& s, CareerRows rows, TextSink& out) {
  const auto& missions = s.catalogues.factories;
  const auto& career = s.career;
  std::size_t passed_count = 0;
  for (const auto m : career.missions)
    if (m == 1) ++passed_count;
  const auto prizes = static_cast<std::size_t>(std::count(career.prize_taken.begin(), career.prize_taken.end(), true));
  // The rank follows the prizes taken, not the missions passed; from three prizes on it stays at
  // the last title.
  put(out, 0.08f, 0.20f, 0.04f, kHeaderColour, "FACTORY DRIVER   {}   {}/{} MISSIONS", kRanks[std::min<std::size_t>(prizes, 3)],
      passed_count, missions.size());
  const auto next = first_not_passed(career, missions.size());
  if (const auto last = last_mission(s); last && *last < missions.size()) {
    const std::size_t i = static_cast<std::size_t>(*last);
    // A stage is done when nothing is left to pass or the first open mission belongs to another
    // group. If the last mission is in group 1 and the next open one in group 2, the promotion is
    // due.
    const bool stage_done = !next || stage_of(missions[*next]) != stage_of(missions[i]);
    // A mission without an entry in the list counts as a prize not yet taken.
    const bool prize_open = i >= career.prize_taken.size() || !career.prize_taken[i];
    if (stage_done && prize_open) {
      const auto prize = static_cast<std::uint16_t>(kvq_game::career::rules::mission_prize_car(missions[i]));
      put(out, 0.08f, 0.30f, 0.045f, rows.colour_of(0), "PROMOTION  < ACCEPT THE {} >",
          detail::car_name(s.catalogues, prize));
      mission_text(s, out, cat::mission_promotion_text_id(missions[i]), 0.37f);
      detail::status_lines(s, out);
      // The promotion takes the place of the mission page, so the next mission is not shown until
      // the prize is taken.
      return;
    }
  }
  if (!next) {
    out.text("ALL MISSIONS COMPLETE", 0.08f, 0.30f, 0.045f, rows.colour_of(0));
  } else {
    current_mission(s, rows, out, missions[*next]);
  }
  detail::status_lines(s, out);
}

void career_screen(const CareerSession& s, CareerRows rows, TextSink& out) {
  if (s.factory_mode)
    factory_driver_page(s, rows, out);
  else
    career_event_page(s, rows, out);
}

std::vector<Sprite> career_screen(const CareerSession& s, const kvq_game::text::FeFont& font, bool focus,
                                  std::uint8_t career_row) {
  std::vector<Sprite> sprites;
  // The sink writes into sprites, which is therefore declared first.
  GlyphSink sink(font, sprites);
  career_screen(s, CareerRows{focus, career_row}, sink);
  return sprites;
}

}  // namespace open_driftmoor::career_ui
