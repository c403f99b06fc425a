/*
 * Fills the picture, movie, bar, track list and slider elements of the current menu screen from
 * the career, the race set-up and the options. The refresh functions find their elements by class
 * name, gather file names and indices from AppState, and then write the result to the layout
 * screen. Those that upload pictures do so through a Loader, built after can_load has confirmed
 * both a layout screen and a renderer front; bars and sliders need the screen alone. The first
 * open factory mission and the last completed era decide the licence, the medal and the factory
 * picture. FeServices methods at the end forward to these functions.
 */
#include "open_driftmoor/app/fe_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_ui/layout/busy.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/movie_audio.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/tile_art.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/fe_sources.hpp"
#include "open_driftmoor/app/setup_values.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "open_driftmoor/hud_cfg.hpp"

namespace open_driftmoor::app::fe_pictures {
namespace {

namespace ly = kvq_game::layout;
namespace cat = kvq_game::career::catalogues;
using ly::queries::collect_class_elements;
using ly::queries::ClassElement;
using state::AppState;

// The result is null when no career is running, so callers test it before touching the career or
// its catalogues.
const career_ui::CareerSession* session_of(const AppState& app) { return fe_lists::career_session(app); }

// The first factory mission not completed; none when all are or there are none.
std::optional<std::size_t> current_mission(const career_ui::CareerSession& s) {
  const auto& missions = s.catalogues.factories;
  // A mission counts as done only when its career entry is exactly 1. Missions beyond the end of
  // the career's list count as open, so a fresh, short list gives mission 0.
  for (std::size_t i = 0; i < missions.size(); ++i)
    if (i >= s.career.missions.size() || s.career.missions[i] != 1) return i;
  return std::nullopt;
}

// The mission record's licence level: its signed word at 84.
std::int32_t licence_level(const kvq_formats::career::FactoryRecord& f) {
  const auto& w = f.word_84;
  // Joins the four bytes with the lowest first, so 2, 0, 0, 0 gives 2 and four 0xFF bytes give -1.
  // Each byte is widened to unsigned 32 bits before its shift, which keeps the shift by 24 out of
  // the sign bit of a signed int.
  return static_cast<std::int32_t>(std::uint32_t{w[0]} | std::uint32_t{w[1]} << 8 | std::uint32_t{w[2]} << 16 |
                                   std::uint32_t{w[3]} << 24);
}

// Negative picture numbers become 0 instead of wrapping to a huge index in the unsigned
// conversion.
std::uint64_t image_index(std::int64_t number) { return static_cast<std::uint64_t>(std::max<std::int64_t>(number, 0)); }

// The player's name and picture (at most 8); empty and 0 without a career.
std::pair<std::string, std::uint64_t> player_identity(const AppState& app) {
  const auto* s = session_of(app);
  if (s == nullptr) return {std::string(), 0};
  return {s->profile.name, std::min<std::uint64_t>(s->profile.slot, 8)};
}

// Packs red, green, blue, alpha floats into one word with alpha in the top byte. Components are
// clamped to 0..1 and rounded, so the licence red {0.8235294, 0, 0, 1} becomes 210, 0, 0, 255,
// that is 0xFFD20000.
std::uint32_t argb(const std::array<float, 4>& c) {
  const auto byte = [](float v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Bundles what an upload needs for the length of one refresh. Its initialisers and screen() use
// app.front and app.fe.fe_screen, so can_load must have returned true before one is built, and
// both must stay in place while it is used.
struct Loader {
  AppState& app;
  fe_screens::FeUpload upload{app.front};
  kvq_assets::GameDataRoot root{app.game_data_root};
  ly::screen::Screen& screen() { return *app.fe.fe_screen; }
  void picture(std::string_view folder, std::uint64_t element, std::string_view file, std::uint64_t entry) {
    ly::pictures::set_element_picture(screen(), upload, root, folder, element, file, entry);
  }
};

// The gate for building a Loader. It is asked after the gathering step, directly before the
// uploads begin.
bool can_load(const AppState& app) { return app.fe.fe_screen && app.front; }

}  // namespace

// Picks the medal picture for the last completed era. The cast back to 8 bits makes 255, the value
// used for no era, wrap to 0 and land in the default branch with era 0; 1 gives mgold.fsh and 2
// gives mmod.fsh.
std::string medal_file(std::uint8_t era_completed) {
  switch (static_cast<std::uint8_t>(era_completed + 1)) {
    case 2: return "mgold.fsh";
    case 3: return "mmod.fsh";
    default: return "mclass.fsh";
  }
}

// Derives rank, rank text, badge file and colour from the first open factory mission. The result
// is empty without a career or while mission 0 is open, and refresh_player_pictures then loads no
// badges.
std::optional<Licence> licence(const AppState& app) {
  const auto* s = session_of(app);
  if (s == nullptr) return std::nullopt;
  const auto mission = current_mission(*s);
  if (mission && *mission == 0) return std::nullopt;  // the first mission is still open
  // Stays at the top rank when no mission is open, which covers both a finished list and a
  // catalogue without factory missions.
  std::uint32_t rank = 3;
  if (mission) {
    // The level is cut to its low 16 bits, read as signed, and shifted down by one into ranks 0 to
    // 3: levels up to 1 give 0, 2 gives 1, 3 gives 2, and 4 or more give 3.
    const auto v = static_cast<std::int16_t>(licence_level(s->catalogues.factories[*mission]));
    rank = v < 2 ? 0 : std::min<std::uint32_t>(static_cast<std::uint32_t>(v - 1), 3);
  }
  Licence l;
  l.rank = rank;
  const auto [name, picture] = player_identity(app);
  (void)name;
  // Two runs of four consecutive texts, chosen by the player's picture and indexed by rank.
  // Picture 5 at rank 2 reads text 3487, while picture 1 at rank 2 reads 3498.
  const std::uint32_t id = (picture >= 4 && picture <= 7 ? 3485 : 3496) + rank;
  const auto text = kvq_formats::fe_strings::fe_text_by_id(fe_lists::builders::fe_texts(app), id);
  // An id without a text leaves the rank text empty; the licence itself is still returned.
  l.rank_text = text ? std::string(*text) : std::string();
  // The file numbers run one ahead of the rank and the first has no number: rank 0 is license.fsh,
  // rank 1 is license2.fsh and rank 3 is license4.fsh.
  l.badge_file = rank == 0 ? std::string("license.fsh") : fmt::format("license{}.fsh", rank + 1);
  // Rank 0 keeps the colour that Licence is constructed with.
  if (rank == 1) l.colour = {0.8235294f, 0.0f, 0.0f, 1.0f};
  else if (rank >= 2) l.colour = {0.0f, 0.0f, 0.0f, 1.0f};
  return l;
}

// Loads the pictures of track maps, prize race maps and factory maps. Every track map element
// receives the same list, built from the selected tournament's events, and every prize map the
// same medal.
void refresh_track_map_pictures(AppState& app) {
  if (!app.fe.fe_screen) return;
  const auto& screen = *app.fe.fe_screen;
  const auto maps = collect_class_elements(screen, "KVQ5.TrackSmall2dSpline");
  const auto prizes = collect_class_elements(screen, "KVQ5.PRIZERACEMAP");
  const auto factories = collect_class_elements(screen, "KVQ5.FACTORYMAP");
  // Leaves before any catalogue work on screens that show none of the three kinds.
  if (maps.empty() && prizes.empty() && factories.empty()) return;
  const auto* s = session_of(app);
  std::vector<ly::tile_art::TrackArtRequest> tracks;
  std::string factory_file;
  // The value medal_file treats as no completed era, used as it stands when there is no career.
  std::uint8_t era = 255;
  if (s != nullptr) {
    if (const auto* t = career_ui::selected_tournament(*s)) {
      // Events whose track does not resolve to an entry are left out, so the list can be shorter
      // than the tournament and its positions need not match the event numbers.
      for (const auto& event : t->events) {
        // The event's track and its two flags.
        const fe_sources::TrackMapWidget w{event.word_0, event.flag_4 ? 1u : 0u, event.byte_5};
        if (const auto e = fe_sources::track_map_entry(s->catalogues, fe_lists::builders::fe_texts(app), w))
          tracks.push_back({e->name, e->display, static_cast<std::uint8_t>(e->first_flag ? 1 : 0),
                            static_cast<std::uint8_t>(e->second_flag == 1 ? 1 : 0)});
      }
    }
    era = kvq_game::career::rules::career_era_completed(s->career, s->catalogues);
    // The file is named after the first open mission; with all missions done, or without a career,
    // no name is formed.
    if (const auto m = current_mission(*s)) factory_file = fmt::format("{}.fsh", cat::mission_name(s->catalogues.factories[*m]));
  }
  const std::string medal = medal_file(era);
  if (!can_load(app)) return;
  Loader l{app};
  for (const auto& e : maps) ly::tile_art::load_track_art(l.screen(), l.upload, l.root, e.element, tracks);
  for (const auto& e : prizes) l.picture("TrackArt", e.element, medal, 0);
  for (const auto& e : factories) l.picture("Factory", e.element, factory_file, 0);
}

// Updates three independent groups of elements in turn: indicator bars, knockout track lists and
// car-setting sliders. It uploads no pictures, so it works without a renderer front.
void refresh_bars_and_sliders(AppState& app) {
  if (!app.fe.fe_screen) return;
  auto& screen = *app.fe.fe_screen;
  // Indicator bars.
  const auto bars = ly::queries::collect_indicator_bars(screen);
  if (!bars.empty()) {
    std::vector<setup_values::BarElement> elements;
    for (const auto& b : bars) elements.push_back({b.element, b.text, b.from_othersource});
    // Three callbacks give setup_values its access to the application: damage by row name, option
    // levels by setting name, and accessor text by path. They hold app by reference and are used
    // before this block ends.
    setup_values::BarSources sources;
    sources.damage = [&app](std::string_view name) -> std::optional<std::int32_t> {
      const auto* s = session_of(app);
      const auto* car = accessors::car_sources::current_garage_car(app);
      // Damage needs both a career and a current garage car; an empty result reports that there is
      // no value, as distinct from a damage of 0.
      if (s == nullptr || car == nullptr) return std::nullopt;
      const auto v = accessors::car_sources::damage_row_values(s->career, s->catalogues, *car, name);
      // A NaN has to be dropped before the conversion, because clamping does not remove it and
      // casting it to an integer is undefined.
      if (!v || std::isnan(*v)) return std::nullopt;
      // The limits are those of a signed 32-bit integer, so 3000000000.0 becomes 2147483647 and
      // the cast stays in range.
      return static_cast<std::int32_t>(std::clamp(*v, -2147483648.0, 2147483647.0));
    };
    sources.level_setting = [&app](std::string_view name) -> std::optional<setup_values::LevelRange> {
      const auto v = fe_choices::level_setting_value(app, name);
      if (!v) return std::nullopt;
      return setup_values::LevelRange{v->value, v->minimum, v->maximum};
    };
    sources.accessor_text = [&app](std::string_view path) { return accessors::accessor_text(app, path); };
    for (const auto& level : setup_values::indicator_bar_levels(elements, sources))
      ly::busy::set_indicator_level(*app.fe.fe_screen, level.element, level.has_level, level.level);
  }
  if (!app.fe.fe_screen) return;
  // Knockout track lists: one race per knockout opponent.
  const auto lists = collect_class_elements(*app.fe.fe_screen, "KVQ5.KNOCKOUTTRACKLIST");
  if (!lists.empty()) {
    auto* setup = app.race_setup ? &*app.race_setup : nullptr;
    std::uint64_t count = 0, selected = 0;
    if (setup != nullptr) {
      // Writes the corrected index back to the set-up, so later readers see it too. With 3
      // opponents the valid races are 0 to 2 and a 3 returns to 0; with no opponents the index is
      // also 0.
      if (setup->knockout_race >= setup->knockout_opponents) setup->knockout_race = 0;
      count = setup->knockout_opponents;
      selected = setup->knockout_race;
    }
    // Runs without a set-up as well, handing the lists a count and selection of 0.
    for (const auto& e : lists) ly::state::set_knockout_tracks(*app.fe.fe_screen, e.element, count, selected);
  }
  // Car-setting sliders.
  const auto sliders = ly::queries::collect_car_setting_sliders(*app.fe.fe_screen);
  if (!sliders.empty()) {
    std::vector<setup_values::ElementText> elements;
    for (const auto& [element, accessor] : sliders) elements.push_back({element, accessor});
    const auto* s = session_of(app);
    // Garage index 0 goes with the null career below when no career is running.
    const std::size_t selected = app.career ? app.career->selected_garage_index() : 0;
    for (const auto& p : setup_values::car_setting_positions(elements, s ? &s->career : nullptr, selected)) {
      // Stays empty for a slider whose setting was not found, and that empty value is still
      // written to the element.
      std::optional<std::pair<std::int32_t, std::int32_t>> pair;
      if (p.found)
        pair = std::pair{static_cast<std::int32_t>(std::clamp<std::int64_t>(p.position, INT32_MIN, INT32_MAX)),
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(p.count, INT32_MIN, INT32_MAX))};
      ly::state::set_element_pair(*app.fe.fe_screen, p.element, pair);
    }
  }
}

// Works in two stages: first it collects the elements and resolves their pictures, movies and HUD
// options, then it uploads them all. An early return between the two therefore leaves the screen's
// pictures as they were.
void refresh_player_pictures(AppState& app) {
  if (!app.fe.fe_screen) return;
  const auto& screen = *app.fe.fe_screen;
  const auto* s = session_of(app);
  const auto mission = s ? current_mission(*s) : std::nullopt;
  // Miniature player pictures need a career and stay out while mission 0 is the open one, the same
  // condition under which licence() yields no badge. Full-size player pictures have no such limit.
  const bool minis = s != nullptr && (s->catalogues.factories.empty() || !mission || *mission != 0);
  std::vector<ClassElement> players = collect_class_elements(screen, "KVQ5.PLAYERPICTURE");
  if (minis)
    for (const auto& e : collect_class_elements(screen, "KVQ5.MINIPLAYERPICTURE")) players.push_back(e);
  std::vector<ClassElement> badges = collect_class_elements(screen, "KVQ5.BADGE");
  for (const auto& e : collect_class_elements(screen, "KVQ5.MINIBADGE")) badges.push_back(e);
  const auto people = collect_class_elements(screen, "KVQ5.FACTORYPIC");
  auto movies = collect_class_elements(screen, "KVQ5.MOVIEBOX");
  for (const auto& e : collect_class_elements(screen, "KVQ5.MOVIECIRCLE")) movies.push_back(e);
  const auto huds = collect_class_elements(screen, "KVQ5.HUD");
  // Badges, factory people, movies and HUD previews all count here, so a screen with just one of
  // them still goes on.
  if (players.empty() && badges.empty() && people.empty() && movies.empty() && huds.empty()) return;

  const auto [name, picture] = player_identity(app);
  const auto badge = licence(app);
  std::vector<std::uint64_t> people_elements;
  for (const auto& e : people) people_elements.push_back(e.element);
  std::optional<fe_sources::CareerRecords> records;
  if (s != nullptr) records.emplace(fe_sources::CareerRecords{s->career, s->catalogues});
  const auto shapes = fe_sources::factory_picture_numbers(screen, people_elements, app.factory_profile_number,
                                                          records ? &*records : nullptr);
  std::vector<fe_sources::MovieSource> sources;
  // The chronicle's own source is asked first and the general menu movie second. A movie element
  // known to neither is skipped and starts nothing.
  for (const auto& e : movies) {
    auto m = fe_sources::chronicle_movie_source(screen, e.element, app.fe.model_line);
    if (!m) m = fe_sources::fe_movie_source(screen, e.element);
    if (m) sources.push_back(std::move(*m));
  }
  std::optional<hud_cfg::HudPreview> hud;
  // The HUD options are read just for screens that have a HUD element.
  if (!huds.empty()) hud = hud_cfg::hud_display_options(app);

  if (!can_load(app)) return;
  Loader l{app};
  // The sheet index is the profile slot, limited to 8 by player_identity, or 0 without a career.
  for (const auto& e : players) l.picture("Art", e.element, "ALLdrivr.fsh", picture);
  for (const auto& [element, index] : shapes) l.picture("Art", element, "FactoryPeople.fsh", index);
  // A movie with sound decodes its track whether or not the menus' output is
  // open yet (after a race the screen may open before it): the frames' advance
  // plays it on the output once there is one.
  for (const auto& m : sources)
    ly::movie::start_element_movie(l.screen(), l.upload, l.root, m.element, "Movies", m.file, m.audio ? 1 : 0,
                                   &ly::movie_audio::movie_sound_decoder());
  for (const auto& e : huds) l.picture("Art", e.element, "hud.fsh", 0);
  // These steps belong to the screen as a whole, so they run once however many HUD elements it
  // holds; the loop above handles the per-element picture.
  if (!huds.empty()) {
    ly::pictures::load_hud_pictures(l.screen(), l.upload, l.root);
    if (hud) {
      std::vector<ly::screen::FrontEntry> entries;
      // Preview entries carry just the item's kind; their text is left empty.
      for (const auto& item : hud->items) entries.push_back({std::string(), item.kind});
      ly::drag::set_hud_preview_options(l.screen(), std::move(entries), hud->scale_x, hud->scale_y);
    }
  }
  // All badges, small and large, show the same licence; the player's name and rank text go along
  // with the badge file and the packed colour.
  if (badge)
    for (const auto& e : badges)
      ly::pictures::load_player_picture(l.screen(), l.upload, l.root, e.element, badge->badge_file, name,
                                        badge->rank_text, argb(badge->colour));
}

// Preloads the camera and animated showcase pictures, and gives the showcase elements the picture
// of the compared car.
void refresh_showcase_pictures(AppState& app) {
  if (!app.fe.fe_screen) return;
  const auto& screen = *app.fe.fe_screen;
  // The count of the screen's own elements. Collected indices at or above it lie outside
  // screen.elements, so the test in the loop also keeps the indexing below within bounds.
  const auto own = screen.elements.size();
  std::vector<std::int64_t> cameras;
  for (const auto& e : collect_class_elements(screen, "KVQ5.CAMERAPICTURE")) {
    if (e.element >= own) continue;  // a panel's camera picture is not preloaded
    // A camera element without a picturenum value is passed over.
    if (const auto n = kvq_formats::lc::lc_element_int(screen.elements[e.element], "picturenum")) cameras.push_back(*n);
  }
  const bool anim = !collect_class_elements(screen, "KVQ5.ANIMSHOWCASEPICTURE").empty();
  const auto showcases = collect_class_elements(screen, "KVQ5.ShowcasePicture");
  std::string file;
  if (!showcases.empty()) {
    // The file is named after the model code of the car that CarCompare1 resolves to; with no such
    // car no name is formed.
    if (const auto car = accessors::car_sources::resolve_car_source(app, "CarCompare1"); car && car->car)
      file = fmt::format("{}.fsh", car->car->model_code);
  }
  if (!can_load(app)) return;
  Loader l{app};
  for (const auto n : cameras)
    ly::pictures::load_picture_for_element(l.screen(), l.upload, l.root, "Art", "optart.fsh", image_index(n));
  // Loads pictures 0 to 7 of show.fsh once for the screen, whatever the number of animated
  // elements.
  if (anim)
    for (std::uint64_t k = 0; k < 8; ++k) ly::pictures::load_picture_for_element(l.screen(), l.upload, l.root, "Art", "show.fsh", k);
  // The element's own number selects the picture within the car's file, with negative numbers read
  // as 0.
  for (const auto& e : showcases) l.picture("Showcase", e.element, file, image_index(e.number));
}

}  // namespace open_driftmoor::app::fe_pictures

namespace open_driftmoor::app::fe {
// Despite the narrower name, this also refreshes the indicator bars and car-setting sliders.
void FeServices::refresh_track_list_pictures(state::AppState& app) { fe_pictures::refresh_bars_and_sliders(app); }
void FeServices::refresh_showcase_pictures(state::AppState& app) { fe_pictures::refresh_showcase_pictures(app); }
void FeServices::refresh_track_map_pictures(state::AppState& app) { fe_pictures::refresh_track_map_pictures(app); }
void FeServices::refresh_player_pictures(state::AppState& app) {
  fe_pictures::refresh_player_pictures(app);
  // Called for every screen, not just the end-of-era one: on any other page it clears the entered
  // flag, which is what lets the music start again on the next visit.
  fe_pictures::enter_end_of_era_screen(app);
}
}  // namespace open_driftmoor::app::fe
