/*
 * Turns a user's action on a front-end combo box into a change of the application state. An
 * element number is resolved through the current screen to an accessor path, and the name in that
 * path decides how the value is set. Apart from colours and recent addresses, picking an entry is
 * rewritten as a signed step from the current selection and passed to step_fe_option, so picking
 * and stepping share the same rules. The box functions then refresh the rows, so displayed values
 * follow the state just written.
 */
#include "open_driftmoor/app/fe_choices/combo.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/net/comms.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

using fe_lists::ListItem;
using fe_lists::ListValue;

constexpr std::uint32_t kChangeSound = 5;

// Option rows take precedence; accessor_list is asked when the path names no option.
std::optional<ListValue> list_of(state::AppState& app, std::string_view path) {
  if (auto option = option_list(app, path)) {
    ListValue v;
    for (auto& t : option->items) v.items.emplace_back(fe_lists::TextItem{std::move(t)});
    v.selected = option->selection;
    return v;
  }
  return fe_lists::accessor_list(app, path);
}

// Signed distance counted in selectable items, because a step does not count the others. With
// items A, heading, B, going from 0 to 2 gives ranks 1 and 2, so the delta is 1 and not 2.
std::int64_t rank_delta(std::span<const ListItem> items, std::uint64_t to, std::uint64_t from) {
  return static_cast<std::int64_t>(selectable_rank(items, to)) - static_cast<std::int64_t>(selectable_rank(items, from));
}

// Dereferences fe_screen, so a caller must have checked that a screen is present.
bool sound_disabled(const state::AppState& app, std::uint64_t element) {
  return kvq_game::layout::lists::template_key_is_int(*app.fe.fe_screen, element, "disablesound");
}

// The choice to give back when the picker is cancelled.
std::optional<ColourChoice> restore_choice(const state::AppState& app, std::string_view name) {
  // A garage car or an active generic custom colour is remembered by its position in the colour
  // list; otherwise the colour is remembered through the list's model.
  const bool garage = name.starts_with("OwnedCar.") && fe_lists::selected_garage_car(app) &&
                      fe_lists::selected_garage_car(app)->entry != nullptr;
  if (garage || generic_custom_active(app, name)) {
    if (const auto p = colour_list_position(app, name)) return ColourIndex{*p};
    return std::nullopt;
  }
  if (const auto model = colour_list_model(app, name)) return colour_choice_of(*model);
  return std::nullopt;
}

}  // namespace

// A matching record that has no accessor ends the search with nothing, whereas a blank one lets a
// later record for the same element answer.
std::optional<std::string> combo_accessor(const state::AppState& app, std::uint64_t element) {
  if (!app.fe.fe_screen) return std::nullopt;
  for (auto& [accessor, index] : kvq_game::layout::lists::collect_combo_accessors(*app.fe.fe_screen)) {
    if (index != element) continue;
    // A blank accessor binds nothing: the record is passed over.
    if (accessor && fe_lists::split_path(*accessor).name.empty()) continue;
    return std::move(accessor);
  }
  return std::nullopt;
}

// Snaps x forward to the first selectable item at or after it. When none follows, the last index
// is returned even if that item is not selectable; an empty list gives 0.
std::uint64_t next_selectable(std::span<const ListItem> items, std::uint64_t x) {
  for (std::uint64_t i = x; i < items.size(); ++i)
    if (fe_lists::selectable(items[i])) return i;
  return items.empty() ? 0 : items.size() - 1;
}

// One-based rank of the item that x snaps to. For heading, A, heading, B and x = 2, x snaps to 3
// and the rank is 2. An empty list gives 0, which is why the loop also tests the size.
std::uint64_t selectable_rank(std::span<const ListItem> items, std::uint64_t x) {
  x = next_selectable(items, x);
  std::uint64_t rank = 0;
  for (std::uint64_t i = 0; i <= x && i < items.size(); ++i)
    if (fe_lists::selectable(items[i])) ++rank;
  return rank;
}

