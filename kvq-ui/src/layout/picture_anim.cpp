/*
 * Plays a picture element that rests on its start frame for a random pause, runs through its
 * frames once and pauses again. draw_animating_picture reads the timing from the element's
 * properties and keeps one AnimState per element index in the screen. picture_anim_step moves that
 * state up to the current tick and returns the frame, which goes to draw_state_parts as a picture
 * override.
 */
#include "kvq_ui/layout/picture_anim.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/parts.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::picture_anim {
namespace lc = kvq_formats::lc;
using records::AnimState;
using records::AnimVariant;

namespace {

// Reused from draw to draw on each thread, so what one draw leaves here is overwritten by later
// ones.
thread_local parts::PartBuffers g_buffers;

// With these limits the frame count is at most 2^31 and the elapsed ticks stay below 2^31, so
// their product stays below 2^62.
constexpr std::int64_t kMaxFrame = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxTicks = std::int64_t{1} << 31;

// a + b, or none past the 64-bit range (an event that never comes).
std::optional<std::int64_t> add_checked(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Frames and the run's length kept where their product stays in 64 bits.
std::int64_t frame_of(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, kMaxFrame); }
std::int64_t run_ticks(const PictureAnimation& a) { return std::clamp<std::int64_t>(a.ticks, 1, kMaxTicks); }

}  // namespace

// The pause lies from min_delay up to but not including max_delay: 100 and 150 with a random part
// of 1234 give 100 + 1234 % 50 = 134. If max_delay is not larger, min_delay is used and no random
// number is drawn.
std::int64_t new_pause(std::int64_t min_delay, std::int64_t max_delay) {
  std::uint64_t delay = static_cast<std::uint64_t>(min_delay);
  if (max_delay > min_delay) {
    const std::uint64_t span = static_cast<std::uint64_t>(max_delay) - static_cast<std::uint64_t>(min_delay);
    delay += ((units::fe_random_next() >> 16) & 0x7FFFu) % span;
  }
  return static_cast<std::int64_t>(delay);
}

// Catches up on everything since last_tick by jumping from event to event, so a long gap between
// draws costs one turn per event and not per tick. A clock that has not advanced changes no state.
std::uint64_t picture_anim_step(AnimState& a, std::int64_t now, const PictureAnimation& anim) {
  const std::int64_t ticks = run_ticks(anim);
  if (now > a.last_tick) {
    std::int64_t t = a.last_tick + 1;
    while (true) {
      // The tick at which the run ends, or the first past the pause.
      const auto due = a.running ? add_checked(a.start_tick, ticks)
                                 : add_checked(a.start_tick, a.delay).and_then([](std::int64_t v) {
                                     // A pause ends on the tick after its delay: start 100 and
                                     // delay 20 give 121.
                                     return add_checked(v, 1);
                                   });
      if (!due) break;
      // An event that was due earlier takes place on the first tick not yet handled, so the state
      // does not change in the past.
      const std::int64_t at = std::max(t, *due);
      if (at > now) break;
      if (a.running) {
        a.running = 0;
        a.delay = new_pause(anim.min_delay, anim.max_delay);
      } else {
        a.running = 1;
      }
      a.start_tick = at;
      // Nothing after now is left to do, and stopping here also avoids at + 1 at the end of the
      // range.
      if (at == now) break;
      t = at + 1;
    }
  }
  a.last_tick = std::max(a.last_tick, now);
  const std::int64_t first = frame_of(anim.start_frame), last = frame_of(anim.end_frame);
  if (!a.running || now < a.start_tick) return static_cast<std::uint64_t>(first);
  const std::int64_t count = (last >= first ? last - first : first - last) + 1;
  // Holding elapsed below ticks keeps step below count, so the end frame is not passed.
  const std::int64_t elapsed = std::min(now - a.start_tick, ticks - 1);
  // Frames 4 to 7 over 8 ticks with 5 elapsed give 5 * 4 / 8 = 2, so frame 6; a run from 7 down to
  // 4 would show 5.
  const std::int64_t step = elapsed * count / ticks;
  return static_cast<std::uint64_t>(last >= first ? first + step : first - step);
}

void draw_animating_picture(const Screen& s, const ElementDrawContext& c, std::vector<Sprite>& out) {
  const lc::LcElement& e = *c.element;
  const auto prop = [&](std::string_view key) { return lc::lc_element_int(e, key).value_or(0); };
  const PictureAnimation anim{prop("start_frame"), prop("end_frame"), prop("numticks"), prop("mindelay"),
                              prop("maxdelay")};
  const auto now = static_cast<std::int64_t>(units::fe_ticks(s.clock_ms));
  std::uint64_t frame = static_cast<std::uint64_t>(frame_of(anim.start_frame));
  {
    auto anims = s.animations.borrow_mut();
    auto it = anims->find(c.index);
    if (it == anims->end()) {
      // A screen whose animations were not started: seeded as its load would.
      AnimState a{};
      a.variant = AnimVariant::PictureDelay;
      a.delay = new_pause(anim.min_delay, anim.max_delay);
      a.parameter = static_cast<std::uint8_t>(
          (static_cast<std::uint64_t>(anim.max_delay) - static_cast<std::uint64_t>(anim.min_delay)) & 0xFFu);
      it = anims->emplace(c.index, a).first;
    }
    // A state of another variant under this index is left alone, and the start frame is shown.
    if (it->second.variant == AnimVariant::PictureDelay) frame = picture_anim_step(it->second, now, anim);
  }
  const std::string_view state = draw_state::state_part_cached(s, e, c.index, c.selected, c.hovered);
  parts::draw_state_parts(s, out, c.aspect, {c.element, state, c.x, c.y, true, frame}, c.strings, g_buffers);
}

}  // namespace kvq_game::layout::picture_anim
