/*
 * Turns menu key actions into changes of app.race_setup and, on accept, into a race start. Up and
 * down move the row, left and right change its value, and row 0 holds the mode that decides what
 * the other rows mean. Modes 0, 4 and 5 are set up here and loaded through load_and_start, while
 * modes 1 to 3 go through the career session and its event. Both ways park a copy of the setup
 * before they load, and launch last.
 */
#include "open_driftmoor/app/debug_menu.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/race_end/knockout.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "open_driftmoor/app/race_start/career.hpp"
#include "open_driftmoor/app/race_start/player_car.hpp"
#include "open_driftmoor/app/race_start/race_data.hpp"
#include "open_driftmoor/app/race_start/settings_snapshot.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/actions.hpp"
#include "open_driftmoor/career_ui/keys.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::debug_menu {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::debug_menu");

using kvq_base::log::field;
using race_setup::RaceSetupState;
namespace fs = race_start::fe_start;

constexpr std::uint32_t kCheatPolice = 1u << 5;
constexpr std::uint8_t kModeQuickRace = 0;
constexpr std::uint8_t kModeQuickKnockout = 4;
constexpr std::uint8_t kModeKnockout = 5;

bool career_mode(std::uint8_t mode) { return mode >= 1 && mode <= 3; }
bool race_mode(std::uint8_t mode) { return mode == 0 || mode == 4 || mode == 5; }

// Gives null both without a career and when the career is not a SessionCareer, since dynamic_cast
// passes null through; callers test the result.
career_ui::CareerSession* session_of(state::AppState& app) {
  auto* career = dynamic_cast<career_ui::SessionCareer*>(app.career.get());
  return career ? career->session().get() : nullptr;
}

// Works in 64 bits so that stepping 0 down gives -1, which clamps to lo, instead of wrapping to
// 4294967295.
std::uint32_t clamp_step(std::uint32_t v, int delta, std::uint32_t lo, std::uint32_t hi) {
  const std::int64_t n = static_cast<std::int64_t>(v) + delta;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, lo, hi));
}

const std::string* track_at(const RaceSetupState& s, std::uint64_t i) {
  if (s.tracks.empty()) return nullptr;
  return &s.tracks[i < s.tracks.size() ? static_cast<std::size_t>(i) : 0];
}

void step_mode(state::AppState& app, RaceSetupState& s, int delta) {
  if (!app.career) {
    constexpr std::uint8_t kModes[3] = {kModeQuickRace, kModeQuickKnockout, kModeKnockout};
    // Any mode other than 0 and 4 counts as the third place, so a career mode left over without a
    // career still steps into the cycle.
    const int pos = s.menu_mode == kModeQuickRace ? 0 : s.menu_mode == kModeQuickKnockout ? 1 : 2;
    // The added 3 keeps the sum from going negative: one step down from place 0 gives place 2,
    // mode 5.
    s.menu_mode = kModes[static_cast<std::size_t>((pos + delta + 3) % 3)];
  } else {
    s.menu_mode = static_cast<std::uint8_t>((s.menu_mode + delta + 6) % 6);
  }
  // In mode 4 a track that is not looped is swapped for the first looped one; with none in the
  // list it stays.
  if (s.menu_mode == kModeQuickKnockout && !app.lap_tracks.empty()) {
    const auto* current = track_at(s, s.race_track);
    if (!current || !fs::is_looped(app.lap_tracks, *current)) {
      if (const auto first = first_looped_track(s.tracks, app.lap_tracks)) s.race_track = *first;
    }
  }
  if (app.career) career_ui::follow_play_mode(*app.career, s.menu_mode == 2, s.menu_mode == 3);
}

