/*
 * Runs two light effects, a band sweeping over a rectangle and a streak moving along a line. Each
 * is an on/off state machine stored per element in screen.animations. The draw functions find or
 * create the entry, replay missed ticks once, step to the current tick and then build quads from
 * values copied out of the entry. Delays, directions and random shapes come from one shared
 * generator, so adding, dropping or reordering a draw() changes the values that follow.
 */
#include "kvq_ui/layout/glint.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_ui/layout/primitives.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"

namespace kvq_game::layout::glint {
namespace {

using kvq_renderer::sprite::Rgba;
using records::AnimVariant;

// Yields 15 bits, 0 to 32767, taken from bits 16 to 30 of the generator's output.
std::int64_t draw() { return static_cast<std::int64_t>((units::fe_random_next() >> 16) & 0x7FFFu); }

std::int64_t now_tick(const Screen& s) { return static_cast<std::int64_t>(units::fe_ticks(s.clock_ms)); }
// The layout engine resets the clock and the catch-up tick together.
std::int64_t catch_up_limit(const Screen& s, std::int64_t now) {
  // The unsigned tick is capped at INT64_MAX before the cast so it cannot go negative, and the
  // replay never runs past the present.
  return std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(s.clock_ticks, INT64_MAX)), now);
}

Rgba byte_rgba(const std::array<std::uint8_t, 4>& c) {
  return primitives::byte_colour(c[0], c[1], c[2], c[3]);
}

// Both limits are exclusive: with length 100 and band 20, positions -20 and 120 are still inside,
// so a streak placed at its start is not ended at once.
bool line_outside(const ElementAnimation& a) {
  return a.position < -a.band || a.position > a.line_length + a.band;
}

void deactivate_line(ElementAnimation& a) {
  a.running = 0;
  a.delay = draw() & 127;
}

}  // namespace

// Returns true when the state flips at tick t. A state lasts until more than delay ticks have
// passed since start_tick: a run takes 64 to 95 ticks, a pause 256 to 511. A running glint ends on
// time even if allowed is false, as permission is checked for starts alone.
bool step_rect_glint(ElementAnimation& a, std::int64_t t, bool allowed, std::int32_t shape) {
  if (t - a.start_tick <= a.delay) return false;
  if (a.running != 0) {
    a.running = 0;
    a.start_tick = t;
    a.delay = 256 + (draw() & 255);
    return true;
  }
  // Start and delay stay as they are, so the wait counts as served and the glint starts at the
  // next step that allows it.
  if (!allowed || shape == 0) return false;
  a.running = 1;
  a.start_tick = t;
  a.delay = 64 + (draw() & 31);
  // Shape 5 picks one of shapes 1 to 4 and costs one more random draw, taken after the one for the
  // delay.
  a.parameter = static_cast<std::uint8_t>(shape == 5 ? 1 + (draw() & 3) : shape);
  return true;
}

void catch_up_rect_glint(ElementAnimation& a, std::int64_t until, const Allowed& allowed, std::int32_t shape) {
  std::int64_t t = 1;
  while (t < until) {
    // Nothing changes between events: go straight to the next one.
    const std::int64_t at = std::max(t, a.start_tick + a.delay + 1);
    // Events at or after until are left to the regular step in draw_glint.
    if (at >= until) return;
    const bool ok = allowed ? allowed() : false;
    if (!step_rect_glint(a, at, ok, shape)) return;  // an inactive glint that may not start stays so
    t = at + 1;
  }
}

