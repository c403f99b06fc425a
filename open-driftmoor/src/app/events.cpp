#include "open_driftmoor/app/events.hpp"

#include "open_driftmoor/app/frame/fe_events.hpp"

#include <cmath>

#include "kvq_formats/text.hpp"
#include "kvq_base/log.hpp"
#include "kvq_input/keys.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/frame/redraw.hpp"
#include "open_driftmoor/app/input.hpp"
#include "open_driftmoor/app/input/fe_keys.hpp"
#include "open_driftmoor/app/input/menu_input.hpp"
#include "open_driftmoor/app/race_start/restart.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::app::events {

std::atomic<float> view_aspect{4.0f / 3.0f};
std::atomic<float> view_fov_degrees{37.5f};

namespace {

KVQ_LOG_TARGET("open_driftmoor::app::events");

namespace win = kvq_platform::window;
using kvq_platform::keys::KeyCode;

constexpr std::string_view kFeFlowTarget = "open_driftmoor::app::fe_flow";
constexpr std::string_view kIdleMovie = "zeZI-av.mad";

// Redraw requests go to the loop's window.
class LoopMovieWindow final : public intro_run::MovieWindow {
 public:
  explicit LoopMovieWindow(std::shared_ptr<win::Window> window) : window_(std::move(window)) {}
  void request_redraw() override {
    if (window_) window_->request_redraw();
  }

 private:
  std::shared_ptr<win::Window> window_;
};

void start_idle_movie(state::AppState& app) {
  auto& wl = app.window_loop;
  if (!wl.idle_movie_request || wl.movie) return;
  wl.idle_movie_request = false;
  // The output again (the idle minute faded the music out): the movie plays its sound on it.
  (void)audio::ensure_fe_audio(app, audio::fe_loaders(app));
  if (!app.front || !loop_state::window_of(app)) return;
  kvq_renderer::front::RendererFront front = std::move(*app.front);
  app.front.reset();
  app.window.reset();
  KVQ_LOG_INFO(kFeFlowTarget, "front end: the main screen's minute is up — zeZI-av.mad (0x4DC140 → 0x4DD4A0)");
  auto run = intro_run::list_startup_movies(std::make_shared<LoopMovieWindow>(wl.window), std::move(front),
                                            kvq_assets::GameDataRoot{app.game_data_root});
  std::erase_if(run.queue, [](const std::filesystem::path& p) { return !kvq_formats::text::equals_ascii_nocase(p.filename().string(), kIdleMovie); });
  wl.movie = std::move(run);
  wl.idle_movie_playing = true;
}

void apply_gamma(state::AppState& app) {
  const auto v = app.services.front_end->level_setting_value("Graphics.GammaCorrection");
  const float gamma = v ? std::max(0.25f, static_cast<float>(*v) * 0.01f) : 1.0f;
  if (app.front) kvq_renderer::front::set_gamma(*app.front, gamma);
  if (app.window_loop.movie) kvq_renderer::front::set_gamma(app.window_loop.movie->renderer, gamma);
}

void update_cursor(state::AppState& app) {
  if (main::NO_FOCUS.load()) return;
  auto& wl = app.window_loop;
  const bool hide = app.focused && (wl.hooks->has_front_end(app) || loop_state::race_present(app) ||
                                    !app.debug_menu || wl.movie.has_value());
  if (wl.cursor_hidden == hide) return;
  // While a movie plays the window is the movie's; it is the loop's either way.
  if (wl.window) wl.window->set_cursor_visible(!hide);
  wl.cursor_hidden = hide;
}

void forget_held_keys(state::AppState& app) {
  auto& in = app.input;
  in.held_scancodes.reset();
  in.held_actions = 0;
  in.pressed_actions = 0;
  in.nav_presses.clear();
  in.nav_repeats.clear();
  app.window_loop.photo.drag = false;
}

void clear_frame_keys(state::AppState& app) {
  app.input.nav_presses.clear();
  app.input.nav_repeats.clear();
  app.input.pressed_actions = 0;
}

// The first character a key types; none for a key that types none.
std::optional<std::uint32_t> first_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto c = kvq_formats::text::next_code_point(text, 0);
  if (c.value == 0xFFFD && c.length == 1) return std::nullopt;
  return static_cast<std::uint32_t>(c.value);
}

