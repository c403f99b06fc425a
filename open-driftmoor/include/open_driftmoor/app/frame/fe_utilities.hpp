#pragma once

// Small operations of the menus' frame that the pointer handling, the start
// sequence and the race redraw share: which Parts.AllParts row a click hit,
// the row under the pointer of the lists the front end keeps a selection
// for, the chronicle icons and buttons a click names, the audio warning of
// the start sequence and the force feedback silenced while a race stands
// still. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_base/error.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "open_driftmoor/app/chronicle.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::frame {

using kvq_game::layout::screen::Screen;

// ---- Parts.AllParts ----
enum class PartsRow : std::uint8_t { heading = 0, toggle = 1, ordinary = 2 };
// Row 0 is the heading (the rows are not built for it). The toggle row is
// the spares heading: row 1 while the catalogue section is shut, else the
// first heading after row 0 (1 when none is found or there is no career).
PartsRow classify_parts_row(const state::AppState& app, std::uint64_t row);

// ---- the row under the pointer ----
inline constexpr std::string_view kReplayList = "Replay.List";
inline constexpr std::string_view kUserList = "UserList.UserList";
// The first list box whose accessor is exactly `accessor` (bytes): its row
// under the point, in the screen's units.
std::optional<std::uint64_t> accessor_list_row_at(std::string_view accessor, float x, float y, const Screen& s);
std::optional<std::uint64_t> replay_list_row_at(float x, float y, const Screen& s);
std::optional<std::uint64_t> user_list_row_at(float x, float y, const Screen& s);
struct ListRowHit {
  std::string accessor;  // empty for a list box without one
  std::uint64_t row = 0;
  friend bool operator==(const ListRowHit&, const ListRowHit&) = default;
};
// Over every list box in collection order, the first with a row there.
std::optional<ListRowHit> list_row_under_pointer(float x, float y, const Screen& s);

// ---- the elements a click names ----
// The element's place among the screen's KVQ5.ChroniclePictureIcon elements
// (the screen, then its panels in key order); none for any other element.
std::optional<std::size_t> chronicle_icon_position(std::uint64_t element, const Screen& s);
inline bool is_chronicle_icon(std::uint64_t element, const Screen& s) {
  return chronicle_icon_position(element, s).has_value();
}
// 0 for ID_SHOWPARTSBUTTON, 1 for ID_SHOWDAMAGEBUTTON (names without case).
std::optional<std::uint32_t> parts_damage_button_of(std::uint64_t element, const Screen& s);
// 0 for ID_RACEMODEL, 1 to 4 for the model lines' buttons (names without
// case); a line without a button name matches nothing.
std::optional<std::uint32_t> model_button_of(std::uint64_t element, const Screen& s,
                                             const std::array<chronicle::ModelLine, 4>& lines = chronicle::model_lines());

// ---- the start sequence ----
// "audio disabled" (open_driftmoor::app::session); the error is dropped.
void warn_audio_disabled(const kvq_base::Error& error);

// ---- a race standing still ----
// With force feedback set up (its mode not 2): on a wheel (mode 1) slots 2,
// 1, 0 and 3 are stopped; the running-effect marks are cleared, so the
// effects are sent again once the race moves.
void silence_force_feedback(state::AppState& app);

}  // namespace open_driftmoor::app::frame
