#pragma once

// The HUD's side boxes: the damage gauge and table, the rear-view mirror's
// frame, the network leader's picture, the replay bar's call and the
// split-time box, each with its values and its tray.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "open_driftmoor/hud/race/panel_frame.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::hud::race {

// The ten values summed into 32 bits (each partial sum saturated), over 10.
std::int32_t damage_average(std::span<const float, 10> damage);
// Values 2 and 3 of the damage table (the part sums are the car's).
std::int32_t front_damage_value(std::span<const float, 10> damage);
std::int32_t body_damage_value(std::span<const float, 10> damage);
// KVQ_CHOICE names the option when an item's text before its first "=" is it.
bool choice_names_option(std::optional<std::string_view> choice, std::string_view option);
// The split box's time: "59:59.99" from 234,240 ticks.
void split_time_text(std::uint64_t ticks, std::string& out);

void draw_damage_boxes(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame, bool alert);
void draw_mirror_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame);
void draw_leader_picture(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame,
                         geometry::TextureId texture);
// The bar's opening share; none while the slide is closed.
std::optional<std::int32_t> replay_bar_fade(const app::state::AppState& app);
void draw_replay_bar_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame);
void draw_split_time_box(app::state::AppState& app, geometry::Sprites& sprites, const PanelFrame& frame);

}  // namespace open_driftmoor::hud::race
