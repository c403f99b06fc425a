// The two exits of a race: filing its result, and the plain leave; both
// hand the player back to the front end and clear the race.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_race/race/race_time.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/results/pages.hpp"
#include "open_driftmoor/app/results/records.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_end {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_end");

using kvq_game::race::race_time::format_race_time;

// Steps shared by both exits: the pending window size, a fresh replay
// stream, the profile reload with the parked state in place.
void common_exit_steps(state::AppState& app) {
  // The request is taken out before it is looked at, so it is used up even when it cannot be
  // applied: flags 3 with a window open resizes, flags 2 is simply dropped because bit 0 is clear.
  if (const auto pending = app.pending_window_size) {
    app.pending_window_size.reset();
    if ((pending->flags & 1u) != 0 && app.services.scene->has_window()) {
      app.services.scene->request_window_size(pending->width, pending->height);
    }
  }
  auto& replay = *app.services.replay;
  // A recording already finished keeps its end tick.
  if (!replay.recording_finished()) replay.finish_replay_recording();
  replay.install_fresh_stream();
  app.services.front_end->reload_profile_at_fe_entry();
}

// The stored slot-0 block, else the player car's live one, else none.
std::optional<results::ConditionBlock> car_block(const state::AppState& app) {
  // Both sources are wiped by reset_race_state, so the exits have to call this before it.
  const auto& result = app.race.end.result;
  if (result && !result->records.empty()) return result->records[0].condition;
  if (app.race.player_car) return app.race.player_car->vehicle.damage;
  return std::nullopt;
}

// Clears the mission on both sides, the career's run and the race settings. file_race_result calls
// it after file_mission_result and after the track records, which test settings.mission to stay
// out of mission races.
void drop_mission(state::AppState& app) {
  app.services.career->drop_mission_run();
  app.race.settings.mission.reset();
}

}  // namespace

void file_track_records_after_race(state::AppState& app) {
  namespace tr = kvq_game::career::track_records;
  // No copy path: the start set up no records.
  if (app.track_records_copy.empty()) return;
  // The reload comes ahead of the checks below, so the table in memory is replaced even after a
  // network or mission race that files nothing.
  app.track_records = tr::load_track_records(kvq_assets::GameDataRoot{app.game_data_root}, app.track_records_copy);
  KVQ_INFO("track records reloaded (0x4FAE20, before this race's own filing)",
           field("path", display(app.track_records_copy.string())), field("tracks", app.track_records.tracks.size()));
  auto& end = app.race.end;
  const auto& result = end.result;
  if (app.services.net_session != nullptr || app.race.settings.mission || !result || result->records.empty()) return;
  // Once a race, and only for a player who finished with a time.
  if (end.track_records_filed) return;
  const results::RaceEndRecord& own = result->records[0];
  const auto found = tr::find_track_records(app.track_records, app.race.settings.track);
  const std::uint8_t kind = found ? found->kind : 0;
  // Kind 1 ranks the best lap and any other kind the whole race. A track without a table counts as
  // kind 0, which only affects the time shown in the log.
  const std::uint32_t time = kind == 1 ? own.best_lap : own.finish_time;
  if (own.status != results::kStatusFinished || time == 0) return;
  // Marked before the ranking, so a time too slow for the table also uses up the one filing. An
  // unfinished race or a zero time has returned above and leaves the mark clear.
  end.track_records_filed = true;
  const std::string shown = format_race_time(time);
  if (found) {
    const std::string car = player_car_name(app);
    const auto filed_time = static_cast<std::int32_t>(std::min<std::uint32_t>(time, INT32_MAX));
    if (const auto rank = tr::enter_time(app.track_records, found->track_id(), app.player_name, car, filed_time)) {
      KVQ_INFO("track record entered (0x4EDF00)", field("rank", *rank), field("time", display(shown)),
               field("circuit", kind), field("car", car));
      // Only staged here; file_race_result flushes it right after this function returns.
      tr::stage_track_records_save(app.track_records, app.track_records_copy);
      return;
    }
  }
  KVQ_INFO("no track record (0x4EDF00)", field("time", display(shown)), field("circuit", kind));
}

