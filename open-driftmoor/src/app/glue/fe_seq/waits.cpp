/*
 * Carries out the scripted waits, frame runs and screenshots of the front end's key sequence. Each
 * wait turns its bound into a deadline, then repeats a pass of work and a short sleep until its
 * goal, the deadline or a stop signal ends it. The network waits call the session and lobby
 * services themselves on each pass, because no frame runs meanwhile, and refresh the front-end
 * lists when they end. Nothing is returned, so a caller cannot tell a reached goal from a bound
 * that ran out.
 */
#include "open_driftmoor/app/glue/fe_seq/waits.hpp"

#include <variant>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_platform/signals.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/glue/fe_seq.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::fe_seq {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::glue::fe_seq");

using kvq_base::log::field;
using Clock = std::chrono::steady_clock;
namespace eoe = kvq_game::layout::end_of_era;

// A bound too large for the clock ends at the clock's last instant.
Clock::time_point wait_deadline(Clock::time_point start, std::chrono::milliseconds bound) {
  // A negative bound gives a deadline already reached, so the loop makes no pass.
  if (bound.count() < 0) return start;
  const auto room = Clock::time_point::max() - start;
  // Compared in milliseconds: a huge bound converted to the clock's finer ticks could overflow
  // before the comparison.
  if (std::chrono::duration_cast<std::chrono::milliseconds>(room) <= bound) return Clock::time_point::max();
  return start + bound;
}

// A count above the signed maximum would turn negative in the cast, and wait_deadline would then
// end the longest waits at once.
std::chrono::milliseconds wait_clamp_ms(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms > kMax ? kMax : ms));
}

// A stop signal ends every wait at once, as it ends the menus' own loop.
template <class Platform>
bool waiting(Platform& platform, Clock::time_point deadline) {
  // Tested only between passes, so a signal that comes during a sleep is seen when that sleep
  // ends.
  return platform.now() < deadline && !kvq_platform::signals::stop_requested();
}

void wait_refresh_lists(state::AppState& app) { app.fe.services->refresh_fe_lists(app); }

// The session's link needs no servicing (none in progress, or joined), no
// launch holds it, and every player has a ready seat below 8.
bool session_ready(const netplay::session::NetSession& s, std::uint64_t count) {
  // More players than asked for will do, but then the extra ones must be ready too.
  if (s.room.players.size() < count) return false;
  if (s.link && std::holds_alternative<netplay::session::LinkJoining>(*s.link)) return false;
  if (s.race_mask != 0) return false;
  for (const auto& p : s.room.players) {
    // The id indexes slot_records below, so it is checked against the range first.
    if (p.id < 0 || p.id >= 8) return false;
    if (!s.slot_records[static_cast<std::size_t>(p.id)].ready) return false;
  }
  return true;
}

// The leave of a running end-of-era sequence, checked under its guard.
bool leave_end_of_era(state::AppState& app, bool& left) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return false;
  bool due = false;
  {
    // The borrow ends with this block, so fe_screen_back does not run while the cell is still
    // held.
    auto cell = fe.fe_screen->end_of_era.borrow_mut();
    if (!cell->has_value()) return false;
    const auto& record = (*cell)->record;
    const EraLeaveState era{record.skip != 0, record.all_lines_shown != 0 || record.finished != 0, left,
                            record.final_stage_start, record.era};
    // Milliseconds become ticks of 128 a second, multiplied before the division to keep the
    // precision: 1500 ms gives 192.
    due = era_leave_due(era, std::uint64_t{fe.fe_screen->clock_ms} * 128 / 1000);
  }
  if (!due) return false;
  // The flag belongs to the caller and lasts for its whole run, so one run_frames call leaves the
  // sequence at most once.
  left = true;
  fe_flow::fe_screen_back(app, 0, nullptr);
  return true;
}

// The menus are sprites seen front-on; under them the room by its camera.
kvq_renderer::camera::Camera shot_camera(const state::AppState& app) {
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  if (!app.scene_state.scene.draws.empty()) view = app.scene_state.camera;
  return view;
}

// The length test comes first because the subtraction would wrap on a path shorter than four
// characters.
bool shot_png_path(std::string_view path) {
  return path.size() >= 4 && kvq_formats::text::equals_ascii_nocase(path.substr(path.size() - 4), ".png");
}

}  // namespace

// A skip leaves at once; a finished sequence first stays for its final stage. The tick under way
// counts as elapsed: with start 1000 and now 1099 the elapsed time is 100, and it must exceed the
// stage's ticks, not just equal them. The arithmetic is signed, so a start later than now gives a
// negative time, not a huge one. A missing start counts as tick 0.
bool era_leave_due(const EraLeaveState& era, std::uint64_t now) {
  if ((!era.skip && !era.done) || era.left) return false;
  if (era.skip) return true;
  const std::int64_t start = static_cast<std::int64_t>(era.start.value_or(0));
  const std::int64_t elapsed = static_cast<std::int64_t>(now) + 1 - start;
  return elapsed > static_cast<std::int64_t>(eoe::final_stage_ticks(era.kind));
}

