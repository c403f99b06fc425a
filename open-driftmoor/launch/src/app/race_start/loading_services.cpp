/*
 * Connects the launch to the live front end, career and loading screens. The option and profile
 * lookups answer with nothing when their source is absent, which leaves the caller to its
 * defaults, and the drawing calls all end in render_loading_step.
 */
#include "open_driftmoor/app/race_start/loading_services.hpp"

#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::launch_services {

std::optional<std::uint32_t> LoadingLaunchServices::option_choice(std::string_view name) const {
  // Without a front end no option has a choice, so the transmission option, for one, resolves to
  // automatic.
  if (app_ == nullptr || !app_->services.front_end) return std::nullopt;
  return app_->services.front_end->option_choice(name);
}

std::optional<ProfileView> LoadingLaunchServices::profile() const {
  if (app_ == nullptr || !app_->career) return std::nullopt;
  const auto loaded = app_->career->loaded_profile();
  // A career without a loaded profile gives the same answer as no career.
  if (!loaded) return std::nullopt;
  return ProfileView{loaded->first};
}

void render_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front, std::int32_t step) {
  const auto& settings = app.race.settings;
  // Rebuilt on each call from the current settings, so nothing is carried from one step to the
  // next.
  loading::RaceLoadingHost host;
  host.root = loading::GameDataRoot{app.game_data_root};
  host.screens = &app.loading_screens;
  host.info.track = settings.track;
  host.info.era = 0;   // no career era is reachable from the race yet
  host.info.text = 0;  // no loading text is chosen yet
  host.info.mirror = settings.race.mirror;
  host.info.backwards = settings.race.backwards;
  host.info.network = app.net_session.has_value();
  // Points into the app's own optional, so it is good only while that session exists; null means a
  // race without a network.
  host.session = app.net_session ? &*app.net_session : nullptr;
  const std::uint8_t fe_game_type = app.services.front_end ? app.services.front_end->game_type() : 0;
  // The race's own game type comes first, then the front end's, then 0 when neither is there.
  host.info.kind = settings.game_type.value_or(fe_game_type);
  loading::show_race_loading_step(host, front, step);
}

void LoadingLaunchServices::show_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front,
                                              std::uint32_t step) {
  render_loading_step(app, front, static_cast<std::int32_t>(step));
}

LaunchServices& loading_launch_services() {
  static LoadingLaunchServices services;
  return services;
}

}  // namespace open_driftmoor::app::race_start::launch_services
