#pragma once

// The named values the layout scripts bind ("accessors"): for a path such
// as `Game.NumOpponents` or `Tournament.Data(CASH)`, the text an element
// bound to it shows now, or none when the value has no text at this moment.
// Every call only reads the application state (a HUD option may load the
// HUD configuration on the way), never fails and never logs; the empty text
// and none stay apart. Main thread only.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/widgets.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}
namespace open_driftmoor::app::race_setup {
struct RaceSetupState;
}

namespace open_driftmoor::accessors {

using app::state::AppState;

// Name: the text before the first "("; argument: the text after it with
// every trailing ")" removed; family: the name before its first ".".
struct Path {
  std::string_view name;
  std::string_view argument;
  std::string_view family;
};
Path parse_path(std::string_view path);

std::optional<std::string> accessor_text(AppState& app, std::string_view path);
// The stage for every name no family answers.
std::optional<std::string> accessor_text_by_name(AppState& app, std::string_view name, std::string_view argument);

// Slot 0 is the set-up's current track, slot k the knockout slot's (track
// index 0 past the slot list); empty past the track names.
std::string knockout_slot_track_name(const app::race_setup::RaceSetupState& setup, std::uint64_t slot);

// The front-end texts the values are written from: the screen's, else the
// bottom bar's, else the start's.
const kvq_formats::fe_strings::FeStringTables& fe_strings(const AppState& app);

// Digits in groups of three with "," between.
std::string format_grouped_number(std::int64_t value);

// The draw pass's view of the named values over the application state. The
// texts it hands out live until the next `clear` (the pass clears it once a
// frame) or its end.
class AppAccessorTexts final : public kvq_game::layout::widgets::AccessorTexts {
 public:
  explicit AppAccessorTexts(AppState& app) : app_(app) {}
  std::optional<std::string_view> accessor_text(std::string_view path) const override;
  void clear() { texts_.clear(); }

 private:
  AppState& app_;
  // A list: its nodes stay put, and an empty one allocates nothing, so a
  // frame whose screens bind no value costs no allocation.
  mutable std::list<std::string> texts_;
};

}  // namespace open_driftmoor::accessors
