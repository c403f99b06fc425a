#include <array>

#include "kvq_ui/layout/draw.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/fe_room/screens.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::render_scene {

namespace draw = kvq_game::layout::draw;

void draw_fe_screens(state::AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  auto& s = app.scene_state;
  auto& out = s.scene.sprites;
  s.scene.clear_colour = {0.0, 0.0, 0.0, 1.0};
  // The bound elements show the application's named values.
  const accessors::AppAccessorTexts texts(app);
  const draw::DrawInputs in{s.aspect, nullptr, std::nullopt, &texts};
  // The covered screens first, oldest at the bottom, each with its chained background.
  for (auto& covered : fe.layout_stack) draw::draw_screen_into(covered.screen, in, out, nullptr, true);
  draw::draw_screen_into(*fe.fe_screen, in, out, nullptr, true);
  if (fe.bottom_bar) draw::draw_screen_into(*fe.bottom_bar, in, out, nullptr, true);
  // The information box as the room frame draws it: until its fade-out ends,
  // with its screen's texts.
  if (fe_room::info_box_shown(fe)) fe_room::draw_room_info_box(*fe.fe_screen, *fe.dialog, s.aspect, false, out);
}

}  // namespace open_driftmoor::app::render_scene
