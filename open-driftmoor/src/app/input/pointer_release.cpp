/*
 * Carries out a pointer release on one element, chosen by its class string or by a number,
 * position or callback looked up for it. The tests in release_by_class are not exclusive, so a
 * single release can pass through several of them. The used-car view, model line and enhancement
 * tests end the call with true; the others act and fall through, so a false answer does not mean
 * that nothing happened. The camera slot and pictures live in the menu state and are copied to the
 * screen after the camera tests.
 */
#include <algorithm>
#include <chrono>

#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "open_driftmoor/app/chronicle.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/frame/fe_utilities.hpp"
#include "pointer_steps.hpp"

namespace open_driftmoor::app::input::pointer_steps {
namespace {

namespace layout = kvq_game::layout;

constexpr std::uint32_t kSoundPressed = 5;
constexpr auto kDoubleClick = std::chrono::milliseconds(500);

// The first click stores the picture in the current slot. A second within 500 ms only forgets the
// first, so a third starts afresh: clicks at 0, 300 and 600 ms store, skip and store.
void camera_picture_click(state::AppState& app, std::uint64_t element, std::int32_t n) {
  auto& m = app.fe.menu;
  // A steady clock keeps a change of the system time from altering the measured gap.
  const auto now = std::chrono::steady_clock::now();
  const auto it = m.camera_clicks.find(element);
  if (it != m.camera_clicks.end() && now - it->second < kDoubleClick) {
    m.camera_clicks.erase(it);
    return;
  }
  m.camera_clicks[element] = now;
  // A slot of 4 or more stores nothing, though the click's time is still kept.
  if (m.camera_slot < 4) m.camera_pictures[m.camera_slot] = n;
}

void knockout_row_click(state::AppState& app, const fe::Screen& s, std::uint64_t element) {
  // Without a valid pointer its coordinates can't be used to find a row, and without a race setup
  // there is nowhere to put one.
  if (!pointer_inside(app) || !app.race_setup) return;
  const auto row = layout::lists::knockout_track_row_at(s, element, 0.0f, pointer_xy(app).second);
  if (!row) return;
  app.race_setup->knockout_race = *row;
  app.fe.services->refresh_track_list_pictures(app);
  app.fe.services->refresh_fe_lists(app);
}

void chronicle_icon_click(state::AppState& app, std::size_t position) {
  auto& fe = app.fe;
  // A position past the last row leaves the chosen row alone; the pictures are refreshed either
  // way.
  if (position < chronicle::chronicle_rows(app, chronicle::state_view(app)).size()) fe.chronicle_row = position;
  fe.services->refresh_chronicle_pictures(app);
}

}  // namespace

bool release_by_class(state::AppState& app, fe::Screen& s, std::uint64_t element, const std::string& cls) {
  auto& fe = app.fe;
  auto& m = fe.menu;
  if (cls == "KVQ5.INPUTBOX" || cls == "KVQ5.CHATINPUTBOX" || cls == "KVQ5.CHARVECTACCESSORINPUTBOX" ||
      cls == "KVQ5.CONTROLLERSETUP")
    layout::input::focus_input_box(s, element);
  // Has to follow the focus call above, since the row to rebind is found through the focused
  // controller setup.
  if (cls == "KVQ5.CONTROLLERSETUP") {
    m.controls_rows = app.binding_rows;
    // The row waits for the next key (the key chain) or pad input (the frame's capture).
    if (const auto row = layout::input::focused_controller_setup(s)) app.frame.rebind_capture = row->accessor;
  }
  if (cls == "KVQ5.GOTOBUTTON" && !layout::state::is_element_disabled_global(s, element))
    fe.services->play_fe_sound(app, kSoundPressed);
  // A negative number is raised to 0 before the cast; -1 would otherwise become a huge unsigned
  // slot.
  if (const auto n = layout::buttons::camera_select_number(s, element); n && cls.find("CAMERASELECT") != std::string::npos)
    m.camera_slot = static_cast<std::uint64_t>(std::max(*n, 0));
  if (const auto n = layout::buttons::camera_picture_number(s, element); n && cls.find("CAMERAPICTURE") != std::string::npos)
    camera_picture_click(app, element, *n);
  // These two calls run for any class that gets here, and after both camera tests, so the screen
  // receives the slot and pictures this release may have changed.
  layout::drag::set_selected_camera(s, m.camera_slot);
  layout::drag::set_camera_picture_numbers(s, m.camera_pictures);
  if (cls == "KVQ5.KNOCKOUTTRACKLIST") knockout_row_click(app, s, element);
  if (cls == "KVQ5.TABBUTTON" || cls == "KVQ5.GRAPHICTABBUTTON") {
    fe_screens::FeUpload upload(app.front);
    const kvq_assets::GameDataRoot root{app.game_data_root};
    layout::transition::activate_group_button(s, layout::transition::PanelLoad{upload, root, fe.layout_env}, element);
    // The panel the tab shows takes its rows as a loaded screen does.
    fe_screens::init_screen_rows(app);
    fe.services->play_fe_sound(app, kSoundPressed);
  }
  if (cls == "KVQ5.3DCAR") fe.callbacks->handle_3d_car_events(app, element);
  if (const auto position = frame::chronicle_icon_position(element, s)) chronicle_icon_click(app, *position);
  // The number goes to both the front end and the screen, which each keep a widget value.
  if (const auto n = layout::buttons::player_picture_number(s, element); n && cls == "KVQ5.PLAYERDRIVERPICTURE") {
    fe.widget_value = static_cast<std::uint32_t>(*n);
    s.widget_value = static_cast<std::uint32_t>(*n);
  }
  if (const auto view = frame::parts_damage_button_of(element, s)) {
    // View 0 turns the parts on, any other view turns them off.
    m.show_parts = *view == 0;
    fe.services->refresh_used_car_panels(app);
    return true;
  }
  if (const auto line = frame::model_button_of(element, s)) {
    fe.model_line = *line;
    fe.services->refresh_model_buttons(app);
    fe.services->refresh_chronicle_icons(app);
    fe.services->refresh_fe_lists(app);
    return true;
  }
  if (const auto cb = layout::buttons::element_callback(s, element); cb && cb->size() > 2 && cb->starts_with("ENH")) {
    fe.callbacks->run_enhancement_panel_action(app, *cb);
    return true;
  }
  return false;
}

}  // namespace open_driftmoor::app::input::pointer_steps
