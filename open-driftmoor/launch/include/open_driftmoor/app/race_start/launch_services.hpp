#pragma once

// What the race launch reaches outside the application state: the
// front-end option table, the profile, the host's option values, the clock,
// the switch record, and the launch phases that later work supplies (race
// audio, sky, stages, placement, visuals, loading screens, the network
// barrier, the HUD and the race scene). The defaults find nothing and do
// nothing; tests record the calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/services/launch_session.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace kvq_platform::window {
class ActiveLoop;
}

namespace open_driftmoor::app::race_start::launch_services {

// The event-loop context of the starts: the blocking runs set the
// exit-request flag when their run ends the program (a headless run's
// report is written then).
struct LoopContext {
  bool exit_requested = false;
  // Set with the exit request when the run ended on an error.
  std::optional<kvq_base::Error> fatal;
};

// Ends the window loop as the run left it: on its error, else plainly
// (without a loop, nothing).
void end_loop(kvq_platform::window::ActiveLoop* loop, LoopContext& context);
// The same, but only when the run asked for the end; whether it did.
bool end_loop_if_asked(kvq_platform::window::ActiveLoop* loop, LoopContext& context);

// The loaded career profile as the launch reads it.
struct ProfileView {
  std::string driver_name;
  std::uint8_t driver_number = 8;
};

// The loading step that draws the screen again without advancing (step -1).
inline constexpr std::uint32_t kRedrawLoadingStep = 0xFFFFFFFFu;

class LaunchServices {
 public:
  virtual ~LaunchServices() = default;

  // ---- inputs ----
  // The front-end option's current choice index; none when the option is absent.
  virtual std::optional<std::uint32_t> option_choice(std::string_view /*name*/) const { return std::nullopt; }
  virtual std::optional<ProfileView> profile() const { return std::nullopt; }
  // A network race's option value received from the host.
  virtual std::optional<std::uint32_t> host_option(std::string_view /*name*/) const { return std::nullopt; }
  // Whole seconds since 1970-01-01 UTC; negative before it.
  virtual std::int64_t clock_seconds() const;
  virtual const kvq_game::enhanced::EnvSwitches& switches() const { return kvq_game::enhanced::ensure_env_switches(); }

  // ---- phases of later work ----
  virtual void show_loading_step(state::AppState& /*app*/, kvq_renderer::front::RendererFront& /*front*/,
                                 std::uint32_t /*step*/) {}
  // The race audio's parts; empty without an audio output. The launch
  // installs the race sound over them either way.
  virtual race_audio::RaceAudioComponents load_race_audio(state::AppState& /*app*/) { return {}; }
  // The race's sky model from the loaded track and the sky level (none: no sky).
  virtual void build_sky(state::AppState& app, kvq_renderer::front::RendererFront& front);
  // The bounce light at launch: with E32 on, the track world's light is made
  // ready (from the cache, else baked now) before the race starts.
  virtual void apply_bounce_light(state::AppState& app, kvq_renderer::front::RendererFront& front);
  virtual void build_race_stages(state::AppState& /*app*/, kvq_renderer::front::RendererFront& /*front*/) {}
  virtual void place_cars(state::AppState& /*app*/) {}
  virtual void load_race_visuals(state::AppState& /*app*/, kvq_renderer::front::RendererFront& /*front*/) {}
  virtual void end_of_launch(state::AppState& /*app*/) {}
  // The network launch barrier before the last loading step; by default the
  // launch session's, redrawing the loading screen while it waits.
  virtual void network_barrier(state::AppState& app, kvq_renderer::front::RendererFront& front);
  // The clock and the abandon check of the network waits.
  virtual services::LaunchWait launch_wait() { return {}; }
  // A network race's own seat picture, added to the seat's files as `file`.
  // By default the launch session's own seat takes it.
  virtual void add_seat_file(state::AppState& app, std::uint32_t file, std::vector<std::uint8_t> bytes);
  virtual void after_first_frame(state::AppState& /*app*/, LoopContext& /*loop*/) {}
  // The HUD: false means no HUD was built (and so no map).
  virtual bool load_hud_art(state::AppState& /*app*/, kvq_renderer::front::RendererFront& /*front*/,
                            bool /*night*/, bool /*mph*/) {
    return false;
  }
  virtual void build_hud_track_map(state::AppState& /*app*/, const kvq_game::race::RaceTrack& /*track*/) {}
  // The first race frame: the frame pass (it never submits).
  virtual void render_frame(state::AppState& app, kvq_renderer::front::RendererFront& front);
};

// The process-wide null services.
LaunchServices& null_launch_services();

}  // namespace open_driftmoor::app::race_start::launch_services
