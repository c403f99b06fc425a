// The end-of-era screen: recognised by its first element's callback list,
// its sound and victory music started once per visit, its script built
// from the career's eras, tournaments and car models and its art loaded.
#include <algorithm>
#include <utility>

#include "kvq_assets/game_data.hpp"
#include "kvq_audio/music/player.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "kvq_ui/layout/movie_audio.hpp"
#include "open_driftmoor/app/audio.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_pictures.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace open_driftmoor::app::fe_pictures {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::audio");

namespace cat = kvq_game::career::catalogues;
namespace rules = kvq_game::career::rules;
namespace eoe = kvq_game::end_of_era;
using state::AppState;

constexpr std::string_view kEndOfEraHook = "ID_ENDOFERASCREEN";
constexpr std::uint32_t kEraTitleText = 521;  // 521 to 523, eras 0 to 2
constexpr std::uint32_t kClosingTitleText = 18164;

std::string text_of(const AppState& app, std::uint32_t id) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(fe_lists::builders::fe_texts(app), id);
  return t ? std::string(*t) : std::string();
}

bool is_finale(const cat::TournamentRecord& t) { return cat::tournament_status(t) == 2; }

// The victory songs, once per visit; never during a screenshot run.
void start_era_music(AppState& app) {
  if (audio::scripted_plan_held(app)) return;
  if (!audio::ensure_fe_audio(app, audio::fe_loaders(app))) return;
  auto& fe = app.fe_audio;
  kvq_audio::music::player::music_set_playlist(*fe.music, *fe.output, "vic*", 0, fe.music_random);
}

}  // namespace

EndOfEraInput end_of_era_input(const AppState& app, const kvq_game::career::record::Career& career,
                               const cat::GameCatalogues& c) {
  EndOfEraInput in;
  const auto era = std::min<std::uint8_t>(static_cast<std::uint8_t>(career.era), 2);
  in.era = era;
  in.modern = era == 2;
  const std::uint8_t done = rules::career_era_completed(career, c);
  in.completed = done == rules::kNoEra ? 0 : done;
  for (std::uint8_t e = 0; e < 3; ++e)
    for (const auto* t : rules::career_tournaments_of_era(c, e))
      if (!is_finale(*t)) in.tournaments[e].push_back(text_of(app, cat::tournament_name_text_id(*t)));
  in.era_finished = true;
  for (const auto* t : rules::career_tournaments_of_era(c, era))
    if (!is_finale(*t) && rules::tournament_status(career, *t) != 2) in.era_finished = false;
  for (std::uint32_t e = 0; e < 3; ++e) in.era_titles[e] = text_of(app, kEraTitleText + e);
  for (const auto& car : c.cars) in.cars.emplace_back(static_cast<std::int16_t>(car.first_year), car.name);
  in.closing_title = text_of(app, kClosingTitleText);
  return in;
}

kvq_game::layout::end_of_era::EndOfEraRecord end_of_era_content(const EndOfEraInput& in) {
  eoe::EraText text;
  text.era_titles = in.era_titles;
  text.events = in.cars;
  text.era_texts = in.tournaments;
  text.closing_title = in.closing_title;
  text.text_x = in.text_x;
  text.text_y = in.text_y;
  // The finished Modern era looks back over the whole history; any other
  // passage runs from the era just completed to the one now current.
  text.whole_history = in.modern && in.era_finished;
  text.first_era = text.whole_history ? 0 : std::min(in.completed, in.era);
  text.last_era = text.whole_history ? 2 : in.era;
  text.mode = in.completed;
  auto random = kvq_game::race::seed_game_random(0);  // the content's fixed draws
  kvq_game::layout::end_of_era::EndOfEraRecord record;
  record.picture_set_a = text.first_era;
  record.picture_set_b = text.last_era;
  record.era = text.mode;
  record.script = eoe::build_end_of_era(text, random);
  return record;
}

void enter_end_of_era_screen(AppState& app) {
  auto& fe = app.fe;
  if (!fe.fe_screen) return;
  if (fe::page_hook(&*fe.fe_screen) != kEndOfEraHook) {
    fe.end_of_era_entered = false;
    return;
  }
  const bool first = !fe.end_of_era_entered;
  fe.end_of_era_entered = true;
  if (first) start_era_music(app);
  if (!fe.fe_screen) return;
  // A refresh while the screen stays keeps its running script and assets.
  if (fe.fe_screen->end_of_era.borrow()->has_value()) return;

  const auto* session = fe_lists::career_session(app);
  std::optional<cat::GameCatalogues> loaded;
  kvq_game::career::record::Career fresh;
  const kvq_game::career::record::Career* career = &fresh;
  const cat::GameCatalogues* catalogues = nullptr;
  if (session != nullptr) {
    career = &session->career;
    catalogues = &session->catalogues;
  } else {
    auto c = cat::load_game_catalogues(kvq_assets::GameDataRoot{app.game_data_root});
    if (!c) return;
    loaded.emplace(std::move(*c));
    catalogues = &*loaded;
  }
  const auto record = end_of_era_content(end_of_era_input(app, *career, *catalogues));
  if (!app.front || !fe.fe_screen) return;
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  // The era movie's sound is decoded without the output, as the menu movies' are.
  kvq_game::layout::end_of_era::load_end_of_era_screen(*fe.fe_screen, upload, root, record,
                                                       &kvq_game::layout::movie_audio::movie_sound_decoder());
}

}  // namespace open_driftmoor::app::fe_pictures
