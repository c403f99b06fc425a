#pragma once

// The front-end frame's screen stack: the base screen's fade carried over
// to the screens above it and the bottom bar, the draws in their order
// (the base's background, the career panel, the base, the bottom bar, the
// screens above, the dialog), and the mark of the screens drawn over the
// 3-D room.

#include <vector>

#include "kvq_renderer/sprite.hpp"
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

// The screens' sprites at `aspect`, appended in draw order. Without a
// current screen only the dialog over the bottom bar.
void draw_fe_screen_stack(state::AppState& app, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace open_driftmoor::app::fe_room
