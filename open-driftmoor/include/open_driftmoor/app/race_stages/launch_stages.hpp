#pragma once

// The launch's stage, placement and end phases built on the race stages;
// every other launch service passes through to the wrapped one.

#include "open_driftmoor/app/race_stages.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::race_stages {

class StagesLaunchServices : public race_start::launch_services::LaunchServices {
 public:
  explicit StagesLaunchServices(
      race_start::launch_services::LaunchServices& inner = race_start::launch_services::null_launch_services())
      : inner_(inner) {}

  std::optional<std::uint32_t> option_choice(std::string_view name) const override { return inner_.option_choice(name); }
  std::optional<race_start::launch_services::ProfileView> profile() const override { return inner_.profile(); }
  std::optional<std::uint32_t> host_option(std::string_view name) const override { return inner_.host_option(name); }
  std::int64_t clock_seconds() const override { return inner_.clock_seconds(); }
  const kvq_game::enhanced::EnvSwitches& switches() const override { return inner_.switches(); }

  void show_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front, std::uint32_t step) override;
  // With loaders the launch's audio phase runs over the kept slots; without,
  // the wrapped service answers.
  race_audio::RaceAudioComponents load_race_audio(state::AppState& app) override;
  void set_audio_loaders(race_start::audio::RaceAudioLoaders* loaders) { audio_loaders_ = loaders; }
  void build_sky(state::AppState& app, kvq_renderer::front::RendererFront& front) override {
    inner_.build_sky(app, front);
  }
  void apply_bounce_light(state::AppState& app, kvq_renderer::front::RendererFront& front) override {
    inner_.apply_bounce_light(app, front);
  }
  void build_race_stages(state::AppState& app, kvq_renderer::front::RendererFront& front) override;
  void place_cars(state::AppState& app) override;
  // The wrapped service first, then the race's effect, particle and weather visuals.
  void load_race_visuals(state::AppState& app, kvq_renderer::front::RendererFront& front) override;
  void end_of_launch(state::AppState& app) override;
  void network_barrier(state::AppState& app, kvq_renderer::front::RendererFront& front) override {
    inner_.network_barrier(app, front);
  }
  services::LaunchWait launch_wait() override { return inner_.launch_wait(); }
  void add_seat_file(state::AppState& app, std::uint32_t file, std::vector<std::uint8_t> bytes) override {
    inner_.add_seat_file(app, file, std::move(bytes));
  }
  void after_first_frame(state::AppState& app, race_start::launch_services::LoopContext& loop) override {
    inner_.after_first_frame(app, loop);
  }
  // The race's DashHud art, then its track map through the same front.
  bool load_hud_art(state::AppState& app, kvq_renderer::front::RendererFront& front, bool night, bool mph) override;
  void build_hud_track_map(state::AppState& app, const kvq_game::race::RaceTrack& track) override;
  void render_frame(state::AppState& app, kvq_renderer::front::RendererFront& front) override {
    inner_.render_frame(app, front);
  }

  const RaceStages& stages() const { return stages_; }

 private:
  race_start::launch_services::LaunchServices& inner_;
  RaceStages stages_;
  race_start::audio::RaceAudioLoaders* audio_loaders_ = nullptr;
  kvq_renderer::front::RendererFront* hud_front_ = nullptr;  // the launch's, between the two HUD calls
};

}  // namespace open_driftmoor::app::race_stages
