// The replay bar's scripted switches driving a playback: KVQ_REPLAY_HOVER,
// KVQ_REPLAY_PRESS and KVQ_REPLAY_TYPE texts and a stream of menu keys,
// through the per-frame controls and the menu keys. Lines: hover text,
// press text, typed name, then one menu key per byte.
#include <string_view>

#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "open_driftmoor/app/replay/controls.hpp"
#include "open_driftmoor/app/replay/menu_keys.hpp"
#include "open_driftmoor/app/state.hpp"

namespace {

// Cuts the first line off rest and returns it without its newline. With no newline left, the whole
// remainder is returned and rest becomes empty, so "a\nb" gives "a", then "b", then empty lines.
std::string_view next_line(std::string_view& rest) {
  const auto lf = rest.find('\n');
  const std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  return line;
}

// Splits the input into a flags byte, three script lines and a tail of menu keys, then steps one
// playback frame by frame.
void run(std::span<const std::uint8_t> in) {
  namespace od = open_driftmoor;
  namespace scripted = od::app::glue::scripted;
  // A static initialiser runs once per process, so the filter is set by the first input and stays
  // set for later ones.
  static const bool quiet = [] {
    kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
    return true;
  }();
  (void)quiet;
  std::string_view rest(reinterpret_cast<const char*>(in.data()), in.size());
  // An empty input still runs, with all flags clear: a playing stream on "alps" and no scripts.
  const std::uint8_t flags = rest.empty() ? 0 : static_cast<std::uint8_t>(rest.front());
  if (!rest.empty()) rest.remove_prefix(1);
  const auto hover = next_line(rest);
  const auto press = next_line(rest);
  const auto name = next_line(rest);

  od::app::state::AppState app;
  // A folder that does not exist: a save fails instead of writing files.
  app.own_replay_path = "/nonexistent-kvq-fuzz/replay.prpl";
  app.race.recorder = kvq_game::replay::new_recording();
  app.race.recorder->state = (flags & 1) ? kvq_game::replay::StreamState::Ended : kvq_game::replay::StreamState::Playing;
  app.race.hud_present = (flags & 2) != 0;
  app.race.player_car.emplace();
  if (flags & 4) app.replay_state.network_replay = od::app::replay::state::NetworkReplaySeats{{1, 0xFFFFFFFFu, 3}, {}, 0};
  if (flags & 8) app.race.end.result.emplace();
  app.race.settings.track = (flags & 16) ? "SKIDPAD" : "alps";
  app.replay_state.hover_queue.items = scripted::replay_hovers_from(hover);
  app.replay_state.press_queue.items = scripted::replay_presses_from(press);
  if (kvq_formats::text::is_valid_utf8(name)) app.replay_state.replay_type_script = std::string(name);

  od::app::race_start::launch_services::LoopContext frame;
  // Frames continue after the last key, up to 256, so queued hovers and presses can still act.
  // Each key is a byte modulo 9: byte 10 becomes key 1.
  for (std::size_t f = 0; f < 256; ++f) {
    if (f < rest.size()) app.replay_state.menu_keys.push_back(static_cast<std::uint8_t>(rest[f]) % 9);
    if (od::app::replay::controls::run_replay_controls(app, frame)) break;
    if (!app.race.pause.paused) od::app::replay::menu_keys::run_menu_keys(app, frame);
    const auto& rs = app.replay_state;
    if (rs.replay_view_index > 8 || rs.replay_camera_mode > 3 || rs.replay_mode_cycle < 5 || rs.replay_mode_cycle > 8)
      __builtin_trap();
    // The queue must be empty after each completed frame. A paused frame skips run_menu_keys, so
    // run_replay_controls has to empty it there.
    if (rs.replay_buttons.hover > 40 || rs.pause_menu.pause_selection > 3 || !rs.menu_keys.empty()) __builtin_trap();
    if (frame.exit_requested) break;
    app.race.race_tick += 1;
  }
  kvq_fuzz::keep(app.race.race_tick);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
