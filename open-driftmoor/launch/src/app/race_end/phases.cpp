// Phases 7 and 8 of the race tick: the race-over check that stores the race
// result, and the step that opens a result page once its time has run out.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/results/post_race_speech.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/tick_start.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_end {

// Collects what the speech choice depends on into one input and hands over a callback for making
// the records page. Both race-over paths below call it after storing the result, because the place
// is read from the stored records.
void post_race_speech(state::AppState& app) {
  const auto& race = app.race;
  const auto& end = race.end;
  results::PostRaceInput in;
  // Slot 0 is the player. Without a stored record the place keeps its default.
  if (end.result && !end.result->records.empty()) in.place = end.result->records[0].place;
  in.cheat_place = (app.switches.cheat_bits & (1u << 7)) != 0;
  in.player_out = race.player_out != 0;
  in.mission_active = race.settings.mission.has_value();
  in.has_records_entry = end.records_page.has_value();
  in.game_type = results::race_game_type(app);
  in.quick_knockout = race.settings.race.quick_knockout;
  in.knockout = race.settings.knockout;
  if (const auto view = app.services.career->career()) in.era_final = view->era_final == 1;
  in.pending_event_cleared = app.services.front_end->pending_event_cleared();
  in.opponents = race.opponent_cars.size();
  // Only the race audio's own service carries a binding; any other sound is silent here.
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  // A null binding stands for a sound service of another type. The callback captures the state by
  // reference, so it must not outlive this call's app.
  results::post_race_speech(in, app.random, sound != nullptr ? &sound->binding() : nullptr,
                            [&app] { make_records_page(app); });
}

}  // namespace open_driftmoor::app::race_end

