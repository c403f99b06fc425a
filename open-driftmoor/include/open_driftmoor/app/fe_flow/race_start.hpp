#pragma once

// The menus' race start (PLAYGAME): the network gate, the network race
// preparation and the front end's own start, which folds the set-up into
// the race choice, parks the front end and runs the race launch; and the
// room's car query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/fe_choices/program_bindings.hpp"
#include "open_driftmoor/app/input/callback_services.hpp"
#include "open_driftmoor/app/race_start/fe_start.hpp"

namespace open_driftmoor::app::fe_flow {

// The PLAYGAME callback and the start itself live with the race start;
// the menus reach them by these names.
using race_start::fe_start::start_race_from_fe;
using race_start::fe_start::try_start_game_from_fe;

// The decal number (below 128) of the car a car-source name shows.
std::optional<std::uint8_t> room_car_decal(const state::AppState& app, std::string_view source);

// The front-end services of the program: the sounds and the race start
// above in place of the neighbours' defaults.
class ProgramFeServices : public fe::FeServices {
 public:
  void play_fe_sound(state::AppState& app, std::uint32_t index) override;
  void prepare_fe_race(state::AppState& app) override;
  void start_race_from_fe(state::AppState& app, fe::ActiveLoop* loop) override;
  bool start_selected_career_event(state::AppState& app, fe::ActiveLoop* loop) override;
  // The event type brought in line with the profile (after a profile change
  // and when the menus start).
  void sync_event_type_choice(state::AppState& app) override;
  // The text game-mode menu, while no screen is open.
  void debug_menu_start_race(state::AppState& app, std::uint8_t key, fe::ActiveLoop* loop) override;
  // The screen hook after every load and restore: the screen's music.
  void start_screen_music(state::AppState& app) override;
  bool run_screen_callback_list(state::AppState& app) override;
  // The screen's custom colours and the picker's from the career (app::fe_choices).
  void refresh_custom_colours(state::AppState& app) override;
  void step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument) override;
  // Every scripted key token (the start's, the session's, after a race).
  void fe_screen_step(state::AppState& app, std::string_view token, fe::ActiveLoop* loop) override;
  // The layout sweep of --layout-sweep.
  void paint_fe_widgets(state::AppState& app) override;
  // The user list's profiles, its picked entry and the removal (app::fe_flow::profiles).
  std::vector<Profile> list_profiles(state::AppState& app) override;
  std::optional<std::string> delete_profile_files(state::AppState& app, const Profile& profile) override;
  std::optional<std::size_t> user_list_selection(const state::AppState& app) const override;
  void invalidate_user_list_selection(state::AppState& app) override;
};

// The callbacks' test drives and the career's garage, dealer, used-car and
// quick-fix actions (app::fe_flow::career_menu), over the value choices' callbacks.
class ProgramCallbackServices : public fe_choices::ChoiceCallbacks {
 public:
  std::uint64_t garage_list_size(const state::AppState& app) const override;
  std::vector<std::uint32_t> garage_sale_fields(const state::AppState& app) const override;
  void clear_sale_fields(state::AppState& app) override;
  bool quick_fix(state::AppState& app, const std::vector<std::string>& categories) override;
  void car_setup_action(state::AppState& app, std::string_view name) override;
  std::optional<std::string> buy_dealer_car(state::AppState& app) override;
  std::optional<std::string> buy_used_car(state::AppState& app) override;
  std::uint64_t used_car_count(const state::AppState& app) const override;
  std::optional<std::uint16_t> accept_factory_prize_car(state::AppState& app) override;
  bool career_first_visit_done(const state::AppState& app) const override;
  void mark_career_visited(state::AppState& app) override;
  bool factory_events_done(const state::AppState& app) const override;
  bool has_race_setup(const state::AppState& app) const override;
  void pick_random_knockout(state::AppState& app, std::uint32_t seed) override;
  void reset_race_setup_for_type(state::AppState& app) override;
  void rebuild_setup_lists(state::AppState& app) override;
  // RESETRECORDS: the save folder's records copy replaced by the title's and read again.
  void reset_track_records(state::AppState& app) override;
  // TESTDRIVECHECK: the selected car's set-up snapped to its slider steps.
  void prepare_test_drive_car(state::AppState& app) override;
  // The enhancement panel's ENH* buttons (app::enhancements).
  void run_enhancement_panel_action(state::AppState& app, std::string_view callback) override;
  // A click on a 3-D car element: its car view's events (doors, bonnet,
  // roof, sounds) carried out on the room's car.
  void handle_3d_car_events(state::AppState& app, std::uint64_t element) override;
  // The parts shop's callbacks, the profile saved after each.
  void run_parts_action(state::AppState& app, std::string_view name) override;
  void start_test_drive(state::AppState& app, std::uint32_t source, input::ActiveLoop* loop) override;
  bool can_test_drive_garage_car(const state::AppState& app) const override;
  // STARTREPLAY and KILLREPLAY: the replay list's selected file played, and
  // whether the list has any to delete.
  void load_replay(state::AppState& app, input::ActiveLoop* loop) override;
  std::size_t replay_file_count(const state::AppState& app) const override;
  // A press on a replay bar cell while a replay plays: the click its frame runs.
  bool replay_bar_press(state::AppState& app) override;
  // A click on the pause menu's or its quit question's hovered row.
  bool race_overlay_release(state::AppState& app, input::ActiveLoop* loop) override;
  // The players of the user list over the career session (app::fe_flow::profiles).
  std::vector<ProfileEntry> list_profiles(const state::AppState& app) const override;
  std::optional<ProfileEntry> career_player(const state::AppState& app) const override;
  bool load_profile(state::AppState& app, const ProfileEntry& entry) override;
  bool profile_slot_exists(const state::AppState& app, std::string_view name) const override;
  bool create_profile(state::AppState& app, const ProfileEntry& entry) override;
  void save_profile(state::AppState& app) override;
};

// Installs the program's front-end services and the race tick's front end.
void bind_program_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::fe_flow
