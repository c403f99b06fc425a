/*
 * Builds the colour lists for dealer, garage and race cars and moves the selection in them. A list
 * of a paint colours has positions 0 to a - 1 for the paints, a for the entry that opens the
 * picker, and a + 1 onwards for the career's stored custom colours. Steps and picker results
 * become a position first; set_colour_list_position then turns it into a choice, which
 * set_colour_choice writes to the car, the dealer indexes or the race setup. Stored colours of
 * zero are empty slots and take no position.
 */
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"

#include <algorithm>
#include <array>

#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/props.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

constexpr std::array<std::string_view, 7> kColourNames{"DealerCar.Colour",   "OwnedCar.S1Colour",  "OwnedCar.S2Colour",
                                                       "GenericCar.Colour",  "OwnedCar.ExtColour", "OwnedCar.IntColour",
                                                       "DealerCar.IntColour"};

// Packs the bytes as opaque ARGB: 16, 32, 48 becomes 0xFF102030.
std::uint32_t argb_of(const kvq_formats::career::Rgb& c) {
  return 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
}

// Takes one colour from each paint set: the callers use 0 for the body and 1 and 2 for the
// stripes. List positions are therefore paint set indexes.
std::vector<std::uint32_t> paint_colours(const fe_lists::CarDbEntry& e, std::size_t which) {
  std::vector<std::uint32_t> out;
  out.reserve(e.paint_sets.size());
  for (const auto& p : e.paint_sets) out.push_back(p.colours[which]);
  return out;
}

std::vector<std::uint32_t> interior_colours(const fe_lists::CarDbEntry& e) {
  std::vector<std::uint32_t> out;
  out.reserve(e.interior_colours.size());
  for (const auto& c : e.interior_colours) out.push_back(argb_of(c));
  return out;
}

bool owned_name(std::string_view name) { return name.size() > 8 && name.starts_with("OwnedCar."); }

// The garage slot of an owned-car colour name: anything unnamed is stripe 2.
std::size_t slot_of(std::string_view name) {
  if (name == "OwnedCar.ExtColour") return 0;
  if (name == "OwnedCar.IntColour") return 1;
  if (name == "OwnedCar.S1Colour") return 2;
  return 3;
}

// The remembered position counts only while the race setup still holds the colour it was stored
// with; a custom colour set some other way makes it void.
bool generic_custom_remembered(const state::AppState& app) {
  return app.race_setup && app.generic_custom_chosen && app.race_setup->custom_colour &&
         *app.race_setup->custom_colour == app.generic_custom_colour;
}

}  // namespace

bool is_colour_name(std::string_view name) {
  return std::find(kColourNames.begin(), kColourNames.end(), name) != kColourNames.end();
}

// Has a value only if a garage car is selected and has a database entry, which lets
// colour_list_model use both without testing again.
std::optional<std::size_t> garage_colour_slot(const state::AppState& app, std::string_view name) {
  if (!owned_name(name)) return std::nullopt;
  const auto car = fe_lists::selected_garage_car(app);
  if (!car || car->entry == nullptr) return std::nullopt;
  return slot_of(name);
}

// Chooses the source by name: the dealer's car, then the selected garage car, then the race setup.
// A dealer or garage name without its car falls through to the race setup, so a list can come back
// for a car other than the name suggests.
std::optional<ColourList> colour_list_model(const state::AppState& app, std::string_view name) {
  if (name == "DealerCar.IntColour" || name == "DealerCar.Colour") {
    if (const auto* dealer = fe_lists::selected_dealer_car(app)) {
      if (name == "DealerCar.IntColour") return ColourList{interior_colours(*dealer), app.dealer_interior_index, {}};
      return ColourList{paint_colours(*dealer, 0), app.dealer_paint_index, {}};
    }
  }
  if (const auto slot = garage_colour_slot(app, name)) {
    const auto car = fe_lists::selected_garage_car(app);
    const auto& c = *car->car;
    switch (*slot) {
      case 0: return ColourList{paint_colours(*car->entry, 0), c.paint_set, c.custom[0]};
      case 1: return ColourList{interior_colours(*car->entry), c.trim.interior, c.custom[1]};
      case 2: return ColourList{paint_colours(*car->entry, 1), c.trim.stripe1, c.custom[2]};
      default: return ColourList{paint_colours(*car->entry, 2), c.trim.stripe2, c.custom[3]};
    }
  }
  if (!app.race_setup) return std::nullopt;
  const auto& s = *app.race_setup;
  ColourList model;
  // An out-of-range car leaves the list without colours but keeps the selected index, so readers
  // must check that index against the size.
  if (s.selected_car < s.offered_cars.size()) model.colours = paint_colours(s.offered_cars[s.selected_car], 0);
  model.selected = s.colour_index;
  model.custom = s.custom_colour;
  return model;
}

