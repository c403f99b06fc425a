#pragma once

// The front end's glints (a sweep across a widget now and then, a value that
// ramps between two ends after a random pause) and the scatter of 200 points
// over a sky layer.

#include <cstdint>
#include <utility>
#include <vector>

#include "kvq_race/race/random.hpp"

namespace kvq_game::career::glint {

// The glints' own linear generator, one state per thread (1 when the thread
// starts); the step is the title's (kvq_game::opponents::title_rand).
std::uint32_t glint_rand() noexcept;
// Tests start from a known state.
void set_glint_seed(std::uint32_t seed) noexcept;

// Times are in the caller's unit; positions in the widget's.
struct GlintSweep {
  std::int64_t last = 0;       // time of the last step
  std::int64_t delay = 0;      // pause before the next sweep
  std::int64_t position = 0;   // along the widget
  std::int64_t margin = 0;     // how far outside the widget the sweep runs
  std::int64_t speed = 0;      // 3..5 per time unit
  std::int64_t direction = 0;  // +1 or -1
  std::int64_t width = 0;      // the widget's extent, set by the owner
  bool active = false;
};

// (shown, value): `idle` while waiting, else the sweep's position.
std::pair<bool, std::int64_t> glint_sweep_step(GlintSweep& sweep, std::int64_t now, std::int64_t idle);

struct GlintRamp {
  std::int64_t start = 0;
  std::int64_t delay = 0;
  bool active = false;
};

// The ramp's value from `from` to `to` over `duration`; after it a pause of
// min_delay + a draw below (max_delay - min_delay), or an immediate restart
// when max_delay <= 0. A duration of 0 gives `to`.
std::int64_t glint_ramp_step(GlintRamp& ramp, std::int64_t now, std::int64_t from, std::int64_t to,
                             std::int64_t duration, std::int64_t min_delay, std::int64_t max_delay);

struct SkyPoint {
  std::uint32_t r = 255, g = 255, b = 255, a = 255;
  std::int32_t column = 0;
  std::int32_t row = -1;
  std::int32_t size = 1;
  friend bool operator==(const SkyPoint&, const SkyPoint&) = default;
};

struct SkyPointParams {
  std::int32_t range = 255;  // the sky sets 255
  float scale = 1.0f;        // from the sky level
  std::int32_t spread = 90;  // the sky sets 90
};

inline constexpr std::size_t kSkyPointCount = 200;

// Replaces `points` with 200 new ones, two draws each.
void scatter_sky_points(std::vector<SkyPoint>& points, const SkyPointParams& params, race::GameRandom& random);

}  // namespace kvq_game::career::glint
