// The music panel's, player list's, tournament and address lists with their
// steps, and the combo rows that left and right step.
#include "open_driftmoor/app/fe_lists/screen_lists.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "kvq_formats/lc.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/fe_choices/combo.hpp"
#include "open_driftmoor/app/fe_choices/option_steps.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "open_driftmoor/netplay/lobby.hpp"
#include "quiet_browser.hpp"

namespace fe_screen_lists_test {
namespace {

namespace od = open_driftmoor;
namespace fc = od::app::fe_choices;
namespace fl = od::app::fe_lists;
using od::app::state::AppState;

// Reads menu lists by accessor name, steps or picks a value through the choice functions, and
// reads the state again. A list holds no cursor of its own: the selected row is worked out on each
// read from the app, the career session or the address browser, so a step shows up in the next
// list built, not in one already held. No list at all and a list with nothing selected are
// different answers, and both are checked. The texts helper keeps text items and passes over other
// kinds, so its result can be shorter than the list.
std::vector<std::string> texts(const fl::ListValue& v) {
  std::vector<std::string> out;
  for (const auto& i : v.items)
    if (const auto* t = std::get_if<fl::TextItem>(&i)) out.push_back(t->text);
  return out;
}

// The session is created by its member initializer, before the constructor body hands it to the
// app's career. Tests change the session afterwards and the lists follow.
struct Career {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  Career() {
    app.race_setup.emplace();
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
};

TEST(CdPlayerLists, TitlesPicksAndCursors) {
  AppState app;
  // The title shown is the middle part between the dashes: "game01-Road Song-Band" becomes "Road
  // Song".
  app.prepared.config.songs = {"game01-Road Song-Band", "game02-Hill-Other"};
  app.prepared.config.audio.playlist = {1, 9, 0};  // 9 is past the playlist
  const auto available = fl::list_source(app, "CDPlayer.AvailableList");
  ASSERT_TRUE(available);
  EXPECT_EQ(texts(*available), (std::vector<std::string>{"Road Song", "Hill"}));
  EXPECT_EQ(available->selected, std::nullopt);
  app.fe_music.available_row = 1;
  EXPECT_EQ(fl::list_source(app, "CDPlayer.AvailableList")->selected, 1u);
  // Two songs give rows 0 and 1, so a cursor at 2 selects nothing; it is not clamped to the last
  // row.
  app.fe_music.available_row = 2;
  EXPECT_EQ(fl::list_source(app, "CDPlayer.AvailableList")->selected, std::nullopt);

  const auto picked = fl::list_source(app, "CDPlayer.SelectedList");
  ASSERT_TRUE(picked);
  EXPECT_EQ(texts(*picked), (std::vector<std::string>{"Hill", "Road Song"}));
  // The cursor is held against the three playlist entries, not the two titles that come out of
  // them: row 2 stands, row 3 is past the end.
  app.fe_music.selected_row = 2;  // below the three picks
  EXPECT_EQ(fl::list_source(app, "CDPlayer.SelectedList")->selected, 2u);
  app.fe_music.selected_row = 3;
  EXPECT_EQ(fl::list_source(app, "CDPlayer.SelectedList")->selected, std::nullopt);
  EXPECT_EQ(fl::list_source(app, "CDPlayer.Other"), std::nullopt);
}

TEST(CdPlayerLists, TitleStepWraps) {
  AppState app;
  fc::step_fe_option(app, "CDPlayer.Title", 1);  // an empty playlist: nothing
  EXPECT_EQ(app.selected_song_index, 0u);
  app.prepared.config.songs = {"game01-A-x", "game02-B-y", "game03-C-z"};
  // Index 7 is first brought back to 2, the last of three; one step on wraps to 0, and one step
  // back from there wraps to 2.
  app.selected_song_index = 7;  // past the end: the last, then on
  fc::step_fe_option(app, "CDPlayer.Title", 1);
  EXPECT_EQ(app.selected_song_index, 0u);
  fc::step_fe_option(app, "CDPlayer.Title", -1);
  EXPECT_EQ(app.selected_song_index, 2u);
  // Picking by index neither wraps nor clamps, unlike stepping: an index past the end changes
  // nothing.
  fc::select_playlist_title(app, 3);  // past the end: kept
  EXPECT_EQ(app.selected_song_index, 2u);
}

TEST(UserList, ProfilesAndTheLoadedOne) {
  AppState app;
  // Without a career the names come from the slots held in the app, in their stored order.
  app.profile_slots = {{"ANN", 1}, {"BOB", 2}};
  auto list = fl::list_source(app, "UserList.UserList");
  ASSERT_TRUE(list);
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"ANN", "BOB"}));
  EXPECT_EQ(list->selected, std::nullopt);  // no cursor, no career

