#pragma once

// What the application frame keeps in the application state between
// frames: the front-end clock, the held repeats, the idle signature, the
// frame statistics and the race panel's frame watch.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvq_input/gamepad/state.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "kvq_renderer/sprite.hpp"

namespace kvq_game::layout::movie {
class MovieSound;
}

namespace open_driftmoor::app::frame {

using FrameInstant = std::chrono::steady_clock::time_point;

inline constexpr std::uint32_t kMaxFrameMs = 250;
inline constexpr std::uint32_t kHoldRepeatMs = 150;
inline constexpr std::uint32_t kScreenClockWrapMs = 125'000;
inline constexpr std::size_t kPanelRingLength = 720;

// A held list scroll: one scroll of `step` rows a repeat.
struct HeldScroll {
  std::uint64_t list = 0;
  std::int32_t step = 0;
  std::uint32_t acc_ms = 0;
};
// A held list step: one step in `direction` a repeat.
struct HeldListStep {
  std::uint64_t list = 0;
  std::uint32_t direction = 0;
  std::uint32_t acc_ms = 0;
};
// A held option step: the accessor stepped by `argument` a repeat.
struct HeldOption {
  std::string path;
  std::int32_t argument = 0;
  std::uint32_t acc_ms = 0;
};

// The last drawn front-end frame, as far as a skipped frame must equal it.
struct IdleSignature {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scale = 1;
  std::uint8_t stored_plain = 0;
  std::uint8_t valid = 0;
  std::array<double, 4> clear_colour{};  // compared as bytes
  std::array<float, 3> tone{};           // compared as floats: a NaN never matches
  std::int32_t tone_mode = 0;
  std::optional<std::array<float, 4>> fade_a;
  std::optional<std::array<float, 4>> fade_b;
  std::vector<kvq_renderer::sprite::Sprite> sprites;
  std::optional<std::vector<std::uint8_t>> verify_pixels;
};

struct PanelFrame {
  FrameInstant at{};
  float seconds = 0.0f;
};

// Armed by the in-race panel when one of its rows changes.
struct PanelRowWatch {
  FrameInstant start{};
  std::string row;
  std::string level;
  std::uint32_t step_ms = 0;
  float max_frame_s = 0.0f;
  std::uint32_t frames = 0;
};

// The pointer kept from the screens while it is captured away from them
// (a 3-D room turning a car, a drag): the window handler's capture mark and
// the window's pointer parked for the screen and the bottom bar.
struct PointerCapture {
  bool window_mark = false;
  std::optional<std::pair<float, float>> parked_screen;
  std::optional<std::pair<float, float>> parked_bottom_bar;
};

struct FrameState {
  // The later screens' and subsystems' parts of the frame.
  std::unique_ptr<FrameServices> services = std::make_unique<FrameServices>();
  std::optional<RoomView> room;  // the room the current screen shows
  PointerCapture pointer_capture;
  // The host's start message arrived: the window loop starts the race.
  bool network_start = false;

  // ---- the front-end clock ----
  std::uint64_t fe_clock_ms = 0;
  std::uint32_t frame_ms = 0;
  float frame_ms_fraction = 0.0f;

  // ---- the enhancement page and rows ----
  bool enhancements_changed = false;  // the panel's pages changed
  std::uint32_t focus_row = 0;

  // ---- held repeats ----
  std::optional<HeldScroll> held_scroll;
  std::optional<HeldListStep> held_list_step;
  std::optional<HeldOption> held_option;
  std::uint8_t button_held = 0;  // the primary pointer button's last state

  // ---- front-end frame events ----
  std::int64_t last_activity_128 = 0;  // the last input, 1/128 s since the front end began
  bool idle_audio_block = false;
  // The start tick of the end-of-era sequence whose speech was queued.
  std::optional<std::int64_t> era_speech_start;
  // The binding accessor waiting for a new input (set by the controller
  // screen), and the pads as they were when the wait began.
  std::optional<std::string> rebind_capture;
  std::optional<std::vector<kvq_input::gamepad::state::PadSnapshot>> rebind_baseline;

  // The screens' movies play their sound through the front end's output;
  // made again when the output is another.
  std::shared_ptr<kvq_game::layout::movie::MovieSound> movie_sound;
  const void* movie_sound_mixer = nullptr;

  // ---- idle check and capture ----
  std::optional<IdleSignature> idle_signature;
  bool last_skipped = false;
  std::uint32_t window_shots = 0;

  // ---- frame statistics ----
  std::uint32_t frame_count = 0;
  FrameInstant stats_start = std::chrono::steady_clock::now();
  std::vector<float> frame_times_ms;
  std::optional<FrameInstant> panel_last_frame;
  std::deque<PanelFrame> panel_frame_ring;
  std::optional<PanelRowWatch> panel_row_watch;
};

}  // namespace open_driftmoor::app::frame
