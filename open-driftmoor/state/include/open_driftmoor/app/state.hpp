#pragma once

// The application state, built once on the main thread from the start-up
// configuration, and the values of the diagnostic switches it reads.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_formats/kvq5ini.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_race/race/random.hpp"
#include "kvq_replay/replay/record.hpp"
#include "kvq_replay/resim/run.hpp"
#include "open_driftmoor/app/glue/scripted/marks.hpp"
#include "open_driftmoor/app/glue/scripted/race_record.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_world/world/car_model/live_twins.hpp"
#include "open_driftmoor/netplay/session.hpp"
#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/fe_colour.hpp"
#include "open_driftmoor/app/fe_choices/colour_choice.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/photo.hpp"
#include "open_driftmoor/app/camera/shake.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/app/frame/frame_state.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/net/launch.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/race_start/race_state.hpp"
#include "open_driftmoor/app/race_start/test_drive.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/hud_pass.hpp"
#include "open_driftmoor/hud/art.hpp"
#include "open_driftmoor/app/replay/state.hpp"
#include "open_driftmoor/app/services.hpp"
#include "open_driftmoor/main.hpp"
// The start-up configuration's own members.
#include "kvq_assets/track.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/effects.hpp"
#include "open_driftmoor/app/race_setup.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/main/config.hpp"
#include "open_driftmoor/main/player_car.hpp"

namespace open_driftmoor::app::state {

// ---- start-up configuration: what the start prepared beyond the members
// the state reads itself ----
struct PreparedStart {
  bool headless = false;
  bool front_end_start = false;
  std::string track_name;
  std::string car_name;
  kvq_assets::track::TrackAssets track;  // with its skill-test objects
  // The player car; its catalogue is released with the configuration.
  std::optional<main::player_car::PlayerCar> car;
  // The one list kept of the started event.
  std::optional<std::vector<std::uint16_t>> event_list;
  bool hard_original = false;
  std::optional<kvq_game::enhanced::settings::EnhancementLevels> kept_levels;
  main::config::RaceConfig config;
};
// ---- end of the start-up configuration block ----

// Everything the main run hands over; consumed by AppState::make.
struct StartupConfig {
  std::filesystem::path game_data_root;
  main::CommandLineOptions options;
  std::optional<std::string> fe_start_screen;
  kvq_game::enhanced::settings::EnhancementLevels enhancements;
  std::vector<kvq_formats::career::CarDbEntry> car_db;  // released after construction
  std::string selected_car;
  std::optional<kvq_game::replay::ReplayRecord> replay;
  std::uint32_t traffic_level = 0;
  bool police = false;
  std::uint32_t traffic_seed = 0;
  race_start::settings::RaceStartSettings race_settings;
  // ---- start-up configuration ----
  PreparedStart prepared;
  std::unique_ptr<career_ui::ProgramCareer> career;
  // ---- end of the start-up configuration block ----
};

// The live audio levels (0..127 each) the mixer and the music player read,
// and the audio quality choice.
struct AudioLevels {
  std::uint8_t music_level = 127;
  std::uint8_t sfx_level = 127;
  std::uint8_t engine_level = 127;
  std::uint8_t speech_level = 127;
  std::uint8_t ambient_level = 127;
  std::uint8_t audio_quality = 0;
  friend bool operator==(const AudioLevels&, const AudioLevels&) = default;
};

struct FfLevels {
  std::int32_t total = 50, road = 50, engine = 50, collision = 50, grip = 50;
  friend bool operator==(const FfLevels&, const FfLevels&) = default;
};

// The diagnostic switches read once at construction.
struct SwitchValues {
  std::uint64_t fe_clock = 0;
  std::optional<std::uint32_t> fe_loading;
  std::optional<std::int32_t> race_loading;
  std::uint32_t autotest_races = 1;
  std::optional<std::uint32_t> opponent_car;
  std::uint32_t traffic_level = 0;
  bool police = false;
  std::uint32_t traffic_seed = 0;
  std::uint32_t cheat_bits = 0;
  float detail = 1.0f;
};

inline constexpr std::string_view kDefaultPlayerName = "DRIVER";

// ---- the network race's notice ----
struct NetNotice {
  std::uint32_t shown = 0;
  std::uint32_t text_id = 0;
  std::uint8_t queued = 0;  // set when the pause action queued a notice
  std::uint8_t late = 0;    // set while the late-frames notice is up
  friend bool operator==(const NetNotice&, const NetNotice&) = default;
};
// ---- end of the network notice block ----

// The chat line of a network race: opened by Enter, typed into, sent by the
// next frame after Enter; the room's lines shown over the race for a while.
struct RaceChatShownLine {
  std::string text;
  std::uint64_t at_ms = 0;  // the front-end clock when it came
};
struct RaceChatLine {
  bool open = false;
  std::string text;  // UTF-8, as typed
  bool send = false;
  std::uint64_t seen = 0;  // the session's chat lines taken so far
  std::vector<RaceChatShownLine> shown;  // oldest first
};

struct AppState {
  std::filesystem::path game_data_root;
  main::CommandLineOptions options;
  std::optional<std::string> fe_start_screen;
  bool start_screen_is_local = false;
  bool debug_menu = false;
  kvq_game::enhanced::settings::EnhancementLevels enhancements;
  kvq_formats::fetxt::FeTextTable fe_text;
  kvq_formats::kvq5ini::Kvq5IniSettings ini;
  std::optional<kvq_game::replay::ReplayRecord> replay;
  std::uint16_t selected_car_id = 0;
  std::string player_name;
  std::filesystem::path own_replay_path;
  // The track records the race files into and the save folder's copy (an
  // empty path: no records).
  kvq_game::career::track_records::TrackRecordsState track_records;
  std::filesystem::path track_records_copy;
  // The race HUD's configuration, loaded on the HUD's first frame (none: the
  // game has no HUD files; the default anchoring holds).
  std::optional<hud_config::HudConfig> hud_config;
  bool hud_config_loaded = false;
  SwitchValues switches;
  // Camera defaults.
  float fov_y = 1.0471976f;  // radians
  float near_plane = 0.1f;
  float far_plane = 5000.0f;
  // Frame clock.
  std::chrono::steady_clock::time_point last_frame;
  std::chrono::steady_clock::time_point timing_reference;
  std::chrono::nanoseconds tick_accumulator{0};
  std::chrono::nanoseconds pacer_spin_margin{1000000};
  bool occluded = false;
  bool focused = true;
  // Whether the pads were opened (not in a headless re-simulation).
  bool pads_opened = false;
  FfLevels ff_levels;
  // The controller bindings named in fe.txt, by action code.
  std::unordered_map<std::uint16_t, kvq_input::bindings::Binding> named_bindings;
  race_start::race_state::RaceState race;
  // The network game the command line opened, if any.
  std::optional<netplay::session::NetSession> net_session;

