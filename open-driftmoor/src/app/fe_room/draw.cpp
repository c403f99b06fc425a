/*
 * Builds the front end's part of a frame: the 3D room first, then the 2D sprites over it.
 * draw_fe_room brings the room's loads up to date, prepares it, copies its draws, light and camera
 * into the shared scene, and then fills the scene's sprite list with the menu screens, hints,
 * loading pictures and race panel. sync_room_car keeps the set-up's car on show, and is called by
 * the load step when the room asks for no models or cars of its own. FeServices and FrameServices
 * reach the room through the short forwarding methods at the end.
 */
#include "open_driftmoor/app/fe_room/draw.hpp"

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/default_car_colour.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/fe_room/loading_frames.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/phase.hpp"
#include "open_driftmoor/app/fe_room/prepare.hpp"
#include "open_driftmoor/app/fe_room/screens.hpp"
#include "open_driftmoor/app/fe_room/sprites.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/text_menu.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::fe_room");

namespace open_driftmoor::app::fe_room {
namespace {

namespace cm = kvq_game::world::car_model;
using kvq_base::log::field;

// Falls back to the prepared car when there is no race set-up or it offers no cars.
std::string setup_car_name(const state::AppState& app) {
  if (!app.race_setup || app.race_setup->offered_cars.empty()) return app.prepared.car_name;
  const auto& setup = *app.race_setup;
  // A selection past the end of the offered list means the first car; the list is known not to be
  // empty here.
  const auto i = setup.selected_car < setup.offered_cars.size() ? setup.selected_car : 0;
  return std::string(catalogue::model_name(setup.offered_cars[static_cast<std::size_t>(i)]));
}

// Gives a 24-bit colour. The mask drops the top byte of a custom colour, so 0xFF102030 becomes
// 0x102030; the default's three bytes are packed with the first one highest.
std::uint32_t setup_colour(const state::AppState& app) {
  if (app.race_setup && app.race_setup->custom_colour) return *app.race_setup->custom_colour & 0xFFFFFF;
  return (std::uint32_t{kDefaultCarColour[0]} << 16) | (std::uint32_t{kDefaultCarColour[1]} << 8) |
         kDefaultCarColour[2];
}

}  // namespace

// Keeps one car view, marked by element -1, in step with the car the set-up names. room_car_name
// is the memory of what was last asked for, and clearing it from outside forces a new load.
void sync_room_car(state::AppState& app) {
  auto& r = app.room;
  // Leaves before the name is recorded, so the car is still loaded once a renderer front exists.
  if (!app.front) return;
  const std::string name = setup_car_name(app);
  if (name == r.room_car_name) return;
  // A failed load is not tried again until the set-up names another car.
  r.room_car_name = name;
  // The old car goes before the new one is read, so an empty name or a failed load leaves the
  // stage without a set-up car, not with the previous one.
  std::erase_if(r.car_views, [](const CarView& v) { return v.element == -1; });
  if (name.empty()) return;
  const kvq_assets::GameDataRoot root{app.game_data_root};
  auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), name);
  if (!files) {
    KVQ_DEBUG("room car not loaded", field("car", name), field("error", files.error().message()));
    return;
  }
  cm::CarLoadFlags flags;
  flags.headless = app.front->headless;
  auto model = cm::load_room_car_model(*app.front, *files, root, 2, setup_colour(app), flags);
  if (!model) {
    KVQ_DEBUG("room car not loaded", field("car", name), field("error", model.error().message()));
    return;
  }
  CarView view;
  view.element = -1;
  view.model = std::move(*model);
  view.morph_keys = view.model.morph_level_count[1];
  r.car_views.push_back(std::move(view));
}

// Fills the scene's sprite list in drawing order, so what is appended later lies over what came
// before. Without a layout screen the text menu takes the place of side bars, pad glyphs and help
// line.
void draw_fe_sprites(state::AppState& app) {
  auto& fe = app.fe;
  auto& s = app.scene_state;
  auto& out = s.scene.sprites;
  const float aspect = s.aspect;
  if (!fe.fe_screen) {
    // No layout screen: the debug menu's text front end is the frame.
    if (app.race_setup) {
      career_ui::text_mode_menu(*app.race_setup, accessors::car_sources::career_session(app), out);
      if (fe.dialog && fe.dialog->visible)
        career_ui::text_mode_notice(*app.race_setup, fe.dialog->message, fe.dialog->buttons.size() > 1, out);
    }
    draw_fe_screen_stack(app, aspect, out);
    hand_off_loading_pictures(app, aspect, out);
    race_panel::race_panel_pass(app);
    return;
  }
  // The bars go in ahead of the screen stack, using the layout screen's own white texture.
  append_side_bars(aspect, fe.fe_screen->white_texture, out);
  kvq_game::layout::text_draw::reset_glint_state();
  draw_fe_screen_stack(app, aspect, out);
  {
    const bool can_play = screen_can_play(*fe.fe_screen);
    const bool info_box = info_box_shown(fe);
    // Pad glyphs need a pad kind of at most 2, a bottom bar and a loaded glyph atlas, and are held
    // back while an info box is shown or the screen is busy.
    if (s.pad_kind <= 2 && fe.bottom_bar && !info_box && app.hud_handoff.glyph_atlas &&
        !kvq_game::layout::busy::screen_is_busy(*fe.fe_screen))
      append_pad_glyphs(*fe.bottom_bar, can_play, s.pad_kind, *app.hud_handoff.glyph_atlas, aspect, out);
    const auto& switches = kvq_game::enhanced::ensure_env_switches();
    // The help line has its own conditions, a font and the hints switch, and does not depend on
    // the pad or the bottom bar.
    if (fe.fe_font && switches.is_set(kvq_game::enhanced::Switch::kvq_fe_hints)) {
      const std::string_view layout = fe.fe_screen_name ? std::string_view(*fe.fe_screen_name) : std::string_view();
      append_help_line(*fe.fe_font, layout, can_play, room_loads(app).help_line, out);
    }
  }
  // A loading picture can replace the whole list, so this has to follow all menu sprites and come
  // before the race panel, whose sprites would otherwise be lost with them.
  hand_off_loading_pictures(app, aspect, out);
  // The in-race panel's pass: its enhancements notice shows over the menus too.
  race_panel::race_panel_pass(app);
}