void step_track(state::AppState& app, RaceSetupState& s, int delta) {
  const auto n = s.tracks.size();
  const auto first = step_wrapped(delta, s.race_track, n);
  s.race_track = first;
  if (s.menu_mode != kModeQuickKnockout) return;
  auto i = first;
  // Keeps stepping the same way until a looped track turns up. With A and D looped out of A to D,
  // a step up from A passes B and C and stops at D. After n tries the plain step stands.
  for (std::size_t k = 0; k < n; ++k) {
    if (fs::is_looped(app.lap_tracks, s.tracks[static_cast<std::size_t>(i)])) {
      s.race_track = i;
      return;
    }
    i = step_wrapped(delta, i, n);
  }
  s.race_track = first;
}

void change_row(state::AppState& app, RaceSetupState& s, int delta) {
  switch (s.debug_row) {
    case 1: step_track(app, s, delta); break;
    case 2:
      s.selected_car = step_wrapped(delta, s.selected_car, s.offered_cars.size());
      s.colour_index = 0;
      s.custom_colour.reset();
      break;
    case 3: s.colour_index = delta < 0 ? (s.colour_index > 0 ? s.colour_index - 1 : 0) : s.colour_index + 1; break;
    case 4:
      // Mode 0 may run with no opponents, the knockout modes need at least one.
      if (s.menu_mode == kModeQuickRace) {
        s.opponents = clamp_step(s.opponents, delta, 0, 7);
      } else {
        s.knockout_opponents = clamp_step(s.knockout_opponents, delta, 1, 7);
        if (s.knockout_races.size() < race_setup::kKnockoutRaces) s.knockout_races.resize(race_setup::kKnockoutRaces);
      }
      break;
    case 5: s.race_laps = clamp_step(s.race_laps, delta, 1, 10); break;
    case 6: {
      // Packs the two flags into 0 to 3, backwards as bit 0 and mirror as bit 1. Stepping up from
      // both off gives backwards, mirror, both, then off again.
      const int d = ((s.race_backwards ? 1 : 0) + (s.race_mirror ? 2 : 0) + delta + 4) % 4;
      s.race_backwards = (d & 1) != 0;
      s.race_mirror = (d & 2) != 0;
      break;
    }
    case 7: s.race_traffic = clamp_step(s.race_traffic, delta, 0, 3); break;
    case 8: s.police = !s.police; break;
    case 9: s.opponent_car = static_cast<std::uint8_t>((s.opponent_car + delta + 5) % 5); break;
    default: break;
  }
}

const kvq_formats::career::CarDbEntry* setup_car(const RaceSetupState& s) {
  if (s.offered_cars.empty()) return nullptr;
  return &s.offered_cars[s.selected_car < s.offered_cars.size() ? static_cast<std::size_t>(s.selected_car) : 0];
}

// Needs a filled app.race_setup, and must run before the race settings are assembled, since
// accept_race copies the paint from where this puts it.
void write_paint(state::AppState& app, const kvq_formats::career::CarDbEntry& car) {
  const auto p = race_start::player_car::player_paint_from_setup(*app.race_setup, car);
  auto& r = app.race.settings.race;
  r.garage_paint = p.garage_paint;
  r.paint = p.paint;
  app.race.settings.car_id = car.car_id;
}