// Closes the gaps: slots {A, 0, B} give {A, B}. An index here is not a slot number.
std::vector<std::uint32_t> custom_colours(const state::AppState& app) {
  std::vector<std::uint32_t> out;
  if (const auto* s = fe_lists::career_session(app))
    for (const auto c : s->career.custom_colours)
      if (c != 0) out.push_back(c);
  return out;
}

// Copies the career's custom colours to the screen and then to app.picker_custom_slots, which
// apply_colour_box_choice counts through.
void load_screen_custom_colours(state::AppState& app) {
  auto* session = fe_lists::career_session(app);
  if (!session || !app.fe.fe_screen) return;
  auto& s = *app.fe.fe_screen;
  s.custom_colors = session->career.custom_colours;
  const bool colour_box = std::any_of(s.elements.begin(), s.elements.end(),
                                      [](const auto& e) { return e.id == "KVQ5.ColorBox"; });
  // The flag lets this run once per screen. If the chosen slot is empty it takes the picker's
  // present colour, which is also written back to the career; a filled slot is left alone.
  if (!s.picker_colour_stored && colour_box) {
    s.picker_colour_stored = true;
    auto& slot = s.custom_colors[std::min<std::uint64_t>(s.picker_slot, 7)];
    if (slot == 0) {
      slot = kvq_game::layout::picker::hsl_to_argb(s.picker_hsl[0], s.picker_hsl[1], s.picker_hsl[2]);
      session->career.custom_colours = s.custom_colors;
    }
  }
  app.picker_custom_slots = s.custom_colors;
}

bool custom_allowed(const state::AppState& app, std::string_view name) {
  if (!app.fe.fe_screen) return true;
  return kvq_game::layout::lists::accessor_allows_custom(*app.fe.fe_screen, name);
}

// With 5 paints and 2 stored colours there are 8 positions: 0 to 4 paints, 5 the picker, 6 and 7
// the stored ones. Where custom colours are not allowed, only the 5 paints count.
std::uint64_t colour_position_count(const state::AppState& app, std::string_view name, const ColourList& model) {
  const std::uint64_t a = model.colours.size();
  return custom_allowed(app, name) ? a + custom_colours(app).size() + 1 : a;
}

std::optional<std::uint64_t> colour_list_position(const state::AppState& app, std::string_view name) {
  const auto model = colour_list_model(app, name);
  if (!model) return std::nullopt;
  // Garage cars use the position remembered for the slot, not one worked out from the car's
  // colour.
  if (const auto slot = garage_colour_slot(app, name)) return app.colour_positions[*slot];
  if (model->custom) {
    const std::uint64_t a = model->colours.size();
    const auto customs = custom_colours(app);
    // The remembered position tells two equal stored colours apart, where the search below would
    // stop at the first. It is dropped if the list has since become shorter.
    if (name == "GenericCar.Colour" && generic_custom_remembered(app))
      return app.generic_custom_position > a + customs.size() ? 0 : app.generic_custom_position;
    for (std::size_t k = 0; k < customs.size(); ++k)
      if (customs[k] == *model->custom) return a + 1 + k;
    // A custom colour that is no longer stored shows as position 0.
    return 0;
  }
  return model->selected;
}

