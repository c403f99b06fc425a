/*
 * Connects the service interfaces that the front end calls to the program's own modules for races,
 * audio, profiles, career menus and replays. Much of it is plain forwarding; the logic kept here
 * is for the car decal, replay launch, clicks on the race overlay and saving after a parts action.
 * State lives in app, not in the service objects. bind_program_front_end has to run before the
 * front end can reach these services through app.
 */
#include "open_driftmoor/app/fe_flow/race_start.hpp"

#include <algorithm>
#include <chrono>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/carsetup/sliders.hpp"
#include "open_driftmoor/app/debug_menu.hpp"
#include "kvq_ui/layout/car_view.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/fe_room/car_view_events.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_flow/career_callbacks.hpp"
#include "open_driftmoor/app/fe_flow/profiles.hpp"
#include "open_driftmoor/app/glue/fe_seq/key_tokens.hpp"
#include "open_driftmoor/app/glue/scripted/race_loop.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/layout_sweep.hpp"
#include "open_driftmoor/app/net/launch_prepare.hpp"
#include "open_driftmoor/app/race_end/front_end.hpp"
#include "open_driftmoor/app/race_end/race_end.hpp"
#include "open_driftmoor/app/race_start/career.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"
#include "open_driftmoor/app/race_start/test_drive.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/hud/replay_bar_buttons.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/replay/load.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_flow {
namespace {

constexpr std::uint8_t kPauseMenuVariant = 3;  // the hand-off's dialog variants: 0 question, 3 pause menu
constexpr int kOverlayClickSound = 9;

}  // namespace

// Finds the decal of the car a room shows, from the name of the list that supplies the car. An
// argument in brackets is cut off first, so OwnedCars.Car(SHORT) is treated like OwnedCars.Car.
// Other names give nullopt.
std::optional<std::uint8_t> room_car_decal(const state::AppState& app, std::string_view source) {
  if (const auto paren = source.find('('); paren != std::string_view::npos) source = source.substr(0, paren);
  std::optional<std::int32_t> decal;
  const auto* career = app.career.get();
  const auto garage_decal = [&]() -> std::optional<std::int32_t> {
    // The empty garage must be ruled out first, because size - 1 below needs at least one car.
    if (!career || career->garage_size() == 0) return std::nullopt;
    // An index past the end falls back to the last car: index 5 in a garage of 3 reads car 2.
    return career->garage_car_decal(std::min(career->selected_garage_index(), career->garage_size() - 1));
  };
  if (source == "OwnedCars.Car") {
    decal = garage_decal();
  } else if (source == "zMergedList.Car") {
    // The merged list holds both owned and catalogue cars, so the garage index counts only while
    // an owned car is the selected one.
    if (app.race_setup && app.race_setup->owned_car_selected) decal = garage_decal();
  }
  // The used-car market and the factory stages are not readable through
  // the career's view yet: those names give none.
  if (!decal || *decal < 0 || *decal >= 128) return std::nullopt;
  // The range test above leaves 0 to 127, so the cast to a byte loses nothing.
  return static_cast<std::uint8_t>(*decal);
}

void ProgramFeServices::play_fe_sound(state::AppState& app, std::uint32_t index) {
  // Capping at 255 comes before the cast, so a huge unsigned index cannot become a negative int;
  // 300 plays as 255.
  audio::play_fe_sound(app, static_cast<int>(std::min<std::uint32_t>(index, 255)));
}

void ProgramFeServices::prepare_fe_race(state::AppState& app) { net::launch::prepare_fe_race(app); }

void ProgramFeServices::start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop) {
  (void)race_start::fe_start::start_race_from_fe(app, loop);
}

void ProgramFeServices::sync_event_type_choice(state::AppState& app) { race_end::sync_tournament_event_type(app); }

bool ProgramFeServices::start_selected_career_event(state::AppState& app, fe::ActiveLoop* loop) {
  return race_start::career::start_selected_career_event(app, loop);
}

