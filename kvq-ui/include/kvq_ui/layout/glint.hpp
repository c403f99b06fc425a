#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/sprite.hpp"

// Element glints: the bright sweep around a glinting rectangle, the streak
// along a glinting line, and the shared glint phase with which the sprite
// pass shades marked records. Timing in 1/128 s ticks of the screen clock;
// randomness from the front end's generator.
namespace kvq_game::layout::glint {

using kvq_renderer::sprite::Sprite;
using screen::Screen;

// One per element in the screen's animation map (records::AnimState):
// rectangle glints, line glints and picture animations share it.
using ElementAnimation = records::AnimState;

struct GlintTarget {
  std::uint64_t element = 0;
  float x = 0.0f, y = 0.0f;
  std::int32_t width = 0, height = 0;
};
using Allowed = std::function<bool()>;

// Fresh entries start at tick 0 (else now). `shape` 1..4 is a corner, 5 a
// random corner per sweep, 0 never sweeps.
void draw_glint(const Screen& screen, const GlintTarget& target, bool fresh, const Allowed& allowed,
                std::int32_t shape, std::vector<Sprite>& out, float aspect);

// One step at tick t; true when a sweep ended or began.
bool step_rect_glint(ElementAnimation& a, std::int64_t t, bool allowed, std::int32_t shape);
// The steps at ticks 1 .. until - 1, taken from one timer event to the next:
// the same state and random draws as stepping every tick.
void catch_up_rect_glint(ElementAnimation& a, std::int64_t until, const Allowed& allowed, std::int32_t shape);

// A new line glint along `length` units (three random draws).
ElementAnimation new_line_glint(std::int64_t length);
void step_line_glint(ElementAnimation& a, std::int64_t t);
void catch_up_line_glint(ElementAnimation& a, std::int64_t until);
// The GLINTYLINE streak: along x from (x, y), or along y when `vertical`.
void draw_line_glint(const Screen& screen, std::uint64_t element, float x, float y, bool vertical,
                     std::int64_t length, std::vector<Sprite>& out, float aspect);

// The shared phase stepped twice; answers the new phase.
float step_glint_phase() noexcept;
// Channel 0 or 1; a marked record carries the phase and the glint word.
void mark_glint(std::span<Sprite> records, float phase, std::uint8_t channel) noexcept;
inline constexpr std::uint8_t kNoGlint = 2;

}  // namespace kvq_game::layout::glint
