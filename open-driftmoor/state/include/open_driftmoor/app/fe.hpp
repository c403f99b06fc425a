#pragma once

// The front end's state inside the application state: the screen shown and
// those it covers, the bottom bar, the navigation stack, the one modal
// dialog with its action, and the values every screen load resets; and the
// calls the front end makes into its neighbours that are not built yet,
// each named after its operation and doing nothing by default.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_platform/window.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/nav.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/loading.hpp"
#include "kvq_ui/text.hpp"
#include "open_driftmoor/app/input/callback_services.hpp"
#include "open_driftmoor/app/input/menu_state.hpp"
#include "open_driftmoor/app/shop/parts_shop_state.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe {

using kvq_game::layout::nav::NavStack;
using kvq_game::layout::overlays::FeDialog;
using kvq_game::layout::screen::Screen;
using kvq_platform::window::ActiveLoop;
using Instant = std::chrono::steady_clock::time_point;

struct SavedScreen {
  std::string name;
  Screen screen;
};

// The answer that waits for `run_fe_action`.
struct DialogResult {
  bool answer = false;
  std::int64_t action = -1;
  std::uint64_t argument = 0;
  friend bool operator==(const DialogResult&, const DialogResult&) = default;
};

// The frame's count down over the internet notice (kind 11).
struct MessageBoxCountdown {
  static constexpr std::uint8_t kNone = 2;
  std::uint32_t count = 0;
  std::uint8_t state = kNone;  // 1 started, 0 counting
  friend bool operator==(const MessageBoxCountdown&, const MessageBoxCountdown&) = default;
};

// A left network session kept until its leave notice can go out.
struct PendingLeave {
  netplay::session::NetSession session;
  Instant deadline;
};

struct PadFocus {
  std::uint32_t mode = 0;  // 1: the pad holds the focus
  std::uint64_t element = 0;
  std::uint64_t panel_key = 0;
  float x = 0.0f, y = 0.0f;
};

// The chronicle slider's drag: where the pointer was and the slider's
// position (years from 1948) when it began.
struct ChronicleDrag {
  std::int32_t pointer_x = 0;
  std::uint32_t position = 0;
  friend bool operator==(const ChronicleDrag&, const ChronicleDrag&) = default;
};

struct LobbyAccount {
  std::optional<std::string> first;
  std::string second;
};

// The network screens' own state: what the room screens published, the
// CONNECT screen's join, the lobby link's notices and the lobby name. The
// account itself is `FeState::lobby_account` (memory only, never logged).
struct NetFrontEnd {
  bool published = false;
  std::uint32_t published_generation = 0;  // the screen load it was published on
  bool republish = false;                  // the car choice was stepped
  std::optional<std::pair<std::uint32_t, std::string>> last_published_car;
  std::string shown_players;  // the room's player rows last listed (pings left out)
  bool auto_join_pending = false;
  bool auto_join_done = false;
  bool notice_latch = false;
  bool go_to_server_list = false;
  std::optional<std::string> lobby_name;
  std::uint8_t comms_value = 1;  // 0: opened from the LAN screen
  // The catalogues of the missing-car check and the set-up's track, read once.
  std::optional<std::vector<kvq_formats::career::CarDbEntry>> car_catalogue;
  std::optional<std::vector<kvq_formats::career::TrackRecord>> track_catalogue;
  // The comms screen's buttons (element, name index), found once per screen load.
  std::optional<std::uint32_t> buttons_generation;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> buttons;
};

// The menu keys (accept is 4).
inline constexpr std::uint8_t kMenuAccept = 4;

// The front end's neighbours. Tests and later parts replace them.
class FeServices {
 public:
  virtual ~FeServices() = default;

  // ---- the screen rows ----
  virtual void sync_event_type_choice(state::AppState&) {}
  // These default to the screen-row families (app::fe_rows, app::chronicle,
  // app::fe_pictures).
  virtual void refresh_chronicle_pictures(state::AppState& app);
  virtual void refresh_fe_lists(state::AppState& app);
  virtual void refresh_checkboxes(state::AppState& app);
  virtual void refresh_track_list_pictures(state::AppState& app);  // the bars, knockout lists and sliders
  virtual void refresh_chronicle_icons(state::AppState& app);
  virtual void refresh_model_buttons(state::AppState& app);
  virtual void refresh_part_rows(state::AppState& app);
  virtual void refresh_used_car_panels(state::AppState& app);
  virtual void refresh_garage_buttons(state::AppState& app);
  virtual void refresh_gear_ratio_panel(state::AppState& app);
  virtual void refresh_laps_selector(state::AppState& app);
  // The player list's OK and remove buttons (app::fe_callbacks).
  virtual void refresh_user_list_screen(state::AppState& app);
  virtual void refresh_install_buttons(state::AppState& app);
  virtual void refresh_merged_list_rows(state::AppState& app);
  virtual void refresh_showcase_pictures(state::AppState& app);
  virtual void refresh_track_map_pictures(state::AppState& app);
  virtual void refresh_player_pictures(state::AppState& app);
  virtual void refresh_remaining_pictures(state::AppState&) {}
  virtual void start_screen_music(state::AppState&) {}
  // The screen's eight custom colours from the career, and the picker's.
  virtual void refresh_custom_colours(state::AppState&) {}
  // True lets the screen ask for its entry pop-up.
  virtual bool run_screen_callback_list(state::AppState&) { return false; }

