#pragma once

// What a front-end frame shows in the menus' place when asked: the race
// launch's loading still, a pending full-screen tiled picture, or the race
// loading screen after its frames were drawn. The requests are the
// diagnostic switches KVQ_FE_LOADING (the still's number) and
// KVQ_RACE_LOADING (the race loading steps), held for the whole run, and the
// start-up's kept loading picture.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kvq_renderer/sprite.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

// The last race loading step a request for `n` steps renders (from step 0).
std::int64_t loading_last_step(std::int64_t n);

// The race loading screen's logical size in the menus' place: the shot
// size when one is set, else the surface, else 640 x 480, over the scale
// (at least 1), each side rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> race_loading_screen_size(
    const std::optional<glue::scripted::ShotSize>& shot,
    const std::optional<std::pair<std::uint32_t, std::uint32_t>>& surface, float scale);

// The sprites of the race launch's loading still `n` (none without a front).
std::vector<kvq_renderer::sprite::Sprite> loading_still_sprites(state::AppState& app, std::uint32_t n);

// Replaces `out` with each loading picture asked for, in order (the still,
// the tiled picture, the race loading screen after rendering its steps
// 0..min(max(n, 0), 9) through the front), zeroing the sprite list's frame
// count whenever one does.
void hand_off_loading_pictures(state::AppState& app, float aspect, std::vector<kvq_renderer::sprite::Sprite>& out);

}  // namespace open_driftmoor::app::fe_room