void ProgramFeServices::debug_menu_start_race(state::AppState& app, std::uint8_t key, fe::ActiveLoop* loop) {
  debug_menu::debug_menu_start_race(app, key, loop);
}

void ProgramCallbackServices::start_test_drive(state::AppState& app, std::uint32_t source, input::ActiveLoop* loop) {
  // A source that maps to no test drive kind is ignored, and the menu loop goes on.
  if (const auto kind = race_start::test_drive::test_drive_kind(source))
    race_start::test_drive::start_test_drive(app, *kind, loop);
}

bool ProgramCallbackServices::can_test_drive_garage_car(const state::AppState& app) const {
  return app.career && app.career->garage_size() > 0;
}

void ProgramCallbackServices::load_replay(state::AppState& app, input::ActiveLoop* loop) {
  // One local context goes through the replay start, the race loop and the calls that end the menu
  // loop, so what one step leaves in it reaches the next.
  race_start::launch_services::LoopContext context;
  auto& services = race_start::fe_start::window_launch_services(app);
  replay::load::start_replay_callback(app, context, &services);
  if (race_start::launch_services::end_loop_if_asked(loop, context)) return;
  // An automated run blocks in the race loop, as a race from the menus does:
  // else the replay was launched and never played, and the session ended.
  if (app.session_mode == 1 && loop_state::race_present(app)) {
    // This returns only after the race loop has run; the menu loop is ended after that, not
    // before.
    glue::scripted::run_pending_race_loop(app, context, services);
    race_start::launch_services::end_loop(loop, context);
  }
}

std::size_t ProgramCallbackServices::replay_file_count(const state::AppState& app) const {
  return replay::load::replay_list(app).size();
}

// Returns true when the press landed on a replay button. Nothing is carried out here: the position
// is only stored in replay_click. Without a valid pointer, the overlay, the HUD and a running
// playback, the press is left to others.
bool ProgramCallbackServices::replay_bar_press(state::AppState& app) {
  const auto& p = app.window_loop.pointer;
  if (!p.valid || !app.window_loop.race_overlay_present || !app.race.hud_present || !replay::bar::playback_running(app))
    return false;
  // The button layout is computed again from the race render size, so the pointer position has to
  // be in the same pixels for the hit test to agree with the picture.
  const auto [w, h] = app.window_loop.race_render_size;
  const auto layout = hud::replay_bar_buttons::replay_bar_buttons(w, h);
  if (!fe_draw::small_buttons::small_button_at(layout.cells, p.x, p.y)) return false;
  // The replay controls take it on the next race frame, as a scripted press.
  app.replay_state.replay_click = fe_draw::small_buttons::Point{p.x, p.y};
  return true;
}

// Handles a mouse release over the race dialog and returns true only if a row accepted it. With
// false, neither the sound nor the hover state is touched.
bool ProgramCallbackServices::race_overlay_release(state::AppState& app, input::ActiveLoop* /*loop*/) {
  namespace handoff = render_scene::hud_handoff;
  // Has to come before the checks below, which read the dialog state held in app.hud_handoff.
  handoff::open_race_dialog(app);
  const auto& d = app.hud_handoff.dialog;
  if (!d.open || !d.mouse) return false;
  // The row depends on whether the dialog has a fourth row as well as on its variant, so both go
  // into the hit test.
  const auto row = handoff::dialog_row_at(d.variant, d.fourth_row.has_value(), (*d.mouse)[0], (*d.mouse)[1]);
  if (!row) return false;
  // Variant 3 is the pause menu; each other value, 0 included, is handled as a question.
  const bool question = d.variant != kPauseMenuVariant;
  if (!replay::menu_keys::pause_menu_click(app, question, *row)) return false;
  audio::play_fe_sound(app, kOverlayClickSound);
  // Clears the hover mark, but only after an accepted click.
  app.hud_handoff.hover.kind = 0;
  return true;
}