  // ---- the room, sounds, menu input, the screen runtime ----
  virtual void request_fe_room(state::AppState& app);  // app::fe_room
  // The room is moving or its camera busy (app::fe_room).
  virtual bool fe_room_busy(const state::AppState& app) const;
  virtual void play_fe_sound(state::AppState&, std::uint32_t /*index*/) {}
  // The gamepad menu and the script-callback dispatcher (app::pad::menu, app::input).
  virtual bool fe_pad_menu_step(state::AppState& app, std::uint8_t key, ActiveLoop* loop);
  virtual void dispatch_fe_callback(state::AppState& app, std::uint8_t key, ActiveLoop* loop);
  virtual void fe_screen_step(state::AppState&, std::string_view /*token*/, ActiveLoop*) {}
  virtual void paint_fe_widgets(state::AppState&) {}
  virtual void debug_menu_start_race(state::AppState&, std::uint8_t /*key*/, ActiveLoop*) {}
  // The HUD display options of the options and display screens (hud_cfg).
  virtual void store_hud_options(state::AppState& app, bool only_if_changed);
  // A held option key's step of the accessor's value.
  virtual void step_fe_option(state::AppState&, std::string_view /*path*/, std::int32_t /*argument*/) {}
  virtual void ensure_hud_config(state::AppState& app);

  // ---- the race start from the menus ----
  // The room's side of PLAYGAME (app::net::room_screens): true without a
  // network game.
  virtual bool playgame_start(state::AppState& app);
  virtual void prepare_fe_race(state::AppState&) {}
  virtual void start_race_from_fe(state::AppState&, ActiveLoop*) {}
  virtual bool start_selected_career_event(state::AppState&, ActiveLoop*) { return false; }

  // ---- the network screens (app::net) ----
  // The name-taken dialog's new name: kept and the lobby linked again.
  virtual void rename_and_relink(state::AppState& app, std::string_view name);
  // Joins the host at the address under the name and installs the session
  // itself (its screen stays): false, so nothing is opened twice.
  virtual bool open_named_session(state::AppState& app, std::string_view address, std::string_view name);
  virtual void open_network_session_screen(state::AppState&, std::string_view /*mode*/) {}
  virtual void fe_create_game(state::AppState& app, std::string_view name);
  // Opens the hosting session and its screen itself; false, so nothing is
  // opened twice.
  virtual bool open_session_from_fe(state::AppState& app, std::string_view name);
  virtual bool lobby_linked(const state::AppState& app) const;
  // "serverlist" with an account: the session left and the lobby linked
  // anew unless the link is current.
  virtual void relink_lobby(state::AppState& app);
  // The address the open session joined; none for a host or no session.
  virtual std::optional<std::string> session_host_address(const state::AppState& app) const;
  // Backing out of a lobby game: the lobby is told and the link kept.
  virtual void send_signon(state::AppState& app);
  virtual void send_leave_notice(netplay::session::NetSession& session);
  virtual void pump_pending_leave(netplay::session::NetSession& session);
  // A client session is closed at once; a host's waits for its leave to go out.
  virtual bool session_offline(const netplay::session::NetSession& session) const;
  virtual bool can_start_created_game(const state::AppState&) const { return false; }

  // ---- the profiles ----
  struct Profile {
    std::string name;
    std::uint8_t slot = 0;
  };
  virtual std::vector<Profile> list_profiles(state::AppState&) { return {}; }
  // An error text on failure.
  virtual std::optional<std::string> delete_profile_files(state::AppState&, const Profile&) { return std::nullopt; }
  virtual std::optional<std::size_t> user_list_selection(const state::AppState&) const { return std::nullopt; }
  virtual void invalidate_user_list_selection(state::AppState&) {}
};

struct FeState {
  FeState();
  FeState(FeState&&) noexcept;
  FeState& operator=(FeState&&) noexcept;
  ~FeState();

