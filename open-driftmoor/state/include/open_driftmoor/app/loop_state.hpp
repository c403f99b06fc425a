#pragma once

// What the window loop keeps in the application state between events: the
// pacer's deadline and caches, the frame clock's pause and hold, the mouse
// motion of the frame, the writers and leaves the exit waits for, the
// window-size memory, the force-feedback record, the movie run, and the
// calls into the front end, photo mode, the in-race panel, the pause menu
// and the replay bar. The hooks' bodies are the program's; tests replace
// them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kvq_platform/keys.hpp"
#include "kvq_platform/window.hpp"
#include "open_driftmoor/intro_run.hpp"
#include "open_driftmoor/app/input.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::race_start::launch_services {
class LaunchServices;
}

namespace open_driftmoor::app::loop_state {

using Instant = std::chrono::steady_clock::time_point;
using kvq_platform::keys::KeyCode;
using kvq_platform::window::ActiveLoop;

// The operations of the neighbouring parts that the window handler and the
// frames call, each named after the operation it stands for.
class FrameHooks {
 public:
  virtual ~FrameHooks() = default;

  // ---- front end ----
  // ---- the front end's state answers these ----
  virtual bool has_front_end(const state::AppState&) const;
  virtual bool has_menu_state(const state::AppState&) const;
  virtual bool fe_modal(const state::AppState&) const;
  // Escape while the dialog is up: the dialog's second answer.
  virtual void fe_back_request(state::AppState&);
  // ---- end of the front end's answers ----
  // The menus' pointer path, and a press or release of the primary button.
  virtual void handle_fe_pointer(state::AppState&);
  virtual void build_fe_widgets(state::AppState&, ActiveLoop*, bool pressed);
  // The front end's and the race's frame (the application frame); it asks
  // for the next redraw.
  virtual void app_frame(state::AppState&, ActiveLoop*);
  // After the idle movie: the menu music again.
  virtual void start_fe_music(state::AppState&);
  // After the start-up movies: the rest of the front end's start.
  virtual void run_fe_sequence(state::AppState&, ActiveLoop&);
  // The frame's pad presses go to the menus.
  virtual void menu_frame(state::AppState&, ActiveLoop*);
  // The front end's current screen (the first of its pop-ups when one is
  // open), whose binding rows wait for keys.
  virtual kvq_game::layout::screen::Screen* fe_screen(state::AppState&);
  // The game action of a binding row's accessor.
  virtual std::optional<std::size_t> controller_action_index(std::string_view accessor) const;
  // The chat line (a network race's, app::net::race_chat): open; open and
  // taking the keys.
  virtual bool fe_chat_line_open(const state::AppState&) const;
  virtual bool fe_chat_line_focused(const state::AppState&) const;
  // Applies an edit to the chat line (a send marks it for sending); the
  // sound the chat line reports for an accepted change, none when it did not
  // take the key.
  virtual std::optional<std::uint32_t> fe_chat_line_edit(state::AppState&, const input::ChatKey&);
  // Enter in a running network race: opens the chat line; false when none opened.
  virtual bool open_chat_line(state::AppState&);

  // ---- photo mode and the enhancement keys ----
  virtual bool photo_mode_key(state::AppState&, KeyCode, bool pressed, bool repeat);
  virtual void enhancements_hotkey(state::AppState&, KeyCode, bool pressed, bool repeat);
  // Enhancement changes are locked for this start: the in-race panel's keys
  // and its scripted tokens stand aside.
  virtual bool enhancement_toggle_active(const state::AppState&) const;
  virtual void handle_race_hotkeys(state::AppState&);

  // ---- the in-race panel and the name entry ----
  virtual void set_race_panel_visible(state::AppState&, bool visible);
  virtual void apply_race_panel_row(state::AppState&, std::int32_t row, std::int32_t delta);
  // The replay's name box over the race.
  virtual bool name_entry_shown(const state::AppState&) const;

  // ---- pause menu, result pages and replay bar ----
  // ---- the race menu keys: a pause-menu key is queued for the redraw,
  // the page step is the menu keys' own ----
  virtual void pause_menu_action(state::AppState&, std::uint8_t action);
  // A lost mission's page is up: Enter retries the race.
  virtual bool retry_page_shown(const state::AppState&) const;
  virtual void advance_result_pages(state::AppState&);
  // ---- end of the race menu keys block ----
  // Outside the pause: the queued menu keys, which the replay bar, the name
  // box and the result pages take, run in order until one takes effect (the
  // rest are dropped); true then.
  virtual bool run_queued_replay_clicks(state::AppState&, ActiveLoop*);
  virtual bool run_replay_controls(state::AppState&) { return false; }