void select_list_value(state::AppState& app, std::string_view path, std::uint64_t p) {
  const std::string_view name = fe_lists::split_path(path).name;
  if (name == "Comms.IPList") {
    // The browser takes the address and the "Comms.IP" box shows it.
    net::comms::pick_recent_address(app, static_cast<std::size_t>(std::min<std::uint64_t>(p, SIZE_MAX)));
    return;
  }
  if (is_colour_name(name)) {
    set_colour_list_position(app, name, p);
    return;
  }
  const auto list = list_of(app, path);
  if (!list || list->items.empty()) return;
  const std::uint64_t n = list->items.size();
  // A position past the end picks the last entry; n is at least 1 here.
  const std::uint64_t m = std::min(p, n - 1);
  if (name != "zMergedList.Car") {
    const auto delta = rank_delta(list->items, m, list->selected.value_or(0));
    step_fe_option(app, path, static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, INT32_MIN, INT32_MAX)));
    return;
  }
  if (!app.race_setup) return;
  auto& s = *app.race_setup;
  s.merged_changed = false;
  const std::uint64_t g = s.offered_cars.size();
  // The merged list holds the owned cars first and the offered cars after them, so t is the number
  // of owned entries. With n = 7 and g = 5, t is 2, and m = 4 means offered car 2.
  const std::uint64_t t = n > g ? n - g : 0;
  if (m < t) {
    if (const auto owned = fe_lists::accessor_list(app, "OwnedCars.Car")) {
      const auto delta = rank_delta(owned->items, m, owned->selected.value_or(0));
      step_fe_option(app, "OwnedCars.Car", static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, INT32_MIN, INT32_MAX)));
      app.race_setup->owned_car_selected = true;
    }
    return;
  }
  // Cleared before the step because step_merged_list then counts from the offered car. With t = 2,
  // m = 4 and selected_car 0, the delta of 2 moves entry 2 to entry 4, which is offered car 2.
  s.owned_car_selected = false;
  const auto delta = static_cast<std::int64_t>(m - t) - static_cast<std::int64_t>(std::min<std::uint64_t>(s.selected_car, INT64_MAX));
  step_fe_option(app, path, static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, INT32_MIN, INT32_MAX)));
}

bool step_combo_box(state::AppState& app, std::uint64_t element, std::uint64_t v) {
  if (!app.fe.fe_screen) return false;
  const auto accessor = combo_accessor(app, element);
  if (!accessor) return false;
  const auto list = fe_lists::accessor_list(app, *accessor);
  // A colour text entry opens the picker instead of being selected. The present choice and the
  // custom slots are saved first, so that a cancel has something to return to.
  if (list && v < list->items.size() && std::holds_alternative<fe_lists::ColourTextItem>(list->items[v])) {
    const std::string name(fe_lists::split_path(*accessor).name);
    app.colour_edit_restore = restore_choice(app, name);
    app.colour_picker_open = true;
    app.picker_custom_backup = app.picker_custom_slots;
    if (!sound_disabled(app, element)) app.fe.services->play_fe_sound(app, kChangeSound);
    return true;
  }
  select_list_value(app, *accessor, v);
  // The screen is tested again because the selection above was given the whole application state
  // to work on.
  if (app.fe.fe_screen && !sound_disabled(app, element)) app.fe.services->play_fe_sound(app, kChangeSound);
  app.fe.callbacks->refresh_fe_rows(app);
  app.fe.fe_reset_word = 0;
  if (app.fe.fe_screen) kvq_game::layout::state::set_screen_focus(*app.fe.fe_screen, std::nullopt);
  return true;
}

bool step_combo_row(state::AppState& app, std::uint64_t element, std::int32_t step) {
  const auto accessor = combo_accessor(app, element);
  if (!accessor) return false;
  const std::string_view name = fe_lists::split_path(*accessor).name;
  // Colour names skip the list test; other names need a non-empty list, or the function returns
  // false with nothing stepped.
  if (!is_colour_name(name)) {
    const auto list = list_of(app, *accessor);
    if (!list || list->items.empty()) return false;
  }
  step_fe_option(app, *accessor, step);
  if (app.fe.fe_screen) app.fe.services->play_fe_sound(app, kChangeSound);
  app.fe.callbacks->refresh_fe_rows(app);
  return true;
}

void advance_combo_box(state::AppState& app, std::uint64_t element) {
  if (!app.fe.fe_screen) return;
  const auto accessor = combo_accessor(app, element);
  if (!accessor) return;
  const std::string_view name = fe_lists::split_path(*accessor).name;
  if (is_colour_name(name)) {
    step_colour_list(app, name, 1);
  } else if (const auto list = fe_lists::accessor_list(app, *accessor); !list) {
    step_fe_option(app, *accessor, 1);
  } else if (!list->items.empty()) {
    const std::uint64_t n = list->items.size();
    // Moves to the following entry, going back to 0 after the last one or when nothing is
    // selected. With three entries, 1 leads to 2 and 2 leads to 0.
    select_list_value(app, *accessor, list->selected && *list->selected + 1 != n ? *list->selected + 1 : 0);
  }
  app.fe.services->play_fe_sound(app, kChangeSound);
  app.fe.callbacks->refresh_fe_rows(app);
}

}  // namespace open_driftmoor::app::fe_choices
