#pragma once

// The scripted frames of an unattended screenshot run: after the launch has
// placed the cars, a fixed sequence of steps (each switched on by its
// switch) draws the race, plays the race-key and photo scripts, runs the
// bench, writes the screenshot and its sequences and asks the loop to end.
// The blocking loop's stills at listed ticks are one capture of the same
// kind. Main thread only; the race simulation never steps here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/glue/scripted/marks.hpp"
#include "open_driftmoor/app/race_start/launch_services.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::scripted {

class LoopClock;

using Text = std::optional<std::string_view>;

// The switches of the run as parsed (none: the step is left out).
struct ScriptedSwitches {
  std::optional<std::uint32_t> lens_warmup;
  std::optional<std::string> race_keys;
  std::optional<std::uint32_t> settle;
  std::optional<std::string> photo;
  std::optional<std::uint32_t> shot_seq;
  std::optional<std::uint32_t> temporal_seq;
  float temporal_dt = 64.0f / 60.0f;
  bool temporal_ticks = false;
};
ScriptedSwitches scripted_switches(const kvq_game::enhanced::EnvSwitches& switches);

// The stem of the sequence files: the path without a trailing ".png".
std::string sequence_stem(std::string_view path);
// The tick of a temporal frame: base + phase rounded half away from zero,
// saturated (a sum below 0 gives 0).
std::uint64_t temporal_tick(std::uint64_t base, float phase);
// The gamma of a "Graphics.GammaCorrection" value in hundredths.
float gamma_of_setting(std::optional<std::uint32_t> value);

// An 8-bit RGBA picture written as PNG through an 8 KiB buffer; a name not
// ending in ".png" (any case) is refused as "unsupported image format".
std::optional<kvq_base::Error> write_png_picture(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                                 std::uint32_t width, std::uint32_t height);

// The offscreen capture at the shot size from the last drawn frame's camera.
// A headless front fails with "a headless renderer draws nothing".
std::expected<std::vector<std::uint8_t>, kvq_base::Error> offscreen_capture(state::AppState& app);

// One still into `path` for the blocking loop; the error when none was
// written: "offscreen render" (no front, a headless one or a render that
// failed) or "write png", each with its cause.
std::optional<kvq_base::Error> capture_scripted_still(state::AppState& app, const std::string& path);

// What the run reaches outside the state; none: the process's own.
struct ScriptedSeams {
  LoopClock* clock = nullptr;
  const kvq_game::enhanced::EnvSwitches* switches = nullptr;
  std::optional<std::uint32_t> perf_bench_frames;  // none: the start-up's count
};

// The whole run; its end (or a fatal capture or write) is left in `loop`.
void run_scripted_frames(state::AppState& app, std::string path, race_start::launch_services::LoopContext& loop,
                         const ScriptedSeams& seams = {});

}  // namespace open_driftmoor::app::glue::scripted