  // ---- input and force feedback ----
  // After a hot-plug: factory keyboard rows take the connected pad's layout.
  virtual void refresh_pad_bindings(state::AppState&);
  virtual void run_ff_test(state::AppState&);
  virtual void silence_ff_effects(state::AppState&);
  // The race's status cue: front-end sound 4 when the in-race menu's item or
  // the shown network notice changed.
  virtual void race_menu_move_sound(state::AppState&);

  // ---- network leaves ----
  virtual void network_leave_wait(state::AppState&);
  virtual bool leaving_network_games(const state::AppState&) const;

  // ---- the profile at quit ----
  // A knockout series from the live set-up (app::race_end).
  virtual void start_knockout_series(state::AppState& app);
  // The career session's profile save (nothing without a session).
  virtual void save_profile(state::AppState& app);
};

// The record the force-feedback settings leave (absent before the first call).
struct FfSettingsState {
  std::uint64_t value_a = 0;
  std::uint64_t value_b = 0;
  std::uint32_t counter = 1;
  bool armed = false;
  std::uint32_t value_c = 0;
  bool wheel = false;
  friend bool operator==(const FfSettingsState&, const FfSettingsState&) = default;
};

// A race's own window size: off, on with no saved size, on with one.
struct RaceWindowSize {
  kvq_platform::window::Size requested;
  std::optional<kvq_platform::window::Size> saved;
};

struct FixedRenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
};

// A replay playback's speed (0 half, 1 quarter, 2 normal, 3 double) and mode (2: playing back).
// The frames read the speed from the replay bar's camera mode.
struct PlaybackView {
  std::uint8_t speed = 2;
  std::uint8_t mode = 0;
};

struct PhotoModeView {
  bool on = false;
  std::uint8_t camera_mode = 0;
  float fov = 0.7853982f;  // radians
  bool drag = false;
};

struct FePointer {
  bool valid = false;
  float x = 0.0f;
  float y = 0.0f;
};

struct WindowLoopState {
  // The window the loop opened; the application state's shared handle
  // points at the same object while it is there.
  std::shared_ptr<kvq_platform::window::Window> window;

  // ---- pacer ----
  std::optional<Instant> pacer_deadline;
  std::optional<std::pair<Instant, double>> refresh_cache;  // (when read, hertz)
  std::optional<std::pair<Instant, bool>> power_check;      // (when read, on battery)

  // ---- frame clock ----
  float frame_seconds = 0.0f;
  Instant network_tick_instant{};
  double pause_clock = 0.0;        // ticks while paused
  double pause_clock_total = 0.0;  // since the race began
  bool race_held = false;
  bool restart_after_hold = false;
  bool freeze = false;
  std::optional<PlaybackView> playback;
  std::uint64_t playback_frame_counter = 0;
  bool forced_key = false;  // KVQ_AUTOPILOT: key bit 2 before each tick
  std::uint32_t forced_key_counter = 0;

  // ---- events ----
  std::optional<bool> cursor_hidden;  // none: not yet set
  std::pair<float, float> mouse_motion{0.0f, 0.0f};
  PhotoModeView photo;
  FePointer pointer;
  bool race_panel_shown = false;
  std::int32_t race_panel_row = 0;
  bool race_overlay_present = false;
  std::pair<std::uint32_t, std::uint32_t> race_render_size{640, 480};
  std::int64_t fe_idle_stamp = 0;

  // ---- movies ----
  std::optional<intro_run::IntroRun> movie;
  bool idle_movie_request = false;
  bool idle_movie_playing = false;

  // ---- exit ----
  std::vector<std::thread> pending_writers;
  std::optional<std::uint32_t> next_race_request;
  bool quit_saved = false;
  std::uint32_t race_counter = 0;  // next-race reloads of this run
  bool menu_race_launched = false;  // a race has left the menus in this run

  // ---- window and render size ----
  std::optional<FixedRenderSize> fixed_render_size;
  float remembered_scale = 1.0f;
  std::optional<RaceWindowSize> race_window_size;

  // ---- force feedback ----
  std::optional<FfSettingsState> ff;

  // ---- neighbours ----
  std::unique_ptr<FrameHooks> hooks = std::make_unique<FrameHooks>();
  // The launch's services for the window's races (restarts included);
  // none: the null services.
  std::unique_ptr<race_start::launch_services::LaunchServices> launch_services;

  WindowLoopState();
  WindowLoopState(WindowLoopState&&) noexcept;
  WindowLoopState& operator=(WindowLoopState&&) noexcept;
  ~WindowLoopState();
};

// The window behind the application state's shared handle, when it is the
// loop's own; null otherwise.
kvq_platform::window::Window* window_of(const state::AppState& app);

// The race record is present: the player's car is in the race.
bool race_present(const state::AppState& app);

// The frame draws a race scene: a race runs, or a track is loaded with no
// front end up. After a race the track stays loaded for the next one while
// the menus are drawn.
bool race_scene(const state::AppState& app);

}  // namespace open_driftmoor::app::loop_state
