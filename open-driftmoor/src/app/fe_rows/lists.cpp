/*
 * Fills the list boxes and combo boxes of the current front-end screen from application state.
 * refresh_fe_lists first brings the career's car lists and the garage order up to date, even with
 * no screen shown. It then collects a value for each list element, and only afterwards turns these
 * into layout rows, colour selections and chat lines. The frame loop repeats it on events such as
 * a held option stepping, so a run must not assume it is the first for its screen.
 */
#include "open_driftmoor/app/fe_rows/lists.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/state.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/colour_lists.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_lists/garage_order.hpp"
#include "open_driftmoor/app/fe_lists/profile_services.hpp"
#include "open_driftmoor/app/profile.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/netplay/launch.hpp"

namespace open_driftmoor::app::fe_rows {
namespace {

namespace rec = kvq_game::layout::records;
namespace ll = kvq_game::layout::lists;
using fe_lists::ListValue;

// Empty parts add neither text nor separator: {"A", "", "B"} gives "A  B", and a span of empty
// parts gives an empty string.
std::string joined(std::span<const std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += "  ";
    out += p;
  }
  return out;
}

// Visitor for the std::visit in list_rows_of. Each alternative of the item variant needs an
// overload that accepts it, so a new item kind does not build until its row is chosen here.
struct RowOf {
  rec::ListRow operator()(const fe_lists::TextItem& i) const { return rec::TextRow{i.text}; }
  rec::ListRow operator()(const fe_lists::RowItem& i) const {
    std::vector<std::string> texts;
    for (const auto& c : i.row.cells) texts.push_back(c.text);
    return rec::TextRow{joined(texts)};
  }
  rec::ListRow operator()(const fe_lists::HeadingItem& i) const { return rec::BarRow{i.text}; }
  rec::ListRow operator()(const fe_lists::SecondHeadingItem& i) const { return rec::SecondBarRow{i.text}; }
  rec::ListRow operator()(const fe_lists::SwatchItem& i) const {
    return rec::SwatchRow{i.rgba[0], i.rgba[1], i.rgba[2], i.rgba[3]};
  }
  rec::ListRow operator()(const fe_lists::ColourTextItem& i) const { return rec::EntryRow{i.text}; }
  rec::ListRow operator()(const fe_lists::ExtendedRowItem& i) const { return rec::TextRow{joined(i.columns)}; }
  rec::ListRow operator()(const fe_lists::CarItem& i) const {
    const auto& e = i.entry;
    // The space is added only when there is a rest, so a prefix alone gets no trailing blank.
    return rec::TextRow{e.rest.empty() ? e.prefix : e.prefix + " " + e.rest};
  }
};

ListValue option_value(const fe_choices::OptionList& list) {
  ListValue v;
  for (const auto& text : list.items) v.items.emplace_back(fe_lists::TextItem{text});
  v.selected = list.selection;
  return v;
}

// Step 1: the set-up's car lists follow the career's year.
void follow_career_year(state::AppState& app) {
  const auto* session = fe_lists::career_session(app);
  const std::uint32_t year = session ? session->career.year : race_setup::kTrackListYear;
  // The live set-up wins over the parked one. With neither there is no year to compare, and
  // nothing is refreshed.
  const auto* setup = app.race_setup ? &*app.race_setup : app.parked_race_setup ? &*app.parked_race_setup : nullptr;
  if (setup != nullptr && setup->year != year)
    profile::refresh_car_lists(app, fe_lists::program_profile_services());
}

// Steps 2 to 4.
void follow_garage(state::AppState& app) {
  auto& fe = app.fe;
  // Both vectors of state leave fe for the duration of the call and are moved back below, whether
  // or not an index comes out. An early return in between would lose them.
  fe_lists::GarageView view{std::move(fe.visible_garage), std::move(fe.garage_order)};
  const bool career = fe_lists::career_session(app) != nullptr && app.career;
  const std::size_t selected = career ? app.career->selected_garage_index() : 0;
  const auto next = fe_lists::follow_listed_garage(view, fe_lists::listed_garage_cars(app), selected, career);
  fe.visible_garage = std::move(view.visible);
  fe.garage_order = std::move(view.order);
  if (next && *next != selected) app.career->set_selected_garage_index(*next);
}

// The first byte lands lowest: {0x11, 0x22, 0x33, 0x44} packs to 0x44332211.
std::uint32_t packed(const std::array<std::uint8_t, 4>& c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

}  // namespace

std::vector<rec::ListRow> list_rows_of(const ListValue& value) {
  std::vector<rec::ListRow> rows;
  rows.reserve(value.items.size());
  for (const auto& item : value.items) rows.push_back(std::visit(RowOf{}, item));
  return rows;
}

void refresh_fe_lists(state::AppState& app) {
  follow_career_year(app);
  follow_garage(app);
  if (!app.fe.fe_screen) return;

  // Step 5 and 6: a value per list element, list boxes first.
  const auto listboxes = ll::collect_listbox_accessors(*app.fe.fe_screen);
  const auto combos = ll::collect_combo_accessors(*app.fe.fe_screen);
  // A pair without a value stays in the list, because step 8 then builds that element with no rows
  // and no selection.
  std::vector<std::pair<std::uint64_t, std::optional<ListValue>>> values;
  values.reserve(listboxes.size() + combos.size());
  for (const auto& [accessor, index] : listboxes)
    values.emplace_back(index, accessor ? fe_lists::list_source(app, *accessor) : std::nullopt);
  for (const auto& [accessor, index] : combos) {
    std::optional<ListValue> v;
    if (accessor) {
      // The first source to answer wins: the option list, then the accessor's own list, then the
      // general source that list boxes use.
      if (const auto o = fe_choices::option_list(app, *accessor)) v = option_value(*o);
      else if (auto a = fe_lists::accessor_list(app, *accessor)) v = std::move(a);
      else v = fe_lists::list_source(app, *accessor);
    }
    values.emplace_back(index, std::move(v));
  }

  // Step 7: a screen with chat boxes coming up starts with an empty chat.
  std::vector<std::uint64_t> chat_boxes;
  if (app.fe.fe_screen) chat_boxes = kvq_game::layout::queries::chat_display_boxes(*app.fe.fe_screen);
  std::optional<std::vector<std::string>> chat;
  if (app.net_session) {
    auto& s = *app.net_session;
    // The lines are cleared only when chat_shown goes from false to true, so later refreshes of
    // the same screen keep the chat. A refresh on a screen without chat boxes drops the flag
    // again.
    if (!chat_boxes.empty() && !s.chat_shown) s.chat_lines.clear();
    s.chat_shown = !chat_boxes.empty();
    chat = netplay::launch::chat_list_lines(s, fe_lists::fe_text(app, 287), fe_lists::fe_text(app, 580),
                                            fe_lists::fe_text(app, 581));
  }

  // Step 8.
  if (!app.fe.fe_screen) return;
  auto& screen = *app.fe.fe_screen;
  for (auto& [index, value] : values) {
    if (value) ll::build_list_rows(screen, index, list_rows_of(*value), value->selected);
    else ll::build_list_rows(screen, index, {}, std::nullopt);
  }
  for (const auto& [accessor, index] : ll::collect_combo_accessors(screen)) {
    std::optional<std::uint32_t> colour;
    // What the colour box draws: opaque (the catalogue's paints carry no alpha).
    std::optional<std::uint32_t> swatch;
    if (accessor) {
      if (const auto c = fe_choices::current_colour(app, *accessor)) {
        colour = packed(*c);
        // The two words order the bytes differently: {0x10, 0x20, 0x30, 0} selects 0x00302010 but
        // draws 0xFF102030.
        swatch = 0xFF000000u | std::uint32_t{(*c)[0]} << 16 | std::uint32_t{(*c)[1]} << 8 | (*c)[2];
      }
    }
    kvq_game::layout::state::set_list_selection(screen, index, colour);
    kvq_game::layout::state::set_color_box_colour(screen, index, swatch);
  }
  for (const auto box : chat_boxes) {
    if (chat) ll::set_list_entries(screen, box, *chat);
    else ll::set_list_entries(screen, box, {});
  }
}

}  // namespace open_driftmoor::app::fe_rows

namespace open_driftmoor::app::fe {
// The fe_rows:: qualifier is needed: the bare name would find this member first and call itself.
void FeServices::refresh_fe_lists(state::AppState& app) { fe_rows::refresh_fe_lists(app); }
}  // namespace open_driftmoor::app::fe
