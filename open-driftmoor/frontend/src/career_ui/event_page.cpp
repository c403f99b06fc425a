/*
 * Draws the career event page as text from the session, without changing the session. The header
 * comes first; then either the finale page takes over, or the selected tournament follows with its
 * name, progress, next event, points and the car and part rows. What is shown depends on the
 * tournament's record in the career, which may not exist yet. The row colours come from
 * CareerRows, so this code does not itself decide which row is highlighted.
 */
#include "open_driftmoor/career_ui/event_page.hpp"

#include "kvq_game/career/rules.hpp"
#include "kvq_race/opponents.hpp"
#include "open_driftmoor/career_ui/car_rows.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "screen_text.hpp"

namespace open_driftmoor::career_ui {
namespace {

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;
using detail::Line;
using detail::put;

// Base of the era names: the era's number is added to it, so era 1 reads text 522.
constexpr std::uint32_t kEraTexts = 521;
constexpr std::uint16_t kFinaleLapsWithoutEvents = 5;

void status_line(const CareerSession& s, TextSink& out) {
  if (!s.status_line.empty()) out.text(s.status_line, 0.08f, 0.66f, 0.035f, kStatusColour);
}

void finale_page(const CareerSession& s, CareerRows rows, TextSink& out, const TournamentRecord& f) {
  const auto& c = s.catalogues;
  const std::string_view car = detail::car_name(c, rules::tournament_prize_car(f));
  put(out, 0.08f, 0.30f, 0.045f, rows.colour_of(0), "ERA FINALE  < {} >",
      detail::name_text(c, cat::tournament_name_text_id(f)));
  // A finale record may have no events to take laps from, and front() needs at least one, so the
  // page then shows the fixed count.
  const std::uint16_t laps = f.events.empty() ? kFinaleLapsWithoutEvents : event_fields(f.events.front()).laps;
  put(out, 0.12f, 0.36f, 0.03f, kDetailColour, "WIN IT IN THE LOANED {} AND KEEP THE CAR   ({} LAPS)", car, laps);
  put(out, 0.08f, 0.54f, 0.045f, rows.colour_of(1), "CAR  < {} >  (LOANED)", car);
  out.text("ENTER RACE   BACKSPACE DECLINE", 0.08f, 0.60f, 0.035f, kDetailColour);
  status_line(s, out);
}

// The era's name without " ERA", and one space.
void club_prefix(const CareerSession& s, const TournamentRecord& t, Line& out) {
  const std::string_view era = detail::fe_text(s.catalogues, kEraTexts + cat::tournament_era(t));
  constexpr std::string_view mark = " ERA";
  std::size_t from = 0;
  // Copies the stretches between matches, so each occurrence of the mark is dropped. For "GOLDEN
  // ERA" it appends "GOLDEN", from becomes 10, the next search fails and the tail appended below
  // is empty. A name without the mark is copied whole.
  for (std::size_t at = era.find(mark); at != std::string_view::npos; at = era.find(mark, from)) {
    out.append(era.data() + from, era.data() + at);
    from = at + mark.size();
  }
  out.append(era.data() + from, era.data() + era.size());
  out.push_back(' ');
}

// A null state means the career has no record of this tournament, which leads to the fee line
// unless it is locked.
void progress(const CareerSession& s, TextSink& out, const TournamentRecord& t,
              const kvq_game::career::record::TournamentState* state) {
  const auto& c = s.catalogues;
  const std::string_view description = detail::name_text(c, cat::tournament_description_text_id(t));
  const std::size_t events = t.events.size();
  // The order decides which line wins: locked hides any progress, and completed is tested before
  // entered, so a finished tournament reads DONE even if its entered flag is still set. With two
  // events filed the running case shows EVENT 3.
  if (cat::tournament_status(t) == 2)
    put(out, 0.12f, 0.36f, 0.03f, kDetailColour, "LOCKED   {}", description);
  else if (state != nullptr && state->completed)
    put(out, 0.12f, 0.36f, 0.03f, kDetailColour, "DONE  {}X   {}", state->completions, description);
  else if (state != nullptr && state->entered)
    put(out, 0.12f, 0.36f, 0.03f, kDetailColour, "EVENT {}/{}   {}", state->events.size() + 1, events, description);
  else
    put(out, 0.12f, 0.36f, 0.03f, kDetailColour, "FEE ${}  {} EVENTS   {}", rules::tournament_entry_fee(t), events,
        description);
}

void points(const CareerSession& s, TextSink& out, const TournamentRecord& t) {
  const auto standings = rules::tournament_standings(s.career, t);
  Line l;
  fmt::format_to(std::back_inserter(l), "POINTS: ");
  // Prints the leading four places, in the order of the standings.
  for (std::size_t k = 0; k < 4; ++k) {
    if (k > 0) fmt::format_to(std::back_inserter(l), "  ");
    const auto d = standings[k].driver;
    // The player's entry already includes the points, so it skips the shared append at the end of
    // the loop.
    if (d == 0) {
      fmt::format_to(std::back_inserter(l), "YOU {}", standings[k].points);
      continue;
    }
    // Driver d is opponent d - 1, as driver 0 is the player. A driver beyond the opponent list
    // gets points without a name, and one with an unknown personality is shown by its id.
    if (d - 1 < t.opponents.size()) {
      const auto id = opponent_personality_id(t.opponents[d - 1]);
      if (const auto* p = cat::find_personality(s.catalogues, id))
        fmt::format_to(std::back_inserter(l), "{}",
                       detail::name_text(s.catalogues, kvq_game::opponents::personality_name_text_id(*p)));
      else
        fmt::format_to(std::back_inserter(l), "Driver {}", id);
    }
    fmt::format_to(std::back_inserter(l), " {}", standings[k].points);
  }
  out.text(detail::view(l), 0.12f, 0.46f, 0.03f, kDetailColour);
}

}  // namespace

void career_event_page(const CareerSession& s, CareerRows rows, TextSink& out) {
  const auto& c = s.catalogues;
  const auto& career = s.career;
  put(out, 0.08f, 0.20f, 0.04f, kHeaderColour, "{}   {}   ${}   GARAGE {}",
      detail::fe_text(c, kEraTexts + static_cast<std::uint32_t>(career.era)), career.year, career.money,
      career.garage.size());
  if (s.finale_offer) {
    // If a finale is offered but no finale record is found, control falls through to the normal
    // tournament page.
    if (const auto* f = finale_tournament(s)) {
      finale_page(s, rows, out, *f);
      return;
    }
  }
  const auto* t = selected_tournament(s);
  if (t == nullptr) {
    out.text("NO TOURNAMENTS", 0.08f, 0.30f, 0.045f, kRowColour);
    return;
  }
  // Stays empty outside club mode, which lets one format string serve both cases.
  Line prefix;
  if (s.club_mode) club_prefix(s, *t, prefix);
  put(out, 0.08f, 0.30f, 0.045f, rows.colour_of(0), "{} {}/{}  < {}{} >", s.club_mode ? "CLUB EVENT" : "TOURNAMENT",
      s.tournament_index + 1, [&] {
        // Refills the shared scratch list just to count it, so contents left there by earlier code
        // are lost.
        auto& list = detail::scratch().tournaments;
        tournament_list(s, list);
        return list.size();
      }(), detail::view(prefix),
      detail::name_text(c, cat::tournament_name_text_id(*t)));
  const auto it = career.tournaments.find(cat::tournament_id(*t));
  const auto* state = it == career.tournaments.end() ? nullptr : &it->second;
  progress(s, out, *t, state);
  // There may be no next event, and the index is checked against the record before it is used.
  if (const auto next = rules::next_tournament_event(career, *t); next && *next < t->events.size()) {
    const auto& e = t->events[*next];
    put(out, 0.12f, 0.41f, 0.03f, kDetailColour, "NEXT: {}   1ST ${}  BONUS ${}", detail::track_text(c, event_fields(e).track_id),
        rules::event_place_prizes(e)[0], rules::event_bonus(e));
  }
  // Points are shown while the tournament is running: not before entry and not after completion.
  if (state != nullptr && state->entered && !state->completed) points(s, out, *t);
  career_car_and_part_rows(s, rows, out);
}

}  // namespace open_driftmoor::career_ui