void draw_glint(const Screen& screen, const GlintTarget& target, bool fresh, const Allowed& allowed,
                std::int32_t shape, std::vector<Sprite>& out, float aspect) {
  const std::int64_t now = now_tick(screen);
  std::int64_t start = 0, period = 0;
  std::int32_t drawn_shape = 0;
  {
    // The block ends this borrow before any quads are pushed; what drawing needs is copied out
    // first.
    auto anims = screen.animations.borrow_mut();
    auto it = anims->find(target.element);
    if (it == anims->end()) {
      ElementAnimation a{};
      a.variant = AnimVariant::RectGlint;
      // Starting at 0 lets the replay build a past for a fresh element. Starting at now leaves
      // nothing to replay, and the first run can begin one tick later.
      a.start_tick = fresh ? 0 : now;
      it = anims->emplace(target.element, a).first;
    }
    ElementAnimation& a = it->second;
    if (a.variant != AnimVariant::RectGlint) return;
    if (a.initialised == 0) {
      a.initialised = 1;
      catch_up_rect_glint(a, catch_up_limit(screen, now), allowed, shape);
    }
    const bool ok = allowed ? allowed() : false;
    // A tick that flips the state draws nothing.
    if (step_rect_glint(a, now, ok, shape)) return;
    if (shape == 0 || a.running == 0 || now - a.start_tick > a.delay || a.delay <= 0) return;
    start = a.start_tick;
    period = a.delay;
    drawn_shape = a.parameter;
  }
  const std::int32_t w = target.width, h = target.height;
  if (w < 2 || h < 2) return;
  // A fifth of width plus height, kept below both sides: 100 x 40 gives 28, while 200 x 10 gives 9
  // instead of 42.
  const std::int32_t band = std::min({(w + h) / 5, w - 1, h - 1});
  if (band < 1) return;
  // Travels from -band at the start to w + h at the end of the period. For 100 x 40, band 28 and
  // period 64, tick 32 gives 32 * 168 / 64 - 28 = 56.
  const std::int64_t pos = (now - start) * (std::int64_t{w} + h + band) / period - band;
  const auto strips = wrap_glint::glint_segments(w, h, static_cast<std::int32_t>(pos), band, drawn_shape);
  for (const auto& s : strips) {
    const float x0 = target.x + s.x, y0 = target.y + s.y, x1 = x0 + s.width, y1 = y0 + s.height;
    const Rgba a = byte_rgba(s.colour_a), b = byte_rgba(s.colour_b);
    // Corners run top left, top right, bottom left, bottom right, so {a, b, a, b} blends from left
    // to right and {a, a, b, b} from top to bottom.
    const std::array<Rgba, 4> c = s.horizontal != 0 ? std::array<Rgba, 4>{a, b, a, b} : std::array<Rgba, 4>{a, a, b, b};
    primitives::push_quad_pair(screen, out, aspect, {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}}, c);
  }
}

// Two draws are thrown away before the one for the delay; they still advance the shared generator,
// so removing them shifts later values. Start tick 0 lets the catch-up replay from the beginning.
ElementAnimation new_line_glint(std::int64_t length) {
  ElementAnimation a{};
  a.variant = AnimVariant::LineGlint;
  (void)draw();
  (void)draw();
  a.delay = draw() & 127;
  a.start_tick = 0;
  a.line_length = length;
  a.direction = 1;
  return a;
}

void step_line_glint(ElementAnimation& a, std::int64_t t) {
  if (a.running == 0) {
    if (t <= a.start_tick + a.delay) return;
    a.running = 1;
    a.band = a.line_length / 5;
    // Gives 3, 4 or 5 units a tick.
    a.speed = static_cast<std::uint32_t>(3 + (draw() & 32767) % 3);
    a.direction = (draw() & 1) != 0 ? 1 : 0;
    // Starts one band outside the line: for length 100 that is -20 going forward and 120 going
    // back.
    a.position = a.direction != 0 ? -(a.line_length / 5) : a.line_length + a.line_length / 5;
    a.start_tick = t;
    return;
  }
  const std::int64_t dir = a.direction != 0 ? 1 : -1;
  // While the streak runs, start_tick is the tick of its last step, so skipped ticks are made up:
  // -20 at speed 4 reaches -8 after 3 ticks.
  a.position += std::int64_t{a.speed} * dir * (t - a.start_tick);
  a.start_tick = t;
  if (line_outside(a)) deactivate_line(a);
}