  bool started = false;  // the start sequence has brought it up
  bool exit_requested = false;  // a quit or the last back set it
  // Start-up flags: the enhancement choice is fixed for this start; no
  // start-up movies; one widget-painter pass then the end of the loop.
  bool enh_locked = false;
  bool skip_start_movies = false;
  bool paint_once = false;
  // An automated run's exit code: a refused PLAYGAME then ends the loop.
  std::optional<std::int32_t> exit_request;
  bool enh_optin_pending = false;
  kvq_game::enhanced::settings::EnhancementLevels enh_optin_set{};
  std::optional<Screen> fe_screen;
  std::optional<std::string> fe_screen_name;
  std::optional<Screen> bottom_bar;
  std::vector<SavedScreen> layout_stack;  // oldest first
  // Pop-ups as first loaded, by name: opened again they are copied from here
  // and nothing is read from disk. Kept for this front-end session only and
  // dropped whenever the start sequence sets the layout environment again
  // (the files, language and texts are read anew then).
  std::map<std::string, Screen> popup_cache;
  NavStack nav_stack;
  std::uint8_t fe_game_type = 0;

  std::optional<FeDialog> dialog;
  std::int64_t dialog_action = -1;
  std::uint64_t dialog_argument = 0;
  DialogResult dialog_result;
  MessageBoxCountdown box_countdown;
  std::optional<std::string> dialog_text;
  std::vector<PendingLeave> pending_leaves;

  std::uint64_t focused_button = 0;
  PadFocus pad_focus;
  std::uint8_t pointer_flag = 0;  // read with focused_button
  std::uint64_t fe_reset_word = 0;
  std::uint32_t screen_generation = 0;
  std::uint32_t player_code_flags = 0;
  std::uint32_t widget_value = 0;  // the second value every screen takes over
  std::optional<std::pair<float, float>> fe_pointer;  // layout units
  // ---- the pointer motion ----
  // The element the pointer last entered (global index); none off every element.
  std::optional<std::uint64_t> pointer_hover;
  // A list scrolled by dragging its selection box: the list, the pointer's y
  // and the scroll position when the press began.
  std::optional<input::ListThumbDrag> list_drag;
  // ---- end of the pointer motion block ----
  std::uint8_t comms_mode = 0;
  std::optional<netplay::lobby::LanBrowser> lan_browser;
  bool lan_positional_updates = false;
  std::optional<LobbyAccount> lobby_account;
  NetFrontEnd net;
  // The network join and peer-to-peer screens' own state, cleared when they load.
  bool join_screen_flag = false;
  std::optional<std::string> join_screen_text;
  std::uint16_t peer_to_peer_value = 0;
  // The chronicle slider, cleared when "chronicle" loads; the mark is
  // cleared at each drag's start and end too.
  std::optional<std::uint32_t> chronicle_position;
  std::optional<ChronicleDrag> chronicle_drag;
  std::uint64_t chronicle_drag_mark = 0;
  // The chronicle's model line (0 the race line), its chosen picture row and
  // the page picked (none: the first).
  std::uint32_t model_line = 0;
  std::uint64_t chronicle_row = 0;
  std::optional<std::uint32_t> chronicle_page_pick;
  // The garage cars the lists showed at the last refresh, and the room's
  // garage order, which never shrinks.
  std::optional<std::vector<std::size_t>> visible_garage;
  std::vector<std::size_t> garage_order;
  // Set by the first row refresh that sees the end-of-era screen, cleared by
  // one that sees another: its sound and music start once per visit.
  bool end_of_era_entered = false;
  // The controller the controller screens show (counting the listed ones from 0).
  std::uint64_t selected_controller = 0;
  // ---- the parts shop ----
  shop::PartsShopState shop;
  // Parts.AllParts: low byte the catalogue section open, high byte the spares.
  std::uint16_t shop_sections = 0;
  std::optional<std::uint64_t> shop_selection;  // the selected Parts.AllParts row

  std::optional<kvq_game::text::FeFont> fe_font;
  std::optional<kvq_game::loading::LoadingArt> loading_screen;
  kvq_game::layout::loader::LayoutEnv layout_env;
  std::chrono::steady_clock::time_point fe_start_time{};
  std::chrono::steady_clock::time_point fe_frame_time{};

  std::unique_ptr<FeServices> services = std::make_unique<FeServices>();
  // ---- the menus' pointer, pad and button actions ----
  input::MenuState menu;
  std::unique_ptr<input::CallbackServices> callbacks = std::make_unique<input::CallbackServices>();
  // ---- end of the menus' block ----
};

// The dialog clock in 1/128 s: the screen's clock, else the bottom bar's, else 0.
std::uint32_t dialog_clock(const FeState& fe);

// The screen whose first element names the page: the oldest covered one,
// else the current.
const Screen* base_screen(const FeState& fe);
// A screen's `callbacklist`, upper-cased; "ID_NONE" when missing or empty.
std::string page_hook(const Screen* screen);

// The front end runs (the start sequence brought it up and no race holds it).
bool has_front_end(const state::AppState& app);
// A modal dialog is open.
bool fe_modal(const state::AppState& app);

}  // namespace open_driftmoor::app::fe
