#pragma once

// The family stage of the named values: each returns none for a value with
// no text now, and `Fallthrough` for a full name its table does not list
// (the by-name stage answers that).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "open_driftmoor/accessors.hpp"

namespace open_driftmoor::accessors::families {

struct Fallthrough {};
using Answer = std::variant<std::optional<std::string>, Fallthrough>;

inline Answer none() { return std::optional<std::string>(); }
inline Answer text(std::string s) { return std::optional<std::string>(std::move(s)); }

// text(n): none for an absent id.
std::optional<std::string> text_of(const AppState& app, std::uint32_t id);
// owned text(n): "Not Found" for an absent id.
std::string owned_text(const AppState& app, std::uint32_t id);

// "Keyboard", or its Russian name when FE text 208 is all Cyrillic bytes.
std::string keyboard_display_name(const kvq_formats::fe_strings::FeStringTables& strings);

Answer game_family(AppState& app, std::string_view name, std::string_view argument);
Answer comms_family(AppState& app, std::string_view name, std::string_view argument);
Answer factory_family(AppState& app, std::string_view name, std::string_view argument);
Answer track_family(AppState& app, std::string_view name, std::string_view argument);
Answer tournament_family(AppState& app, std::string_view name, std::string_view argument);
Answer cdplayer_family(AppState& app, std::string_view name, std::string_view argument);
Answer controller_family(AppState& app, std::string_view name, std::string_view argument);
// The selected row of a list source as a text; none for a name that is no
// list source now.
std::optional<std::string> list_row_text(AppState& app, std::string_view name, std::string_view argument);

// The car sources, the colours and the Parts family.
Answer car_family(AppState& app, std::string_view name, std::string_view argument);

}  // namespace open_driftmoor::accessors::families
