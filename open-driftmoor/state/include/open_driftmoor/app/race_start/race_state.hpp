#pragma once

// The race part of the application state: what a launch resets or fills.
// Only the fields the start-up needs are here yet; the race-launch and
// race-tick work adds the rest beside them.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_race/ai.hpp"
#include "kvq_race/police/state.hpp"
#include "kvq_race/race/cameras.hpp"
#include "kvq_race/race/missions.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_race/race_order.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_race/traffic/state.hpp"
#include "kvq_world/world.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/record_blocks.hpp"
#include "kvq_formats/career/parts_db.hpp"
#include "kvq_physics/car_specs.hpp"
#include "kvq_physics/smackable.hpp"
#include "kvq_world/smackables.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/glue/scripted/schedules.hpp"
#include "open_driftmoor/app/hud.hpp"
#include "open_driftmoor/app/race_stages/visual_types.hpp"
#include "open_driftmoor/app/race_start/header.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/race_start/settings.hpp"
#include "open_driftmoor/app/simulate/context.hpp"
// Police and traffic in the tick.
#include "kvq_race/race/pose.hpp"
#include "open_driftmoor/app/simulate/police_traffic.hpp"
#include "open_driftmoor/app/results/types.hpp"

// ---- The racers' driving ----
#include "kvq_race/ai.hpp"
#include "kvq_physics/ff.hpp"
#include "open_driftmoor/app/simulate/racers.hpp"
// The closing phases' and the network race's members.
#include "kvq_formats/sky/levels.hpp"
#include "open_driftmoor/app/camera/feed.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/simulate/drawing.hpp"
// The contacts of the tick.
#include "open_driftmoor/app/simulate/contacts.hpp"

namespace open_driftmoor::app::race_start::race_state {

// A car of the race: the player's and each opponent's.
struct OpponentCar {
  kvq_physics::specs::CarSpecs specs;  // a copy of the car's specifications

  // ---- start-up configuration: the race car's record ----
  kvq_physics::vehicle::Vehicle vehicle;
  std::optional<kvq_game::race_order::RaceProgress> progress;
  std::uint64_t slice = 0;         // the current slice
  std::uint8_t knocked_out = 0;
  bool tiny = false;
  std::uint8_t option_bits = 0;    // changed in the race only by the pad word's commands
  std::uint8_t ai_kind = 0;        // the driver kind; 2: an AI driver
  std::optional<kvq_game::ai::AiCarState> ai;  // with an AI driver
  std::uint8_t pending_reset = 0;  // 1: reset to the progress record's second slice
  std::uint32_t reset_count = 0;
  // The player's car only: the body and light switches of the launch.
  std::uint8_t body_switch = 0;
  std::uint8_t light_switch = 0;
  // Set when the slice was refreshed this tick, with the slice held before;
  // the next slice computation clears it.
  std::optional<std::uint64_t> refreshed_slice;
  // ---- end of the start-up configuration block ----
  // ---- The race stages' fields ----
  std::uint32_t grid_slot = 0;   // 0-based
  std::uint8_t light_mark = 0;   // 3 on a lit track
  std::optional<std::uint64_t> model_index;  // into opponent_models
  std::uint16_t personality = 0;             // the driver's personality id; 0 none
  // The opponent entry the car was built from (a car the stage could not
  // build leaves its entry's position unused).
  std::uint64_t entry = 0;
  // ---- end of the race stages' fields ----
};

// An opponent kept across a knockout series by car id.
struct KnockoutDriverRecord {
  std::uint64_t paint = 0;
  std::uint64_t interior = 0;
  std::uint32_t package = 0;
  std::int32_t extra = -1;
  std::uint16_t car_id = 0;
  friend bool operator==(const KnockoutDriverRecord&, const KnockoutDriverRecord&) = default;
};

// The pause request bytes of a race, read and cleared by the race loop and
// the window handler.
struct PauseRequests {
  bool paused = false;
  bool pause_requested = false;
  bool restart_requested = false;
  bool quit_requested = false;
  bool network_pause_requested = false;
  friend bool operator==(const PauseRequests&, const PauseRequests&) = default;
};

// ---- closing phases and the network race ----
// The race's seat table: per car a seat or -1, and this machine's seat.
struct SeatTable {
  std::vector<std::int32_t> seats;
  std::int32_t own_seat = 0;
};

struct CameraTarget {
  kvq_physics::Vec3 reference;
  kvq_physics::vehicle::world_hits::Quat orientation;
};

// The network state dump's open file (see simulate/net_dump).
struct NetDumpWriter;
struct NetDumpCloser {
  void operator()(NetDumpWriter* w) const noexcept;
};
// ---- end of the closing phases block ----

struct RaceState {
  settings::RaceStartSettings settings;
  std::string driver_name;
  std::uint32_t launch_time = 0;        // seconds since 1970 at the launch, 1 before
  std::uint64_t race_tick = 0;
  double race_clock_offset = 0.0;
  std::array<std::uint32_t, 6> cosmetic_random{};
  std::optional<OpponentCar> player_car;
  std::vector<OpponentCar> opponent_cars;
  std::vector<std::string> opponent_names;
  std::vector<settings::Rgb24> opponent_colours;
  std::vector<std::string> opponent_labels;

