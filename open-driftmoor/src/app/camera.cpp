/*
 * Decides whether the current race's track counts as linear and which skidpad value applies, and
 * forwards the pause menu's photo mode entry to the photo module. The linear test consults the
 * front-end text or the career track records; the one-argument form loads those records and hands
 * them to the other.
 */
#include "open_driftmoor/app/camera.hpp"

#include "open_driftmoor/app/photo/mode.hpp"

#include "kvq_game/career/track_records.hpp"

#include "kvq_formats/text.hpp"
#include "kvq_formats/fetxt.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::camera {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

bool track_is_linear(const state::AppState& app, const career_ui::TrackRecords& records) {
  if (app.race.settings.fetxt_car) {
    const auto fe = kvq_formats::fetxt::fetxt_get(app.fe_text, "fe");
    // Only an fe value that parses as 0 lets linear_track decide. A missing, unreadable or nonzero
    // fe falls through to the records, while a missing or unreadable linear_track means not
    // linear.
    if (fe && detail::parse_unsigned<std::uint64_t>(trim(*fe)) == std::uint64_t{0}) {
      const auto linear = kvq_formats::fetxt::fetxt_get(app.fe_text, "linear_track");
      if (!linear) return false;
      const auto n = detail::parse_unsigned<std::uint32_t>(trim(*linear));
      return n && *n != 0;
    }
  }
  for (const auto& entry : records.entries) {
    // The first record with a matching name decides; a track without a record is not linear.
    if (kvq_formats::text::equals_ascii_nocase(entry.name, app.race.settings.track)) return !entry.flagged;
  }
  return false;
}

bool track_is_linear(const state::AppState& app) {
  const auto records = career_ui::career_service().load_track_records(
      kvq_assets::GameDataRoot{app.game_data_root}, kvq_game::career::track_records::track_records_path());
  return track_is_linear(app, records);
}

std::uint8_t skidpad_flag(const state::AppState& app) {
  if (!kvq_formats::text::equals_ascii_nocase(app.race.settings.track, "skidpad")) return 2;
  return app.race.settings.skill_test ? 1 : 0;
}

// ---- photo mode from the pause menu ----
void enter_photo_mode(state::AppState& app) { photo::mode::enter_photo_mode(app); }
// ---- end of the photo mode block ----

}  // namespace open_driftmoor::app::camera
