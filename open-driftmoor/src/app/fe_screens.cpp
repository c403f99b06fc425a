/*
 * Opens front-end screens by name and makes them current in app.fe. load_fe_screen drives the
 * sequence: it gets the layout from disk or from the pop-up cache, swaps it in, resets per-screen
 * input state, fills the rows, and may then open a further pop-up on top. push_layout_stack sets
 * the current screen aside, and a non-empty stack is what makes the next load count as a pop-up.
 * The refreshing itself is delegated to app.fe.services, which must be set before a screen is
 * loaded.
 */
#include "open_driftmoor/app/fe_screens.hpp"

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/label.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/screen_copy.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/tile_art.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/fe_pads.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui.hpp"

namespace open_driftmoor::app::fe_screens {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::fe_screens");

namespace fr = kvq_renderer::front;
namespace layout = kvq_game::layout;
using kvq_formats::text::equals_ascii_nocase;
using kvq_renderer::images::Image;
using kvq_renderer::scene::TextureId;

// Recurses through the nested panels and the chained screens, so the mark reaches the whole tree
// and not just the top layout.
void mark_overlay(Screen& s) {
  s.overlay_layout = true;
  for (auto& [key, panel] : s.panels) mark_overlay(*panel);
  if (s.next) mark_overlay(*s.next);
}

bool is_network_setup_screen(std::string_view name) {
  for (const std::string_view w : {"local", "udpip", "serverlist", "creategame", "joingame", "peertopeerip", "modem"})
    if (equals_ascii_nocase(name, w)) return true;
  return false;
}

// A screen loaded over covered ones (a pop-up) is kept as first loaded; its
// next opening is a copy of that, in the same start state a load gives.
std::expected<Screen, kvq_base::Error> open_layout(state::AppState& app, std::string_view name) {
  // The key is the name exactly as given, while screen names elsewhere here are compared without
  // regard to case.
  auto& cache = app.fe.popup_cache;
  const bool popup = !app.fe.layout_stack.empty();
  if (popup) {
    if (const auto it = cache.find(std::string(name)); it != cache.end()) {
      // A copy that fails is no error: control falls through to an ordinary load, which also
      // replaces the kept entry if its own copy succeeds.
      if (auto copy = layout::screen::copy_screen(it->second)) return std::move(*copy);
    }
  }
  auto loaded = set_background_screen(app, name);
  if (loaded && popup) {
    if (auto kept = layout::screen::copy_screen(*loaded)) cache.insert_or_assign(std::string(name), std::move(*kept));
  }
  return loaded;
}

}  // namespace

// Keeps a reference to the optional, not a copy, so the front must outlive this object. Each call
// tests it anew and goes to headless_ while it is empty.
FeUpload::FeUpload(std::optional<fr::RendererFront>& front) : front_(front) {}
TextureId FeUpload::upload_image(const Image& image) {
  if (!front_) return headless_.upload_image(image);
  return fr::upload_same_image(*front_, fr::ImageLevels{image.levels, image.width, image.height});
}
// Differs from upload_image only when there is a front; without one both take the same headless
// path.
TextureId FeUpload::upload_own_image(const Image& image) {
  if (!front_) return headless_.upload_image(image);
  return fr::upload_image(*front_, fr::ImageLevels{image.levels, image.width, image.height});
}
void FeUpload::update_image_levels(TextureId handle, const Image& image) {
  if (!front_) return headless_.update_image_levels(handle, image);
  fr::update_image_levels(*front_, handle, fr::ImageLevels{image.levels, image.width, image.height});
}

// Installs nothing in app despite its name: the caller decides where the screen goes, as the
// bottom bar or as the current screen.
std::expected<Screen, kvq_base::Error> set_background_screen(state::AppState& app, std::string_view name) {
  FeUpload upload(app.front);
  return layout::panels::load_fe_screen(upload, kvq_assets::GameDataRoot{app.game_data_root}, name,
                                        app.fe.layout_env);
}

// The bar is stored only after its marks and art are in place. On failure app.fe.bottom_bar stays
// as it was, so load_fe_screen tries again at the next screen.
bool load_bottom_bar(state::AppState& app, std::string& error) {
  auto bar = set_background_screen(app, "bottombar");
  if (!bar) {
    error = bar.error().full_message();
    return false;
  }
  mark_overlay(*bar);
  FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  layout::label::load_oval_highlight(*bar, upload, root);
  layout::tile_art::load_career_tabs(*bar, upload, root);
  app.fe.bottom_bar = std::move(*bar);
  return true;
}

