/*
 * Limits the frame rate: it picks a cap from a switch, the enhancement levels, the display and the
 * power source, turns it into an interval, and waits for the next deadline. pace_frame ties these
 * steps together, once per frame. The deadline and the cached display and power readings live in
 * the window loop, the spin margin in the app state. Time and sleeping go through PacerPlatform.
 */
#include "open_driftmoor/app/idle.hpp"

#include <charconv>
#include <cmath>
#include <thread>

#include "kvq_base/log.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_platform/power.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::idle {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::idle");

using std::chrono::nanoseconds;

bool younger_than(Instant now, Instant then, std::chrono::seconds age) {
  // A clock that reads earlier than the stamp counts as fresh.
  return now < then || std::chrono::duration_cast<std::chrono::seconds>(now - then) < age;
}

bool race_or_stage(const state::AppState& app) { return loop_state::race_present(app); }

// Asks the platform again only once the last answer has reached kPowerCheckAge. A failed reading
// counts as not on battery, and it is cached like any other.
bool on_battery_now(state::AppState& app, PacerPlatform& platform) {
  auto& check = app.window_loop.power_check;
  const Instant now = platform.now();
  if (check && younger_than(now, check->first, kPowerCheckAge)) return check->second;
  const bool battery = platform.on_battery().value_or(false);
  if (!check || check->second != battery) KVQ_INFO("power source (E22 auto)", field("battery", battery));
  check = std::pair{now, battery};
  return battery;
}

}  // namespace

Instant PacerPlatform::now() { return std::chrono::steady_clock::now(); }
void PacerPlatform::sleep_for(nanoseconds duration) { std::this_thread::sleep_for(duration); }
void PacerPlatform::pause_hint() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
std::optional<bool> PacerPlatform::on_battery() { return kvq_platform::power::on_battery(); }

PacerPlatform& system_pacer_platform() {
  static PacerPlatform platform;
  return platform;
}

// The whole text must be a number of at least 1: " +144 " gives 144, while "144fps", "0.5" and
// "nan" give no cap.
std::optional<double> fps_cap_switch(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !(v >= 1.0)) return std::nullopt;
  return v;
}

// A missing window, a failed reading or a rate below 1 gives the default rate, which is then
// cached for the same time as a real reading.
double display_refresh_rate(state::AppState& app, PacerPlatform& platform) {
  auto& cache = app.window_loop.refresh_cache;
  const Instant now = platform.now();
  if (cache && younger_than(now, cache->first, kRefreshCacheAge)) return cache->second;
  double hz = kDefaultRefreshHz;
  if (auto* window = loop_state::window_of(app)) {
    const auto read = window->refresh_rate_hz();
    if (read && *read >= 1.0) hz = *read;
  }
  if (!cache || cache->second != hz) KVQ_INFO("display refresh rate (E22)", field("hz", hz));
  cache = std::pair{now, hz};
  return hz;
}

// The switch overrides both enhancement levels. An empty result means no cap.
std::optional<double> frame_rate_cap(state::AppState& app, PacerPlatform& platform) {
  if (auto cap = fps_cap_switch(kvq_game::enhanced::ensure_env_switches().text(kvq_game::enhanced::Switch::kvq_fps_cap)))
    return cap;
  namespace settings = kvq_game::enhanced::settings;
  const std::uint8_t e22 = settings::level_of(app.enhancements, "E22");
  const std::uint8_t e6 = settings::level_of(app.enhancements, "E6");
  switch (e22) {
    case 1: return 30.0;
    case 2: return 60.0;
    case 3: return 120.0;
    case 4: return 240.0;
    case 5:
      if (e6 != 0) return display_refresh_rate(app, platform);
      return std::nullopt;
    case 6:
      if (on_battery_now(app, platform)) {
        const double hz = display_refresh_rate(app, platform);
        // Divides the refresh rate by the largest whole number that keeps it at 60 or more: 144
        // becomes 72. The lower bound of 1 leaves a 50 Hz display at 50 instead of dividing by
        // zero.
        return hz / std::max(1.0, std::floor(hz / 60.0));
      }
      if (e6 != 0) return display_refresh_rate(app, platform);
      break;
    default: break;
  }
  // Level 6 breaks out only when E6 is 0, so this cap takes effect just for E22 levels without a
  // case of their own.
  if (e6 == 2 && !race_or_stage(app)) return kImmediateFps;
  return std::nullopt;
}

// Being minimized can lower a cap but not raise it, and it sets one where there was none. A rate
// of 60 gives 16666667 ns.
std::optional<nanoseconds> frame_interval(std::optional<double> cap, bool minimized) {
  double fps = 0.0;
  if (cap) {
    fps = minimized ? std::min(*cap, kMinimizedFps) : *cap;
  } else if (minimized) {
    fps = kMinimizedFps;
  } else {
    return std::nullopt;
  }
  if (!(fps >= 1.0)) return std::nullopt;
  return nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / fps)));
}

void pace_frame(state::AppState& app, PacerPlatform& platform) {
  auto& loop = app.window_loop;
  bool minimized = false;
  // A hidden or minimized window slows the loop only while a race is present.
  if (loop_state::race_present(app)) {
    const auto* window = loop_state::window_of(app);
    minimized = app.occluded || (window && window->is_minimized());
  }
  const auto interval = frame_interval(frame_rate_cap(app, platform), minimized);
  if (!interval) {
    // Forgets the cadence, so that the first frame after a cap returns starts from the current
    // time.
    loop.pacer_deadline.reset();
    return;
  }
  const Instant now = platform.now();
  // Counts on from the previous deadline, not from now, so small delays do not add up to a lower
  // rate.
  Instant deadline = loop.pacer_deadline ? *loop.pacer_deadline + *interval : now;
  // More than one frame behind: the cadence restarts now.
  if (now > deadline + *interval) deadline = now;
  loop.pacer_deadline = deadline;

  nanoseconds& margin = app.pacer_spin_margin;
  // Sleeps until margin before the deadline and spins for the rest, since a sleep may end late. If
  // less than the margin is left, it only spins.
  if (deadline > now && deadline - now >= margin) {
    platform.sleep_for(deadline - now - margin);
    const Instant woke = platform.now();
    const Instant planned = deadline - margin;
    const nanoseconds late = woke > planned ? woke - planned : nanoseconds{0};
    // The margin jumps to 1.5 times a late wake-up and otherwise shrinks by 2 percent: from 2 ms,
    // waking 3 ms late asks for 4.5 ms, waking on time for 1.96 ms, before the clamp. The cap of
    // one second keeps the conversion to nanoseconds in range.
    const double next = std::max(0.98 * std::chrono::duration<double>(margin).count(),
                                 1.5 * std::chrono::duration<double>(late).count());
    const auto next_ns = nanoseconds(std::llround(std::min(next, 1.0) * 1e9));
    margin = std::clamp(next_ns, kMinSpinMargin, kMaxSpinMargin);
  }
  while (platform.now() < deadline) platform.pause_hint();
}

}  // namespace open_driftmoor::app::idle