  // ---- The race tick's fields ----
  // The input state; its held and pressed masks are the race's action-key masks.
  kvq_input::bindings::ActionInput input;
  AudioLevels audio_levels;           // the live levels; the race fades sfx_level in
  std::uint8_t saved_sfx_level = 0;   // the level saved at tick 0 for the fade-in
  services::RaceServices services;    // null services unless bound
  // ---- the network race's notice and pump ----
  NetNotice net_notice;
  // The race's desync notice: the first tick whose state hashes parted
  // between the machines (the race goes on).
  std::optional<std::uint64_t> net_desync_tick;
  bool race_menu_open = false;  // the in-race menu is up
  RaceChatLine race_chat;
  // ---- end of the network race block ----

  // ---- start-up configuration and hand-off ----
  // The key scripts as given (KVQ_HUD_KEYS_1, else KVQ_HUD_KEYS; the replay
  // bar's press and hover); the race step's schedule reader parses them.
  std::optional<std::string> hud_key_script;
  std::optional<std::string> replay_press_script;
  std::optional<std::string> replay_hover_script;
  // KVQ_SHOT_SIZE, read only when a still can be asked for.
  std::optional<glue::scripted::ShotSize> still_size;
  // The automated run: races left (this one included) and the pending run.
  std::uint32_t sessions_left = 1;
  std::uint32_t session_mode = 0;  // 1: the next launch runs blocking for session_seconds
  float session_seconds = 0.0f;
  std::unique_ptr<career_ui::ProgramCareer> career;
  std::optional<race_setup::RaceSetupState> race_setup;
  PreparedStart prepared;
  // The hand-off's controller binding rows (named; the pad's defaults are
  // written into `input`) and the save folder's profiles.
  kvq_game::career::small_rules::BindingRowsRecord binding_rows;
  bool has_binding_list = false;
  std::vector<kvq_game::career::save_folder::ProfileId> profile_slots;
  // ---- end of the start-up configuration block ----