  // ---- The race tick's fields ----
  std::optional<kvq_game::race::RaceTrack> track;
  std::optional<kvq_game::world::TrackWorld> track_world;  // its collision grid is the race's
  std::uint32_t laps = 0;
  std::optional<kvq_game::police::PoliceState> police;
  std::optional<kvq_game::traffic::TrafficState> traffic;
  // ---- contacts: the race's smackables and the slice nearest each, kept by the smackables step ----
  kvq_game::smackables::SmackablesState smackables;
  // ---- end of the contacts block ----
  std::uint32_t option_bits = 0;  // bit 0 rally, bit 7 derby, bit 8 heavy
  // Rally, heavy and derby as the race settings fix them; none: from option_bits.
  std::optional<std::array<std::uint8_t, 3>> driving_flags;
  // Filled at the launch, emptied from the front by the tick.
  std::deque<glue::scripted::ScriptedRaceAction> scripted_actions;
  PauseRequests pause;
  bool result_stored = false;    // the race result is made
  std::uint8_t player_out = 0;   // knocked out, wrecked or own link lost
  std::optional<simulate::InputExchangeRecord> input_exchange;  // this tick's, until the context takes it
  simulate::TickContext tick_context;  // storage kept between ticks

  // ---- police and traffic in the tick ----
  std::vector<std::uint64_t> racer_ids;  // the racer id table; an id past its end stands for itself
  kvq_game::race_order::RaceOrder race_order;  // car numbers (player 0) in race order; empty: index order
  // The police's record of the player against its slice and ground triangle;
  // the police stage starts each race with a fresh one.
  simulate::PolicePlayerRecord slice_tracker;
  // Cops' and traffic cars' poses of the previous tick, for drawing.
  std::vector<kvq_game::race::pose::MoverPose> cop_poses;
  std::vector<kvq_game::race::pose::MoverPose> traffic_poses;
  std::vector<float> traffic_wheel_angles;  // per traffic car, radians in [0, 2 pi); drawing only
  simulate::PoliceTrafficScratch police_traffic_scratch;
  // ---- end of the police and traffic block ----

  // ---- start-up configuration: the launch's records ----
  std::optional<kvq_game::replay::ReplayStream> recorder;  // the replay recorder
  kvq_game::race::cameras::RaceCamera race_camera;
  hud::HudDisplayState hud_display;  // kept on a relaunch
  // ---- end of the start-up configuration block ----

  // ---- The race end's fields ----
  results::RaceEnd end;  // the stored result, pages, HUD keys, notice
  std::vector<kvq_physics::vehicle::Vehicle> cones;  // a mission's cones; knocked_over is the hit byte

