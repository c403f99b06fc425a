#pragma once

// The front-end frame's screen stack: the base screen's fade carried over
// to the screens above it and the bottom bar, the draws in their order
// (the base's background, the career panel, the base, the fade veil, the
// bottom bar, the screens above, the information box), and the mark of the
// screens drawn over the 3-D room.

#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "kvq_ui/layout/overlays.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::fe {
struct FeState;
}

namespace open_driftmoor::app::fe_room {

using kvq_game::layout::transition::TransitionLevel;

// The base screen's own fade (its copy from an earlier frame dropped),
// given to every other covered screen, to the current screen when screens
// are covered and to the bottom bar, so that they fade with it. Without a
// current screen the bottom bar's copy is cleared.
TransitionLevel share_base_fade(fe::FeState& fe);

// The current screen and the oldest covered one, each with the screens
// chained behind it.
void mark_screens_over_room(fe::FeState& fe, bool over_room);

// The career panel is drawn in career mode on the bottom bar unless the
// base screen's page is one that hides it.
bool shows_career_panel(const fe::FeState& fe);

// A black veil over the whole frame, as opaque as `screen` (the bottom bar,
// which carries the base screen's fade) is far from its place: the room and
// the screens under the bar go dark while the base comes in or goes out.
// Nothing when the screen is in place.
void draw_room_fade(const kvq_game::layout::screen::Screen& screen, float aspect,
                    std::vector<kvq_renderer::sprite::Sprite>& out);

// The front end's dialog is the information box; it stays drawn while it
// fades out after its answer.
bool info_box_shown(const fe::FeState& fe);
// The information box over `screen`, its button labels from the screen's
// texts; `pressed_look` draws the lit button pressed.
void draw_room_info_box(const kvq_game::layout::screen::Screen& screen,
                        const kvq_game::layout::overlays::FeDialog& box, float aspect, bool pressed_look,
                        std::vector<kvq_renderer::sprite::Sprite>& out);

// The screens' sprites at `aspect`, appended in draw order. Without a
// current screen only the information box over the bottom bar.
void draw_fe_screen_stack(state::AppState& app, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace open_driftmoor::app::fe_room