// Copies the room's optional lighting effects into the scene. Without a shadow lamp the sun source
// keeps its current contents, while reflection and ambient occlusion are set on each call.
void hand_room_enhancements(const RoomEnhancements& e, kvq_renderer::scene::Scene& scene) {
  auto& sun = scene.sun_sources.sun;
  if (e.shadow_lamp) {
    const auto& l = *e.shadow_lamp;
    sun.tag = kvq_renderer::scene::kLightFocus;
    sun.dir = {l.direction[0], l.direction[1], l.direction[2]};
    // The order is fixed by position: three for the place, four lamp values, then the two cone
    // values, nine in all.
    sun.focus_data = {l.position[0], l.position[1], l.position[2], l.values[0], l.values[1],
                      l.values[2],   l.values[3],   l.cone[0],     l.cone[1]};
    sun.reaches = 1;
  }
  scene.reflection = e.refl;
  // Only over drawn geometry: an empty frame keeps counting as a still one
  // for the idle check.
  scene.ao_allowed = e.ao && !scene.draws.empty() ? 1 : 0;
}

// The order matters: loads come first, because the next step asks whether any room model or car
// view exists, and preparation follows so that it works on the current models.
void draw_fe_room_scene(state::AppState& app) {
  auto& r = app.room;
  sync_fe_room_loads(app);
  mark_screens_over_room(app.fe, !r.room_models.empty() || !r.car_views.empty());
  prepare_fe_room(app);
  auto& scene = app.scene_state.scene;
  // With no room, or in phase none, the scene's draws, light and camera are left untouched.
  if (r.fe_room != nullptr && r.fe_room_phase.phase != RoomPhase::none) {
    // Appends a copy, so draws already in the scene stay and the room keeps its own list.
    scene.draws.insert(scene.draws.end(), r.room_draws.begin(), r.room_draws.end());
    scene.sun_dir = {r.room_sun_dir[0], r.room_sun_dir[1], r.room_sun_dir[2]};
    scene.ambient = r.room_ambient_level;
    app.scene_state.camera = r.fe_camera;
    // Must follow the insertion above, since ambient occlusion is allowed only if the scene
    // already has draws.
    hand_room_enhancements(r.enhancements, scene);
  }
}

void draw_fe_room(state::AppState& app) {
  // The frame pass counts the front end's frames beside its sprite list.
  ++room_loads(app).sprite_frames;
  // The sky's level colours are the race's: the menus clear to black.
  app.scene_state.scene.clear_colour = {0.0, 0.0, 0.0, 1.0};
  // The room goes before the sprites because it marks the screens that lie over it, and the sprite
  // pass then draws those screens.
  draw_fe_room_scene(app);
  draw_fe_sprites(app);
}

}  // namespace open_driftmoor::app::fe_room

namespace open_driftmoor::app::fe {

void FeServices::request_fe_room(state::AppState& app) { fe_room::request_fe_room(app); }
bool FeServices::fe_room_busy(const state::AppState& app) const { return fe_room::room_busy(app); }

}  // namespace open_driftmoor::app::fe

namespace open_driftmoor::app::frame {

std::optional<RoomView> FrameServices::fe_room_kind(state::AppState& app, std::uint32_t frame_ms) {
  // Run first for its effect on the room state; the pointer is read afterwards.
  fe_room::fe_room_kind(app, frame_ms);
  const auto* room = app.room.fe_room;
  if (room == nullptr) return std::nullopt;
  const auto kinds = kvq_game::room::room_kinds();
  RoomView view;
  // The kind is the room's position in the table of room kinds, so a pointer to the third entry
  // gives 2. This holds only while fe_room points into that table.
  view.kind = static_cast<std::uint32_t>(room - kinds.data());
  // A room with a fixed yaw reports a period of 0 whatever its turn_period holds.
  view.turn_period_s = room->fixed_yaw ? 0.0f : room->turn_period;
  return view;
}

}  // namespace open_driftmoor::app::frame
