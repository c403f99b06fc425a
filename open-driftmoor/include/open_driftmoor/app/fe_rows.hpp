#pragma once

// The rows of the screen shown: after every change of the application
// state the current screen's buttons, panels, repair bars, laps selector,
// shop buttons and check boxes are hidden, shown, disabled or enabled from
// that state. The families keep no state; without a screen they return at
// once. Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_rows {

// The parts shop's outcome for one button action.
enum class ShopOutcome : std::uint8_t { NotHandled, Handled, HandledWithNotice };

// What the rows read of the parts shop and the repair screen, which other
// parts own; each knows nothing by default.
class RowServices {
 public:
  virtual ~RowServices() = default;
  // The repair screen's picked quick fixes (part names).
  virtual std::set<std::string, std::less<>> quick_fix_picks(const state::AppState&) const { return {}; }
  // The used-car screen shows the parts, not the damage.
  virtual bool used_car_parts_view(const state::AppState&) const { return false; }
  // The two shop states are made for the car (re-bound, selection and
  // scroll cleared, when made for another; bound only with cars), then the
  // shop's buttons follow them.
  virtual void bind_shop_states(state::AppState&, std::size_t /*car*/, bool /*garage_empty*/) {}
  virtual void refresh_shop_buttons(state::AppState&) {}
  // None, 0 or 1: the install row's state.
  virtual std::optional<std::uint8_t> selected_install_part(const state::AppState&) const { return std::nullopt; }
  // Runs the action over the shop states and the cursor's copy given.
  virtual ShopOutcome shop_button_action(state::AppState&, std::string_view /*action*/,
                                         std::optional<std::uint64_t>& /*cursor*/) {
    return ShopOutcome::NotHandled;
  }
  virtual std::optional<std::uint64_t> shop_cursor(const state::AppState&) const { return std::nullopt; }
  virtual void set_shop_cursor(state::AppState&, std::optional<std::uint64_t>) {}
  // The lists of the screen (app::fe_lists).
  virtual void refresh_fe_lists(state::AppState&) {}
};

RowServices& null_row_services();

void refresh_fe_rows(state::AppState& app, RowServices& services = null_row_services());

void refresh_checkboxes(state::AppState& app, const RowServices& services = null_row_services());
void refresh_garage_buttons(state::AppState& app);
void refresh_part_rows(state::AppState& app);
void refresh_laps_selector(state::AppState& app);
void refresh_install_buttons(state::AppState& app, RowServices& services = null_row_services());
void refresh_used_car_panels(state::AppState& app, const RowServices& services = null_row_services());
void refresh_merged_list_rows(state::AppState& app);
void refresh_gear_ratio_panel(state::AppState& app);

// A career is loaded and the screen is "advancedrepair", "carsetup" or
// "parts", compared without case.
bool on_car_work_screen(const state::AppState& app);
// The category's repair bar shows for the selected car.
bool repair_bar_shown(const state::AppState& app, std::string_view category);
void run_shop_button(state::AppState& app, std::string_view action, RowServices& services = null_row_services());

}  // namespace open_driftmoor::app::fe_rows