// Runs after the new screen is in place. The generation goes up by one per load, so a number
// remembered from before no longer matches.
void screen_load_resets(fe::FeState& fe) {
  fe.focused_button = 0;
  fe.pad_focus.mode = 0;
  fe.pointer_flag = 0;
  fe.fe_reset_word = 0;
  ++fe.screen_generation;
  // The pressed button and the drags belong to the screen left.
  fe.menu.pressed_button = 0;
  fe.menu.open_combo.reset();
  fe.menu.list_thumb_drag.reset();
  fe.menu.selection_thumb_drag.reset();
  fe.list_drag.reset();
}

void give_fe_pads(state::AppState& app, Screen& screen, std::uint64_t selection) {
  namespace sc = glue::scripted;
  const auto& switches = app.fe.layout_env.switches;
  layout::deadzone::set_controller_list(
      screen, sc::fe_pad_states_from(switches.text(kvq_game::enhanced::Switch::kvq_fe_pad), app.pads), selection);
  // Without bounds parsed from the switch, the screen keeps the dead zones it already has.
  if (const auto bounds = sc::parse_fe_deadzone(switches.text(kvq_game::enhanced::Switch::kvq_fe_dz)))
    layout::deadzone::set_controller_deadzones(screen, 0, *bounds);
}

// A failed load returns with the previous screen still current. The new screen must be stored
// before on_screen_opened, because the row set-up reached from there works on fe.fe_screen.
void load_fe_screen(state::AppState& app, std::string_view name) {
  auto& fe = app.fe;
  if (name.size() == 9 && equals_ascii_nocase(name, "chronicle")) {
    fe.chronicle_position.reset();
    fe.chronicle_drag.reset();
    fe.chronicle_drag_mark = 0;
  }
  if (!fe.bottom_bar) {
    std::string error;
    if (!load_bottom_bar(app, error)) KVQ_DEBUG("no bottom bar", field("error", error));
  }
  auto loaded = open_layout(app, name);
  if (!loaded) {
    KVQ_WARN("layout unavailable", field("error", loaded.error().full_message()), field("name", name));
    return;
  }
  // The screen being left is kept alive until commit_options_screen has read it, after the new one
  // is up.
  std::optional<Screen> old = std::move(fe.fe_screen);
  fe.fe_screen = std::move(*loaded);
  fe.fe_screen->player_code_flags = fe.player_code_flags;
  fe.fe_screen->widget_value = fe.widget_value;
  fe.fe_screen_name = std::string(name);
  if (equals_ascii_nocase(name, "joingame") || equals_ascii_nocase(name, "creategame")) {
    fe.join_screen_flag = false;
    fe.join_screen_text.reset();
  } else if (equals_ascii_nocase(name, "peertopeerip")) {
    fe.peer_to_peer_value = 0;
  }
  screen_load_resets(fe);
  give_fe_pads(app, *fe.fe_screen, fe.selected_controller);
  on_screen_opened(app, name);
  fe.services->request_fe_room(app);
  if (fe.fe_screen) layout::transition::start_screen_intro(*fe.fe_screen);
  const bool popup_allowed = fe.services->run_screen_callback_list(app);
  fe_flow::refresh_screen_buttons(app);
  // The entry pop-up is looked up only if the callback list allowed it; the lookup also locks the
  // way back on victory screens, so a refusal skips that too.
  std::optional<std::string> popup;
  if (popup_allowed) popup = screen_entry_popup(app);
  if (old) commit_options_screen(app, *old);
  old.reset();
  // The pop-up of the covered screen is not opened over itself again: a
  // callback list answering true on the pop-up too would open it without end.
  if (popup && !(fe.fe_screen_name && equals_ascii_nocase(*fe.fe_screen_name, *popup)))
    fe_flow::open_fe_screen(app, *popup, 1, true);
}

// Leaves no current screen behind. If either the screen or its name is missing, the other is
// dropped as well and nothing is pushed.
void push_layout_stack(state::AppState& app) {
  auto& fe = app.fe;
  std::optional<Screen> screen = std::move(fe.fe_screen);
  std::optional<std::string> name = std::move(fe.fe_screen_name);
  // A moved-from optional still holds a value, so both need an explicit reset to read as empty.
  fe.fe_screen.reset();
  fe.fe_screen_name.reset();
  if (!screen || !name) return;
  const auto& switches = fe.layout_env.switches;
  // The stacked screen forgets its pointer position, unless the cursor is scripted by the switch.
  if (!switches.text(kvq_game::enhanced::Switch::kvq_fe_cursor)) layout::pointer::set_screen_pointer(*screen, std::nullopt);
  fe.layout_stack.push_back({std::move(*name), std::move(*screen)});
}

