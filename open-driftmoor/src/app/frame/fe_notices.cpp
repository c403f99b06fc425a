/*
 * Plays the speech of an era change and raises the career's message and award dialogs from the
 * front-end frame. The speech is found from the running end-of-era sequence, loaded on first need,
 * queued once and then ticked. Both dialog functions stop early while a modal is open or no career
 * exists, so career data is not asked for until a dialog can be shown.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kvq_assets/game_data.hpp"
#include "kvq_audio/speech.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/dialog.hpp"
#include "kvq_ui/layout/units.hpp"
#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/frame/fe_events.hpp"
#include "open_driftmoor/app/race_audio/audio_part.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/race_start/device_audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

// The era speech and the career's two notices of the front-end frame.
namespace open_driftmoor::app::fe_events {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::frame");

using kvq_base::log::field;
namespace speech = kvq_audio::speech;

// The bank due now: once per sequence, a second after it started.
std::optional<std::string_view> due_era_bank(state::AppState& app) {
  // The caller must have checked that a front-end screen exists, since it is dereferenced without
  // a test.
  auto& s = *app.fe.fe_screen;
  // A second borrow of the sequence panics: it is never held across frames.
  const auto cell = s.end_of_era.borrow_mut();
  if (!*cell || !(*cell)->record.script) return std::nullopt;
  const auto& script = *(*cell)->record.script;
  // A missing or zero start tick counts as not started. The remembered tick identifies the
  // sequence already served, so a later sequence with another start tick is due again.
  if (!script.start_tick || *script.start_tick == 0 || app.frame.era_speech_start == script.start_tick)
    return std::nullopt;
  const auto now = static_cast<std::int64_t>(kvq_game::layout::units::fe_ticks(s.clock_ms));
  // The bank becomes due when now reaches start + delay: with a delay of D, now = start + D - 1
  // gives exactly D and still waits.
  if (now - *script.start_tick + 1 <= kEraSpeechDelay128) return std::nullopt;
  // Marked before the speech is opened or queued, so a failed load is not tried again for this
  // sequence.
  app.frame.era_speech_start = script.start_tick;
  return era_speech_bank(script.first_era, script.last_era);
}

// The current screen's own strings win; the configured texts serve when there is no screen or it
// carries none.
const kvq_formats::fe_strings::FeStringTables& fe_texts(const state::AppState& app) {
  const auto& fe = app.fe;
  if (fe.fe_screen && fe.fe_screen->strings) return *fe.fe_screen->strings;
  return app.prepared.config.texts;
}

}  // namespace

// The second era is tested first: (0, 1) gives the first bank, (1, 2) the second, and (2, 2) the
// last.
std::string_view era_speech_bank(std::uint32_t first_era, std::uint32_t second_era) {
  if (second_era != 2) return "Era-ClassictoGolden.bnk";
  if (first_era != 2) return "Era-GoldentoModern.bnk";
  return "Era-CEvoModecomplet.bnk";
}

void warn_speech_unavailable(const kvq_base::Error& error) {
  KVQ_WARN("speech unavailable", field("error", error.message()));
}

// Queueing and ticking are separate steps. A due bank is queued when output and speech both exist,
// while the tick below also runs on frames with nothing new, to carry on what was queued earlier.
// During a race scene this function does not tick.
void era_speech(state::AppState& app, bool race_scene) {
  auto& a = app.fe_audio;
  if (app.fe.fe_screen) {
    if (const auto bank = due_era_bank(app)) {
      // A screenshot run is silent: nothing is opened for it.
      if (!a.speech && !app.options.screenshot) {
        const auto dir = kvq_assets::game_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Speech";
        if (auto loaded = race_start::audio::program_audio_loaders(false).speech(dir, false)) {
          a.speech = std::move(*loaded);
        } else {
          warn_speech_unavailable(loaded.error());
        }
      }
      if (a.output && a.speech) speech::queue_speech(*a.speech, *bank, false);
    }
  }
  if (race_scene || !a.output || !a.speech) return;
  // Copied from the configuration before each tick, so a changed speech level is heard without
  // reopening the speech.
  a.speech->speech_level = race_audio::audio_levels_of(app.prepared.config.audio).speechlevel;
  speech::speech_tick(*a.speech, *a.output, false);
}

// Fills the first "%d" with the amount, the second with the bonus and the first "%s" with the car.
// "Won %d, %s" with 500 records positions 4 and 8, then joins "Won ", "500", ", " and the name.
// Missing placeholders are passed over.
std::string award_text(std::string_view text, std::uint32_t amount, std::string_view car, std::uint32_t bonus) {
  // Positions in the given text, so nothing inserted (a car's name) is searched.
  std::vector<std::pair<std::size_t, std::string>> at;
  const auto first = text.find("%d");
  if (first != std::string_view::npos) {
    at.emplace_back(first, fmt::format("{}", amount));
    if (const auto next = text.find("%d", first + 2); next != std::string_view::npos)
      at.emplace_back(next, fmt::format("{}", bonus));
  }
  if (const auto name = text.find("%s"); name != std::string_view::npos) at.emplace_back(name, std::string(car));
  // The name may stand before the numbers in the text. Copying needs rising positions, or pos -
  // from would wrap below zero.
  std::sort(at.begin(), at.end());
  std::string out;
  std::size_t from = 0;
  for (const auto& [pos, with] : at) {
    out.append(text.substr(from, pos - from)).append(with);
    from = pos + 2;
  }
  out.append(text.substr(from));
  return out;
}

// The modal test comes before the take, so a message is not taken while a dialog is open. A
// message of kind 2 is taken and dropped without a dialog.
void pending_career_message(state::AppState& app) {
  if (fe::fe_modal(app) || !app.career) return;
  const auto message = app.career->take_pending_message();
  if (!message || message->kind == 2) return;
  const bool two = message->kind == 1;
  fe_flow::show_fe_dialog(app, two, message->text_id, 0, two ? 1 : 2);
}

// Applies on the tournament screen, or in a started front end with game type 1 to 3. The award is
// only read here; its index travels with the dialog to identify it later.
void award_notice(state::AppState& app) {
  auto& fe = app.fe;
  // Without a career nothing is read (a still menu's frame stays cheap).
  if (fe::fe_modal(app) || !app.career) return;
  const bool tournament = fe.fe_screen && fe::page_hook(&*fe.fe_screen) == "ID_TOURNYSCREEN";
  const bool series = fe.started && fe.fe_game_type >= 1 && fe.fe_game_type <= 3;
  if (!tournament && !series) return;
  const auto award = app.career->first_pending_award();
  if (!award) return;
  const auto text = kvq_formats::fe_strings::fe_text_by_id(fe_texts(app), kAwardTextId).value_or("");
  auto dialog = kvq_game::layout::overlays::new_message_dialog(
      award_text(text, award->amount, app.career->career_car_name(award->car_id), award->bonus.value_or(0)), true,
      kAwardButtons);
  fe_flow::raise_fe_dialog(app, std::move(dialog), kAwardDialogKind, award->index);
  // Done after the dialog is raised, and just for the tournament screen.
  if (tournament) fe_flow::refresh_screen_buttons(app);
}

}  // namespace open_driftmoor::app::fe_events