// The in-race panel's keys; true when the key was theirs.
bool race_panel_key(state::AppState& app, KeyCode code, const win::KeyEvent& key) {
  auto& wl = app.window_loop;
  if (code == KeyCode::Backquote) {
    if (!key.repeat) {
      wl.race_panel_shown = !wl.race_panel_shown;
      wl.hooks->set_race_panel_visible(app, wl.race_panel_shown);
    }
    return true;
  }
  if (!wl.race_panel_shown) return false;
  switch (code) {
    case KeyCode::BracketLeft:
    case KeyCode::BracketRight: {
      const std::int32_t step = code == KeyCode::BracketLeft ? -1 : 1;
      wl.race_panel_row = ((wl.race_panel_row + step) % kRacePanelRows + kRacePanelRows) % kRacePanelRows;
      return true;
    }
    case KeyCode::Comma:
    case KeyCode::Period:
      if (!key.repeat) wl.hooks->apply_race_panel_row(app, wl.race_panel_row, code == KeyCode::Comma ? -1 : 1);
      return true;
    default: return false;
  }
}

void keyboard(state::AppState& app, loop_state::ActiveLoop* loop, const win::KeyEvent& key) {
  auto& wl = app.window_loop;
  auto& hooks = *wl.hooks;
  const bool race = loop_state::race_present(app);
  auto consumed = [&] { clear_frame_keys(app); };
  // The chat line takes the keys it accepts; a sent line sounds its own.
  auto chat_key = [&] {
    if (!key.pressed || !hooks.fe_chat_line_focused(app)) return false;
    const auto edit = input::chat_line_key(key);
    if (!edit) return false;
    const auto sound = hooks.fe_chat_line_edit(app, *edit);
    if (!sound) return false;
    if (app.services.front_end)
      app.services.front_end->play_fe_sound(std::holds_alternative<input::ChatSend>(*edit) ? input::kChatSendSound
                                                                                           : *sound);
    return true;
  };

  // 0. A race's chat line has its keys first: typed into a line, they must
  // not drive the car or reach the race's keys (R resets, Q aborts).
  if (race && chat_key()) return consumed();

  // 1. The in-race panel.
  if (key.physical && race && key.pressed && !hooks.enhancement_toggle_active(app) && !hooks.name_entry_shown(app) &&
      race_panel_key(app, *key.physical, key))
    return consumed();
  // 2. Photo mode.
  if (key.physical && hooks.photo_mode_key(app, *key.physical, key.pressed, key.repeat)) return consumed();
  // 3. The input state and the enhancement keys; the key goes on.
  if (key.physical) {
    kvq_input::keys::handle_key_event(app.input, *key.physical,
                                      key.pressed ? kvq_input::keys::KeyState::Pressed
                                                  : kvq_input::keys::KeyState::Released);
    hooks.enhancements_hotkey(app, *key.physical, key.pressed, key.repeat);
  }
  // The menus' handling stands aside while a race runs: the race's keys
  // (Escape pauses) reach it however the race was started.
  const bool front_end = hooks.has_front_end(app) && !race;
  // 4. A modal front end takes every key: Escape, Enter and the text box's characters.
  if (front_end && hooks.fe_modal(app)) {
    if (key.pressed && key.named == win::NamedKey::Escape) hooks.fe_back_request(app);
    // The dialog's buttons answer the arrows and Enter as they answer the pad.
    const auto menu_key = key.pressed ? input::menu_input_of_key(key) : std::nullopt;
    if (menu_key) input::dialog_menu_key(app, *menu_key, loop);
    if (key.pressed && !menu_key) {
      if (const auto c = first_code_point(key.text)) input::type_fe_character(app, *c);
    }
    if (auto* w = loop_state::window_of(app)) w->request_redraw();
    return consumed();
  }
  // 5. A binding row waiting for a key takes it.
  if (front_end && key.pressed) {
    if (auto* screen = hooks.fe_screen(app)) {
      const auto action_index = [&hooks](std::string_view accessor) { return hooks.controller_action_index(accessor); };
      if (input::rebind_waiting_row(app.input, *screen, key.physical, action_index)) return consumed();
    }
  }
  // 6. The replay bar's name box takes its characters, Backspace and Enter.
  if (key.pressed && input::name_box_key(app, key)) return consumed();
  // 7. The menus' chat line.
  if (!race && chat_key()) return consumed();
  // 8. The screen's input box being edited.
  if (front_end && input::input_box_key_event(app, key)) return consumed();
  // 9. Back, unless the chat line is open.
  if (front_end && key.pressed && !hooks.fe_chat_line_open(app) &&
      (key.named == win::NamedKey::Escape || key.text == "b")) {
    if (key.named == win::NamedKey::Escape) {
      input::fe_escape_key(app, input::kExitKey, loop);
    } else {
      input::press_back_or_exit(app, input::kBackKey, loop);
    }
    if (auto* w = loop_state::window_of(app)) w->request_redraw();
    return consumed();
  }
  // The typed character goes to the focused input box.
  if (front_end && key.pressed) {
    if (const auto c = first_code_point(key.text); c && input::type_fe_character(app, *c)) return consumed();
  }
  // Backspace on the text game-mode menu: the career screen's garage action.
  if (front_end && key.pressed && !app.fe.fe_screen && key.named == win::NamedKey::Backspace) {
    input::route_menu_key(app, input::kMenuBack, loop);
    if (auto* w = loop_state::window_of(app)) w->request_redraw();
    return consumed();
  }
  // The arrows and Enter drive the menus (the gamepad menu first).
  if (front_end && key.pressed) {
    if (const auto menu_key = input::menu_input_of_key(key)) {
      input::route_menu_key(app, *menu_key, loop);
      if (auto* w = loop_state::window_of(app)) w->request_redraw();
      return consumed();
    }
  }
  // 10. The menus take their keys.
  if (hooks.has_menu_state(app) && key.pressed && key.physical) return consumed();
  // 11. The race's keys.
  const bool was_paused = app.race.pause.paused;
  hooks.handle_race_hotkeys(app);
  if (!key.pressed || !key.physical) return;
  if (app.race.pause.paused) {
    std::optional<std::uint8_t> action;
    switch (key.named) {
      // Escape answers the open menu as a dialog's back (the press that
      // paused the race is not one).
      case win::NamedKey::Escape:
        if (was_paused && !key.repeat) action = 5;
        break;
      case win::NamedKey::Enter: action = 4; break;
      case win::NamedKey::ArrowDown: action = 1; break;
      case win::NamedKey::ArrowLeft: action = 0; break;
      case win::NamedKey::ArrowRight: action = 1; break;
      case win::NamedKey::ArrowUp: action = 0; break;
      default: break;
    }
    if (action) hooks.pause_menu_action(app, *action);
    return;
  }
  if (key.named == win::NamedKey::Enter && hooks.retry_page_shown(app)) {
    race_start::restart::restart_race(app, loop);
  } else if (key.named == win::NamedKey::Enter && !key.repeat && hooks.open_chat_line(app)) {
    if (auto* w = loop_state::window_of(app)) w->request_redraw();
  } else if (key.named == win::NamedKey::Space) {
    hooks.advance_result_pages(app);
  }
}