namespace open_driftmoor::app::simulate {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_end");

using results::RaceEndRecord;
using results::StoredResult;

// Slots beyond the record list stay true, and a total equal to its limit still counts as within
// it.
void within_flags(std::span<const results::RaceEndRecord> records, const std::array<std::int32_t, 8>& limits,
                  std::array<bool, 8>& flags) {
  flags.fill(true);
  for (std::size_t i = 0; i < 8 && i < records.size(); ++i) flags[i] = race_end::damage_total(records[i].condition) <= limits[i];
}


// A playback also counts as a network game when the recording was made in one, whatever the live
// state says.
bool network_game(const state::AppState& app, bool playback) {
  return live_network_game(app) || (playback && app.services.replay->recorded_network_game());
}

// A live network race: places from the seats' final times.
void network_race_over(state::AppState& app) {
  // Runs on each check of a live network race. The first pass in which the local car has a rank
  // stores the result; later passes fill in cars that were still without a place.
  auto& race = app.race;
  auto* session = app.services.net_session.get();
  if (session == nullptr || !race.end.launched_as_network) return;
  const auto own = session->own_race_seat();
  if (!own) return;
  const std::size_t cars = race.opponent_cars.size();
  std::vector<RaceEndRecord> records(cars + 1);
  // Slot 0 is the local seat and slot n is remote seat n - 1. A slot without a seat or with a
  // negative time keeps its default record.
  for (std::size_t slot = 0; slot <= cars; ++slot) {
    const auto seat = slot == 0 ? own : session->nth_remote_seat(slot - 1);
    if (!seat) continue;
    const std::int32_t t = session->seat_final_time(*seat);
    if (t < 0) continue;
    const auto& finals = race.end.net_final_times;
    // The place is one more than the number of faster valid times. With finals 500, -1 and 480, a
    // time of 500 has one before it and gets place 2; equal times share a place.
    const auto before = std::count_if(finals.begin(), finals.end(), [&](std::int32_t f) { return f >= 0 && f < t; });
    records[slot].place = 1 + static_cast<std::uint32_t>(before);
    records[slot].finish_time = static_cast<std::uint32_t>(t);
    records[slot].status = results::kStatusFinished;
  }

  auto& stored = race.end.result;
  if (!stored) {
    // Nothing is stored before the local car has a place, even if others have finished.
    if (records[0].place == 0) return;
    StoredResult r;
    results::order_by_place(records, r.order);
    KVQ_INFO("network race: the local car has a rank \u2014 0x426A80(1) builds the pages (0x415D08)",
             field("places", display(results::places_text(records))),
             field("times", display(results::times_text(records))));
    // Moved only now, since the ordering and the log line above still read the records.
    r.records = std::move(records);
    r.tick = race.race_tick;
    r.ready = true;
    stored = std::move(r);
    race.result_stored = true;
    // The page position and its timer start from zero, so nothing left from earlier pages can time
    // out the new ones.
    race.end.pages = {};
    race.end.page_timer.set = 0;
    race.end.page_timer.armed = 0;
    race_end::post_race_speech(app);
    return;
  }
  bool replaced = false;
  for (std::size_t s = 0; s < stored->records.size() && s < records.size(); ++s) {
    // A slot that already has a place keeps its record; only one still at place 0 takes a new
    // record.
    if (stored->records[s].place == 0 && records[s].place != 0) {
      stored->records[s] = std::move(records[s]);
      replaced = true;
    }
  }
  // The stored order is derived from the places, so it must be rebuilt whenever one was filled in.
  if (replaced) results::order_by_place(stored->records, stored->order);
}

// The result line, its fields' texts written into the scratch's kept ones.
void log_records(std::string_view message, std::uint64_t tick, const results::RaceOverRecords& r,
                 results::RaceOverScratch& scratch) {
  // Checked first so that no text is formatted for a line that would not be written.
  if (!kvq_base::log::enabled(kvq_base::log::Level::Info, kvq_log_target)) return;
  // The field strings live in the scratch and are refilled on each call, which lets them reuse
  // their room.
  auto& f = scratch.log_fields;
  f[0].name = "tick";
  f[0].value.clear();
  fmt::format_to(std::back_inserter(f[0].value), "{}", tick);
  f[1].name = "order";
  results::slots_text_into(r.order, f[1].value);
  f[2].name = "places";
  results::places_text_into(r.records, f[2].value);
  f[3].name = "times";
  results::times_text_into(r.records, f[3].value);
  kvq_base::log::emit(kvq_base::log::Level::Info, kvq_log_target, message, f);
}

}  // namespace