void make_records_page(state::AppState& app) {
  namespace tr = kvq_game::career::track_records;
  auto& end = app.race.end;
  end.records_speech = false;
  const auto found = tr::find_track_records(app.track_records, app.race.settings.track);
  // An unknown track leaves records_page as it was, with records_speech already off.
  if (!found) return;
  // The table as it reads with this race's time filed: a clear kind files
  // the race time, a set one the best lap.
  std::int32_t finish = 0, best = 0;
  // Without a finished result both times stay 0 when they go to file_track_record.
  if (end.result && !end.result->records.empty()) {
    const results::RaceEndRecord& own = end.result->records[0];
    if (own.status == results::kStatusFinished) {
      finish = static_cast<std::int32_t>(std::min<std::uint32_t>(own.finish_time, INT32_MAX));
      best = static_cast<std::int32_t>(std::min<std::uint32_t>(own.best_lap, INT32_MAX));
    }
  }
  const tr::RecordFiling filing =
      tr::file_track_record(found->holders, found->kind == 0, app.player_name, player_car_name(app), finish, best);
  results::RecordsPageEntry page;
  page.kind = found->kind;
  // The three lists run in parallel: the same index in names, times and cars is one row of the
  // table.
  for (const auto& row : filing.rows) {
    page.names.push_back(row.holder);
    page.times.push_back(row.time);
    page.cars.push_back(row.car);
  }
  end.records_page = std::move(page);
}

void file_knockout_race(state::AppState& app) {
  auto& settings = app.race.settings;
  if (!settings.knockout) return;
  // Cleared before any other check, so a race is filed at most once, and the mark goes even if no
  // series is running.
  settings.knockout = false;
  const results::ResultSummary summary = results::race_result_summary(app);
  std::array<std::uint32_t, 9> positions;
  positions.fill(99);
  // Turns the finishing order into a place per car: order 2, 0, 1 gives car 2 place 1, car 0 place
  // 2 and car 1 place 3, while the other six entries stay 99. Car numbers of 9 and up are skipped.
  for (std::size_t i = 0; i < summary.order.size(); ++i) {
    if (summary.order[i] < positions.size()) positions[summary.order[i]] = static_cast<std::uint32_t>(i + 1);
  }
  if (!app.knockout || !kvq_game::career::standings::series_running(app.knockout->series)) return;
  auto& knockout = *app.knockout;
  auto& series = knockout.series;
  // Kept from before the filing, because comparing it with the index afterwards tells a knockout
  // from a win.
  const std::uint32_t remembered = series.round_index;
  app.services.career->file_knockout_round(series, positions, app.services.front_end->opponent_count());
  std::vector<int> alive(series.in_series.begin(), series.in_series.end());
  std::vector<std::int32_t> start_pos(series.slots.begin(), series.slots.end());
  std::vector<std::int32_t> last_pos(series.results.begin(), series.results.end());
  KVQ_INFO("knockout race filed (0x4DE060)", field("race", remembered + 1),
           field("pos", display(fmt::format("[{}]", fmt::join(positions, ", ")))), field("active", series.active),
           field("alive", display(fmt::format("[{}]", fmt::join(alive, ", ")))),
           field("start_pos", display(fmt::format("[{}]", fmt::join(start_pos, ", ")))),
           field("last_pos", display(fmt::format("[{}]", fmt::join(last_pos, ", ")))));
  // A series still running announces the next race; a stopped one was lost if the index did not
  // move and won if it did. With 5 opponents and a remembered index of 2, moving on to 3 shows
  // RACE 4 OF 5, and stopping at 2 shows KNOCKED OUT IN RACE 3 OF 5.
  if (kvq_game::career::standings::series_running(series)) {
    knockout.status_text = fmt::format("RACE {} OF {}   (P{} LAST RACE)   ENTER", series.round_index + 1,
                                       series.opponents, positions[0]);
  } else if (series.round_index == remembered) {
    knockout.status_text = fmt::format("KNOCKED OUT IN RACE {} OF {}", remembered + 1, series.opponents);
  } else {
    knockout.status_text = fmt::format("KNOCKOUT WON  ({} RACES)", series.opponents);
  }
  app.services.front_end->set_knockout_text(knockout.status_text);
}

