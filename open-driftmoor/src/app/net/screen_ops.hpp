#pragma once

// What the network screens ask of the front end: texts by id, the one
// dialog, screen switches and list refreshes, input boxes and the
// catalogues read once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kvq_formats/career/car_db.hpp"
#include "kvq_formats/career/track_db.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::net::ops {

std::string_view trim(std::string_view s);

// The front-end text of an id; empty when the tables lack it.
std::string fe_text(const state::AppState& app, std::uint32_t id);

// The dialog showing now (visible), and its kind.
bool dialog_showing(const state::AppState& app);
bool dialog_of_kind(const state::AppState& app, std::int64_t kind);
// A one-button text dialog of that kind, replacing any other.
void show_text(state::AppState& app, std::uint32_t text_id, std::int64_t kind);
void show_message(state::AppState& app, std::string text, std::int64_t kind);
// A text box dialog: the prompt, the limit and the text it starts with.
void show_input(state::AppState& app, std::uint32_t prompt_id, std::uint32_t max_length, std::string initial,
                std::int64_t kind);
void close_dialog(state::AppState& app);

void open_screen(state::AppState& app, std::string_view name);
void refresh_lists(state::AppState& app);
void refresh_checkboxes(state::AppState& app);

// The pending text of the input box bound to `accessor` (empty without a screen).
std::string input_text(const state::AppState& app, std::string_view accessor);
void discard_input(state::AppState& app, std::string_view accessor);
void type_input(state::AppState& app, std::string_view accessor, std::string_view text);

std::span<const kvq_formats::career::CarDbEntry> car_catalogue(state::AppState& app);
std::span<const kvq_formats::career::TrackRecord> track_catalogue(state::AppState& app);
// The track's locale id: the record's first 16-bit word.
std::uint32_t track_locale_id(const kvq_formats::career::TrackRecord& t);

}  // namespace open_driftmoor::app::net::ops