// Called over and over during the race; most conditions simply return until a later tick. A
// network game takes its own path, a playback ends its race loop, and a normal race first makes
// its records, then stores them once speech allows.
void race_over_check(state::AppState& app) {
  auto& race = app.race;
  auto& end = race.end;
  const bool playback = app.services.replay->stream_mode() >= 2;
  // The finish's lists and pages take their room while the race runs, so
  // its tick allocates nothing.
  if (!playback && !end.held && !end.result) {
    results::prepare_race_over(app, end.over_scratch);
    if (end.page_list.capacity() < results::kMostResultPages) end.page_list.reserve(results::kMostResultPages);
  }
  // The network path ends here in either case; a playback of a network game doesn't even reach the
  // playback ending below.
  if (network_game(app, playback)) {
    if (!playback) network_race_over(app);
    return;
  }
  if (app.services.net_session != nullptr || end.playback_ends) return;
  if (!race.player_car || !race.player_car->progress) return;
  // A live race stores its result once. A playback goes on with a result present, because it
  // replaces that result's records.
  if (!playback && (end.result || end.result_made)) return;
  const auto& progress = *race.player_car->progress;
  if (!progress.finished) return;
  // The wait below is counted from the tick at which the finished car last changed slice.
  const std::uint64_t finish = progress.slice_changed_tick;
  const std::uint64_t tick = race.race_tick;
  // Sound never moves the result: the records are those of the first odd
  // tick after the short wait; busy speech only holds back storing them.
  if (tick <= finish + race_end::kRaceOverWait) return;

  if (playback) {
    KVQ_INFO("race over (0x417010) in a playback: the race loop ends", field("tick", tick));
    end.playback_ends = true;
    if (end.result) {
      results::RaceOverRecords again = results::race_over_records(app);
      log_records("race over (0x417010) in the automatic replay: Race_finalize(2) again", tick, again,
                  end.over_scratch);
      // Only the records and order are replaced; the damage flags, mission outcome and ready state
      // stay as first stored.
      end.result->records = std::move(again.records);
      end.result->order = std::move(again.order);
    }
    return;
  }

  // Made once and then held. If speech is busy on this tick, later ticks find the held records and
  // skip this step, so what the cars do meanwhile does not alter the result.
  if (!end.held) {
    results::race_over_records_into(app, end.over_scratch);
    end.held = std::move(end.over_scratch.made);
    end.over_scratch.ready = false;  // its records went with it
    end.held_tick = tick;
  }
  // Busy speech can delay storing only up to kRaceOverSpeechWait ticks after the finish; past that
  // the result is stored regardless.
  if (app.services.sound->speech_busy() && tick <= finish + race_end::kRaceOverSpeechWait) return;

  results::RaceOverRecords made = std::move(*end.held);
  end.held.reset();
  StoredResult r;
  // The flags and the log line read the made records, so both come before the moves that empty
  // them. The log shows the tick the records were made on, not the current one.
  within_flags(made.records, end.damage_limits, r.within_limit);
  log_records("race over (0x417010): result records", end.held_tick, made, end.over_scratch);
  r.records = std::move(made.records);
  r.order = std::move(made.order);
  r.tick = 0;
  r.ready = true;
  end.result = std::move(r);
  race.result_stored = true;
  // The outcome reads the stored records, so it follows them.
  end.result->mission = race_end::detail::compute_mission_outcome(app);
  // Tested beside end.result at the top, so a result taken away later does not make the check
  // store a second one.
  end.result_made = true;
  race_end::post_race_speech(app);
}

// Rebuilds the page list on each step, then opens the next page through open_result_page if the
// shown page's timer has run out.
void result_page_step(state::AppState& app) {
  auto& end = app.race.end;
  // The list is taken out so its room can be reused, and must be put back before the early return
  // below or that room is lost.
  std::vector<results::ResultPage> pages = std::move(end.page_list);
  results::race_result_pages(app, pages);
  const std::size_t i = end.pages.index;
  std::optional<std::uint64_t> display_ticks;
  if (i < pages.size()) {
    const bool network = network_game(app, app.services.replay->stream_mode() >= 2);
    // The cases are positions in the ResultPage variant, so reordering its alternatives means
    // changing them too. A page left without ticks does not time out here; in a network game that
    // includes the Summary.
    switch (pages[i].index()) {
      case 2: display_ticks = race_end::kTournamentPlaceTicks; break;   // TournamentPlace
      case 3: case 4: case 5: display_ticks = race_end::kPageTicks; break;  // Standings, Notice, Records
      case 1: if (!network) display_ticks = race_end::kPageTicks; break;  // Summary
      default: break;  // Closed, MissionSummary
    }
  }
  end.page_list = std::move(pages);
  const auto& timer = end.page_timer;
  // The timer has to belong to the page now shown; one armed for another index must not close this
  // page.
  if (!display_ticks || timer.armed != 1 || timer.set != 1 || timer.index != end.pages.index) return;
  const std::uint64_t now = app.race.race_tick;
  // Unsigned subtraction would wrap if the timer was armed at a later tick than now: 90 against
  // 100 counts as 0 elapsed.
  const std::uint64_t since = now >= timer.armed_tick ? now - timer.armed_tick : 0;
  // A page is still kept when exactly its display ticks have passed; it goes on the tick after.
  if (since <= *display_ticks) return;
  // Disarmed before the next page opens, so this expiry is used up and cannot fire again by
  // itself.
  end.page_timer.armed = 0;
  results::open_result_page(app);
}

}  // namespace open_driftmoor::app::simulate
