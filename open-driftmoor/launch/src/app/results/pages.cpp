/*
 * Works out which result pages follow a race and steps through them. The list is rebuilt from the
 * current state on every use, and what persists is the index, the shown mark and the start tick,
 * so a change in that state can change which page an index means. open_result_page marks the
 * current page or moves on through next_result_page, which also has the tournament place spoken.
 * tournament_place feeds both the page list and the speech, so the two agree on the place.
 */
#include "open_driftmoor/app/results/pages.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kvq_race/race/random.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::results {
namespace {

// career_era_completed gives this value when there is no era to announce; the ordinary pages then
// follow.
constexpr std::uint8_t kEraNone = 255;

// Fills the race's kept page list and hands it to `body`.
template <class F>
void with_pages(state::AppState& app, F&& body) {
  std::vector<ResultPage> pages = std::move(app.race.end.page_list);
  race_result_pages(app, pages);
  body(pages);
  app.race.end.page_list = std::move(pages);
}

bool is_tournament_place(const std::vector<ResultPage>& pages, std::size_t i) {
  return i < pages.size() && std::holds_alternative<TournamentPlace>(pages[i]);
}

}  // namespace

// The visitor has one overload per page type, so a type added to the variant fails to compile
// until it gets a text here.
std::string page_text(const ResultPage& page) {
  struct Visitor {
    std::string operator()(const Closed&) const { return "Closed"; }
    std::string operator()(const Summary&) const { return "Summary"; }
    std::string operator()(const TournamentPlace& p) const { return fmt::format("TournamentPlace({})", p.place); }
    std::string operator()(const Standings&) const { return "Standings"; }
    std::string operator()(const Notice& n) const { return fmt::format("Notice({})", n.text_id); }
    std::string operator()(const Records&) const { return "Records"; }
    std::string operator()(const MissionSummary&) const { return "MissionSummary"; }
  };
  return std::visit(Visitor{}, page);
}

std::optional<std::uint8_t> race_game_type(const state::AppState& app) {
  const auto& replay = *app.services.replay;
  // From stream mode 2 up the recorded game type wins over the settings, which still serve when
  // the recording has none.
  if (replay.stream_mode() >= 2) {
    if (const auto recorded = replay.recorded_game_type()) return recorded;
  }
  return app.race.settings.game_type;
}

void race_result_pages(const state::AppState& app, std::vector<ResultPage>& out) {
  out.clear();
  if ((app.switches.cheat_bits & kCheatNoPages) != 0) return;
  // The mission page comes before the test for a stored result, so a mission lists it even while
  // racing. Callers that need a finished race must test the result themselves, as pages_up does.
  if (app.race.settings.mission) {
    out.emplace_back(MissionSummary{});
    return;
  }
  if (!app.services.front_end->pending_event_cleared()) return;
  // While the race runs (and after leaving) there is nothing to show.
  if (!app.race.end.result) return;

  const auto& career = *app.services.career;
  if (const auto view = career.career(); view && view->tournament_state && view->era_final == 1) {
    const std::uint8_t era = career.career_era_completed();
    if (era != kEraNone) {
      const ResultSummary summary = race_result_summary(app);
      // Slot 0 is the player. An empty order counts as a loss.
      const bool won = !summary.order.empty() && summary.order.front() == 0;
      out.emplace_back(Notice{won ? kNoticeEraWonBase + era : kNoticeEraLost});
      return;
    }
  }
  out.emplace_back(Summary{});
  if (const auto t = tournament_place(app)) {
    // An unfinished tournament adds the standings alone. A finished one puts places 1 to 3 ahead
    // of the standings and the loss notice after them, so second place gives Summary,
    // TournamentPlace(2), Standings, then Records if that page is due.
    if (!t->finished) {
      out.emplace_back(Standings{});
    } else if (t->place >= 1 && t->place <= 3) {
      out.emplace_back(TournamentPlace{t->place});
      out.emplace_back(Standings{});
    } else {
      out.emplace_back(Standings{});
      out.emplace_back(Notice{kNoticeTournamentLost});
    }
  }
  if (app.race.end.records_page) {
    const auto type = race_game_type(app);
    // A missing game type counts as not multiplayer, so the records page stays.
    if (!type || *type != kGameTypeMultiplayer) out.emplace_back(Records{});
  }
}