  // ---- The racers' driving ----
  std::optional<kvq_game::ai::AiCarState> player_driver;  // the autopilot's driver, built once
  bool autopilot_setup_failed = false;  // a failed set-up is not tried again this race
  std::uint8_t countdown_said = 0;      // last countdown word said, 0 none, 1-4
  std::uint8_t player_option_bits = 0;  // the player's car's option bits
  std::uint8_t control_byte = 0;        // the tick's command, flag and horn byte
  bool keep_control = false;
  bool crash_latch = false;
  std::vector<std::uint64_t> remote_seats;   // opponent indices driven by network seats
  kvq_physics::ff::FfState ff_state;
  bool ff_enabled = false;
  simulate::RacerLists racers;

  // ---- The race stages' fields ----
  std::optional<std::uint64_t> recorded_damage_flags;  // a playback's damage flags word, one byte a slot
  std::uint32_t player_grid_slot = 0;                  // 0-based
  std::array<float, 3> start_position{};               // y up
  std::array<float, 4> start_orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  std::array<float, 3> start_point{};
  float player_half_width = 0.9f;  // measured at the launch; the traffic's record of the player
  std::optional<kvq_assets::track::RacerWorkFile> racing_line;
  // The drawn opponents a knockout series keeps.
  std::vector<KnockoutDriverRecord> knockout_drivers;
  std::vector<kvq_game::world::car_model::CarModel> opponent_models;
  // The player car's driver camera: position and rotation; none without one.
  std::optional<std::array<std::array<float, 3>, 2>> driver_camera;
  // One per opponent of the race's source (before any is left out): the
  // personality ids the traffic stage reads.
  std::vector<std::uint16_t> opponent_personalities;
  // The race's skill test: its course and run state; none without one.
  std::optional<placement::SkillTest> skill_test;
  // ---- end of the race stages' fields ----

  // ---- the traffic and police stages ----
  // One entry per traffic car built, in traffic order.
  std::vector<kvq_game::world::car_model::CarModel> traffic_models;
  std::vector<std::string> traffic_sound_sets;  // the catalogue entries' short names
  std::vector<settings::Rgb24> traffic_colours;
  // Per traffic slot, from a network start or replay; taken by the next stage.
  std::vector<std::optional<settings::Rgb24>> traffic_colour_overrides;
  // A traffic car's fallback; built once and kept across launches.
  std::optional<kvq_physics::specs::CarSpecs> default_traffic_specs;
  std::vector<kvq_game::world::car_model::CarModel> cop_models;
  std::vector<std::string> cop_sound_sets;
  std::vector<kvq_physics::specs::CarSpecs> cop_specs;
  // ---- end of the traffic and police stages ----

  // ---- the launch's audio phase ----
  // The track's kind-4 audio triggers, each naming an ambience element.
  std::vector<kvq_game::race::cameras::CameraTrigger> audio_triggers;
  // The two names the front end's music selection remembers; the launch empties them.
  std::array<std::string, 2> fe_music_names;
  // ---- end of the audio phase ----

  // ---- the launch's effect visuals ----
  race_stages::visuals::RaceVisuals visuals;
  // ---- end of the effect visuals ----

  // ---- the contacts of the tick ----
  simulate::ContactState contacts;  // records, the player's slot, wall-hit counters
  // ---- end of the contacts block ----

  // ---- race launch: what the launch resolves and builds ----
  std::optional<header::RaceHeader> header;  // the recording's race header
  std::uint8_t camera_view = 0;   // index into the camera cycle
  bool camera_anim_pick = true;   // an animated camera is picked on the first frame
  std::uint32_t sky_level = 0;
  std::uint32_t time_of_day = 0;  // a network race's, for its trace
  bool car_car_pass_skipped = false;
  std::uint32_t stage_random = 0;  // the stages' title_rand state
  bool night_track = false;
  bool hud_present = false;
  // The player car's start values beside its files.
  std::uint8_t car_convertible = 0;
  std::uint16_t car_driver_camera = 0;
  std::vector<kvq_formats::career::GeometrySwap> car_part_swaps;
  std::uint8_t driver_number = 0;
  std::optional<kvq_game::world::car_model::CarModel> player_model;
  std::optional<kvq_game::race::cameras::TracksideCameras> trackside_cameras;
  std::vector<std::vector<kvq_game::world::record_blocks::RecordKey>> anim_cameras;
  // ---- end of the race launch block ----

