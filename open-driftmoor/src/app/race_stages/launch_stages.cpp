/*
 * Wraps another set of launch services and adds the race's own work to its steps, in several of
 * them after the inner call has done its part. State passes between steps through members:
 * build_race_stages fills stages_ and place_cars reads it, so the stages must be built before the
 * cars are placed. In the same way load_hud_art leaves the renderer front for build_hud_track_map.
 */
#include "open_driftmoor/app/race_stages/launch_stages.hpp"

#include "open_driftmoor/app/race_stages/visuals.hpp"
#include "open_driftmoor/app/render_scene/hud_handoff.hpp"
#include "open_driftmoor/app/race_start/end.hpp"
#include "open_driftmoor/app/race_start/options.hpp"
#include "open_driftmoor/app/race_start/placement.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_stages {

void StagesLaunchServices::show_loading_step(state::AppState& app, kvq_renderer::front::RendererFront& front,
                                             std::uint32_t step) {
  inner_.show_loading_step(app, front, step);
  // The start totals follow the placement's loading step.
  if (step == 9) race_start::end::capture_start_damage(app);
}

race_audio::RaceAudioComponents StagesLaunchServices::load_race_audio(state::AppState& app) {
  // Without loaders the inner services do the whole audio load; with them the inner load is not
  // called at all.
  if (audio_loaders_ == nullptr) return inner_.load_race_audio(app);
  race_start::audio::AudioPhaseInputs in;
  in.playback = race_start::options::in_playback(app);
  in.run_pending = app.session_mode == 1;
  in.random_playlist_choice = option_choice("CDPlayer.Options");
  return race_start::audio::load_race_audio(app, race_start::audio::take_kept_audio(app), *audio_loaders_, in);
}

void StagesLaunchServices::build_race_stages(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  inner_.build_race_stages(app, front);
  StageInputs in;
  // A null scene is allowed: build_race_stages then leaves the start position alone when the track
  // data is missing too.
  in.scene = app.race.track_world ? &*app.race.track_world : nullptr;
  in.mission = app.race.settings.mission.has_value();
  in.front = &front;
  in.transmission_auto = race_start::options::transmission_option_auto(*this);
  // stage_random is passed by reference, so the stages work on the seed kept in the race and not
  // on a copy.
  stages_ = race_stages::build_race_stages(app, in, app.race.stage_random);
}

void StagesLaunchServices::place_cars(state::AppState& app) {
  inner_.place_cars(app);
  race_start::placement::place_cars(app, stages_, clock_seconds());
}

void StagesLaunchServices::load_race_visuals(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  inner_.load_race_visuals(app, front);
  const auto& sw = switches();
  visuals::VisualOptions options;
  options.lens_flare = option_choice("Graphics.LensFlare");
  options.view_distance = option_choice("Graphics.ViewDistance");
  options.special_fx = option_choice("Graphics.SpecialFX");
  options.lens_force = sw.is_set(kvq_game::enhanced::Switch::kvq_lens_force);
  // Only whether the switch holds text matters here, not what the text says.
  options.detail = sw.text(kvq_game::enhanced::Switch::kvq_detail).has_value();
  visuals::load_race_visuals(app, front, options);
  race_start::end::hand_night_map(app, front);
}

void StagesLaunchServices::end_of_launch(state::AppState& app) {
  inner_.end_of_launch(app);
  race_start::end::finish_launch(app);
}

bool StagesLaunchServices::load_hud_art(state::AppState& app, kvq_renderer::front::RendererFront& front, bool night,
                                        bool mph) {
  // Kept because build_hud_track_map is not given a front of its own.
  hud_front_ = &front;
  return render_scene::hud_handoff::launch_hud_art(app, front, night, mph);
}

void StagesLaunchServices::build_hud_track_map(state::AppState& app, const kvq_game::race::RaceTrack& track) {
  if (hud_front_ != nullptr) render_scene::hud_handoff::launch_hud_track_map(app, *hud_front_, track);
  // Cleared after one use, so a second call without a new load_hud_art draws no map and no old
  // pointer is followed.
  hud_front_ = nullptr;
}

}  // namespace open_driftmoor::app::race_stages