  // With a career the save folder is read: the loaded profile is the one of
  // the same name and slot.
  Career c;
  kvq_testkit::TempDir dir;
  // The file name carries the slot digit and then the profile name, and the list needs no more
  // than that, so one byte of content will do. Each stream is a temporary and is closed before the
  // folder is read.
  for (const char* f : {"1ANN.sav", "3ANN.sav", "2BOB.sav"}) std::ofstream(dir.path() / f) << "x";
  c.session->save_dir = dir.path();
  // Two files are named ANN, so the name alone would settle on row 0; slot 3 makes it row 1. The
  // rows go by name, which puts BOB of slot 2 last.
  c.session->profile = {"ANN", 3};
  list = fl::list_source(c.app, "UserList.UserList");
  ASSERT_TRUE(list);
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"ANN", "ANN", "BOB"}));
  EXPECT_EQ(list->selected, 1u);
  // The name still matches two rows, but neither has slot 5, so nothing is selected.
  c.session->profile = {"ANN", 5};
  EXPECT_EQ(fl::list_source(c.app, "UserList.UserList")->selected, std::nullopt);
}

// The base constructor has already made the session and the app's career, so the catalogue can be
// filled here.
struct Tournaments : Career {
  Tournaments() {
    auto& texts = app.prepared.config.texts.fe_texts;
    texts[3000] = "Spring Cup";
    texts[3001] = "Autumn Cup";
    // Gives a tournament of three events titled by text 3000 and one of a single event titled by
    // 3001. The different lengths let the tests see which of the two the track list follows.
    for (std::uint16_t k = 0; k < 2; ++k) {
      kvq_formats::career::TournamentRecord t;
      t.word_0 = static_cast<std::uint16_t>(40 + k);
      t.word_220 = 3000 + k;
      t.events.resize(k == 0 ? 3 : 1);
      session->catalogues.tournaments.push_back(std::move(t));
    }
  }
};

TEST(TournamentLists, ListsAndSteps) {
  AppState none;
  none.race_setup.emplace();
  EXPECT_EQ(fl::accessor_list(none, "Tournament.Tournament"), std::nullopt);  // no career

  Tournaments t;
  // The suffix in brackets does not change which list is found.
  auto list = fl::accessor_list(t.app, "Tournament.Tournament(SHORT)");
  ASSERT_TRUE(list);
  EXPECT_EQ(texts(*list), (std::vector<std::string>{"Spring Cup", "Autumn Cup"}));
  EXPECT_EQ(list->selected, 0u);

  const auto remaining = fl::accessor_list(t.app, "Tournament.RemainingTracks");
  ASSERT_TRUE(remaining);
  EXPECT_EQ(remaining->items.size(), 3u);
  t.app.remaining_track_index = 5;  // read clamped
  EXPECT_EQ(fl::accessor_list(t.app, "Tournament.RemainingTracks")->selected, 2u);
  // The stored 5 counts as 2, the last of three tracks, so a step forward lands on 0 and not on 6.
  fc::step_fe_option(t.app, "Tournament.RemainingTracks", 1);  // from the last: wraps
  EXPECT_EQ(t.app.remaining_track_index, 0u);
  fc::step_fe_option(t.app, "Tournament.RemainingTracks", -1);
  EXPECT_EQ(t.app.remaining_track_index, 2u);

  // Moving to another tournament puts the track index back from 2 to 0; the second tournament has
  // one event, where 2 would be out of range.
  fc::step_fe_option(t.app, "Tournament.Tournament", 1);
  EXPECT_EQ(t.session->tournament_index, 1u);
  EXPECT_EQ(t.app.remaining_track_index, 0u);
  EXPECT_FALSE(t.session->club_mode);
  EXPECT_EQ(fl::accessor_list(t.app, "Tournament.Tournament")->selected, 1u);
  EXPECT_EQ(fl::accessor_list(t.app, "Tournament.RemainingTracks")->items.size(), 1u);
  fc::step_fe_option(t.app, "Tournament.Tournament", 1);  // wraps
  EXPECT_EQ(t.session->tournament_index, 0u);
}