  // ---- closing phases and the network race ----
  std::vector<std::int32_t> hud_progress;  // the HUD's distances, the human car first
  // Left by the launch; the effects' start takes them.
  std::vector<services::PendingEmitter> pending_emitters;
  std::vector<services::PendingFlare> pending_flares;
  std::optional<services::TrackEffects> track_effects;
  std::optional<services::WeatherState> prepared_weather;  // left by the launch
  std::optional<services::WeatherState> weather;
  services::WindscreenDrops windscreen;  // the car draw's drop mesh
  std::optional<kvq_formats::sky::SkyBin> sky;  // the track's sky keyframes
  std::optional<kvq_game::sky::SkyModel> sky_model;  // none: the frame draws no sky
  kvq_physics::Vec3 render_view;  // the view value the frame renderer leaves
  simulate::DrawingCopies drawing;
  CameraTarget camera_target;
  CameraTarget viewpoint;  // the tick's viewpoint position and the player's quaternion
  camera::CameraContext camera_context;  // the race camera: eye record and feed
  std::optional<camera::CameraContext> listener_camera;
  std::optional<SeatTable> seat_table;
  std::uint8_t view_index = 0;        // the car-view index
  std::uint8_t own_finish_sent = 0;   // reset by the launch
  std::uint8_t car_state_flag = 0;    // the race settings' car-state send byte
  std::vector<std::string> net_lines;           // the session pump's lines, storage kept
  std::vector<std::uint64_t> remote_updates;    // new remote states, storage kept
  std::vector<simulate::SeatedCar> audio_racers;  // the racers in seat order, storage kept
  std::unique_ptr<NetDumpWriter, NetDumpCloser> net_dump;
  bool net_dump_tried = false;  // the dump's file is tried once a race
  simulate::InputExchangeRecord exchange_spare;  // the exchange record's storage between even ticks
  // ---- end of the closing phases block ----

  // ---- the network launch ----
  // (The host's traffic colours go to traffic_colour_overrides above.)
  // A network replay's seat names, beside its seat table.
  std::vector<std::string> seat_names;
  // ---- end of the network launch block ----

  // ---- race rules on even ticks: resets, order, laps ----
  bool stuck_reset = false;          // the stuck-reset switch of the configuration
  std::uint32_t stuck_count = 0;     // the player's stuck steps
  bool player_reset_request = false; // this tick's, for the later phases
  std::int32_t speech_setting = 0;   // -2: no speech
  std::optional<std::string> course_mode;  // its short name; none: laps are counted
  std::vector<std::uint16_t> view_codes;   // the camera views the view key cycles
  std::uint32_t view1_flags = 0;
  std::uint32_t key_events = 0;      // bit 7: the camera-view key
  std::array<std::uint32_t, 3> key_words{};
  std::uint32_t view_key_count = 0;
  std::vector<float> order_keys;     // scratch of the order phase
  std::vector<float> order_keys_in;  // the same keys before the seat-list order
  std::vector<simulate::SeatedCar> derby_racers;  // scratch of the derby rule
  std::vector<std::pair<std::uint64_t, float>> standings;  // scratch of the knock-out rule
  // The event's ordered triggers (none: the race has no event), its world
  // props, and the checkpoints reached for the renderer to drain.
  std::optional<kvq_game::race::missions::MissionState> mission;
  std::vector<std::uint64_t> event_props;
  struct CheckpointRecord {
    std::vector<std::uint64_t> props;
    std::vector<std::uint64_t> reached;  // the trigger's object id, when it has one
  };
  std::vector<CheckpointRecord> checkpoint_queue;
  bool pa_finish_done = false;  // a forced finish happens once
  kvq_physics::Vec3 player_previous_position;
  // ---- end of the race rules block ----
};

}  // namespace open_driftmoor::app::race_start::race_state