void cursor_moved(state::AppState& app, const win::ev::CursorMoved& m) {
  auto& wl = app.window_loop;
  const auto* window = loop_state::window_of(app);
  if (loop_state::race_present(app) && wl.race_overlay_present) {
    const double s = window ? window->scale_factor() : 1.0;
    const auto [w, h] = wl.race_render_size;
    wl.pointer = {true, static_cast<float>(m.x / s - std::floor(w / 2.0) + 320.0),
                  static_cast<float>(m.y / s - std::floor(h / 2.0) + 240.0)};
    // The replay bar's hover follows the mouse on the same frame.
    app.replay_state.replay_pointer = fe_draw::small_buttons::Point{wl.pointer.x, wl.pointer.y};
  } else if (window) {
    const auto [x, y] = window_to_fe_point(m.x, m.y, window->inner_size());
    wl.pointer = {true, x, y};
  } else {
    wl.pointer.valid = false;
  }
  app.fe.pad_focus.mode = 0;  // the mouse takes the focus back from the pad
  wl.hooks->handle_fe_pointer(app);
}

void movie_event(state::AppState& app, loop_state::ActiveLoop* loop, const win::WindowEventKind& event,
                 idle::PacerPlatform& platform) {
  auto& run = *app.window_loop.movie;
  if (const auto* r = std::get_if<win::ev::Resized>(&event)) {
    if (r->size.width != 0 && r->size.height != 0)
      kvq_renderer::front::resize_surface(run.renderer, r->size.width, r->size.height);
  } else if (std::holds_alternative<win::ev::CloseRequested>(event)) {
    if (loop) loop->exit();
  } else if (const auto* k = std::get_if<win::ev::Keyboard>(&event)) {
    if (k->key.pressed && !k->key.repeat) run.skip_input.push_back(k->key.named == win::NamedKey::Escape ? 1 : 0);
  } else if (const auto* b = std::get_if<win::ev::MouseInput>(&event)) {
    run.buttons_held[static_cast<std::size_t>(b->button)] = b->pressed ? 1 : 0;
  } else if (std::holds_alternative<win::ev::RedrawRequested>(event)) {
    frame::redraw(app, loop, platform);
  }
}

}  // namespace

