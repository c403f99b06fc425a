/*
 * Answers questions about what lies under the pointer or which button an element is, and holds two
 * helpers for audio and force feedback. The row and button lookups return positions that callers
 * can switch on, and an empty optional when nothing matches. They read the screen without changing
 * it, while silencing the force feedback alters the race's effect state.
 */
#include "open_driftmoor/app/frame/fe_utilities.hpp"

#include <array>
#include <span>
#include <string_view>
#include <variant>

#include "kvq_base/log.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/shop.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::frame {
namespace {

namespace lists = kvq_game::layout::lists;
using kvq_base::log::field;

constexpr std::uint8_t kFfNone = 2;
constexpr std::uint8_t kFfWheel = 1;

}  // namespace

// Row 0 is the heading. The toggle is row 1 unless the built shop rows hold a title row further
// down: with the first title at index 4, row 4 is the toggle and row 1 is ordinary. The rows are
// built just when the low byte of shop_sections is 1 and a career session exists.
PartsRow classify_parts_row(const state::AppState& app, std::uint64_t row) {
  if (row == 0) return PartsRow::heading;
  std::uint64_t toggle = 1;
  const auto* session = fe_lists::career_session(app);
  if ((app.fe.shop_sections & 0xFF) == 1 && app.career && session != nullptr) {
    const shop::ShopCareer c{session->career, session->catalogues, app.career->selected_garage_index()};
    if (const auto rows = shop::build_parts_shop_rows(c, fe_lists::builders::fe_texts(app), app.fe.shop_sections)) {
      // Starts at 1 because row 0 has already been answered as the heading.
      for (std::size_t i = 1; i < rows->refs.size(); ++i) {
        if (std::holds_alternative<shop::TitleRow>(rows->refs[i])) {
          toggle = i;
          break;
        }
      }
    }
  }
  return row == toggle ? PartsRow::toggle : PartsRow::ordinary;
}

// The first list with this accessor decides: if the point is on none of its rows, no later list is
// tried.
std::optional<std::uint64_t> accessor_list_row_at(std::string_view accessor, float x, float y, const Screen& s) {
  for (const auto& [name, element] : lists::collect_listbox_accessors(s)) {
    if (name && *name == accessor) return lists::list_row_at(s, element, x, y);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> replay_list_row_at(float x, float y, const Screen& s) {
  return accessor_list_row_at(kReplayList, x, y, s);
}

std::optional<std::uint64_t> user_list_row_at(float x, float y, const Screen& s) {
  return accessor_list_row_at(kUserList, x, y, s);
}

// Lists are tried in collection order and the first with a row under the point wins. A list
// without an accessor is reported with an empty name.
std::optional<ListRowHit> list_row_under_pointer(float x, float y, const Screen& s) {
  for (const auto& [name, element] : lists::collect_listbox_accessors(s)) {
    if (const auto row = lists::list_row_at(s, element, x, y)) return ListRowHit{name.value_or(std::string()), *row};
  }
  return std::nullopt;
}

// The result is a zero-based place among the screen's icons of this class, not an element number.
std::optional<std::size_t> chronicle_icon_position(std::uint64_t element, const Screen& s) {
  const auto icons = kvq_game::layout::queries::collect_class_elements(s, "KVQ5.ChroniclePictureIcon");
  for (std::size_t k = 0; k < icons.size(); ++k)
    if (icons[k].element == element) return k;
  return std::nullopt;
}

namespace {

// The first of the names the element carries (without case), by position.
std::optional<std::uint32_t> named_position(std::uint64_t element, const Screen& s,
                                            std::span<const std::string_view> names) {
  std::optional<std::uint32_t> best;
  // An element can match more than one name, so the lowest position is kept whatever order the
  // matches come in.
  for (const auto& [index, which] : kvq_game::layout::buttons::find_elements_by_name(s, names))
    if (index == element && (!best || which < *best)) best = static_cast<std::uint32_t>(which);
  return best;
}

}  // namespace

// Gives 0 for the parts button and 1 for the damage button, following the order of the names.
std::optional<std::uint32_t> parts_damage_button_of(std::uint64_t element, const Screen& s) {
  static constexpr std::array<std::string_view, 2> kNames{"ID_SHOWPARTSBUTTON", "ID_SHOWDAMAGEBUTTON"};
  return named_position(element, s, kNames);
}

// Gives 0 for the race button and 1 to 4 for the button of that model line. Lines without a button
// are left out of the search, so position maps back: with buttons on lines[0] and lines[2] the map
// is 0, 1, 3, and a hit on the third name returns 3.
std::optional<std::uint32_t> model_button_of(std::uint64_t element, const Screen& s,
                                             const std::array<chronicle::ModelLine, 4>& lines) {
  // An empty name stands for a line without a button: it must match no element.
  std::array<std::string_view, 5> names{chronicle::kRaceButton, {}, {}, {}, {}};
  std::array<std::uint32_t, 5> position{0, 0, 0, 0, 0};
  std::size_t n = 1;
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (lines[i].button.empty()) continue;
    names[n] = lines[i].button;
    position[n++] = i + 1;
  }
  // The span ends at n, which keeps the unused empty names at the tail out of the search.
  const auto hit = named_position(element, s, std::span<const std::string_view>(names.data(), n));
  if (!hit) return std::nullopt;
  return position[*hit];
}

void warn_audio_disabled(const kvq_base::Error& error) {
  KVQ_LOG_WARN("open_driftmoor::app::session", "audio disabled", field("error", error.full_message()));
}

// In wheel mode a stop is queued for four effect slots; other active modes queue none. The road
// and spring flags are cleared even without pads, so the state agrees that those effects are off.
void silence_force_feedback(state::AppState& app) {
  auto& ff = app.race.ff_state;
  if (ff.direction_mode == kFfNone) return;
  kvq_physics::ff::FfCommands commands;
  if (ff.direction_mode == kFfWheel) {
    for (const std::uint8_t slot : std::array<std::uint8_t, 4>{2, 1, 0, 3})
      commands.push(kvq_physics::ff::FfCommand{kvq_physics::ff::kStop, slot, {}});
  }
  ff.road_on = false;
  ff.spring_on = false;
  if (app.pads)
    force_feedback::run_ff_commands(*app.pads, std::span<const kvq_physics::ff::FfCommand>(commands.begin(), commands.end()),
                                    app.ff_levels.total);
}

}  // namespace open_driftmoor::app::frame