  loading::LoadingScreens loading_screens;  // kept between the loading steps of a launch

  // ---- The race end's fields ----
  kvq_game::race::GameRandom random;  // the application's random state
  std::optional<app::results::KnockoutState> knockout;
  std::optional<std::uint32_t> saved_cheat_bits;  // a copy saved while a race overrides them
  app::results::MissionCue mission_cue;
  struct PendingWindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;  // bit 0: to be asked for
  };
  std::optional<PendingWindowSize> pending_window_size;
  // The optional value a following race launch takes over: its tag.
  bool launch_carry_tag = false;

  // ---- The racers' driving ----
  bool autopilot = false;  // a start-up setting: the player's car steers by itself
  std::optional<kvq_input::gamepad::InputState> pads;  // none: no pad layer (headless)
  std::unique_ptr<std::ostream> record_writer;  // the --record file's trace rows; none when not recording

  // ---- The race stages' fields ----
  // Grid slots spread over the track: set by a network start from the
  // host's cheat bit 7, cleared for a local race.
  bool grid_spread = false;
  // ---- end of the race stages' fields ----

  // ---- the network launch ----
  std::unique_ptr<services::LaunchSession> launch_session;  // none: no network session at launch
  std::optional<net::launch::NetLaunchRecord> net_launch_record;  // stored by the front end, taken by the start
  net::launch::NetLaunchFields net_launch;
  std::uint32_t replay_bar_request = 0;  // the replay bar's pending request; cleared at launch
  // ---- end of the network launch block ----

  // ---- race launch: the hand-off's slots ----
  std::optional<kvq_renderer::front::RendererFront> front;
  std::shared_ptr<void> window;  // the shared window handle
  std::optional<race_setup::RaceSetupState> parked_race_setup;
  // ---- end of the race launch block ----