// Loads and starts modes 0, 4 and 5; a failed load keeps the menu (and the
// parked copy).
void load_and_start(state::AppState& app, const kvq_formats::career::CarDbEntry& car, const std::string& track,
                    std::uint8_t game_type, ActiveLoop* loop) {
  namespace rd = race_start::race_data;
  namespace pc = race_start::player_car;
  auto& settings = app.race.settings;
  // The cheat bits feed into the entry that comes back, so names, specs and parts below all use
  // entry and not car.
  const auto entry = rd::catalogue_car_override(settings.cheat_bits, car);
  if (game_type == 2) KVQ_INFO("knockout race", field("track", track));
  else
    KVQ_INFO("menu: start race", field("track", track), field("car", catalogue::model_name(entry)),
             field("sim", catalogue::sim_name(entry)));
  rd::RaceDataRequest request;
  request.track = track;
  request.car = std::string(catalogue::model_name(entry));
  request.sim = std::string(catalogue::sim_name(entry));
  request.failure_text = "load failed";
  request.cheat_track = true;
  request.default_sim = true;
  auto data = rd::load_race_data(app, std::move(request));
  // Leaving here keeps the old track and car names, which are written only after a load succeeds.
  if (!data) return;
  pc::take_race_data(app, std::move(*data));
  pc::build_player_specs(app, entry);
  const auto* services = app.window_loop.launch_services.get();
  pc::fold_stock_parts(app, entry,
                       rd::transmission_choice(app, services ? *services
                                                             : race_start::launch_services::null_launch_services()));
  pc::finish_catalogue_values(app, entry);
  settings.track = track;
  settings.car = std::string(catalogue::model_name(entry));
  app.prepared.track_name = settings.track;
  app.prepared.car_name = settings.car;
  (void)fs::launch_from_menus(app, game_type, loop);
}

void accept_career(state::AppState& app, ActiveLoop* loop, StartServices& services) {
  auto event = services.check_car_for_action(app);
  if (!event) return;
  // Tested before the setup is parked or the event is started, so a refusal does neither.
  if (!fs::can_launch(app)) {
    KVQ_ERROR("race launch without a renderer / window");
    return;
  }
  const std::uint8_t type = app.race_setup->menu_mode == 3 ? 9 : 4;
  // Must come before start_career_event, whose failure puts this copy back as the setup.
  app.parked_race_setup = race_setup::clone_race_setup(*app.race_setup);
  if (race_start::career::start_career_event(app, std::move(*event))) {
    (void)fs::launch_from_menus(app, type, loop);
    return;
  }
  if (auto* s = session_of(app)) s->status_line = "EVENT LOAD FAILED";
  app.race_setup = std::move(app.parked_race_setup);
  app.parked_race_setup.reset();
}

void accept_race(state::AppState& app, ActiveLoop* loop) {
  const auto& s = *app.race_setup;
  const auto* found = setup_car(s);
  if (!found) return;
  if (!fs::can_launch(app)) {
    KVQ_ERROR("race launch without a renderer / window");
    return;
  }
  // Copied because found points into the setup inside app, and the calls below are handed app to
  // change.
  const auto car = *found;
  const std::uint8_t mode = s.menu_mode;
  if (mode == kModeKnockout) {
    // Only a missing or finished series is started afresh; a running one goes on to its next
    // round.
    if (!app.knockout || !kvq_game::career::standings::series_running(app.knockout->series))
      race_end::start_knockout_series(app);
    const auto track = race_end::start_knockout_round(app);
    if (!track) return;
    write_paint(app, car);
    app.parked_race_setup = race_setup::clone_race_setup(*app.race_setup);
    load_and_start(app, car, *track, 2, loop);
    return;
  }
  const auto* name = track_at(s, s.race_track);
  const std::string track = name ? *name : std::string();
  auto& settings = app.race.settings;
  settings.race.grid.reset();
  settings.opponent_car_rule = s.opponent_car;
  write_paint(app, car);
  const bool quick_knockout = mode == kModeQuickKnockout;
  // The cheat counts in mode 0 alone. It turns cops on even with the police row off, and nothing
  // else sets cops_race.
  const bool police_cheat = (settings.cheat_bits & kCheatPolice) != 0 && mode == kModeQuickRace;
  race_start::settings::RaceSettings r;
  // Skill comes from the snapshot, as no row of this menu sets it.
  r.skill = race_start::snapshot_race_settings(app).skill;
  r.garage_paint = settings.race.garage_paint;
  r.paint = settings.race.paint;
  r.opponents = quick_knockout ? s.knockout_opponents : s.opponents;
  // A knockout runs as many laps as it has opponents, five for five. Otherwise a looped track uses
  // the lap row and any other track a single lap; max keeps a stored 0 from giving no laps.
  r.laps = quick_knockout ? std::max<std::uint32_t>(s.knockout_opponents, 1)
           : fs::is_looped(s.looped_tracks, track) ? std::max<std::uint32_t>(s.race_laps, 1)
                                                     : 1;
  r.traffic = fs::traffic_density(s.race_traffic);
  r.cop_count = 4;
  r.backwards = s.race_backwards;
  r.mirror = s.race_mirror;
  r.cops = s.police || police_cheat;
  r.cops_race = police_cheat;
  r.damage = s.damage;
  r.quick_knockout = quick_knockout;
  race_start::apply_race_settings(app, std::move(r));
  app.parked_race_setup = race_setup::clone_race_setup(*app.race_setup);
  load_and_start(app, car, track, quick_knockout ? 1 : 0, loop);
}

}  // namespace