void set_colour_list_position(state::AppState& app, std::string_view name, std::uint64_t p) {
  const auto model = colour_list_model(app, name);
  if (!model) return;
  const std::uint64_t a = model->colours.size();
  // A position past the end wraps to the start; step_colour_list relies on this.
  if (p >= colour_position_count(app, name, *model)) p = 0;
  if (p == a) return;  // the custom entry opens the picker instead
  if (const auto slot = garage_colour_slot(app, name)) app.colour_positions[*slot] = p;
  ColourChoice choice = ColourIndex{p};
  if (p > a) {
    const auto customs = custom_colours(app);
    // Undoes the layout: with 5 paints, position 7 is stored colour 7 - 5 - 1 = 1.
    const std::uint64_t k = p - a - 1;
    choice = ColourCustom{k < customs.size() ? customs[k] : 0u};
  }
  if (name == "GenericCar.Colour") {
    const auto* custom = std::get_if<ColourCustom>(&choice);
    // Choosing a paint clears the flag, so an old custom position cannot come back later.
    app.generic_custom_chosen = custom != nullptr;
    app.generic_custom_position = p;
    if (custom) app.generic_custom_colour = custom->argb;
  }
  set_colour_choice(app, name, choice);
}

void step_colour_list(state::AppState& app, std::string_view name, std::int64_t d) {
  if (d == 0) return;
  // Adding 1 before negating avoids overflow for the lowest 64-bit value, which has no positive
  // counterpart.
  const std::uint64_t total = d < 0 ? static_cast<std::uint64_t>(-(d + 1)) + 1 : static_cast<std::uint64_t>(d);
  // Each step's result depends on the position alone: once a position comes
  // back, the rest of a long step count is a whole number of rounds.
  std::vector<std::optional<std::uint64_t>> seen;
  bool skipped = false;
  for (std::uint64_t i = 0; i < total; ++i) {
    const auto model = colour_list_model(app, name);
    if (!model) return;
    const std::uint64_t a = model->colours.size();
    const std::uint64_t c = colour_position_count(app, name, *model);
    const auto q = colour_list_position(app, name);
    if (const auto it = std::find(seen.begin(), seen.end(), q); !skipped && it != seen.end()) {
      // `seen` holds one entry per step, so its index is the step number. With 5 paints and 2
      // stored colours a round takes 7 steps: from position 0 with d = 100, position 0 returns at
      // i = 7, left = 93 % 7 = 2, and two more steps end on 2.
      const auto first = static_cast<std::uint64_t>(it - seen.begin());
      const std::uint64_t left = (total - i) % (i - first);
      if (left == 0) return;
      i = total - left;
      skipped = true;
    }
    if (!skipped) seen.push_back(q);
    std::uint64_t next = 0;
    if (d > 0) {
      if (q) next = *q + 1 < c ? *q + 1 : 0;
      else next = 1 < c ? 1 : 0;
      // Steps over the picker entry. If no custom colours are stored, a + 1 lies past the end and
      // set_colour_list_position takes it back to 0.
      if (next == a) next = a + 1;
    } else if (q && *q > 0) {
      next = *q - 1;
      // Going down, the picker entry is skipped too: with 5 paints, position 6 goes to 4.
      if (next == a) next = *q >= 2 ? *q - 2 : 0;
    } else {
      next = c == 0 ? 0 : c - 1;
      // The wrap skips the custom entry as the other steps do.
      if (next == a && c > 0) next = a == 0 ? 0 : a - 1;
    }
    set_colour_list_position(app, name, next);
  }
}

