/*
 * Connects the front end's callback interface to the free functions that do the work. The methods
 * add little beyond choosing the service object or deriving an argument, and they keep no state of
 * their own here. Work on rows uses the shop row services, while profile work uses the program's
 * profile services.
 */
#include "open_driftmoor/app/fe_choices/program_bindings.hpp"

#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_choices/combo.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/fe_rows.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_choices {

bool ChoiceCallbacks::step_combo_box(state::AppState& app, std::uint64_t element, std::uint64_t entry) {
  // The namespace qualifier is needed: inside this class the bare name would find the method
  // itself and recurse. The same holds for the other forwards that share a name with their target.
  return fe_choices::step_combo_box(app, element, entry);
}

void ChoiceCallbacks::advance_combo_box(state::AppState& app, std::uint64_t element) {
  fe_choices::advance_combo_box(app, element);
}

// False also when the element has no accessor or its accessor has no list, so true means that a
// list exists and holds nothing.
bool ChoiceCallbacks::combo_list_empty(const state::AppState& app, std::uint64_t element) const {
  const auto accessor = combo_accessor(app, element);
  if (!accessor) return false;
  // Building a colour list may reset a remembered position: a copy of
  // nothing else is changed by the build.
  const auto list = fe_lists::accessor_list(const_cast<state::AppState&>(app), *accessor);
  return list && list->items.empty();
}

void ChoiceCallbacks::set_level_setting(state::AppState& app, std::string_view accessor, float value) {
  fe_choices::set_level_setting(app, accessor, value);
}

std::optional<input::CallbackServices::LevelRange> ChoiceCallbacks::level_setting_range(const state::AppState& app,
                                                                                         std::string_view name) const {
  // A name that is not a level setting gives no range, which a caller can tell apart from a range
  // of zeros.
  const auto v = level_setting_value(app, name);
  if (!v) return std::nullopt;
  return LevelRange{v->value, v->minimum, v->maximum};
}

void ChoiceCallbacks::apply_colour_box_choice(state::AppState& app) { fe_choices::apply_colour_box_choice(app); }

void ChoiceCallbacks::refresh_fe_rows(state::AppState& app) {
  fe_rows::refresh_fe_rows(app, fe_lists::builders::shop_row_services());
}

void ChoiceCallbacks::run_parts_action(state::AppState& app, std::string_view name) {
  // Uses the same row services as refresh_fe_rows, so a button and the rows it affects work from
  // the same source.
  fe_rows::run_shop_button(app, name, fe_lists::builders::shop_row_services());
}

void ChoiceCallbacks::default_controller_bindings(state::AppState& app) {
  // Without a pad state the entry list is simply empty.
  const auto pads = app.pads ? controllers::pad_entries(*app.pads) : std::vector<controllers::PadEntry>{};
  // Slot 0 is the position in the list of all controllers, which need not be a pad. If it maps to
  // pad 2, the call below receives 1 and 2; if it maps to none, it receives 0 and 0.
  const auto pad = controllers::controller_pad_index(app, app.controller_list_index[0]);
  controllers::default_controller_bindings(app.binding_rows, app.input, pads, pad ? 1 : 0,
                                           static_cast<std::uint32_t>(pad.value_or(0)));
}

void ChoiceCallbacks::apply_profile_options(state::AppState& app) {
  profile::apply_profile_options(app, true, fe_lists::program_profile_services());
}

void ChoiceCallbacks::refresh_car_lists(state::AppState& app) {
  profile::refresh_car_lists(app, fe_lists::program_profile_services());
}

}  // namespace open_driftmoor::app::fe_choices