void ProgramFeServices::start_screen_music(state::AppState& app) { (void)audio::sync_fe_screen(app); }

// Brings the audio in line with the screen before the base class runs the callbacks. The result is
// the base class's alone; that of the audio step is dropped.
bool ProgramFeServices::run_screen_callback_list(state::AppState& app) {
  (void)audio::sync_fe_screen(app);
  return fe::FeServices::run_screen_callback_list(app);
}

void ProgramFeServices::refresh_custom_colours(state::AppState& app) { fe_choices::load_screen_custom_colours(app); }

void ProgramFeServices::step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument) {
  fe_choices::step_fe_option(app, path, argument);
}

void ProgramFeServices::fe_screen_step(state::AppState& app, std::string_view token, fe::ActiveLoop* loop) {
  glue::fe_seq::run_fe_key_token(app, token, loop);
}

void ProgramFeServices::paint_fe_widgets(state::AppState& app) { layout_sweep::sweep_fe_layouts(app); }

std::vector<fe::FeServices::Profile> ProgramFeServices::list_profiles(state::AppState& app) {
  std::vector<Profile> out;
  // menu_profiles returns a fresh vector, so moving the names out of it disturbs no stored
  // profile.
  for (auto& p : profiles::menu_profiles(app)) out.push_back(Profile{std::move(p.name), p.slot});
  return out;
}

// Passes on the text of a failure; nullopt means the files were deleted.
std::optional<std::string> ProgramFeServices::delete_profile_files(state::AppState& app, const Profile& profile) {
  return profiles::delete_menu_profile(app, profiles::ProfileId{profile.name, profile.slot});
}

std::optional<std::size_t> ProgramFeServices::user_list_selection(const state::AppState& app) const {
  return app.fe.menu.user_selection;
}

// Leaves no selection at all rather than row 0, so user_list_selection gives nullopt until a row
// is chosen again.
void ProgramFeServices::invalidate_user_list_selection(state::AppState& app) { app.fe.menu.user_selection.reset(); }

std::vector<input::CallbackServices::ProfileEntry> ProgramCallbackServices::list_profiles(
    const state::AppState& app) const {
  std::vector<ProfileEntry> out;
  for (auto& p : profiles::menu_profiles(app)) out.push_back(ProfileEntry{std::move(p.name), p.slot});
  return out;
}

// ProfileEntry calls picture what ProfileId calls slot. The number passes unchanged here and in
// load_profile and create_profile, so the two must keep the same meaning.
std::optional<input::CallbackServices::ProfileEntry> ProgramCallbackServices::career_player(
    const state::AppState& app) const {
  const auto loaded = profiles::career_menu_profile(app);
  if (!loaded) return std::nullopt;
  return ProfileEntry{loaded->name, loaded->slot};
}

bool ProgramCallbackServices::load_profile(state::AppState& app, const ProfileEntry& entry) {
  return profiles::load_menu_profile(app, profiles::ProfileId{entry.name, entry.picture});
}

bool ProgramCallbackServices::profile_slot_exists(const state::AppState& app, std::string_view name) const {
  return profiles::menu_profile_exists(app, name);
}

bool ProgramCallbackServices::create_profile(state::AppState& app, const ProfileEntry& entry) {
  return profiles::create_menu_profile(app, profiles::ProfileId{entry.name, entry.picture});
}

// The hooks pointer is not checked, so window_loop.hooks must be set before a save is asked for,
// including the save made by run_parts_action.
void ProgramCallbackServices::save_profile(state::AppState& app) { app.window_loop.hooks->save_profile(app); }

// From here down to rebuild_setup_lists the methods hand straight over to career_menu, except
// has_race_setup, which looks at app itself.
std::uint64_t ProgramCallbackServices::garage_list_size(const state::AppState& app) const {
  return career_menu::garage_list_size(app);
}

std::vector<std::uint32_t> ProgramCallbackServices::garage_sale_fields(const state::AppState& app) const {
  return career_menu::garage_sale_fields(app);
}

