#include "open_driftmoor/app/frame/app_frame.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_settings/enhanced/panel.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/car_draw/detail.hpp"
#include "open_driftmoor/app/effects_pass.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/frame/statistics.hpp"
#include "open_driftmoor/app/net/race_chat.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/live_change.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::frame {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using kvq_game::enhanced::Switch;
namespace layout = kvq_game::layout;
using layout::screen::Screen;

constexpr std::chrono::milliseconds kIdlePass{8};

// Frames run back to back in a window; a headless front draws nothing, so
// it asks for none.
void request_next_frame(state::AppState& app) {
  if (app.front && app.front->headless) return;
  if (auto* w = loop_state::window_of(app)) w->request_redraw();
}

bool has_race(const state::AppState& app) { return loop_state::race_scene(app); }

// 4. The enhancement panel's page after its set of pages changed.
void reload_enhancement_page(state::AppState& app) {
  auto& f = app.frame;
  if (!std::exchange(f.enhancements_changed, false) || app.fe.enh_locked) return;
  const std::string name = enhancement_page_layout(kvq_game::enhanced::panel::current_enhancement_page());
  if (!app.fe.fe_screen || !app.front) return;
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  if (!layout::panels::load_named_panel(upload, root, *app.fe.fe_screen, "ID_ENHPANEL", name, app.fe.layout_env))
    return;
  f.focus_row = 0;
  layout::state::set_screen_focus(*app.fe.fe_screen, 0);
  fe_screens::init_screen_rows(app);
}

// 8. The refreshers, then "careerfirst" opens "tournament" once its movie looped.
void refresh_screen(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  auto& services = *fe.services;
  services.refresh_garage_buttons(app);
  services.refresh_gear_ratio_panel(app);
  services.refresh_laps_selector(app);
  services.refresh_user_list_screen(app);
  fe_flow::refresh_screen_buttons(app);
  if (!fe.fe_screen || fe.fe_screen_name != std::optional<std::string>("careerfirst")) return;
  for (const auto& [key, movie] : fe.fe_screen->movies) {
    if (movie.wrapped) {
      fe_flow::open_fe_screen(app, "tournament", 0, true);
      return;
    }
  }
}

bool holds_drag(const Screen& s) {
  return s.picture_drag.has_value() || s.scroll_thumb_drag.has_value() || s.deadzone_drag.has_value();
}

// Captured, the window's pointer is parked and the screen keeps its own;
// else the park is cleared and the screen follows the window.
void hand_pointer(state::AppState& app, Screen& s, bool captured, std::optional<std::pair<float, float>>& parked) {
  const auto& p = app.window_loop.pointer;
  if (captured) {
    if (p.valid) parked = std::pair{p.x, p.y};
    return;
  }
  parked.reset();
  if (p.valid) layout::pointer::set_screen_pointer(s, layout::pointer::Point{p.x, p.y});
}

// A shown room with its own or the window handler's capture mark, or a drag
// on the screen or the screen chained to it.
bool pointer_captured(const state::AppState& app, const Screen& s) {
  const auto& room = app.frame.room;
  if (room && (room->pointer_capture || app.frame.pointer_capture.window_mark)) return true;
  return holds_drag(s) || (s.next && holds_drag(*s.next));
}

void show_previews(Screen& s, const PadPreview& preview) {
  layout::deadzone::set_controller_list(s, preview.pads, preview.selected_controller);
  layout::drag::set_selected_camera(s, preview.selected_camera);
  layout::drag::set_camera_picture_numbers(s, preview.camera_numbers);
  layout::drag::set_hud_preview_options(s, preview.hud_options, preview.preview_a, preview.preview_b);
}

// 13.
void step_screens(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches,
                  const std::optional<PadPreview>& preview) {
  auto& fe = app.fe;
  auto& capture = app.frame.pointer_capture;
  const std::uint32_t ms = app.frame.frame_ms;
  const bool scripted_cursor = switches.text(Switch::kvq_fe_cursor).has_value();
  if (!fe.fe_screen) return;
  Screen& s = *fe.fe_screen;
  const bool captured = pointer_captured(app, s);
  layout::transition::tick_screen(s, ms);
  if (!scripted_cursor) hand_pointer(app, s, captured, capture.parked_screen);
  layout::pointer::set_pad_focus_mode(s, fe.pad_focus.mode == 1);
  if (preview) show_previews(s, *preview);
  if (fe.bottom_bar) {
    layout::transition::tick_screen(*fe.bottom_bar, ms);
    if (!scripted_cursor) hand_pointer(app, *fe.bottom_bar, captured, capture.parked_bottom_bar);
  }
}

