/*
 * Animates the decoration of a box and turns it into a list of pieces to draw: six drifting lines
 * with runs along them, flashes and sparkles. movie_box_overlay_new sets up the state,
 * movie_box_overlay_step advances it in fixed steps, and movie_box_overlay_draws reads it without
 * changing it. One seed inside the overlay feeds each random choice, so adding, removing or
 * reordering a draw changes everything that follows for a given seed. draw_movie_overlay is
 * separate from that state and only passes matching particle slots on to the view.
 */
#include "kvq_ui/movie_overlay.hpp"

#include <algorithm>
#include <cmath>

namespace kvq_game::movie_overlay {
namespace {

constexpr std::int64_t kStepTicks = 16;

// Advances the caller's seed in place and returns 15 bits of it, so a result lies in 0 to 32767.
std::uint32_t draw_from(std::uint32_t& s) {
  s = s * 214013u + 2531011u;
  return (s >> 16) & 0x7FFFu;
}
std::int32_t as_i32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// The range's width as a divisor, never 0.
std::uint32_t width_of(std::int32_t lo, std::int32_t hi) {
  // Subtracts in 64 bits, since the distance between two 32-bit ends can exceed 32 bits.
  const std::int64_t w = std::int64_t{hi} - lo;
  return w < 1 ? 1u : static_cast<std::uint32_t>(std::min<std::int64_t>(w, UINT32_MAX));
}

OverlayLine new_line(std::uint32_t& seed, bool horizontal, const Box& b, std::int64_t now) {
  // Separate declarators run from left to right, which fixes the order of the draws; as arguments
  // of one call their order would be open.
  const std::uint32_t r1 = draw_from(seed), r2 = draw_from(seed), r3 = draw_from(seed);
  OverlayLine l;
  const std::int32_t lo = horizontal ? b.y0 : b.x0, hi = horizontal ? b.y1 : b.x1;
  l.position = lo + as_i32(r1 % width_of(lo, hi));
  l.low = lo;
  l.high = hi;
  l.fixed = horizontal ? b.x0 : b.y0;
  l.span = horizontal ? b.x1 - b.x0 : b.y1 - b.y0;
  l.period = as_i32(r2 % 5 + 5);
  // The wait and the direction share r3, so a line with an odd wait starts forward and one with an
  // even wait starts backward.
  l.run_wait = as_i32(r3 & 127);
  l.forward = static_cast<std::uint8_t>(r3 & 1);
  l.run_low = horizontal ? b.x0 : b.y0;
  l.run_high = horizontal ? b.x1 : b.y1;
  l.run_speed = 0;
  l.run_direction = 1;
  l.horizontal = horizontal ? 1 : 0;
  l.last_move = now;
  l.last_run = now;
  return l;
}

OverlaySparkle new_sparkle(std::uint32_t& seed, const Box& b, std::int64_t now) {
  OverlaySparkle s;
  s.x0 = b.x0;
  s.y0 = b.y0;
  s.x1 = b.x1;
  s.y1 = b.y1;
  s.start = now;
  s.wait = as_i32(draw_from(seed) % 384);
  return s;
}

void step_line(OverlayLine& l, std::int64_t t, std::uint32_t& seed) {
  // A line moves at least one unit per step, and the remainder of the division is dropped. With 16
  // ticks, a period of 5 gives 3 units and a period of 9 gives 1.
  const std::int64_t moved = std::max<std::int64_t>(1, (t - l.last_move) / std::max(l.period, 1));
  const std::int64_t p = l.position + (l.forward != 0 ? moved : -moved);
  l.last_move = t;
  // Turns the line round at either end. The high end is exclusive: with low 10 and high 11,
  // position 10 is the only one left.
  if (p < l.low) {
    l.position = l.low;
    l.forward = 1;
  } else if (p > std::int64_t{l.high} - 1) {
    l.position = l.high - 1;
    l.forward = 0;
  } else {
    l.position = static_cast<std::int32_t>(p);
  }
  if (l.running == 0) {
    if (t > l.last_run + l.run_wait) {
      l.run_length = (l.run_high - l.run_low) / 5;
      l.run_speed = as_i32(draw_from(seed) % 3 + 3);
      l.run_direction = (draw_from(seed) & 1) != 0 ? 1 : -1;
      // A run starts one run length outside the track. On a track from 0 to 100 the length is 20,
      // so a forward run starts at -20 and a backward one at 120.
      l.run_position = l.run_direction > 0 ? l.run_low - l.run_length : l.run_high + l.run_length;
      l.running = 1;
      l.last_run = t;
    }
    return;
  }
  const std::int64_t rp = l.run_position + std::int64_t{l.run_direction} * l.run_speed * (t - l.last_run);
  // The stored value is clamped so that the cast fits, while the end test below uses the unclamped
  // rp.
  l.run_position = static_cast<std::int32_t>(std::clamp<std::int64_t>(rp, INT32_MIN, INT32_MAX));
  l.last_run = t;
  if (rp < std::int64_t{l.run_low} - l.run_length || rp > std::int64_t{l.run_high} + l.run_length) {
    l.running = 0;
    l.run_wait = as_i32(draw_from(seed) & 127);
  }
}

void step_flash(OverlayFlash& f, std::int64_t t, std::uint32_t& seed) {
  // A flash that starts here falls through to the frame computation and so shows frame 0 in the
  // same step. After 80 ticks the frame reaches 5 and the next wait begins.
  if (!f.active && t - f.start > f.wait) {
    f.active = true;
    f.across = draw_from(seed) % 3;
    f.down = draw_from(seed) % 3 + 3;
    f.start = t;
  }
  if (!f.active) return;
  f.frame = static_cast<std::int32_t>((t - f.start) / 16);
  if (f.frame >= 5) {
    f.active = false;
    f.start = t;
    f.wait = as_i32(draw_from(seed) & 511);
  }
}

void step_sparkle(OverlaySparkle& s, std::int64_t t, std::uint32_t& seed) {
  if (s.active) {
    if (s.start + s.duration < t) {
      s.active = false;
      s.start = t;
      s.wait = as_i32(draw_from(seed) % 384);
    }
    return;
  }
  if (s.start + s.wait >= t) return;
  // The seven draws happen together, and only when the wait is over; a sparkle that is still
  // waiting leaves the seed alone.
  const std::uint32_t d1 = draw_from(seed), d2 = draw_from(seed), d3 = draw_from(seed), d4 = draw_from(seed),
                      d5 = draw_from(seed), d6 = draw_from(seed), d7 = draw_from(seed);
  s.flip = d1 & 1;
  s.duration = as_i32((d2 & 255) + 256);
  s.wait = as_i32(d3 % 384);
  s.variant = as_i32(d4 % 3);
  s.mirrored = (d5 & 1) != 0;
  s.x = s.x0 + as_i32(d6 % width_of(s.x0, s.x1));
  // An AND, not a modulo, on the height: a box 5 high gives 0, 1, 4 or 5.
  s.y = s.y0 + as_i32(d7 & static_cast<std::uint32_t>(s.y1 - s.y0));
  s.active = true;
  s.start = t;
}

}  // namespace

MovieBoxOverlay movie_box_overlay_new(const Box& box, std::int64_t now, std::uint32_t seed) {
  MovieBoxOverlay o;
  o.seed = seed;
  o.clock = now;
  for (std::size_t i = 0; i < 3; ++i) o.lines[i] = new_line(o.seed, true, box, now);
  for (std::size_t i = 3; i < 6; ++i) o.lines[i] = new_line(o.seed, false, box, now);
  for (auto& f : o.flashes) {
    f.start = now;
    f.wait = as_i32(draw_from(o.seed) & 511);
  }
  o.sparkles.reserve(8);
  for (int k = 0; k < 4; ++k) o.sparkles.push_back(new_sparkle(o.seed, box, now));
  return o;
}

void movie_box_overlay_step(MovieBoxOverlay& o, std::int64_t now) {
  // Catches up in whole steps and carries the rest over. From clock 0, a now of 37 runs the steps
  // at 16 and 32, and 5 ticks remain for the next call. A now behind the clock does nothing.
  while (now - o.clock >= kStepTicks) {
    const std::int64_t t = o.clock + kStepTicks;
    o.clock = t;
    for (auto& l : o.lines) step_line(l, t, o.seed);
    for (auto& f : o.flashes) step_flash(f, t, o.seed);
    for (auto& s : o.sparkles) step_sparkle(s, t, o.seed);
  }
}

void movie_box_overlay_draws(const MovieBoxOverlay& o, std::vector<OverlayDraw>& out) {
  out.clear();
  for (const auto& l : o.lines) {
    if (l.horizontal != 0) out.emplace_back(draw::LinePiece{l.fixed, l.position, l.span, 1});
    else out.emplace_back(draw::LinePiece{l.position, l.fixed, 1, l.span});
    if (l.running != 0)
      out.emplace_back(draw::Run{l.horizontal != 0, l.run_direction > 0, l.position, l.run_low, l.run_high - l.run_low,
                                 l.run_position - l.run_low, l.run_length});
  }
  for (const auto& f : o.flashes) {
    if (!f.active || f.frame < 0 || f.frame > 4) continue;
    out.emplace_back(draw::Flash{o.lines[f.across % 6].position, o.lines[f.down % 6].position, f.frame});
  }
  for (const auto& s : o.sparkles) {
    // A duration of 0 would make the division below divide by zero.
    if (!s.active || s.duration <= 0) continue;
    const double p = static_cast<double>(o.clock - s.start) / static_cast<double>(s.duration);
    std::int32_t frame = 1;
    double alpha = 0.0;
    if (p < 0.2) {
      alpha = p * 5.0;
    } else {
      // Stretches the last four fifths of the life to 0 to 1. At p = 0.4, g is 0.25, which gives
      // frame 13 and alpha 0.55; alpha reaches 0 at p = 0.84, before the frames run out.
      const double g = (p - 0.2) * 1.25;
      frame = 1 + static_cast<std::int32_t>(std::clamp(49.0 * g, 0.0, 49.0));
      alpha = 1.0 - std::min(g + 0.2, 1.0);
    }
    const auto a = static_cast<std::uint8_t>(std::clamp(alpha * 255.0, 0.0, 255.0));
    out.emplace_back(draw::Sparkle{a, s.mirrored, s.x, s.y, frame, s.variant, s.flip});
  }
}

std::vector<OverlayDraw> movie_box_overlay_draws(const MovieBoxOverlay& overlay) {
  std::vector<OverlayDraw> out;
  movie_box_overlay_draws(overlay, out);
  return out;
}

void movie_box_overlay_add_sparkle(MovieBoxOverlay& o, std::int64_t now) {
  Box b;
  // A new sparkle takes over the first one's box, because the overlay's own box is read from
  // nowhere else here; with no sparkles the default Box is used.
  if (!o.sparkles.empty()) b = {o.sparkles[0].x0, o.sparkles[0].y0, o.sparkles[0].x1, o.sparkles[0].y1};
  o.sparkles.push_back(new_sparkle(o.seed, b, now));
}

// Appending is left to the view, and out is not cleared here.
void draw_movie_overlay(const ParticleView& particles, std::vector<kvq_renderer::sprite::Sprite>& out) {
  const auto groups = particles.groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t k = 0; k < kEmitterSlots; ++k) {
      const EmitterSlot& e = groups[g].slots[k];
      if (e.in_use && e.enabled && e.kind == kMovieParticleKind) particles.draw_track_particles(g, k, out);
    }
  }
}

}  // namespace kvq_game::movie_overlay
