#include "open_driftmoor/app/audio/fe_sound.hpp"

#include "open_driftmoor/app/audio/fe_audio_scope.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_assets/game_data.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/loop_state.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::audio {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

using kvq_base::log::field;

race_start::audio::RaceAudioLoaders* g_loaders = nullptr;

}  // namespace

race_start::audio::RaceAudioLoaders& fe_loaders(const state::AppState& app) {
  if (g_loaders) return *g_loaders;
  return race_start::audio::program_audio_loaders(app.options.resim.has_value());
}

void set_fe_audio_loaders(race_start::audio::RaceAudioLoaders* loaders) { g_loaders = loaders; }

ScopedFeAudioLoaders::ScopedFeAudioLoaders(race_start::audio::RaceAudioLoaders* loaders)
    : previous_(g_loaders), set_(loaders != nullptr) {
  if (set_) g_loaders = loaders;
}

ScopedFeAudioLoaders::~ScopedFeAudioLoaders() {
  if (set_) g_loaders = previous_;
}

float fe_sound_volume(std::uint8_t sfx_level, std::uint32_t bank_level) noexcept {
  // In 64 bits: a level word above 3,132 wrapped the 32-bit product.
  const std::uint64_t l = sfx_level;
  const std::uint64_t product = l * l * bank_level * 85u;
  const float v = static_cast<float>(product >> 21) / 127.0f;
  return std::min(v, 1.0f);
}

void play_fe_sound(state::AppState& app, int slot) {
  if (scripted_plan_held(app)) return;
  auto& fe = app.fe_audio;
  (void)ensure_fe_audio(app, fe_loaders(app));
  if (!fe.output) return;
  const std::uint8_t quality = app.prepared.config.audio.quality;
  // A bank loaded for another file (fesfx / lilfesfx) follows the quality.
  if (fe.bank && kvq_audio::fesfx::fe_bank_name(fe.bank_quality) != kvq_audio::fesfx::fe_bank_name(quality))
    fe.bank.reset();
  if (!fe.bank) {
    const auto sounds = kvq_assets::game_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Sounds";
    auto bank = kvq_audio::fesfx::load_fe_sound_bank(sounds, quality, false);
    if (!bank) {
      KVQ_WARN("front-end sounds unavailable", field("error", bank.error().message()));
      return;
    }
    fe.bank = std::move(*bank);
    fe.bank_quality = quality;
  }
  if (quality == 3 || slot < 0 || slot > 255) return;
  auto& bank = *fe.bank;
  auto patch = kvq_audio::mixer::patch::get_or_load_patch(bank.patches, static_cast<std::uint64_t>(slot), bank.bank,
                                                          bank.data);
  if (!patch) return;
  kvq_audio::mixer::rt_cmd::PatchStart start;
  start.patch = std::move(patch);
  start.volume = fe_sound_volume(std::min<std::uint8_t>(app.audio_levels.sfx_level, 127), bank.level);
  start.pitch = 4096;
  start.angle = 0;
  start.looping = false;
  start.pausable = false;
  start.bend = 64;
  start.key = 127;
  // Front-end sounds are never stopped or changed: the ticket goes.
  (void)kvq_audio::mixer::rt_cmd::audio_start_patch(*fe.output->handle, std::move(start));
}

void fe_audio_and_clock(state::AppState& app) {
  // While a start-up movie plays the sound waits; the clock still runs.
  if (!app.window_loop.movie && !scripted_plan_held(app)) {
    auto& fe = app.fe_audio;
    if (fe.output && fe.music) {
      // Both there: only a changed quality is applied (nothing is posted
      // when it did not change).
      fe.output_failed_logged = false;
      (void)ensure_fe_audio(app, fe_loaders(app));
    } else if (!fe.output_failed_logged) {
      // Every frame calls this: a missing device or music archive is asked
      // for once and its warning logged once, not sixty times a second. The
      // clicks and the screen hook still try again at each call.
      if (ensure_fe_audio(app, fe_loaders(app))) {
        // The sound started here: the menus' playlist. Once it plays, the
        // screens' music and the music panel choose (selecting it every frame
        // would change the song every frame).
        kvq_audio::music::player::music_set_playlist(*fe.music, *fe.output, "Menu*", 0, fe.music_random);
      } else {
        fe.output_failed_logged = true;
      }
    } else if (fe.output) {
      const std::uint8_t quality = race_audio::audio_levels_of(app.prepared.config.audio).audioquality;
      bool reopened_once = false;
      reopen_fe_sound(*fe.output, nullptr, fe.speech.get(), quality, reopened_once, quality, fe.music_random);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - app.fe.fe_start_time;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  app.fe_music.fe_ticks = ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * 128u / 1000u;
}

void dump_fe_audio(state::AppState& app, std::uint32_t frame_ms) {
  auto& fe = app.fe_audio;
  if (!fe.output || !fe.output->handle) return;
  const auto& h = *fe.output->handle;
  if (!h.offline || !h.offline->tick_clock) return;
  fe.dump_ms += frame_ms;
  const std::uint64_t due = fe.dump_ms * 64 / 1000;
  // The tick number only names the first one in the log.
  for (; fe.dump_ticks < due; ++fe.dump_ticks) kvq_audio::mixer::output::dump_audio_tick(*fe.output, fe.dump_ticks);
}

}  // namespace open_driftmoor::app::audio
