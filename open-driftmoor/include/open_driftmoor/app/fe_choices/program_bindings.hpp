#pragma once

// The front end's callbacks for the value choices made here: combo boxes,
// level sliders and the colour picker's choice; the screen rows, the parts
// shop, the default controls and the profile's options. Every other
// callback keeps its null default.

#include <cstdint>
#include <optional>
#include <string_view>

#include "open_driftmoor/app/input/callback_services.hpp"

namespace open_driftmoor::app::fe_choices {

class ChoiceCallbacks : public input::CallbackServices {
 public:
  bool step_combo_box(state::AppState& app, std::uint64_t element, std::uint64_t entry) override;
  void advance_combo_box(state::AppState& app, std::uint64_t element) override;
  bool combo_list_empty(const state::AppState& app, std::uint64_t element) const override;
  void set_level_setting(state::AppState& app, std::string_view accessor, float value) override;
  std::optional<LevelRange> level_setting_range(const state::AppState& app, std::string_view name) const override;
  void apply_colour_box_choice(state::AppState& app) override;
  // The screen's rows follow the state (app::fe_rows, the shop's included).
  void refresh_fe_rows(state::AppState& app) override;
  // The parts shop's callbacks (app::shop).
  void run_parts_action(state::AppState& app, std::string_view name) override;
  // DEFAULTCONTROLS: the chosen controller's factory rows (app::controllers).
  void default_controller_bindings(state::AppState& app) override;
  // A created player's profile options, the game type included (app::profile).
  void apply_profile_options(state::AppState& app) override;
  void refresh_car_lists(state::AppState& app) override;
};

}  // namespace open_driftmoor::app::fe_choices
