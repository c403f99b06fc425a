#pragma once

// The frame pacer: holds each frame until a deadline that advances by the
// interval of the frame-rate cap, sleeping for most of the wait and
// spinning the last part, with a spin margin that adapts to how late the
// sleeps wake. Main thread only; the one sleep of the window loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kvq_renderer/scene.hpp"
#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/frame/frame_state.hpp"
#include "open_driftmoor/app/loop_state.hpp"

namespace open_driftmoor::app::idle {

using loop_state::Instant;

inline constexpr std::chrono::nanoseconds kMinSpinMargin{300'000};
inline constexpr std::chrono::nanoseconds kMaxSpinMargin{3'000'000};
inline constexpr std::chrono::seconds kRefreshCacheAge{2};
inline constexpr std::chrono::seconds kPowerCheckAge{5};
inline constexpr double kDefaultRefreshHz = 60.0;
inline constexpr double kMinimizedFps = 30.0;
inline constexpr double kImmediateFps = 120.0;

// The clock, the sleep and the power query the pacer uses.
class PacerPlatform {
 public:
  virtual ~PacerPlatform() = default;
  virtual Instant now();
  virtual void sleep_for(std::chrono::nanoseconds duration);
  virtual void pause_hint();
  // None: the status cannot be read (counts as mains).
  virtual std::optional<bool> on_battery();
};
PacerPlatform& system_pacer_platform();

// KVQ_FPS_CAP: trimmed, parsed, at least 1.0; anything else none.
std::optional<double> fps_cap_switch(std::optional<std::string_view> text);

std::optional<double> frame_rate_cap(state::AppState& app, PacerPlatform& platform = system_pacer_platform());
double display_refresh_rate(state::AppState& app, PacerPlatform& platform = system_pacer_platform());
// 1/cap, 1/min(cap, 30) minimized; without a cap 1/30 minimized, else none.
std::optional<std::chrono::nanoseconds> frame_interval(std::optional<double> cap, bool minimized);
void pace_frame(state::AppState& app, PacerPlatform& platform = system_pacer_platform());

// ---- the front end's idle redraw check and frame capture ----
// A still menu draws the same pixels frame after frame: such a frame is
// skipped (nothing submitted, the last picture stays). KVQ_FE_IDLE_VERIFY
// renders every skipped frame all the same and stops the program when one
// would have differed.

using frame::IdleSignature;

// Whether the frame may be skipped at all (a still front end).
bool idle_eligible(const state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches);
// The signature of a frame of this size; never matches when the scene
// carries a race-view mark.
IdleSignature frame_signature(const kvq_renderer::scene::Scene& scene, float gamma, std::uint32_t width,
                              std::uint32_t height, std::uint32_t scale);
// Every compared field equal: the stored one is valid and a NaN tone never matches.
bool signature_matches(const IdleSignature& stored, const IdleSignature& now);
// Equal without copying the sprite list (the skipped frame's test).
bool signature_matches_scene(const IdleSignature& stored, const kvq_renderer::scene::Scene& scene, float gamma,
                             std::uint32_t width, std::uint32_t height, std::uint32_t scale);

// The camera the window's frame is drawn from: the race's, the camera of the
// room behind the menus, or a plain front-on view for menus of sprites alone.
kvq_renderer::camera::Camera frame_camera(const state::AppState& app);

// After the frame is described: true when it is skipped.
bool idle_redraw_check(state::AppState& app, const kvq_game::enhanced::EnvSwitches& switches);

// In place of the plain submit: the animation log row, the window shot, the
// off-screen frame mode or the submit.
void capture_frame(state::AppState& app, bool skipped, const kvq_game::enhanced::EnvSwitches& switches);

// "{base}.w{tick}.png" and whether it is the last shot of the list.
std::pair<std::string, bool> window_shot_file_name(std::string_view base, std::uint64_t tick, std::uint32_t shot,
                                                   std::size_t ticks);

// KVQ_FE_ANIM_LOG: "path[:end_ms[:interval_ms]]"; a missing or bad first
// number gives both defaults (10000, 250).
struct AnimLogTarget {
  std::string path;
  std::uint64_t end_ms = 10'000;
  std::uint64_t interval_ms = 250;
  friend bool operator==(const AnimLogTarget&, const AnimLogTarget&) = default;
};
AnimLogTarget parse_anim_log_target(std::string_view value);

}  // namespace open_driftmoor::app::idle
