#pragma once

// The front end's unattended picture runs: with a screenshot request the
// start screen is settled in fixed 16 ms steps and written as one PNG, or,
// under KVQ_FE_SEQ, one PNG a frame of a scripted sequence; the event loop
// then ends. And the hook between two races of an automated session.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_platform/env.hpp"
#include "kvq_platform/window.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/idle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::glue::fe_seq {

inline constexpr std::uint32_t kStepMs = 16;
inline constexpr std::uint32_t kDefaultWarmup = 120;
inline constexpr std::uint32_t kSettleSteps = 240;
inline constexpr std::uint32_t kDefaultSeqFrames = 60;
inline constexpr std::chrono::milliseconds kLanProbeTime{500};
inline constexpr std::chrono::milliseconds kLanProbePoll{20};

// KVQ_FE_FRAMES: an unsigned decimal, else 120.
std::uint32_t warmup_steps(std::optional<std::string_view> text);
// KVQ_FE_SEQ_FRAMES: an optional "+" and an unsigned decimal, else 60.
std::uint32_t sequence_frames(std::optional<std::string_view> text);

// KVQ_FE_SEQ_SCRIPT: "frame:command" entries separated by ";".
struct SeqEntry {
  std::uint32_t frame = 0;
  std::string command;
  friend bool operator==(const SeqEntry&, const SeqEntry&) = default;
};
std::vector<SeqEntry> parse_sequence_script(std::string_view text);

// "{request}/f0007.png".
std::string sequence_file_name(std::string_view request, std::uint32_t frame);

// Writes the PNG through a temporary file in the target folder; the
// error names the cause.
std::optional<std::string> write_png(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                     std::uint32_t width, std::uint32_t height);

// KVQ_DISPLAY_LIVE, items separated by ",": "enh" (any case) toggles every
// enhancement; "NAME:value" changes the row "Enh.NAME" by the value;
// anything else is passed over.
void apply_display_live(state::AppState& app, std::string_view items, const enhancements::EnhancementIo& io);
void apply_display_live(state::AppState& app, std::string_view items);
// KVQ_FE_CLICKS, items separated by ";" in 640 x 480 units: "x,y" clicks,
// "x1,y1>x2,y2" drags ("KVQ_FE_CLICKS drag" names the list entry under
// the end point as `dest`).
void apply_clicks(state::AppState& app, kvq_platform::window::ActiveLoop& loop, std::string_view items);

// The continuation of the front end's start; nothing without a request.
// True when it ran (the loop is then ending). The LAN probe's half second
// runs on the platform's clock and sleep.
bool run_screenshot(state::AppState& app, kvq_platform::window::ActiveLoop& loop,
                    const kvq_game::enhanced::EnvSwitches& switches = kvq_game::enhanced::ensure_env_switches(),
                    idle::PacerPlatform& platform = idle::system_pacer_platform());

// Between two races: "KVQ_SESSION_FE_KEYS_" + (race counter + 1) fed to the
// screen step, token by token; unset (or not text) starts the race at once.
std::string session_keys_variable(std::uint32_t race_counter);
void next_session_race(state::AppState& app, std::uint8_t game_type, kvq_platform::window::ActiveLoop* loop,
                       const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

}  // namespace open_driftmoor::app::glue::fe_seq