void on_screen_opened(state::AppState& app, std::string_view name) {
  auto& fe = app.fe;
  if (equals_ascii_nocase(name, "serverlist") && fe.lobby_account) fe.services->relink_lobby(app);
  if (equals_ascii_nocase(name, "display") || equals_ascii_nocase(name, "options"))
    fe.services->ensure_hud_config(app);
  // Starts empty, so opening a screen that is not a network set-up one, or opening one during a
  // session, closes the previous browser through the assignment below.
  std::optional<netplay::lobby::LanBrowser> browser;
  if (!app.net_session && is_network_setup_screen(name)) {
    auto opened = netplay::lobby::open_lan_browser(app.player_name);
    if (opened) {
      browser.emplace(std::move(*opened));
    } else {
      KVQ_WARN("cannot open a browsing socket", field("error", opened.error().message()));
    }
  }
  fe.lan_browser = std::move(browser);
  if (fe.lan_browser) fe.lan_positional_updates = !equals_ascii_nocase(name, "local");
  // Comes last so that the rows are built from the HUD configuration and browser settled above.
  init_screen_rows(app);
}

// Takes the screen left as an argument because app.fe.fe_screen is already the new one by then.
void commit_options_screen(state::AppState& app, const Screen& left) {
  if (fe::page_hook(&left) == "ID_OPTIONSSCREEN") app.fe.services->store_hud_options(app, true);
}

// Judges the base screen, not the pop-up over it, so it can name the same pop-up again while that
// is open. With "VictoryMessage" already showing, the name check in load_fe_screen ends the chain.
std::optional<std::string> screen_entry_popup(state::AppState& app) {
  auto& fe = app.fe;
  const std::string hook = fe::page_hook(fe::base_screen(fe));
  if (!fe::base_screen(fe)) return std::nullopt;
  if (hook == "ID_FACTORYCBL") {
    if (app.career) return app.career->factory_entry_popup();
    return std::nullopt;
  }
  if (hook == "ID_FDVICTORYSCREEN") {
    fe.nav_stack.back_locked = true;
    // The buttons were refreshed before this lookup, so they are refreshed again to take in the
    // lock just set.
    fe_flow::refresh_screen_buttons(app);
    return std::nullopt;
  }
  if (hook == "ID_VICTORYSCREEN") {
    fe.fe_game_type = 10;
    fe.nav_stack.back_locked = true;
    fe_flow::refresh_screen_buttons(app);
    return std::string("VictoryMessage");
  }
  return std::nullopt;
}

void refresh_screen_lists(state::AppState& app) {
  auto& s = *app.fe.services;
  s.refresh_chronicle_pictures(app);
  s.refresh_fe_lists(app);
  s.refresh_checkboxes(app);
  s.refresh_track_list_pictures(app);
  s.refresh_chronicle_icons(app);
  s.refresh_model_buttons(app);
  s.refresh_part_rows(app);
  s.refresh_used_car_panels(app);
  s.refresh_garage_buttons(app);
  s.refresh_gear_ratio_panel(app);
  s.refresh_laps_selector(app);
  s.refresh_user_list_screen(app);
  s.refresh_install_buttons(app);
  s.refresh_merged_list_rows(app);
}

void refresh_screen_pictures(state::AppState& app) {
  auto& s = *app.fe.services;
  s.refresh_showcase_pictures(app);
  s.refresh_track_map_pictures(app);
  s.refresh_player_pictures(app);
}

// Also run when the enhancement panel's page is replaced on a screen already open, so it must stay
// repeatable. The list and picture refreshers are called even with no screen; only the hiding step
// tests for one.
void init_screen_rows(state::AppState& app) {
  refresh_screen_lists(app);
  if (app.fe.fe_screen) {
    // The internet entry is hidden while the lobby address is still the default, and shown again
    // once another is set.
    const bool no_lobby = career_ui::lobby_address() == career_ui::kDefaultLobbyAddress;
    const std::string_view names[] = {"ID_COMMSINTERNET"};
    for (const auto& [index, which] : layout::buttons::find_elements_by_name(*app.fe.fe_screen, names))
      layout::state::set_element_hidden(*app.fe.fe_screen, index, no_lobby);
  }
  refresh_screen_pictures(app);
  auto& s = *app.fe.services;
  s.refresh_remaining_pictures(app);
  s.refresh_custom_colours(app);
}

}  // namespace open_driftmoor::app::fe_screens