TEST(AddressList, HistoryAndItsStep) {
  AppState app;
  EXPECT_EQ(fl::list_source(app, "Comms.IPList"), std::nullopt);  // no browser
  kvq_testkit::net::ManualClock clock;
  auto browser = od::testing::quiet_lan_browser(clock, "ANA");
  ASSERT_TRUE(browser) << browser.error().message();
  app.fe.lan_browser.emplace(std::move(*browser));
  // Taken after the move, so it refers to the browser the app now owns, the one the lists read.
  auto& b = *app.fe.lan_browser;
  b.remember_history = false;
  b.history = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
  b.history_index = 0;
  const auto list = fl::list_source(app, "Comms.IPList");
  ASSERT_TRUE(list);
  EXPECT_EQ(texts(*list), b.history);
  EXPECT_EQ(list->selected, 0u);
  // The index and the current address move together, here from 0 back to 2, and the same holds for
  // a direct pick.
  fc::step_fe_option(app, "Comms.IPList", -1);  // wraps to the last address
  EXPECT_EQ(b.history_index, 2u);
  EXPECT_EQ(b.current_address, "10.0.0.3");
  fc::select_list_value(app, "Comms.IPList", 1);
  EXPECT_EQ(b.history_index, 1u);
  EXPECT_EQ(b.current_address, "10.0.0.2");
}

// A screen of combo rows: the laps, a blank binding, an unknown name and the
// paint's colour box.
struct ComboRows {
  AppState app;
  ComboRows() {
    app.race_setup.emplace();
    // One offered car with three paint sets gives the colour box something to step through.
    app.race_setup->offered_cars.resize(1);
    app.race_setup->offered_cars[0].paint_sets.resize(3);
    kvq_game::layout::screen::Screen s;
    using Kind = kvq_game::layout::widget_kind::WidgetKind;
    const std::pair<const char*, Kind> rows[] = {{"Track1.Laps", Kind::ComboBoxSlider},
                                                 {" ", Kind::ComboBoxSlider},
                                                 {"Nothing.Here", Kind::ComboBoxSlider},
                                                 {"GenericCar.Colour", Kind::ColorBox}};
    // Elements and kinds are parallel vectors, filled together so that one index fits both. No
    // root is added, so the row numbers in the test start at 0 with the laps.
    for (const auto& [accessor, kind] : rows) {
      kvq_formats::lc::LcElement e{kind == Kind::ColorBox ? "KVQ5.ColorBox" : "KVQ5.ComboBoxSlider", "x", {}};
      e.props.emplace("accessor", accessor);
      s.elements.push_back(std::move(e));
      s.kinds.push_back(kind);
    }
    app.fe.fe_screen = std::move(s);
  }
};

TEST(ComboRow, LeftAndRightStepTheRowsValue) {
  ComboRows r;
  auto& s = *r.app.race_setup;
  // True means the row took the key. The laps go to 3 and back to 2, each step acting on the value
  // the last one left.
  EXPECT_TRUE(fc::step_combo_row(r.app, 0, 1));
  EXPECT_EQ(s.race_laps, 3u);
  EXPECT_TRUE(fc::step_combo_row(r.app, 0, -1));
  EXPECT_EQ(s.race_laps, 2u);
  // Row 3 is the colour box, which is stepped like the sliders: paint set 0 to 1.
  EXPECT_TRUE(fc::step_combo_row(r.app, 3, 1));
  EXPECT_EQ(s.colour_index, 1u);
  // Nothing to step: the key is left to the focus move.
  EXPECT_FALSE(fc::step_combo_row(r.app, 1, 1));  // a blank binding
  EXPECT_FALSE(fc::step_combo_row(r.app, 2, 1));  // no list behind the name
  EXPECT_FALSE(fc::step_combo_row(r.app, 9, 1));  // no such combo
  // A blank binding is passed over by the choice too.
  EXPECT_EQ(fc::combo_accessor(r.app, 1), std::nullopt);
  EXPECT_FALSE(fc::step_combo_box(r.app, 1, 0));
  EXPECT_EQ(fc::combo_accessor(r.app, 0), std::optional<std::string>("Track1.Laps"));
  // With no screen there are no rows, so even the laps row that stepped before now leaves the key
  // alone.
  r.app.fe.fe_screen.reset();
  EXPECT_FALSE(fc::step_combo_row(r.app, 0, 1));
}

}  // namespace
}  // namespace fe_screen_lists_test