void wait_network(state::AppState& app, std::uint64_t ms, const KeyTokenEnv& env) {
  auto& platform = env.platform;
  auto& services = *app.frame.services;
  const auto deadline = wait_deadline(platform.now(), wait_clamp_ms(ms));
  while (waiting(platform, deadline)) {
    // The session is tested afresh on each pass; the other services run with or without one.
    if (app.net_session) services.pump_session_events(app);
    services.send_game_setup(app);
    services.join_screen_tick(app);
    services.comm_state_notice(app);
    if (!loop_state::race_present(app) && app.fe.fe_screen) services.message_box_countdown(app);
    services.lobby_screen_action(app);
    platform.sleep_for(kNetPoll);
  }
  wait_refresh_lists(app);
}

void run_frames(state::AppState& app, std::uint64_t ms, ActiveLoop* loop, const KeyTokenEnv& env) {
  auto& platform = env.platform;
  auto& wl = app.window_loop;
  const auto deadline = wait_deadline(platform.now(), wait_clamp_ms(ms));
  bool era_left = false;
  while (waiting(platform, deadline)) {
    // A pass that leaves the sequence runs no frame and keeps last_frame, so the next frame's time
    // covers this pass as well.
    if (!leave_end_of_era(app, era_left)) {
      const auto now = platform.now();
      // A last_frame ahead of the clock gives a zero step, never a negative one.
      const auto since = now > app.last_frame ? now - app.last_frame : Clock::duration::zero();
      wl.frame_seconds = static_cast<float>(std::chrono::duration<double>(since).count());
      app.last_frame = now;
      wl.hooks->app_frame(app, loop);
    }
    platform.sleep_for(kFramePoll);
  }
}

void wait_games(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env) {
  auto& platform = env.platform;
  const auto deadline = wait_deadline(platform.now(), kGamesBound);
  // Without a browser, or with enough games found already, no poll is made and only the lists are
  // refreshed.
  while (waiting(platform, deadline) && app.fe.lan_browser && app.fe.lan_browser->found.size() < count) {
    netplay::lobby::poll_lan_browser(*app.fe.lan_browser);
    platform.sleep_for(kNetPoll);
  }
  wait_refresh_lists(app);
}

void wait_players(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env) {
  auto& platform = env.platform;
  auto& services = *app.frame.services;
  const auto deadline = wait_deadline(platform.now(), kPlayersBound);
  // A client's room counts once the host has admitted it: before that its
  // records (its ready flag among them) go nowhere.
  const auto short_of = [&](const netplay::session::NetSession& s) {
    return s.room.players.size() < count || (s.is_client && !netplay::session::in_running_room(s));
  };
  // Losing the session ends this wait early, as there is no room left to fill.
  while (waiting(platform, deadline) && app.net_session && short_of(*app.net_session)) {
    services.pump_session_events(app);
    services.send_game_setup(app);
    services.join_screen_tick(app);
    platform.sleep_for(kNetPoll);
  }
  // Called once more after the loop, which may have made no pass at all if the room was already
  // full.
  services.send_game_setup(app);
  wait_refresh_lists(app);
}

void wait_ready(state::AppState& app, std::uint64_t count, const KeyTokenEnv& env) {
  auto& platform = env.platform;
  auto& services = *app.frame.services;
  const auto deadline = wait_deadline(platform.now(), kPlayersBound);
  // Unlike wait_players, a missing session does not end this wait: it keeps ticking the join
  // screen until a session is there and ready, or the bound runs out.
  while (waiting(platform, deadline)) {
    if (app.net_session && session_ready(*app.net_session, count)) {
      wait_refresh_lists(app);
      return;
    }
    if (app.net_session) services.pump_session_events(app);
    services.send_game_setup(app);
    services.join_screen_tick(app);
    platform.sleep_for(kNetPoll);
  }
  wait_refresh_lists(app);
}

void take_shot(state::AppState& app, std::string_view path, ActiveLoop* loop, const KeyTokenEnv& env) {
  auto& wl = app.window_loop;
  // A fixed step makes the shot's frame advance by the same time however long the run took to get
  // here.
  wl.frame_seconds = kShotFrameSeconds;
  wl.hooks->app_frame(app, loop);
  const auto scene = app.scene_state.scene;
  const auto size = scripted::parse_shot_size(env.switches.text(kvq_game::enhanced::Switch::kvq_shot_size), std::nullopt);
  // Tested after the frame, so a headless run still advances by the same frame as one that writes
  // the picture.
  if (!app.front || app.front->headless) return;
  if (!shot_png_path(path)) {
    KVQ_WARN("KVQ_FE_KEYS shot: only a .png file is written", field("path", path));
    return;
  }
  kvq_renderer::take_core_home(*app.front);
  auto pixels = kvq_renderer::front::read_frame_pixels(*app.front, scene, shot_camera(app), size.width, size.height);
  if (!pixels) return;
  if (write_png(std::string(path), *pixels, size.width, size.height)) return;
  KVQ_INFO("KVQ_FE_KEYS shot written", field("path", path));
}

}  // namespace open_driftmoor::app::glue::fe_seq