void catch_up_line_glint(ElementAnimation& a, std::int64_t until) {
  std::int64_t t = 1;
  while (t < until) {
    if (a.running == 0) {
      const std::int64_t at = std::max(t, a.start_tick + a.delay + 1);
      if (at >= until) return;
      step_line_glint(a, at);
      t = at + 1;
      continue;
    }
    // A moving streak goes a fixed distance a tick: jump to the tick it
    // leaves the line, or to the last tick of the catch-up.
    const std::int64_t from = std::max(t - 1, a.start_tick);
    const std::int64_t speed = a.speed;
    std::int64_t k = 1;
    if (speed > 0) {
      const std::int64_t room = a.direction != 0 ? a.line_length + a.band - a.position : a.position + a.band;
      // Counts the steps until the streak is strictly outside: a room of 140 at speed 4 gives 36,
      // since step 35 lands exactly on the limit. A negative room means it is already out, and one
      // step ends it.
      k = room < 0 ? 1 : room / speed + 1;
    } else {
      k = until;  // never leaves
    }
    const std::int64_t leave = from + k;
    if (leave >= until) {
      // Stops at the last replayed tick, and skips a tick already stepped, which would move the
      // streak by nothing or backwards.
      if (until - 1 > a.start_tick) step_line_glint(a, until - 1);
      return;
    }
    step_line_glint(a, leave);
    t = leave + 1;
  }
}

void draw_line_glint(const Screen& screen, std::uint64_t element, float x, float y, bool vertical,
                     std::int64_t length, std::vector<Sprite>& out, float aspect) {
  const std::int64_t now = now_tick(screen);
  std::int64_t pos = 0, band = 0;
  bool forward = true;
  {
    auto anims = screen.animations.borrow_mut();
    auto it = anims->find(element);
    if (it == anims->end()) it = anims->emplace(element, new_line_glint(length)).first;
    ElementAnimation& a = it->second;
    if (a.variant != AnimVariant::LineGlint) return;
    if (a.initialised == 0) {
      a.initialised = 1;
      catch_up_line_glint(a, catch_up_limit(screen, now));
    }
    step_line_glint(a, now);
    // The band is a fifth of the length in whole units, so a line shorter than 5 gets band 0 and
    // shows no streak.
    if (a.running == 0 || a.band < 1) return;
    pos = a.position;
    band = a.band;
    forward = a.direction != 0;
    // Position and band were worked out for the stored length, which may differ from the one
    // passed in now.
    length = a.line_length;
  }
  const double lo = static_cast<double>(std::max<std::int64_t>(pos, 0));
  const double hi = static_cast<double>(std::min<std::int64_t>(pos + band, length));
  if (hi - lo < 0.5) return;
  // The alpha runs 0 -> 221 along the streak going forward, 221 -> 0 back.
  const auto alpha_at = [&](double p) {
    // The fraction is taken over the whole streak, not its visible piece, so the fade is cut at
    // the line's ends and not squeezed. With position -8 and band 20, the forward edge at 0 has f
    // = 0.4 and alpha 88.
    const double f = (p - static_cast<double>(pos)) / static_cast<double>(band);
    const double v = forward ? 221.0 * f : 221.0 * (1.0 - f);
    return static_cast<float>(std::round(std::clamp(v, 0.0, 221.0))) / 255.0f;
  };
  const Rgba c0{1, 1, 1, alpha_at(lo)}, c1{1, 1, 1, alpha_at(hi)};
  const float a0 = static_cast<float>(lo), a1 = static_cast<float>(hi);
  if (vertical) {
    primitives::push_quad_pair(screen, out, aspect, {{{x, y + a0}, {x + 1, y + a0}, {x, y + a1}, {x + 1, y + a1}}},
                               {c0, c0, c1, c1});
  } else {
    primitives::push_quad_pair(screen, out, aspect, {{{x + a0, y}, {x + a1, y}, {x + a0, y + 1}, {x + a1, y + 1}}},
                               {c0, c1, c0, c1});
  }
}

float step_glint_phase() noexcept { return text_draw::step_glint_depth(); }

void mark_glint(std::span<Sprite> records, float phase, std::uint8_t channel) noexcept {
  const auto w = text_draw::glint_word();
  for (Sprite& s : records) s.depth = kvq_renderer::sprite::SpriteDepth{phase, w.alpha_test_on, w.alpha_ref, channel};
}

}  // namespace kvq_game::layout::glint