bool file_race_result(state::AppState& app) {
  file_track_records_after_race(app);
  // Written at once: a windowed race and the automatic replay's end reach no
  // later save point (the blocking loop's end, a profile save), so a time
  // staged here would be lost with the process.
  if (auto saved = app.services.career->flush_track_records_save(); !saved)
    KVQ_WARN("records save failed", field("error", saved.error()));
  auto& fe = *app.services.front_end;
  // Track records are already filed and flushed by now; without a parked state nothing else is
  // filed and the race is left standing.
  if (!fe.has_parked_state()) return false;
  common_exit_steps(app);
  file_mission_result(app);
  auto& career = *app.services.career;
  if (const auto view = career.career(); view && view->tournament_state) {
    // The summary, the damage flags and the car block are all taken while the race still exists,
    // and the car is parked before the result is filed.
    const results::ResultSummary summary = results::race_result_summary(app);
    const auto flags = cars_within_damage_limit(app);
    if (const auto block = car_block(app)) career.park_race_car(*block);
    career.file_tournament_result(summary, flags);
  }
  drop_mission(app);
  app.services.sound->stop_race_audio();
  // Has to come before reset_race_state, which empties the result that the other filing steps also
  // work from.
  file_knockout_race(app);
  app.launch_carry_tag = false;
  fe.restore_parked_state();
  reset_race_state(app);
  fe.reenter_fe_after_race(0);
  app.race.end.result.reset();
  app.race.result_stored = false;
  return true;
}

Leave leave_race_to_fe(state::AppState& app, std::uint8_t hint) {
  auto& fe = *app.services.front_end;
  // On refusal the caller gets its own hint back; on success the hint is the one the front end
  // returns.
  if (!fe.has_parked_state()) return {false, hint};
  common_exit_steps(app);
  const bool network_replay = app.services.replay->network_replay_loaded();
  auto& career = *app.services.career;
  if (!network_replay && career.career()) {
    // If the career reports that the event was not closed, the tournament state is cleared
    // instead. A network replay skips both and leaves the career alone.
    if (!career.close_career_event(car_block(app), app.random)) career.clear_tournament_state();
  }
  fe.snapshot_profile();
  app.race.settings.knockout = false;
  if (!network_replay) {
    const std::uint8_t type = app.race.settings.game_type.value_or(fe.game_type());
    // Types 5 to 9 leave a running knockout series alone; leaving any other type, such as 4 or 10,
    // cancels it.
    if ((type < 5 || type > 9) && app.knockout && kvq_game::career::standings::series_running(app.knockout->series)) {
      app.knockout->series.active = 0;
      app.knockout->status_text = "SERIES CANCELLED";
    }
  }
  app.launch_carry_tag = false;
  drop_mission(app);
  // With nothing saved the current bits stay. The saved copy is then dropped, so a later leave
  // cannot bring back old bits.
  if (app.saved_cheat_bits) app.switches.cheat_bits = *app.saved_cheat_bits;
  app.saved_cheat_bits.reset();
  app.race.end.audio_pause_state = 0;
  app.services.sound->stop_race_audio();
  fe.restore_parked_state();
  reset_race_state(app);
  app.fe_race_aborted = true;
  return {true, fe.reenter_fe_after_race(hint)};
}

void reset_race_state(state::AppState& app) {
  // A race left before its end still reports what was driven.
  glue::scripted::finish_race_record(app);
  auto& race = app.race;
  auto& end = race.end;
  if (app.services.net_session) app.services.net_session->clear_in_race_bytes();
  end.notice = {};
  race.player_car.reset();
  app.services.scene->reset_frame_description();
  end.race_word = 0;
  end.pages.shown = 0;
  end.notice_cue = 0;
  end.race_status_cue = 0;
  // Leaving empties the result and with it the pages, the records page and
  // the filed mark, so nothing of this race reaches the next.
  end.result.reset();
  race.result_stored = false;
  end.held.reset();
  end.pages = {};
  end.page_timer = {};
  end.page_list.clear();
  // Key and rows are emptied together, so no key is left standing for rows that are gone.
  end.rows_cache.key.clear();
  end.rows_cache.rows.clear();
  end.records_page.reset();
  end.records_speech = false;
  end.track_records_filed = false;
}

std::string player_car_name(const state::AppState& app) {
  // The race's own car wins over the selected one. With a career loaded only the career's name is
  // looked up, and a failed lookup falls back to the settings' car text, not to the catalogue.
  const std::uint16_t id = app.race.settings.car_id.value_or(app.selected_car_id);
  const auto& career = *app.services.career;
  const auto name = career.career() ? career.career_car_name(id) : career.catalogue_car_name(id);
  return name ? *name : app.race.settings.car;
}

}  // namespace open_driftmoor::app::race_end
