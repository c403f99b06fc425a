#pragma once

// The track display room: the floor and its four walls with the chosen
// track's picture, the fly-in when the room comes into view and the
// turntable that turns the display.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_world/world/car_model.hpp"
#include "open_driftmoor/app/fe_room/state.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_room {

inline constexpr std::int64_t kFlyInTicks = 300;

// A copy of the pixels, each row reversed when `mirror` is set and both
// sides are not 0.
std::vector<std::uint8_t> mirrored_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, bool mirror);

// The picture file's images; empty when it does not parse.
TrackPicture decode_track_picture(std::string_view name, std::span<const std::uint8_t> bytes);

// Paints each (page, picture) pair whose picture exists onto the wall
// model; the first also gets the further image at (direction + 5), placed
// by its own offsets and clipped to the page.
void paint_track_walls(kvq_game::world::car_model::CarModel& wall, kvq_renderer::front::RendererFront& front,
                       const TrackPicture& picture, std::span<const std::pair<std::size_t, std::size_t>> pairs,
                       std::uint8_t direction, bool mirror);

// The pose of the fly-in at `tick` (x, y, z and pitch), and whether it is over.
struct FlyInPose {
  RoomVec3 position{};
  float pitch = 0.0f;
  bool finished = false;
};
FlyInPose fly_in_pose(std::int64_t start, std::int64_t tick);

// The track the current set-up will race on; none without one.
std::optional<TrackChoice> chosen_track(state::AppState& app);

void reset_track_turntable(TrackTurntable& t, std::int64_t tick);

// Step 10 of the room frame in the track room (two room models loaded).
void track_display_step(state::AppState& app, std::int64_t tick, std::vector<kvq_renderer::scene::DrawItem>& out);

}  // namespace open_driftmoor::app::fe_room