std::vector<ResultPage> race_result_pages(const state::AppState& app) {
  std::vector<ResultPage> out;
  race_result_pages(app, out);
  return out;
}

std::optional<TournamentStanding> tournament_place(const state::AppState& app) {
  const auto& career = *app.services.career;
  const auto view = career.career();
  if (!view || !view->tournament_state || view->mission_marker != 0 || view->era_final != 0) return std::nullopt;
  const auto entry = career.tournament_entry(view->selected_tournament);
  if (!entry) return std::nullopt;
  const ResultSummary summary = race_result_summary(app);
  const auto flags = race_end::cars_within_damage_limit(app);
  const auto rows = career.tournament_standings_with_race(*entry, view->current_event, summary.order,
                                                          summary.finish_times, flags);
  // The rows hold car slots in standing order, so the player's position plus one is the place:
  // slot 0 at index 2 is third. The place counts the current race in, while the finished and
  // second values come from the entry's standings alone.
  const auto it = std::find(rows.begin(), rows.end(), std::uint64_t{0});
  if (it == rows.end()) return std::nullopt;
  const auto standing = career.tournament_standings(*entry);
  return TournamentStanding{static_cast<std::uint64_t>(it - rows.begin()) + 1, standing.finished, standing.second};
}

std::optional<TournamentRecord> current_tournament_record(const state::AppState& app) {
  const auto& career = *app.services.career;
  const auto view = career.career();
  // Looser than tournament_place: here just an era_final of 1 rules the record out, there any
  // value but 0 does.
  if (!view || !view->tournament_state || view->mission_marker != 0 || view->era_final == 1) return std::nullopt;
  auto entry = career.tournament_entry(view->selected_tournament);
  if (!entry) return std::nullopt;
  return TournamentRecord{std::move(*entry), view->current_event};
}

void open_result_page(state::AppState& app) {
  bool next = false;
  with_pages(app, [&](const std::vector<ResultPage>& pages) {
    const std::size_t i = app.race.end.pages.index;
    if (i < pages.size() && !is_tournament_place(pages, i)) {
      if (app.race.end.pages.shown == 0) app.race.end.pages.shown = 1;
    } else {
      // The step is put off until with_pages has returned. Nested inside it, the second call would
      // find the storage moved out and allocate a new list.
      next = true;
    }
  });
  if (next) next_result_page(app);
}

void next_result_page(state::AppState& app) {
  auto& pages_state = app.race.end.pages;
  // Both are reset even when the index is already at the end and cannot move.
  pages_state.shown = 0;
  pages_state.start_tick = app.race.race_tick;
  bool say = false;
  with_pages(app, [&](const std::vector<ResultPage>& pages) {
    // Held at the end of the list: a wrap would bring the passed pages back.
    if (pages_state.index < pages.size()) pages_state.index += 1;
    const std::size_t i = pages_state.index;
    if (i >= pages.size()) return;
    if (std::holds_alternative<TournamentPlace>(pages[i])) {
      say = true;
    } else if (std::holds_alternative<Standings>(pages[i])) {
      // The place is spoken once per run through the pages: on the place page if there is one,
      // else on the standings. After Summary, TournamentPlace, Standings the third page is silent;
      // after Summary, Standings the second one speaks.
      say = !is_tournament_place(pages, i - 1);
    }
  });
  if (say) say_tournament_place(app);
}

void say_tournament_place(state::AppState& app) {
  const auto t = tournament_place(app);
  if (!t) return;
  auto& sound = *app.services.sound;
  // The draws are made whatever the sound: only the saying needs it.
  const bool can_say = sound.has_audio_output() && sound.has_speech_player();
  const auto say = [&](std::uint32_t id) {
    if (can_say) sound.say_speech_id(id);
  };
  if (t->finished) {
    // Leaving before the draw matters: places past third take nothing from the shared random
    // state.
    if (t->place < 1 || t->place > 3) return;
    const std::uint32_t r = kvq_game::race::game_random(app.random);
    // The low bit picks one of two lines per place: first place gives 32 or 35, third gives 34 or
    // 37.
    say(31 + static_cast<std::uint32_t>(t->place) + 3 * (r & 1u));
    if (!t->second) say(156 + (kvq_game::race::game_random(app.random) & 1u));
  } else if (t->place == 1) {
    say(158);
  }
}

}  // namespace open_driftmoor::app::results
