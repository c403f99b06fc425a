/*
 * Turns latched key actions into race changes: pause, orbit camera, screenshot, view distance, HUD
 * and sound. Handling an action clears its latch bit, so one press acts once. The enhancements key
 * comes as a raw key event instead and passes its own checks first. Screenshot naming and a
 * percentile helper are here too.
 */
#include "open_driftmoor/app/hotkeys.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "kvq_base/log.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_ui/layout/input.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/race_audio/race_sound.hpp"
#include "open_driftmoor/app/replay/bar.hpp"
#include "open_driftmoor/app/results/hud_keys.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/app/tga.hpp"

namespace open_driftmoor::app::hotkeys {
namespace {

namespace act = kvq_input::bindings::action;
using kvq_platform::keys::KeyCode;

// The action must be below 64, since a wider shift is undefined.
constexpr std::uint64_t bit(std::size_t action) { return std::uint64_t{1} << action; }

// Clears the action's latch; whether it was set.
bool take(std::uint64_t& latch, std::size_t action) {
  const bool set = (latch & bit(action)) != 0;
  latch &= ~bit(action);
  return set;
}

// A page index equal to the page count means that the player has gone past the last page.
bool result_page_showing(state::AppState& app) {
  return app.race.end.result.has_value() && app.race.end.pages.index < replay::bar::result_page_count(app);
}

// Renders the current scene again at surface size instead of copying what is on screen, using the
// shaken camera while a shake is active. The file index moves on before rendering, so a failed
// shot still uses up its number.
void screenshot(state::AppState& app) {
  constexpr std::string_view kTarget = "open_driftmoor::app::race_shot";
  if (!app.front) return;
  const auto& camera = app.shake_view.active ? app.shake_view.camera : app.scene_state.camera;
  const std::uint32_t w = std::max(app.front->surface_width, 1u);
  const std::uint32_t h = std::max(app.front->surface_height, 1u);
  const auto scene = app.scene_state.scene;
  const auto path = next_screenshot_path(app.screenshot_index, kvq_game::career::save_folder::save_dir());
  // Starts out as the headless error, so a front that draws nothing takes the same failure path as
  // a failed read.
  std::expected<std::vector<std::uint8_t>, kvq_base::Error> pixels =
      std::unexpected(kvq_base::Error(std::string(kvq_renderer::front::kHeadlessDrawsNothing)));
  if (!app.front->headless) {
    kvq_renderer::take_core_home(*app.front);
    pixels = kvq_renderer::front::read_frame_pixels(*app.front, scene, camera, w, h);
  }
  if (!pixels) {
    KVQ_LOG_WARN(kTarget, "I_SCREENSHOT: the frame could not be rendered", field("error", pixels.error().full_message()));
    return;
  }
  // A TGA side holds 16 bits.
  const auto tw = static_cast<std::uint16_t>(std::min<std::uint32_t>(w, 0xFFFF));
  const auto th = static_cast<std::uint16_t>(std::min<std::uint32_t>(h, 0xFFFF));
  const auto bytes = tga::encode_tga16(*pixels, tw, th);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffered bytes, so the check below also catches a write that fails
  // only at the end.
  out.close();
  if (!out) {
    KVQ_LOG_WARN(kTarget, "I_SCREENSHOT: not written", field("error", "the file could not be written"),
                 field("path", path.string()));
    return;
  }
  KVQ_LOG_INFO(kTarget, "I_SCREENSHOT (0x4158A2): written", field("path", path.string()), field("w", w),
               field("h", h));
}

// The four effect levels muted, or given back.
void hotkey_switch_sound_effects(state::AppState& app, std::string_view target) {
  // Yields null when the sound service is absent or of another kind, and the key then does
  // nothing.
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  if (sound == nullptr || !sound->binding().components().output) return;
  auto& st = sound->binding().state();
  auto& l = st.levels;
  // The muted flag decides the direction. Levels are saved before they are zeroed, and restored
  // only while muted, so the zeros never overwrite the saved values.
  if (st.muted) {
    l.sfxlevel = st.saved_levels[0];
    l.enginelevel = st.saved_levels[1];
    l.speechlevel = st.saved_levels[2];
    l.ambientlevel = st.saved_levels[3];
    st.muted = false;
  } else {
    kvq_audio::mixer::rt_cmd::audio_send_command(*sound->binding().components().output->handle,
                                                 kvq_audio::mixer::rt_cmd::SilenceVoices{});
    st.saved_levels = {l.sfxlevel, l.enginelevel, l.speechlevel, l.ambientlevel};
    st.muted = true;
    l.sfxlevel = l.enginelevel = l.speechlevel = l.ambientlevel = 0;
  }
  KVQ_LOG_INFO(target, "I_SFX (0x4AB4E0)", field("on", !st.muted));
}

// Music on or off; the song is drawn from the music's own generator, so the
// key never changes the race's draws.
void hotkey_switch_music(state::AppState& app, std::string_view target) {
  auto* sound = dynamic_cast<race_audio::AudioRaceSound*>(app.services.sound.get());
  if (sound == nullptr) return;
  auto& c = sound->binding().components();
  if (!c.music || !c.output) return;
  auto& music = *c.music;
  kvq_audio::music::player::music_switch(music, *c.output, sound->binding().state().music_random);
  // Both indices are checked before use: the position against the order, then the song number it
  // holds against the song list. If one fails, the log shows no song.
  const bool playing = music.music_on && music.current < music.order_len && music.current < music.order.size() &&
                       music.order[music.current] < music.songs.size();
  KVQ_LOG_INFO(target, "I_MUSIC (0x4AD790)",
               field("playing", playing ? std::optional<std::string>(music.songs[music.order[music.current]])
                                        : std::optional<std::string>()));
}

void hotkey_toggle_all(state::AppState& app) {
  // The front-end service goes first because it may carry its own enhancement IO, as
  // SessionFrontEnd does.
  if (app.services.front_end) {
    app.services.front_end->toggle_all_enhancements();
  } else {
    enhancements::toggle_all_enhancements(app);
  }
}

}  // namespace

// Numbers run from 00 to 98 and then start over: index 98 gives Driftmoor98.tga and leaves 0
// behind. The writer truncates, so a later round replaces older shots in the same folder.
std::filesystem::path next_screenshot_path(std::uint32_t& index, const std::filesystem::path& folder) {
  const std::uint32_t i = index % 99;
  index = i + 1 >= 99 ? 0 : i + 1;
  return folder / fmt::format("Driftmoor{:02}.tga", i);
}

std::array<double, 3> percentiles_50_95_99(std::vector<double> values) {
  if (values.empty()) return {0.0, 0.0, 0.0};
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    const double index = std::round(q * static_cast<double>(values.size() - 1));
    return values[std::min(static_cast<std::size_t>(index), values.size() - 1)];
  };
  return {at(0.5), at(0.95), at(0.99)};
}

