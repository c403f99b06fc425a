// The screen's pictures and values that follow the career: player pictures,
// badges, track maps, medals, factory maps, knockout lists, camera pictures.
#include "open_driftmoor/app/fe_pictures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/lc.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/mad.hpp"
#include "kvq_testkit/movie.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "open_driftmoor/app/audio/fe_audio_scope.hpp"
#include "open_driftmoor/app/audio/fe_sound.hpp"
#include "open_driftmoor/app/race_start/audio.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "race_capture.hpp"

namespace fe_pictures_test {
namespace {

namespace od = open_driftmoor;
namespace fp = od::app::fe_pictures;
namespace lt = kvq_testkit::layout_text;
namespace tf = kvq_testkit::fsh;
using kvq_game::layout::records::PictureKey;
using kvq_game::layout::screen::Screen;
using od::app::state::AppState;

std::vector<std::uint8_t> fsh(std::size_t count) {
  tf::ShpiFilePlan plan;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> px(16, static_cast<std::uint8_t>(i));
    plan.entries.push_back({"e" + std::to_string(i), {tf::image_block_rgba(tf::PixelFormat::Argb32, 2, 2, px)}, std::nullopt});
  }
  return tf::write_shpi(plan).bytes;
}

Screen screen_of(const std::vector<lt::LayElement>& elements) {
  return kvq_game::layout::screen::make_screen(kvq_formats::lc::parse_lc_layout(lt::lay_script(elements)), nullptr,
                                               nullptr);
}

struct Fixture {
  kvq_testkit::TempDir dir;
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session;
  Fixture() {
    for (const char* f : {"FEData/Art/ALLdrivr.fsh", "FEData/Art/FactoryPeople.fsh", "FEData/Art/license.fsh",
                          "FEData/Art/license2.fsh", "FEData/Art/license4.fsh", "FEData/Art/optart.fsh",
                          "FEData/TrackArt/mclass.fsh", "FEData/TrackArt/mgold.fsh", "FEData/TrackArt/mmod.fsh", "FEData/Factory/FM2.fsh"})
      dir.write(f, std::span<const std::uint8_t>(fsh(9)));
    app.game_data_root = dir.path();
    app.front = kvq_renderer::front::new_headless_front(640, 480);
  }
  void career(std::vector<std::int16_t> missions, std::size_t mission_count, std::int32_t level = 0,
              std::uint8_t picture = 2) {
    session = std::make_shared<od::career_ui::CareerSession>();
    session->profile = {"Ann", picture};
    for (std::size_t i = 0; i < mission_count; ++i) {
      auto& f = session->catalogues.factories.emplace_back();
      f.code = "FM" + std::to_string(i + 1);
      const auto v = static_cast<std::uint32_t>(level);
      f.word_84 = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
    }
    session->career.missions = std::move(missions);
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  Screen& screen() { return *app.fe.fe_screen; }
  std::optional<PictureKey> picture(std::uint64_t i) {
    const auto it = screen().element_pictures.find(i);
    if (it == screen().element_pictures.end()) return std::nullopt;
    return it->second;
  }
};

const std::vector<lt::LayElement> kPeople{{"KVQ5.PLAYERPICTURE", {}},  {"KVQ5.MINIPLAYERPICTURE", {}},
                                          {"KVQ5.BADGE", {}},          {"KVQ5.FACTORYMAP", {}},
                                          {"KVQ5.PRIZERACEMAP", {}},   {"KVQ5.FACTORYPIC", {{"source", "other"}}}};

TEST(FePictures, PlayerPicturesBadgesAndMapsFollowTheCareer) {
  struct Case {
    const char* what;
    bool career;
    std::vector<std::int16_t> missions;
    std::size_t mission_count;
    std::int32_t level;
    std::optional<PictureKey> player, mini, factory_map;
    std::optional<std::string> badge;
    std::uint32_t badge_style;
  };
  const Case cases[] = {
      {"no career", false, {}, 0, 0, PictureKey{"ALLdrivr.fsh", 0}, std::nullopt, std::nullopt, std::nullopt, 0},
      {"first mission open", true, {0, 0}, 2, 0, PictureKey{"ALLdrivr.fsh", 2}, std::nullopt, std::nullopt,
       std::nullopt, 0},
      {"second mission, rank 1", true, {1, 0}, 2, 2, PictureKey{"ALLdrivr.fsh", 2}, PictureKey{"ALLdrivr.fsh", 2},
       PictureKey{"FM2.fsh", 0}, "license2.fsh", 0xFFD20000u},
      {"all done", true, {1, 1}, 2, 0, PictureKey{"ALLdrivr.fsh", 2}, PictureKey{"ALLdrivr.fsh", 2}, std::nullopt,
       "license4.fsh", 0xFF000000u},
      {"no missions", true, {}, 0, 0, PictureKey{"ALLdrivr.fsh", 2}, PictureKey{"ALLdrivr.fsh", 2}, std::nullopt,
       "license4.fsh", 0xFF000000u},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.career) f.career(c.missions, c.mission_count, c.level);
    f.app.fe.fe_screen = screen_of(kPeople);
    fp::refresh_player_pictures(f.app);
    fp::refresh_track_map_pictures(f.app);
    EXPECT_EQ(f.picture(0), c.player) << c.what;
    EXPECT_EQ(f.picture(1), c.mini) << c.what;
    EXPECT_EQ(f.picture(3), c.factory_map) << c.what;
    // The highest completed era's medal ("mclass.fsh" without a career).
    const std::uint8_t era =
        c.career ? kvq_game::career::rules::career_era_completed(f.session->career, f.session->catalogues) : 255;
    EXPECT_EQ(f.picture(4), (PictureKey{fp::medal_file(era), 0})) << c.what;
    // Not "profile": the current mission's picture, 0 without one.
    EXPECT_EQ(f.picture(5), (PictureKey{"FactoryPeople.fsh", 0})) << c.what;
    const auto badge = f.screen().player_pictures.find(2);
    ASSERT_EQ(badge != f.screen().player_pictures.end(), c.badge.has_value()) << c.what;
    if (c.badge) {
      EXPECT_EQ(f.picture(2), (PictureKey{*c.badge, 0})) << c.what;
      EXPECT_EQ(badge->second.first_text, "Ann") << c.what;
      EXPECT_EQ(static_cast<std::uint32_t>(badge->second.style), c.badge_style) << c.what;
    }
    // A second run changes nothing.
    const auto before = f.screen().element_pictures;
    fp::refresh_player_pictures(f.app);
    EXPECT_EQ(f.screen().element_pictures, before) << c.what;
  }
}

TEST(FePictures, MedalsByEra) {
  EXPECT_EQ(fp::medal_file(255), "mclass.fsh");
  EXPECT_EQ(fp::medal_file(0), "mclass.fsh");  // Classic done, Golden not
  EXPECT_EQ(fp::medal_file(1), "mgold.fsh");
  EXPECT_EQ(fp::medal_file(2), "mmod.fsh");
}

TEST(FePictures, WithoutARendererOnlyTheValuesRefresh) {
  Fixture f;
  f.app.front.reset();
  f.app.race_setup.emplace();
  f.app.race_setup->knockout_opponents = 3;
  f.app.race_setup->knockout_race = 3;  // equal to the track count: reset
  f.app.fe.fe_screen = screen_of({{"KVQ5.KNOCKOUTTRACKLIST", {}}, {"KVQ5.PLAYERPICTURE", {}}});
  fp::refresh_bars_and_sliders(f.app);
  fp::refresh_player_pictures(f.app);
  EXPECT_EQ(f.app.race_setup->knockout_race, 0u);
  const auto& k = f.screen().knockout_tracks.at(0);
  EXPECT_EQ(k.track_count, 3u);
  EXPECT_EQ(k.highlighted, 0u);
  EXPECT_TRUE(f.screen().element_pictures.empty());
  // Without a screen every refresher returns at once.
  f.app.fe.fe_screen.reset();
  fp::refresh_bars_and_sliders(f.app);
  fp::refresh_showcase_pictures(f.app);
}

TEST(FePictures, CameraPicturesOfThePanelsAreSkipped) {
  Fixture f;
  f.app.fe.fe_screen = screen_of({{"KVQ5.CAMERAPICTURE", {{"picturenum", "3"}}}, {"KVQ5.CAMERAPICTURE", {{"picturenum", "-2"}}}});
  f.screen().panels.emplace(0, std::make_unique<Screen>(screen_of({{"KVQ5.CAMERAPICTURE", {{"picturenum", "5"}}}})));
  fp::refresh_showcase_pictures(f.app);
  const auto cached = [&](std::uint64_t n) {
    return f.screen().pictures.contains(kvq_game::layout::records::PictureKeyView{"optart.fsh", n});
  };
  EXPECT_TRUE(cached(3));
  EXPECT_TRUE(cached(0));  // negative as 0
  EXPECT_FALSE(cached(5));
}


// ---- the end-of-era screen ----

namespace eoe = kvq_game::end_of_era;

fp::EndOfEraInput era_input(std::uint8_t era, std::uint8_t completed, bool finished) {
  fp::EndOfEraInput in;
  in.era = era;
  in.modern = era == 2;
  in.completed = completed;
  in.era_finished = finished;
  in.tournaments = {{{"Club Cup", "Coast Run"}, {"Hill Climb"}, {"Grand Tour"}}};
  in.era_titles = {"Classic", "Golden", "Modern"};
  in.cars = {{1950, "Roadster"}, {1975, "Coupe"}, {1995, "Estate"}};
  in.closing_title = "THE END";
  return in;
}

std::size_t year_steps(const eoe::EraScreen& s) {
  return static_cast<std::size_t>(std::count_if(s.steps.begin(), s.steps.end(), [](const eoe::EraStep& e) { return e.is_year == 1; }));
}

TEST(FeEndOfEra, ContentRunsFromTheCompletedEraToTheCurrentOne) {
  struct Case {
    const char* what;
    std::uint8_t era, completed;
    bool finished;
    std::uint64_t set_a, set_b, mode;
    std::size_t years;  // year steps: every year of the passage, or one per text of the whole history
  };
  const Case cases[] = {
      {"Classic completed, Golden current", 1, 0, false, 0, 1, 0, 1989 - 1950 + 1},
      {"Golden completed, Modern current", 2, 1, false, 1, 2, 1, 2000 - 1970 + 1},
      {"Modern finished: the whole history", 2, 2, true, 0, 2, 2, 4},
      {"a fresh career", 0, 0, false, 0, 0, 0, 1970 - 1950 + 1},
  };
  for (const auto& c : cases) {
    const auto in = era_input(c.era, c.completed, c.finished);
    const auto r = fp::end_of_era_content(in);
    EXPECT_EQ(r.picture_set_a, c.set_a) << c.what;
    EXPECT_EQ(r.picture_set_b, c.set_b) << c.what;
    EXPECT_EQ(r.era, c.mode) << c.what;
    ASSERT_TRUE(r.script) << c.what;
    EXPECT_EQ(r.script->first_era, c.set_a) << c.what;
    EXPECT_EQ(r.script->last_era, c.set_b) << c.what;
    EXPECT_EQ(r.script->mode, c.mode) << c.what;
    EXPECT_EQ(year_steps(*r.script), c.years) << c.what;
    // The draws are fixed: the same input builds the same script.
    EXPECT_EQ(fp::end_of_era_content(in).script->steps, r.script->steps) << c.what;
  }
  // The whole history shows the tournaments' names; a passage the car models
  // of its years.
  const auto whole = fp::end_of_era_content(era_input(2, 2, true));
  const auto has = [](const eoe::EraScreen& s, std::string_view t) {
    return std::any_of(s.steps.begin(), s.steps.end(), [&](const eoe::EraStep& e) { return e.text == t; });
  };
  EXPECT_TRUE(has(*whole.script, "Hill Climb"));
  EXPECT_FALSE(has(*whole.script, "Coupe"));
  const auto passage = fp::end_of_era_content(era_input(1, 0, false));
  EXPECT_TRUE(has(*passage.script, "Coupe"));
  EXPECT_FALSE(has(*passage.script, "Estate"));  // 1995 lies past the Golden era
}

kvq_formats::career::TournamentRecord tournament(std::uint16_t id, std::uint8_t era, bool finale = false) {
  kvq_formats::career::TournamentRecord t;
  t.word_0 = id;
  t.type_column = era;
  t.word_228[0] = finale ? 2 : 0;
  return t;
}

TEST(FeEndOfEra, InputFollowsTheCareer) {
  Fixture f;
  f.career({}, 0);
  auto& c = f.session->catalogues;
  c.tournaments = {tournament(1, 0), tournament(2, 0, true), tournament(3, 1), tournament(4, 2)};
  c.cars.resize(2);
  c.cars[0].first_year = 1956;
  c.cars[0].name = "Roadster";
  c.cars[1].first_year = 1990;
  c.cars[1].name = "Estate";
  auto& career = f.session->career;
  career.era = kvq_game::career::record::CareerEra::Golden;
  career.tournaments[1].completed = true;
  auto in = fp::end_of_era_input(f.app, career, c);
  EXPECT_EQ(in.era, 1);
  EXPECT_FALSE(in.modern);
  EXPECT_EQ(in.completed, 0);  // the Classic era: its one regular tournament done
  EXPECT_EQ(in.tournaments[0].size(), 1u);  // the finale is no name of the era
  EXPECT_EQ(in.tournaments[1].size(), 1u);
  EXPECT_EQ(in.tournaments[2].size(), 1u);
  EXPECT_FALSE(in.era_finished);
  EXPECT_EQ(in.cars, (std::vector<std::pair<std::int32_t, std::string>>{{1956, "Roadster"}, {1990, "Estate"}}));
  EXPECT_EQ(in.text_x, 320);
  EXPECT_EQ(in.text_y, 240);
  career.tournaments[3].completed = true;
  in = fp::end_of_era_input(f.app, career, c);
  EXPECT_TRUE(in.era_finished);
  EXPECT_EQ(in.completed, 1);
  // Nothing completed at all: none counts as 0.
  career.tournaments.clear();
  EXPECT_EQ(fp::end_of_era_input(f.app, career, c).completed, 0);
}

// An audio start that finds no device, counted.
struct NoDevice final : od::app::race_start::audio::RaceAudioLoaders {
  int starts = 0;
  std::expected<kvq_audio::mixer::output::AudioOutput, kvq_base::Error> start_output() override {
    ++starts;
    return std::unexpected(kvq_base::Error("no audio device"));
  }
};

const std::vector<lt::LayElement> kEraScreen{{"KVQ5.Generic", {{"callbacklist", "id_endoferascreen"}}}};

// A menu movie with its track decodes the sound when it opens, and is heard
// once it advances with the menus' output, also when the screen opened before
// there was one (the first frame after a race); with "audio" 0 it stays silent.
TEST(FePictures, MenuMoviesOpenTheirSoundOnTheMenusOutput) {
  struct Case {
    const char* audio;
    bool output_at_open;
    bool heard;
  };
  for (const Case c : {Case{"1", true, true}, Case{"1", false, true}, Case{"0", true, false}}) {
    SCOPED_TRACE(std::string(c.audio) + (c.output_at_open ? " output at open" : " output later"));
    Fixture f;
    f.dir.write("FEData/Movies/ch6.mad", std::span<const std::uint8_t>(kvq_testkit::movie::startup_movie()));
    f.dir.write("madtables.bin",
                std::span<const std::uint8_t>(kvq_testkit::madtables_bin(kvq_testkit::invented_mad_tables())));
    race_capture::Capture capture;
    kvq_audio::mixer::output::AudioOutput out;
    out.handle = capture.audio.handle;
    if (c.output_at_open) f.app.fe_audio.output = std::move(out);
    f.app.fe.fe_screen = screen_of({{"KVQ5.MOVIEBOX", {{"othersource", "demoloop"}, {"audio", c.audio}}}});
    fp::refresh_player_pictures(f.app);
    ASSERT_EQ(f.screen().movies.size(), 1u);
    auto& movie = f.screen().movies.begin()->second;
    EXPECT_EQ(movie.audio_buffer != nullptr, c.heard);
    kvq_renderer::images::HeadlessImageUpload upload;
    kvq_game::layout::movie::advance_fe_movie(movie, upload, 10, od::app::audio::fe_movie_sound(f.app), 100);
    EXPECT_EQ(movie.audio_mixer != nullptr, c.heard && c.output_at_open);
    if (!c.output_at_open) f.app.fe_audio.output = std::move(out);
    kvq_game::layout::movie::advance_fe_movie(movie, upload, 10, od::app::audio::fe_movie_sound(f.app), 100);
    EXPECT_EQ(movie.audio_mixer != nullptr, c.heard);
  }
}

TEST(FeEndOfEra, EnteringLoadsTheContentAndStartsTheSoundOncePerVisit) {
  NoDevice audio;
  od::app::audio::ScopedFeAudioLoaders scoped(&audio);
  Fixture f;
  f.career({}, 0);
  f.app.fe.fe_screen = screen_of(kEraScreen);
  fp::enter_end_of_era_screen(f.app);
  EXPECT_TRUE(f.app.fe.end_of_era_entered);
  EXPECT_EQ(audio.starts, 1);
  ASSERT_TRUE(f.screen().end_of_era.borrow()->has_value());
  (*f.screen().end_of_era.borrow_mut())->record.skip = 1;
  // A refresh while it stays: no second start, the running content kept.
  fp::enter_end_of_era_screen(f.app);
  EXPECT_EQ(audio.starts, 1);
  EXPECT_EQ((*f.screen().end_of_era.borrow())->record.skip, 1);
  // Another screen ends the visit; coming back starts the sound again.
  f.app.fe.fe_screen = screen_of(kPeople);
  fp::enter_end_of_era_screen(f.app);
  EXPECT_FALSE(f.app.fe.end_of_era_entered);
  EXPECT_FALSE(f.screen().end_of_era.borrow()->has_value());
  f.app.fe.fe_screen = screen_of(kEraScreen);
  fp::enter_end_of_era_screen(f.app);
  EXPECT_EQ(audio.starts, 2);
  EXPECT_TRUE(f.screen().end_of_era.borrow()->has_value());
  // Without a screen nothing happens.
  f.app.fe.fe_screen.reset();
  fp::enter_end_of_era_screen(f.app);
  EXPECT_TRUE(f.app.fe.end_of_era_entered);
}

TEST(FeEndOfEra, NoContentWithoutARendererOrCatalogues) {
  NoDevice audio;
  od::app::audio::ScopedFeAudioLoaders scoped(&audio);
  {
    // No renderer: the visit counts, nothing is loaded.
    Fixture f;
    f.career({}, 0);
    f.app.front.reset();
    f.app.fe.fe_screen = screen_of(kEraScreen);
    fp::enter_end_of_era_screen(f.app);
    EXPECT_TRUE(f.app.fe.end_of_era_entered);
    EXPECT_FALSE(f.screen().end_of_era.borrow()->has_value());
  }
  {
    // No career and no catalogues in the data: silently no content.
    Fixture f;
    f.app.fe.fe_screen = screen_of(kEraScreen);
    fp::enter_end_of_era_screen(f.app);
    EXPECT_FALSE(f.screen().end_of_era.borrow()->has_value());
  }
  {
    // A screenshot run starts no sound.
    Fixture f;
    f.career({}, 0);
    f.app.options.screenshot = "endofera";
    const int before = audio.starts;
    f.app.fe.fe_screen = screen_of(kEraScreen);
    fp::enter_end_of_era_screen(f.app);
    EXPECT_EQ(audio.starts, before);
    EXPECT_TRUE(f.screen().end_of_era.borrow()->has_value());
  }
}
}  // namespace
}  // namespace fe_pictures_test
