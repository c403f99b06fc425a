/*
 * Gives the network screens small operations on the front end, each working on app.fe, through
 * fe_flow for dialogs and screens, through the services for redraws, and through the layout input
 * code for text boxes. The open dialog and its kind are one shared pair that must change together.
 * The two catalogues are read on first use and kept in app.fe.net, so later calls cost nothing.
 */
#include "screen_ops.hpp"

#include <algorithm>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/input.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::net::ops {

namespace overlays = kvq_game::layout::overlays;
namespace input = kvq_game::layout::input;

// The result points into the caller's text and is valid only as long as that text; a string of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The screen's tables win over the bottom bar's. The bar is used only when the screen has no
// tables, not when its tables lack the id.
std::string fe_text(const state::AppState& app, std::uint32_t id) {
  const auto& fe = app.fe;
  const kvq_formats::fe_strings::FeStringTables* strings = nullptr;
  if (fe.fe_screen && fe.fe_screen->strings) strings = fe.fe_screen->strings.get();
  else if (fe.bottom_bar && fe.bottom_bar->strings) strings = fe.bottom_bar->strings.get();
  if (!strings) return {};
  return std::string(kvq_formats::fe_strings::fe_text_by_id(*strings, id).value_or(""));
}

bool dialog_showing(const state::AppState& app) { return app.fe.dialog && app.fe.dialog->visible; }

// A dialog that is hidden does not match, even if its kind is still stored.
bool dialog_of_kind(const state::AppState& app, std::int64_t kind) {
  return dialog_showing(app) && app.fe.dialog_action == kind;
}

void show_message(state::AppState& app, std::string text, std::int64_t kind) {
  fe_flow::raise_fe_dialog(app, overlays::new_message_dialog(std::move(text), false, overlays::kFirstButtonText),
                           kind);
}

void show_text(state::AppState& app, std::uint32_t text_id, std::int64_t kind) {
  show_message(app, fe_text(app, text_id), kind);
}

void show_input(state::AppState& app, std::uint32_t prompt_id, std::uint32_t max_length, std::string initial,
                std::int64_t kind) {
  auto d = overlays::new_input_dialog(fe_text(app, prompt_id), false, max_length);
  // The starting text is set before the dialog is handed over, because the move leaves nothing
  // here to change.
  d.input_line = std::move(initial);
  fe_flow::raise_fe_dialog(app, std::move(d), kind);
}

void close_dialog(state::AppState& app) {
  app.fe.dialog.reset();
  // -1 means no dialog; the pad menu tests for it too, so both fields are cleared together.
  app.fe.dialog_action = -1;
}

void open_screen(state::AppState& app, std::string_view name) { fe_flow::open_fe_screen(app, name, 0, true); }
void refresh_lists(state::AppState& app) { app.fe.services->refresh_fe_lists(app); }
void refresh_checkboxes(state::AppState& app) { app.fe.services->refresh_checkboxes(app); }

std::string input_text(const state::AppState& app, std::string_view accessor) {
  if (!app.fe.fe_screen) return {};
  return input::input_text_for_accessor(*app.fe.fe_screen, accessor);
}

void discard_input(state::AppState& app, std::string_view accessor) {
  if (app.fe.fe_screen) input::discard_input_text(*app.fe.fe_screen, accessor);
}

void type_input(state::AppState& app, std::string_view accessor, std::string_view text) {
  if (app.fe.fe_screen) input::input_box_type_text(*app.fe.fe_screen, accessor, text);
}

std::span<const kvq_formats::career::CarDbEntry> car_catalogue(state::AppState& app) {
  auto& cached = app.fe.net.car_catalogue;
  // An empty list is cached as well, so a catalogue that could not be read is not tried again. The
  // span stays valid while the cached list is left in place.
  if (!cached) cached = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
  return *cached;
}

std::span<const kvq_formats::career::TrackRecord> track_catalogue(state::AppState& app) {
  auto& cached = app.fe.net.track_catalogue;
  if (!cached) cached = opponents::catalogues::read_track_records(kvq_assets::GameDataRoot{app.game_data_root});
  return *cached;
}

std::uint32_t track_locale_id(const kvq_formats::career::TrackRecord& t) {
  // The low byte comes first whatever the machine's byte order: bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint32_t>(t.head[0]) | (static_cast<std::uint32_t>(t.head[1]) << 8);
}

}  // namespace open_driftmoor::app::net::ops