// The order matters, since the pause key comes first and the later steps see the menu it may have
// opened. Where take() stands first in a condition, the press is used up even if the action is
// refused, so it cannot fire later when the dialog closes.
void handle_race_hotkeys(state::AppState& app) {
  constexpr std::string_view kTarget = "open_driftmoor::app::events";
  auto& latch = app.input.pressed_actions;
  auto& race = app.race;
  auto& cam = race.camera_context.state;
  const bool result_page = result_page_showing(app);
  // 1. The pause key opens the pause menu, unless a menu or a result page is up.
  if (take(latch, act::I_PAUSE) && !race.pause.paused && !result_page && race.player_car) {
    race.pause.paused = true;
    app.overlay_hidden = false;
    cam.orbit_captured = false;
    cam.orbit_angle = 0;
    cam.orbit_rate = 0;
    app.replay_state.pause_menu.pause_selection = 0;
    app.replay_state.pause_menu.pause_confirm = false;
  }
  // Read again after the pause step, so a menu opened in this call already counts as a dialog.
  const bool dialog_up = race.pause.paused || result_page;
  // 2. The rotating camera, while a dialog is up outside a playback.
  const std::uint64_t rotate = bit(act::I_ROTCAMCCLOCK) | bit(act::I_ROTCAMSTOP) | bit(act::I_ROTCAMCLOCK);
  if (dialog_up && !replay::bar::playback_running(app) && (latch & rotate) != 0) {
    // With several keys latched, stop wins, then the clockwise action with -3, and 3 is left for
    // the other. All three bits are cleared together.
    cam.orbit_rate = (latch & bit(act::I_ROTCAMSTOP)) ? 0 : (latch & bit(act::I_ROTCAMCLOCK)) ? -3 : 3;
    latch &= ~rotate;
  }
  // 3.
  if (take(latch, act::I_SCREENSHOT)) screenshot(app);
  // 4. The pause menu or the result overlay hidden, while one is up.
  if (take(latch, act::I_TOGGLEPAUSEMENU) && dialog_up) app.overlay_hidden = !app.overlay_hidden;
  // 5.
  if (take(latch, act::I_VIEWDISTANCE) && !race.pause.paused) {
    // The mask cycles through four settings, 3 going back to 0, so the factor table needs at least
    // four entries.
    app.view_distance_index = (app.view_distance_index + 1) & 3;
    app.view_distance_factor = kViewDistanceFactors[app.view_distance_index];
    KVQ_LOG_INFO(kTarget, "I_VIEWDISTANCE (0x44F220)", field("view_distance", app.view_distance_index),
                 field("factor", app.view_distance_factor));
  }
  // 6.
  if (take(latch, act::I_HORIZON) && !race.pause.paused && race.sky) {
    app.horizon_on = !app.horizon_on;
    KVQ_LOG_INFO(kTarget, "I_HORIZON (0x45DBB0 / 0x45DB90)", field("on", app.horizon_on));
  }
  // 7. The HUD's keys, in this order.
  if (!race.pause.paused) {
    // This loop is skipped while paused, so HUD presses made then stay latched, unlike the keys
    // above.
    for (const std::size_t a : {act::I_TOGGLEHUD, act::I_CYCLEMAP, act::I_ZOOMINMAP, act::I_TOGGLEREARVIEW,
                                act::I_TOGGLEMAP, act::I_ZOOMOUTMAP, act::I_HUDTRANSPARENCY}) {
      if (take(latch, a)) results::hud_key(app, static_cast<std::uint8_t>(a));
    }
  }
  // 8, 9.
  if (take(latch, act::I_SFX)) hotkey_switch_sound_effects(app, kTarget);
  if (take(latch, act::I_MUSIC)) hotkey_switch_music(app, kTarget);
}

// Acts only on the first press of the digit 0, not on key repeat or release, and not while text is
// being typed.
void enhancements_hotkey(state::AppState& app, KeyCode key, bool pressed, bool repeat, bool typing) {
  if (key != KeyCode::Digit0 || !pressed || repeat || typing) return;
  // The key types into an input box.
  if (app.fe.fe_screen && kvq_game::layout::input::active_input_box(*app.fe.fe_screen)) return;
  // During a rebind the key press belongs to the capture.
  if (app.frame.rebind_capture) return;
  // With the replay bar open the key is ignored, unless the pause menu is up.
  if (app.race.end.replay_bar_open && !app.race.pause.paused) return;
  hotkey_toggle_all(app);
}

}  // namespace open_driftmoor::app::hotkeys
