/*
 * Runs the front end's timed events once per frame: the main screen's idle check, the music tick,
 * then era speech, career message, award notice and control rebinding. The idle check compares a
 * clock in 1/128 seconds with the last activity stamp kept in the app's frame state. Waking the
 * music renews that stamp, so the idle wait starts over.
 */
#include "open_driftmoor/app/frame/fe_events.hpp"

#include "kvq_audio/music/player.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/main.hpp"

namespace open_driftmoor::app::fe_events {
namespace {

namespace mp = kvq_audio::music::player;

bool on_main_screen(const state::AppState& app) {
  const auto* top = app.fe.fe_screen ? &*app.fe.fe_screen : nullptr;
  return top != nullptr && fe::page_hook(top) == "ID_MAINSCREEN";
}

}  // namespace

// Counts 1/128 seconds since the front end started, rounded down: 1500 ms gives 1500 * 128 / 1000
// = 192. A clock at or before the start gives 0, so the result is not negative.
std::int64_t now_128(const state::AppState& app, idle::PacerPlatform& platform) {
  const auto now = platform.now();
  if (now <= app.fe.fe_start_time) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - app.fe.fe_start_time).count();
  return static_cast<std::int64_t>(ms) * 128 / 1000;
}

void stamp_activity(state::AppState& app, idle::PacerPlatform& platform) {
  app.frame.last_activity_128 = now_128(app, platform);
}

// The stamp is renewed even when the audio cannot be opened; otherwise the idle test would hold
// again on the next frame.
void wake_fe_music(state::AppState& app, idle::PacerPlatform& platform) {
  if (audio::ensure_fe_audio(app, audio::fe_loaders(app))) {
    auto& a = app.fe_audio;
    mp::music_play(*a.music, *a.output, a.music_random);
  }
  stamp_activity(app, platform);
}

void fe_frame_events(state::AppState& app, idle::PacerPlatform& platform) {
  auto& f = app.frame;
  auto& wl = app.window_loop;
  // The track stays loaded after a race for the next one; only a running race is a race scene.
  const bool race_scene = loop_state::race_present(app);
  // 1. The main screen's idle minute.
  if (!race_scene && on_main_screen(app) && !wl.idle_movie_request && !f.idle_audio_block &&
      f.last_activity_128 < now_128(app, platform) - kMainScreenIdle128) {
    const bool shot = app.options.screenshot.has_value();
    if (!shot && audio::ensure_fe_audio(app, audio::fe_loaders(app)))
      mp::music_fade(*app.fe_audio.music, *app.fe_audio.output, kIdleFadeMs);
    const bool unattended = main::NO_FOCUS.load() && !main::PLAY_INTRO.load();
    if (unattended || shot || loop_state::window_of(app) == nullptr) {
      wake_fe_music(app, platform);
    } else {
      // No stamp is made here: the pending request itself keeps the idle test false until it is
      // cleared.
      wl.idle_movie_request = true;
    }
  }
  // 2. The menu music's tick, on its own draws.
  if (!race_scene && app.fe_audio.music && app.fe_audio.output)
    mp::music_tick(*app.fe_audio.music, *app.fe_audio.output, app.fe_audio.music_random);
  // 3-6.
  era_speech(app, race_scene);
  pending_career_message(app);
  award_notice(app);
  rebinding_capture(app);
}

void step_fe_option(state::AppState& app, std::string_view path, std::int32_t argument) {
  app.fe.services->step_fe_option(app, path, argument);
}

}  // namespace open_driftmoor::app::fe_events
