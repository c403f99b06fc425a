#pragma once

#include <cstdint>
#include <vector>

#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_renderer/sprite.hpp"

// An AnimatingPicture's frames: a run from the start frame to the end frame
// over `numticks` ticks, then a random pause of `mindelay` to `maxdelay`
// ticks on the start frame, over and over.
namespace kvq_game::layout::picture_anim {

using kvq_renderer::sprite::Sprite;
using screen::Screen;
using widgets::ElementDrawContext;

struct PictureAnimation {
  std::int64_t start_frame = 0, end_frame = 0;  // below 0 counts 0; end below start runs backwards
  std::int64_t ticks = 0;                       // the run's length; below 1 counts 1
  std::int64_t min_delay = 0, max_delay = 0;
};

// The pause before the next run: the minimum plus, when the maximum is
// larger, one random draw modulo their difference (as the screen's load
// seeds it).
std::int64_t new_pause(std::int64_t min_delay, std::int64_t max_delay);

// Steps the state once for every tick after the last one stepped up to
// `now` (from one event to the next: the same state and random draws as
// tick by tick) and answers the frame shown at `now`. A paused state ends
// its pause at the first tick more than `delay` past `start_tick`; a run
// ends `ticks` after it began. A clock gone back steps nothing.
std::uint64_t picture_anim_step(records::AnimState& state, std::int64_t now, const PictureAnimation& anim);

// Kind AnimatingPicture: its state in the screen's animation map, then the
// element's parts for its draw state with the frame on its "picture" part.
void draw_animating_picture(const Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out);

}  // namespace kvq_game::layout::picture_anim