// 14.
void held_repeats(state::AppState& app) {
  auto& f = app.frame;
  auto* screen = app.fe.fe_screen ? &*app.fe.fe_screen : nullptr;
  if (f.held_scroll) {
    const std::uint32_t n = take_repeats(f.held_scroll->acc_ms, f.frame_ms);
    if (n > 0 && screen)
      layout::lists::scroll_list_by(*screen, f.held_scroll->list, f.held_scroll->step * static_cast<std::int32_t>(n));
  }
  if (f.held_list_step) {
    const std::uint32_t n = take_repeats(f.held_list_step->acc_ms, f.frame_ms);
    for (std::uint32_t i = 0; i < n && screen; ++i)
      layout::lists::step_list_scroll(*screen, f.held_list_step->list, f.held_list_step->direction);
  }
  if (f.held_option) {
    HeldOption held = std::move(*f.held_option);
    f.held_option.reset();
    const std::uint32_t n = take_repeats(held.acc_ms, f.frame_ms);
    for (std::uint32_t i = 0; i < n; ++i) fe_events::step_fe_option(app, held.path, held.argument);
    if (n > 0) app.fe.services->refresh_fe_lists(app);
    if (!f.held_option) f.held_option = std::move(held);
  }
}

// 16. The picture clock, and the showroom turntable's turns since start-up.
void screen_clocks(state::AppState& app) {
  if (!app.fe.fe_screen) return;
  Screen& s = *app.fe.fe_screen;
  if (s.picture_clock != layout::screen::kPictureClockStopped)
    s.picture_clock = (s.picture_clock + app.frame.frame_ms) % kScreenClockWrapMs;
  const auto& room = app.frame.room;
  const double period_ms = room ? static_cast<double>(room->turn_period_s) * 1000.0 : 0.0;
  s.car_turn = period_ms > 0.0 ? static_cast<float>(static_cast<double>(app.frame.fe_clock_ms) / period_ms) : 0.0f;
}

// 17. The session's pumps, then the LAN browser. The track stays loaded
// after a race for the next one: only a running race is a race scene, else
// the room would go unpumped and a second start never come.
void network_pumps(state::AppState& app) {
  auto& fe = app.fe;
  auto& services = *app.frame.services;
  const bool race_scene = loop_state::race_present(app);
  const bool session = app.net_session.has_value();
  if (!race_scene && session && services.pump_session_events(app)) fe.services->refresh_fe_lists(app);
  services.join_screen_tick(app);
  if (session) services.send_voice_packets(app);
  if (!race_scene) services.send_game_setup(app);
  services.comm_state_notice(app);
  if (!race_scene && fe.fe_screen) services.message_box_countdown(app);
  services.lobby_screen_action(app);
  if (!race_scene && session && services.take_session_start_request(app)) app.frame.network_start = true;
  if (!fe.lan_browser) return;
  const std::size_t before = fe.lan_browser->found.size();
  netplay::lobby::poll_lan_browser(*fe.lan_browser);
  if (fe.lan_browser->found.size() != before) {
    fe.services->refresh_fe_lists(app);
    fe.services->refresh_checkboxes(app);
  }
}

// 18. The frame's scene, then the race scene's mirror and preparation; the
// effects level it is drawn at is returned for the renderer.
EffectsLevel describe_frame(state::AppState& app) {
  const bool race = has_race(app);
  if (race) car_draw::car_detail_level(app, app.frame.frame_ms);
  render_scene::render_frame(app);
  EffectsLevel level;
  if (race) {
    const std::uint32_t choice = app.services.front_end ? simulate::special_fx_choice(*app.services.front_end) : 3;
    level = effects_level(true, choice, effects::special_fx_mode(app, true, static_cast<std::uint8_t>(choice)));
  }
  app.frame.services->draw_mirror(app);
  app.frame.services->prepare_scene_frame(app);
  return level;
}

// Queued for drawn frames only: a skipped frame submits nothing, so its
// commands would pile up unsent.
void queue_effects_level(state::AppState& app, const EffectsLevel& level) {
  if (!app.front) return;
  kvq_renderer::front::push_command(*app.front, kvq_renderer::front::SpecialFxFull{level.full ? std::uint8_t{1} : std::uint8_t{0}});
  kvq_renderer::front::push_command(*app.front, kvq_renderer::front::EffectsMode{level.mode});
}

}  // namespace

std::string enhancement_page_layout(std::size_t page) {
  return page == 0 ? std::string("enhancements") : "enhancements" + std::to_string(page + 1);
}

EffectsLevel effects_level(bool race, std::uint32_t choice, std::uint8_t mode) {
  if (!race) return {};
  return {std::min<std::uint32_t>(choice, 3) == 3, mode};
}