void ProgramCallbackServices::clear_sale_fields(state::AppState& app) { career_menu::clear_sale_fields(app); }

bool ProgramCallbackServices::quick_fix(state::AppState& app, const std::vector<std::string>& categories) {
  return career_menu::quick_fix(app, categories);
}

void ProgramCallbackServices::car_setup_action(state::AppState& app, std::string_view name) {
  career_menu::car_setup_action(app, name);
}

std::optional<std::string> ProgramCallbackServices::buy_dealer_car(state::AppState& app) {
  return career_menu::buy_dealer_car(app);
}

std::optional<std::string> ProgramCallbackServices::buy_used_car(state::AppState& app) {
  return career_menu::buy_used_car(app);
}

std::uint64_t ProgramCallbackServices::used_car_count(const state::AppState& app) const {
  return career_menu::used_car_count(app);
}

std::optional<std::uint16_t> ProgramCallbackServices::accept_factory_prize_car(state::AppState& app) {
  return career_menu::accept_factory_prize_car(app);
}

bool ProgramCallbackServices::career_first_visit_done(const state::AppState& app) const {
  return career_menu::career_first_visit_done(app);
}

void ProgramCallbackServices::mark_career_visited(state::AppState& app) { career_menu::mark_career_visited(app); }

bool ProgramCallbackServices::factory_events_done(const state::AppState& app) const {
  return career_menu::factory_events_done(app);
}

// While this is false, accessor_list in fe_lists.cpp returns nullopt for each path.
bool ProgramCallbackServices::has_race_setup(const state::AppState& app) const { return app.race_setup.has_value(); }

void ProgramCallbackServices::pick_random_knockout(state::AppState& app, std::uint32_t seed) {
  career_menu::pick_random_knockout(app, seed);
}

void ProgramCallbackServices::reset_race_setup_for_type(state::AppState& app) {
  career_menu::reset_race_setup_for_type(app);
}

void ProgramCallbackServices::rebuild_setup_lists(state::AppState& app) { career_menu::rebuild_setup_lists(app); }

void ProgramCallbackServices::reset_track_records(state::AppState& app) {
  // Without a copy path (no save folder) there is nothing of the player's to reset.
  if (app.track_records_copy.empty()) return;
  // The returned table replaces the one in memory, so the Track.Records list shows the reset the
  // next time it is built.
  app.track_records = kvq_game::career::track_records::reset_track_records(
      kvq_assets::GameDataRoot{app.game_data_root}, app.track_records_copy);
}

void ProgramCallbackServices::prepare_test_drive_car(state::AppState& app) { carsetup::snap_car_setup(app); }

void ProgramCallbackServices::run_enhancement_panel_action(state::AppState& app, std::string_view callback) {
  enhancements::run_enhancement_panel_action(app, callback, enhancements::EnhancementIo::process());
}

void ProgramCallbackServices::handle_3d_car_events(state::AppState& app, std::uint64_t element) {
  // Without a screen there is no element to read events from, and the dereference below would
  // fail.
  if (!app.fe.fe_screen) return;
  const auto events = kvq_game::layout::car_view::car_view_events(*app.fe.fe_screen, element);
  fe_room::apply_car_view_events(app, element, events);
}

// The save follows the action so that it includes what the action changed; without a career
// nothing is saved.
void ProgramCallbackServices::run_parts_action(state::AppState& app, std::string_view name) {
  ChoiceCallbacks::run_parts_action(app, name);
  if (app.career) save_profile(app);
}

// Creates the three service objects and hands them to app. A second call replaces the earlier
// ones, so no reference to them should be kept across it.
void bind_program_front_end(state::AppState& app) {
  app.fe.services = std::make_unique<ProgramFeServices>();
  app.fe.callbacks = std::make_unique<ProgramCallbackServices>();
  app.services.front_end = std::make_unique<race_end::FeFrontEnd>(app);
}

}  // namespace open_driftmoor::app::fe_flow