// A choice holds either a custom colour or an index, so when `custom` is null `index` is not. An
// owned-car name with no garage car selected falls through to the race setup.
void set_colour_choice(state::AppState& app, std::string_view name, const ColourChoice& choice) {
  const auto* custom = std::get_if<ColourCustom>(&choice);
  const auto* index = std::get_if<ColourIndex>(&choice);
  if (owned_name(name)) {
    if (const auto car = fe_lists::selected_garage_car(app)) {
      auto& c = *car->car;
      const std::size_t slot = slot_of(name);
      if (custom) {
        c.custom[slot] = custom->argb;
        return;
      }
      // The custom colour has to be cleared, because the readers prefer it to the index.
      c.custom[slot].reset();
      const auto byte = static_cast<std::uint8_t>(std::min<std::uint64_t>(index->index, 255));
      switch (slot) {
        case 0: c.paint_set = byte; break;
        case 1: c.trim.interior = byte; break;
        case 2: c.trim.stripe1 = byte; break;
        default: c.trim.stripe2 = byte; break;
      }
      return;
    }
  }
  // Dealer cars take paint indexes only; a custom colour is ignored.
  if (name == "DealerCar.Colour" || name == "DealerCar.IntColour") {
    if (index) (name == "DealerCar.Colour" ? app.dealer_paint_index : app.dealer_interior_index) = index->index;
    return;
  }
  if (!app.race_setup) return;
  if (custom) {
    app.race_setup->custom_colour = custom->argb;
  } else {
    app.race_setup->custom_colour.reset();
    app.race_setup->colour_index = index->index;
  }
}

// Returns red, green, blue, alpha: 0xFF102030 becomes {16, 32, 48, 255}. A custom colour wins over
// the selected index, and an index outside the list gives no colour.
std::optional<std::array<std::uint8_t, 4>> current_colour(const state::AppState& app, std::string_view path) {
  const auto model = colour_list_model(app, fe_lists::split_path(path).name);
  if (!model) return std::nullopt;
  std::uint32_t argb = 0;
  if (model->custom) argb = *model->custom;
  else if (model->selected < model->colours.size()) argb = model->colours[model->selected];
  else return std::nullopt;
  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                     static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
}

ColourChoice colour_choice_of(const ColourList& list) {
  if (list.custom) return ColourCustom{*list.custom};
  return ColourIndex{list.selected};
}

// Has a value only while the picker is open and the focused element is a colour box that allows
// custom colours. The name comes from the accessor tied to that same element.
std::optional<std::string> custom_colour_target(const state::AppState& app) {
  const auto& screen = app.fe.fe_screen;
  if (!screen || !screen->focus || *screen->focus >= screen->elements.size() || !app.colour_picker_open)
    return std::nullopt;
  const auto& e = screen->elements[*screen->focus];
  namespace props = kvq_game::layout::props;
  const auto cls = props::element_prop_str(*screen, e, "class");
  if (!cls || *cls != "KVQ5.ColorBox") return std::nullopt;
  const auto allow = props::element_prop_number(*screen, e, "allowcustom");
  if (!allow || *allow == 0) return std::nullopt;
  for (const auto& [accessor, element] : kvq_game::layout::lists::collect_combo_accessors(*screen))
    if (element == *screen->focus && accessor) return std::string(fe_lists::split_path(*accessor).name);
  return std::nullopt;
}

// Turns a picker slot into a list position by counting the filled slots before it. For slots {A,
// 0, B}, index 2 and 5 paints, one is filled, so the position is 5 + 1 + 1 = 7, which is B. The
// rows are refreshed after the choice is stored, so that they show it.
void apply_colour_box_choice(state::AppState& app) {
  const auto target = custom_colour_target(app);
  if (!target || !app.fe.fe_screen) return;
  const auto model = colour_list_model(app, *target);
  if (!model) return;
  const std::uint64_t b = std::min<std::uint64_t>(app.picker_slot_index, 7);
  std::uint64_t filled = 0;
  for (std::uint64_t i = 0; i < b; ++i)
    if (app.picker_custom_slots[i] != 0) ++filled;
  set_colour_list_position(app, *target, model->colours.size() + filled + 1);
  app.fe.callbacks->refresh_fe_rows(app);
}

bool generic_custom_active(const state::AppState& app, std::string_view name) {
  return name == "GenericCar.Colour" && generic_custom_remembered(app);
}

}  // namespace open_driftmoor::app::fe_choices
