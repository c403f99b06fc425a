#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "kvq_renderer/sprite.hpp"

// What plays over a movie box: a moving grid of lines with bright runs,
// flashes where lines cross and sparkles, stepped every 16 ticks of 1/128 s
// from the overlay's own random state; and the movie's particle systems,
// drawn by the track particle drawer.
namespace kvq_game::movie_overlay {

struct OverlayLine {
  std::int64_t last_move = 0, last_run = 0;
  std::int32_t position = 0, low = 0, high = 0;
  std::int32_t fixed = 0, span = 0;
  std::int32_t period = 5;  // ticks per unit, 5..9
  std::int32_t run_position = 0, run_length = 0, run_speed = 0, run_direction = 1;
  std::int32_t run_wait = 0;  // 0..127
  std::int32_t run_low = 0, run_high = 0;
  std::uint8_t forward = 0, horizontal = 0, running = 0;
  friend bool operator==(const OverlayLine&, const OverlayLine&) = default;
};

struct OverlayFlash {
  std::uint64_t across = 0, down = 3;  // a horizontal line 0..2, a vertical one 3..5
  std::int64_t start = 0;
  std::int32_t frame = 0, wait = 0;
  bool active = false;
  friend bool operator==(const OverlayFlash&, const OverlayFlash&) = default;
};

struct OverlaySparkle {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t start = 0;
  std::uint64_t flip = 0;
  std::int32_t wait = 0, duration = 0, variant = 0;
  std::int32_t x = 0, y = 0;
  bool active = false, mirrored = false;
  friend bool operator==(const OverlaySparkle&, const OverlaySparkle&) = default;
};

struct MovieBoxOverlay {
  std::array<OverlayLine, 6> lines{};
  std::array<OverlayFlash, 3> flashes{};
  std::vector<OverlaySparkle> sparkles;  // four at first
  std::int64_t clock = 0;                // tick of the last step
  std::uint32_t seed = 0;
  friend bool operator==(const MovieBoxOverlay&, const MovieBoxOverlay&) = default;
};

namespace draw {
struct LinePiece {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const LinePiece&, const LinePiece&) = default;
};
struct Run {
  bool horizontal = false, forward = false;
  std::int32_t line = 0, low = 0, range = 0, offset = 0, length = 0;
  friend bool operator==(const Run&, const Run&) = default;
};
struct Flash {
  std::int32_t across = 0, down = 0;  // the two lines' positions
  std::int32_t frame = 0;             // 0..4
  friend bool operator==(const Flash&, const Flash&) = default;
};
struct Sparkle {
  std::uint8_t alpha = 0;
  bool mirrored = false;
  std::int32_t x = 0, y = 0;
  std::int32_t frame = 1;  // 1..50
  std::int32_t variant = 0;
  std::uint64_t flip = 0;
  friend bool operator==(const Sparkle&, const Sparkle&) = default;
};
}  // namespace draw
using OverlayDraw = std::variant<draw::LinePiece, draw::Run, draw::Flash, draw::Sparkle>;

struct Box {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

MovieBoxOverlay movie_box_overlay_new(const Box& box, std::int64_t now, std::uint32_t seed);
void movie_box_overlay_step(MovieBoxOverlay& overlay, std::int64_t now);
// Into `out` (cleared first, storage kept).
void movie_box_overlay_draws(const MovieBoxOverlay& overlay, std::vector<OverlayDraw>& out);
std::vector<OverlayDraw> movie_box_overlay_draws(const MovieBoxOverlay& overlay);
// One more sparkle over the first one's box, waiting to start.
void movie_box_overlay_add_sparkle(MovieBoxOverlay& overlay, std::int64_t now);

// ---- particles ----

struct EmitterSlot {
  bool in_use = false;
  bool enabled = false;
  std::uint32_t kind = 0;
  std::uint32_t particle_count = 0;
};
inline constexpr std::size_t kEmitterSlots = 11;
struct ParticleGroup {
  bool enabled = false;
  std::array<EmitterSlot, kEmitterSlots> slots{};
};

// The track particle drawer as the front end sees it. The default has no
// groups and draws nothing.
class ParticleView {
 public:
  virtual ~ParticleView() = default;
  virtual std::span<const ParticleGroup> groups() const { return {}; }
  virtual void draw_track_particles(std::size_t /*group*/, std::size_t /*slot*/,
                                    std::vector<kvq_renderer::sprite::Sprite>& /*out*/) const {}
};

inline constexpr std::uint32_t kMovieParticleKind = 100;
// Every enabled emitter of kind 100 in the groups, appended to `out`.
void draw_movie_overlay(const ParticleView& particles, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace kvq_game::movie_overlay