  // ---- the replay flows ----
  // The stream is race.recorder and the replay path own_replay_path.
  replay::state::ReplayAppState replay_state;
  // ---- end of the replay flows block ----
  // ---- the front end ----
  fe::FeState fe;
  // The camera slots the CAMERASELECT elements read, and the current one.
  fe_colour::CameraChoice camera_choice;
  // The room behind the menus.
  fe_room::RoomState room;
  // ---- end of the front end block ----
  // ---- the window loop ----
  loop_state::WindowLoopState window_loop;
  // ---- end of the window loop block ----
  // ---- the blocking race loop ----
  bool live_render = false;          // the frame being drawn is a full live frame
  std::uint32_t session_race = 1;    // the automated run's race number (its key schedule)
  bool auto_replay_done = false;     // the current race's automatic replay was shown
  // The re-simulation being run; none outside one.
  std::optional<kvq_game::resim::run::ResimRun> resim;
  // The report (and package) record of the race the loop runs otherwise.
  std::optional<glue::scripted::RaceRecord> race_record;
  glue::scripted::ScriptedMarks scripted_marks;  // the scripted run's sequence and settle values
  // ---- end of the blocking race loop block ----
  // ---- the race frame ----
  render_scene::SceneState scene_state;  // the frame description and the pass's records
  // ---- end of the race frame block ----
  // ---- the race HUD ----
  std::optional<::open_driftmoor::hud::art::HudArt> hud_art;  // the launch's DashHud art; none: no HUD
  hud_pass::HudPassState hud_pass;
  render_scene::hud_handoff::HandoffState hud_handoff;
  // ---- end of the race HUD block ----
  // ---- the named values ----
  // Every value changed on the option screens, by key text.
  std::map<std::string, std::uint64_t, std::less<>> fe_settings;
  bool bare_option_defaults = false;  // every option's built-in default is 0
  bool hdr_output_available = false;  // the renderer reports an HDR-capable display
  std::uint8_t display_mode = 0;      // 2: the HUD is laid out for 640 x 480
  std::pair<std::int32_t, std::int32_t> display_size{640, 480};
  std::uint64_t resolution_index = 0;
  std::uint32_t loc_section_index = 0;  // the section index of .loc files
  std::uint8_t factory_profile_number = 0;
  std::uint64_t selected_song_index = 0;
  std::array<std::uint64_t, 2> controller_list_index{};  // all controllers, all pads
  std::uint64_t tournament_event_index = 0;
  std::uint64_t used_car_index = 0;
  // The names of the tracks that race in laps.
  std::vector<std::string> lap_tracks;
  // The HUD configuration cell's profile (save folder and name; none: loaded
  // without a profile), whether it holds the profile's stored options, and
  // its borrows (readers count up, the one writer is -1).
  std::optional<std::pair<std::filesystem::path, std::string>> hud_config_key;
  bool hud_options_stored = false;
  mutable std::int32_t hud_config_borrows = 0;
  // The car colour lists: the dealer car's choices, the garage slots'
  // remembered list positions, the race set-up car's custom colour as last
  // chosen, and the colour picker's slots while it is open.
  std::uint64_t dealer_index = 0;
  std::uint64_t dealer_paint_index = 0;
  std::uint64_t dealer_interior_index = 0;
  std::array<std::uint64_t, 4> colour_positions{};  // paint, interior, stripe 1, stripe 2
  bool generic_custom_chosen = false;
  std::uint32_t generic_custom_colour = 0;
  std::uint64_t generic_custom_position = 0;
  std::optional<fe_choices::ColourChoice> colour_edit_restore;
  bool colour_picker_open = false;
  std::array<std::uint32_t, 8> picker_custom_slots{};
  std::array<std::uint32_t, 8> picker_custom_backup{};
  std::uint64_t picker_slot_index = 0;
  // Read and cleared by the network join screen's tick.
  bool join_car_changed = false;
  std::uint64_t remaining_track_index = 0;
  // The profile record of the live state at start-up, before any saved
  // profile was applied.
  std::optional<kvq_game::career::sav_settings::ProfileSettings> startup_profile;
  // The opponent cars a loaded profile gave, kept in their stored form for
  // the next snapshot.
  std::vector<kvq_formats::sav::SavCarRecord> live_opponent_cars;
  // The network player list's selected slot.
  std::optional<std::uint64_t> selected_player_slot;
  // ---- end of the named values block ----
  // ---- the car draws ----
  // Per-car detail state, the lists each build borrows, pools and fades.
  car_draw::CarDrawState car_draw;
  effects::EffectsState effects;  // effect sprites, the particle pass, windscreen drops
  // ---- end of the car draws block ----
  // ---- the application frame ----
  frame::FrameState frame;  // the front-end clock, held repeats, idle signature, statistics
  // The front end's audio slots, opened on first need.
  audio::FeAudio fe_audio;
  // The screen hook's and the music panel's state.
  audio::FeMusicState fe_music;
  // The enhancement panel's comparison view, marks and notice.
  enhancements::EnhancementState enhancement_view;
  // The live car twins a change has built so far, for the further models of
  // the same car; emptied once a change has gone through every model.
  kvq_game::world::car_model::live_twins::TwinCache car_twin_cache;
  photo::PhotoControls photo_controls;  // read while photo mode is on
  camera::shake::ShakeState shake;
  camera::shake::ShakeView shake_view;  // this frame's shaken camera
  race_panel::RacePanel race_panel;     // the in-race panel and its script
  std::uint32_t screenshot_index = 0;   // 0..98, the next in-race screenshot
  std::uint64_t view_distance_index = 3;  // 0..3
  float view_distance_factor = 1.0f;      // scales the track's view distance
  bool horizon_on = false;                // I_HORIZON's switch
  bool overlay_hidden = false;            // I_TOGGLEPAUSEMENU: the pause menu or result overlay hidden
  // ---- end of the application frame block ----
  // ---- the menus' race start and the way back ----
  bool fe_parked = false;              // the front end is parked for a race
  std::uint8_t parked_game_type = 0;   // the race's game type, recorded when parking
  bool replay_from_fe = false;         // a replay started from the load-replay screen
  bool fe_race_aborted = false;        // the race was left without filing (read by the re-entry)
  // The test drive being driven; the front end drops it when it is back.
  std::optional<race_start::test_drive::TestDriveContext> test_drive;
  // ---- end of the menus' race start block ----

  // Built once; never fails: every missing input gives its default.
  static AppState make(StartupConfig config,
                       const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches(),
                       const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());
};

// The switch table over the configured traffic level, police flag and seed.
SwitchValues read_switch_values(const kvq_game::enhanced::EnvSwitches& switches, std::uint32_t traffic_level,
                                bool police, std::uint32_t traffic_seed);

// The name after player.lst's slot digit; "DRIVER" without one.
std::string player_name_from_list(const std::optional<std::string>& list);

}  // namespace open_driftmoor::app::state