std::shared_ptr<intro_run::MovieWindow> loop_movie_window(std::shared_ptr<win::Window> window) {
  return std::make_shared<LoopMovieWindow>(std::move(window));
}

float fov_degrees_for_aspect(float aspect) {
  if (aspect <= 4.0f / 3.0f) return 37.5f;
  const double radians = std::atan(static_cast<double>(aspect) * 3.0 / 5.2129017018167945);
  return static_cast<float>(radians * 180.0 / 3.14159265358979323846);
}

std::pair<float, float> window_to_fe_point(double x, double y, win::Size inner) {
  const double w = inner.width == 0 ? 1.0 : inner.width;
  const double h = inner.height == 0 ? 1.0 : inner.height;
  double fx = x / w * 640.0;
  if (w / h > 4.0 / 3.0) {
    const double f = (4.0 / 3.0) / (w / h);
    fx = ((x / w - (1.0 - f) / 2.0) / f) * 640.0;
  }
  return {static_cast<float>(fx), static_cast<float>(y / h * 480.0)};
}

float zoomed_fov(float fov, float v) {
  const float next = fov * std::exp(v * -0.08f);
  return std::clamp(next, kMinPhotoFov, kMaxPhotoFov);
}

void window_event(state::AppState& app, loop_state::ActiveLoop* loop, win::WindowId /*window*/,
                  const win::WindowEventKind& event, idle::PacerPlatform& platform) {
  auto& wl = app.window_loop;
  auto& hooks = *wl.hooks;

  // Every event: the network leaves, the idle movie, gamma, occlusion, focus, cursor.
  hooks.network_leave_wait(app);
  start_idle_movie(app);
  if (std::holds_alternative<win::ev::RedrawRequested>(event)) apply_gamma(app);
  if (const auto* o = std::get_if<win::ev::Occluded>(&event)) {
    if (o->occluded != app.occluded)
      KVQ_INFO("window occlusion changed (race frame cap 30 fps while hidden)", field("occluded", o->occluded));
    app.occluded = o->occluded;
  }
  if (const auto* f = std::get_if<win::ev::Focused>(&event)) app.focused = f->focused;
  update_cursor(app);

  if (wl.movie) return movie_event(app, loop, event, platform);

  // Photo mode takes the mouse buttons and the wheel.
  if (wl.photo.on) {
    if (const auto* b = std::get_if<win::ev::MouseInput>(&event)) {
      if (b->button == win::MouseButton::Right) wl.photo.drag = b->pressed;
      return;
    }
    if (const auto* w = std::get_if<win::ev::MouseWheel>(&event)) {
      if (wl.photo.camera_mode == 1) {
        const float v = w->pixels ? static_cast<float>(w->pixels_y / 40.0) : w->lines_y;
        wl.photo.fov = zoomed_fov(wl.photo.fov, v);
      }
      return;
    }
  }

  if (const auto* r = std::get_if<win::ev::Resized>(&event)) {
    if (app.front) kvq_renderer::front::resize_surface(*app.front, r->size.width, r->size.height);
    if (r->size.width != 0 && r->size.height != 0) {
      const float aspect = static_cast<float>(r->size.width) / static_cast<float>(r->size.height);
      view_aspect.store(aspect);
      view_fov_degrees.store(fov_degrees_for_aspect(aspect));
    }
  } else if (std::holds_alternative<win::ev::CloseRequested>(event)) {
    if (hooks.has_front_end(app)) race_start::restart::save_profile_on_quit(app);
    if (loop) loop->exit();
  } else if (std::holds_alternative<win::ev::Focused>(event)) {
    forget_held_keys(app);
  } else if (const auto* k = std::get_if<win::ev::Keyboard>(&event)) {
    fe_events::stamp_activity(app, platform);
    keyboard(app, loop, k->key);
  } else if (const auto* m = std::get_if<win::ev::CursorMoved>(&event)) {
    fe_events::stamp_activity(app, platform);
    cursor_moved(app, *m);
  } else if (std::holds_alternative<win::ev::CursorLeft>(event)) {
    wl.pointer.valid = false;
  } else if (const auto* b = std::get_if<win::ev::MouseInput>(&event)) {
    fe_events::stamp_activity(app, platform);
    if (b->button == win::MouseButton::Left) hooks.build_fe_widgets(app, loop, b->pressed);
  } else if (std::holds_alternative<win::ev::RedrawRequested>(event)) {
    frame::redraw(app, loop, platform);
  }
}

}  // namespace open_driftmoor::app::events
