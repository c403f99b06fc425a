#include <string>
#include <utility>

#include "kvq_settings/enhanced.hpp"
#include "open_driftmoor/app/frame/frame_services.hpp"
#include "open_driftmoor/app/glue/scripted/fe_pads.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/hud_cfg.hpp"

namespace open_driftmoor::app::frame {

// The controller and HUD screens draw from these every frame, so a pad
// plugged in or a HUD option stepped shows without reloading the screen.
std::optional<PadPreview> FrameServices::fe_pad_states(state::AppState& app) {
  if (!app.fe.fe_screen) return std::nullopt;
  PadPreview p;
  // The same switch the screen load reads, so both give one list.
  p.pads = glue::scripted::fe_pad_states_from(app.fe.layout_env.switches.text(kvq_game::enhanced::Switch::kvq_fe_pad),
                                              app.pads);
  p.selected_controller = app.fe.selected_controller;
  p.selected_camera = app.fe.menu.camera_slot;
  p.camera_numbers = app.fe.menu.camera_pictures;
  const auto hud = hud_cfg::hud_display_options(app);
  p.hud_options.reserve(hud.items.size());
  for (const auto& item : hud.items) p.hud_options.push_back({std::string(), item.kind});
  p.preview_a = hud.scale_x;
  p.preview_b = hud.scale_y;
  return p;
}

}  // namespace open_driftmoor::app::frame