FrameMs split_frame_ms(float frame_dt_seconds, float fraction) {
  const float ms = frame_dt_seconds * 1000.0f + fraction;
  if (std::isnan(ms)) return {0, 0.0f};
  // Past 250 the excess is dropped; only the part below a millisecond carries.
  const float floor_ms = std::floor(ms);
  const float whole = std::clamp(floor_ms, 0.0f, static_cast<float>(kMaxFrameMs));
  return {static_cast<std::uint32_t>(whole), std::clamp(ms - floor_ms, 0.0f, 1.0f)};
}

std::uint32_t take_repeats(std::uint32_t& acc_ms, std::uint32_t frame_ms) {
  const std::uint64_t acc = std::uint64_t{acc_ms} + frame_ms;
  acc_ms = static_cast<std::uint32_t>(acc % kHoldRepeatMs);
  return static_cast<std::uint32_t>(acc / kHoldRepeatMs);
}

void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop, const AppFrameEnv& env) {
  auto& f = app.frame;
  auto& fe = app.fe;
  const auto& sw = env.switches;
  const bool front_end = fe.started && !loop_state::race_present(app);

  // 1. The render thread, once, when the switch asks for it.
  if (app.front && !app.front->render_thread && !app.front->headless)
    kvq_renderer::maybe_start_render_thread(*app.front, sw.raw(Switch::kvq_render_thread));
  // 2-5.
  race_panel_frame_watch(app, env.platform.now());
  if (app.services.front_end) app.services.front_end->snapshot_profile();
  reload_enhancement_page(app);
  render_scene::live_change::apply_enhancement_change(app, true);
  // 6.
  if (app.window_loop.photo.on) photo::photo_controls(app, env.platform.now());
  // 7. The front-end clock.
  const FrameMs step = split_frame_ms(app.window_loop.frame_seconds, f.frame_ms_fraction);
  f.frame_ms_fraction = step.fraction;
  f.fe_clock_ms += step.whole;
  f.frame_ms = step.whole;

  if (front_end) {
    // 8-12.
    refresh_screen(app);
    f.services->results_screen_step(app);
    audio::fe_audio_and_clock(app);
    fe_events::fe_frame_events(app, env.platform);
    std::optional<PadPreview> preview;
    if (fe.fe_screen) preview = f.services->fe_pad_states(app);
    f.room = f.services->fe_room_kind(app, f.frame_ms);
    // 13. The screens, then the dialog and its action.
    step_screens(app, sw, preview);
    fe_flow::step_fe_dialog(app);
    if (fe_flow::run_fe_action(app, loop)) return;
    if (!fe.started || loop_state::race_present(app)) return;
    // 14-17.
    held_repeats(app);
    if (fe.fe_screen && app.front) {
      fe_screens::FeUpload upload(app.front);
      layout::movie::update_screen_movies(*fe.fe_screen, upload, f.frame_ms, audio::fe_movie_sound(app),
                                          app.audio_levels.music_level);
    }
    audio::dump_fe_audio(app, f.frame_ms);
    screen_clocks(app);
    network_pumps(app);
  } else if (app.net_session && loop_state::race_present(app)) {
    // The race's frame: the menus' pumps stand aside, the voice and the
    // chat line go on.
    f.services->send_voice_packets(app);
    net::race_chat::race_chat_frame(app, f.fe_clock_ms);
  }

  // Between the two (a launch under way) there is nothing to draw.
  if (!front_end && !has_race(app)) {
    frame_statistics(app, env.platform.now(), sw);
    request_next_frame(app);
    return;
  }

  // 18-20. The frame described, then skipped as idle or drawn.
  const EffectsLevel level = describe_frame(app);
  const bool skipped = idle::idle_redraw_check(app, sw);
  f.last_skipped = skipped;
  if (!skipped) queue_effects_level(app, level);
  idle::capture_frame(app, skipped, sw);
  // 21. The photo still is the photo camera's (not built yet): the request is taken.
  if (app.window_loop.photo.on) app.photo_controls.still_request = false;
  // 22.
  if (has_race(app)) f.services->update_sky_and_weather(app);

  // 23.
  frame_statistics(app, env.platform.now(), sw);

  // 24. A skipped frame holds the loop to one pass per 8 ms without a cap.
  if (skipped && !idle::frame_rate_cap(app, env.platform)) {
    const auto now = env.platform.now();
    const auto since = now > app.last_frame ? now - app.last_frame : std::chrono::nanoseconds{0};
    if (since < kIdlePass) env.platform.sleep_for(kIdlePass - since);
  }
  request_next_frame(app);
}

void app_frame(state::AppState& app, kvq_platform::window::ActiveLoop* loop) { app_frame(app, loop, AppFrameEnv{}); }

}  // namespace open_driftmoor::app::frame