// Must match change_row, where race modes use rows 1 to 9 below the mode row. In career modes each
// row above 0 selects the page one lower than its number.
std::uint8_t mode_rows(std::uint8_t mode) {
  if (race_mode(mode)) return 10;
  return mode == 3 ? 2 : 4;
}

// Adds the step as a forward distance so the unsigned index cannot drop below zero: -1 from index
// 0 of 5 becomes +4 and lands on 4. A length of 0 counts as 1 and gives 0.
std::uint64_t step_wrapped(std::int64_t delta, std::uint64_t index, std::uint64_t length) {
  const std::uint64_t n = std::max<std::uint64_t>(length, 1);
  const std::uint64_t d = delta < 0 ? n - static_cast<std::uint64_t>(-delta) % n : static_cast<std::uint64_t>(delta) % n;
  return (index % n + d) % n;
}

std::optional<std::uint64_t> first_looped_track(std::span<const std::string> tracks,
                                                std::span<const std::string> looped) {
  for (std::size_t i = 0; i < tracks.size(); ++i)
    if (fs::is_looped(looped, tracks[i])) return i;
  return std::nullopt;
}

void debug_menu_start_race(state::AppState& app, std::uint8_t action, ActiveLoop* loop, StartServices& services) {
  if (!app.race_setup) return;
  auto& s = *app.race_setup;
  const std::uint8_t mode = s.menu_mode;
  const bool career_rows = career_mode(mode) && app.career;
  switch (action) {
    case kUp:
    case kDown: {
      const std::uint8_t rows = mode_rows(mode);
      s.debug_row = static_cast<std::uint8_t>(action == kUp ? (s.debug_row + rows - 1) % rows : (s.debug_row + 1) % rows);
      if (career_rows && s.debug_row > 0) {
        if (auto* session = session_of(app)) session->page = static_cast<std::uint8_t>(s.debug_row - 1);
      }
      return;
    }
    case kLeft:
    case kRight: {
      const int delta = action == kLeft ? -1 : 1;
      if (s.debug_row == 0) {
        step_mode(app, s, delta);
      } else if (race_mode(mode)) {
        change_row(app, s, delta);
      } else if (career_rows) {
        if (auto* session = session_of(app)) {
          // The change receives only the session, so the page must be set first.
          session->page = static_cast<std::uint8_t>(s.debug_row - 1);
          (void)career_ui::career_screen_change(*session, delta);
        }
      }
      return;
    }
    case kAccept:
      // A career mode without a career does nothing here and does not go on to accept_race.
      if (career_mode(mode)) {
        if (app.career) accept_career(app, loop, services);
        return;
      }
      accept_race(app, loop);
      return;
    case kBack:
      // BACKSPACE: the garage action of the selected car or part row.
      if (career_rows) {
        if (auto* session = session_of(app)) {
          career_ui::career_car_action(*session);
          app.window_loop.hooks->save_profile(app);
        }
      }
      return;
    default:
      return;
  }
}

}  // namespace open_driftmoor::app::debug_menu
