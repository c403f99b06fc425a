// The named values over a small application state: the path rules, the
// by-name stage, the game and track families, the car sources and the
// demo tree's quick-race screen.
#include "open_driftmoor/accessors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "kvq_formats/lc.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/shop.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_platform/udp.hpp"
#include "kvq_testkit/net_loopback.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/main/startup.hpp"
#include "open_driftmoor/netplay/internet.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace accessors_test {
namespace {

namespace od = open_driftmoor;
namespace acc = od::accessors;
using od::app::state::AppState;
using Text = std::optional<std::string>;

// An absent value and an empty text are different results here. none() stands for "no value to
// show" and txt("") for "shown, but blank", so swapping them changes what a test demands.
Text none() { return std::nullopt; }
Text txt(std::string s) { return s; }

// The state starts with neither a race set-up nor a career. Tests read a value first, then call
// set_up() or career() and read it again, which pins down both the fallback and the real source.
struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session;

  Fixture() {
    // Keys are text numbers. The on/off pair at 704 and 705 is lower case while the pair at 1500
    // and 1501 is capitalised, so a value that reads the wrong pair fails its comparison.
    auto& t = app.prepared.config.texts.fe_texts;
    t = {{400, "heavy"}, {401, "busy"},  {402, "light"},   {403, "none"},    {410, "forward"}, {411, "reverse"},
         {450, "easy"},  {451, "medium"}, {452, "hard"},   {704, "on"},      {705, "off"},     {1500, "Off"},
         {1501, "On"},   {1808, "Map"},   {1809, "Full"},  {1830, "Radar"},  {438, "no traffic"}, {430, "fwd"},
         {50, "no cars"}, {51, "no used cars"}, {612, "nothing"}, {641, "mixed"}, {900, "Alpine Pass"}};
    app.player_name = "ANNA";
  }
  // Builds the set-up locally and moves it in whole, replacing any earlier one. Fields not named
  // here keep their defaults, and several tests rely on that: damage on, track 0, no traffic,
  // forward direction.
  void set_up() {
    od::app::race_setup::RaceSetupState s;
    s.tracks = {"alps", "coast"};
    s.race_laps = 3;
    s.opponents = 5;
    s.knockout_opponents = 3;
    // Deliberately beyond the three difficulty texts 450 to 452, so that reading it exercises the
    // upper clamp.
    s.difficulty = 7;
    kvq_formats::career::CarDbEntry car;
    car.car_id = 12;
    car.name = "Abc Roadster";
    car.designation = "ABC";
    s.offered_cars = {car};
    // Counted from 0, while the shown colour counts from 1: index 2 appears as "3".
    s.colour_index = 2;
    app.race_setup = std::move(s);
  }
  // The fixture and the application's career share one session. A test can therefore edit
  // session->career or session->catalogues afterwards and the next read sees the change.
  void career() {
    session = std::make_shared<od::career_ui::CareerSession>();
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  // Each call evaluates the path against the current state, so a test can change one field and
  // read the same path again without any refresh step.
  Text at(std::string_view path) { return acc::accessor_text(app, path); }
};

// The argument starts after the first opening bracket and loses its run of closing brackets at the
// end, so "((x))" leaves "(x". The family is the name up to its dot, or the whole name when there
// is no dot.
TEST(AccessorPath, NameArgumentAndFamily) {
  struct Case {
    std::string_view path, name, argument, family;
  } cases[] = {
      {"Game.NumOpponents(x))))", "Game.NumOpponents", "x", "Game"},
      {"Game.NumOpponents((x))", "Game.NumOpponents", "(x", "Game"},
      {"Tournament.Data(CASH)", "Tournament.Data", "CASH", "Tournament"},
      {"Track1.Laps", "Track1.Laps", "", "Track1"},
      {"ABOOL", "ABOOL", "", "ABOOL"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto p = acc::parse_path(c.path);
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.argument, c.argument) << c.path;
    EXPECT_EQ(p.family, c.family) << c.path;
  }
}

TEST(AccessorText, GameAndTrackFamiliesWithAndWithoutASetUp) {
  Fixture f;
  // Track and laps differ from the ones set_up() gives (coast and 6 against alps and 3), so the
  // later checks prove that the set-up takes over from the prepared configuration.
  f.app.prepared.track_name = "coast";
  f.app.prepared.config.laps = 6;
  f.app.fe.fe_game_type = 2;
  // Without a set-up: the next race's options stand in, the set-up's values give none.
  EXPECT_EQ(f.at("Game.NumOpponents"), none());
  EXPECT_EQ(f.at("Game.GameType"), txt("2"));
  EXPECT_EQ(f.at("Game.Damage"), none());
  EXPECT_EQ(f.at("Track1.Track"), txt("coast"));
  EXPECT_EQ(f.at("Track1.Laps"), txt("6"));
  EXPECT_EQ(f.at("Knockout.TrackNumber(TRACKNUMBER)"), none());
  f.set_up();
  EXPECT_EQ(f.at("Game.NumOpponents"), txt("5"));
  // The surplus brackets and the argument make no difference to this value: the path still
  // resolves to the plain name and gives the same count.
  EXPECT_EQ(f.at("Game.NumOpponents(x))))"), txt("5"));
  EXPECT_EQ(f.at("Game.NumKOOpponents"), txt("3"));
  EXPECT_EQ(f.at("Game.Damage"), txt("on"));
  f.app.race_setup->damage = false;
  EXPECT_EQ(f.at("Game.Damage"), txt("off"));
  // Difficulty 7 is held to index 2, which is text 450 + 2 = 452.
  EXPECT_EQ(f.at("Game.Difficutly"), txt("hard"));  // clamped to the table's last entry
  EXPECT_EQ(f.at("Game.Difficulty"), none());       // the title's spelling only
  EXPECT_EQ(f.at("Track1.Track"), txt("alps"));
  EXPECT_EQ(f.at("Track1.Laps"), txt("3"));
  EXPECT_EQ(f.at("Track1.Traffic"), txt("none"));
  EXPECT_EQ(f.at("Track1.Direction"), txt("forward"));
  f.app.race_setup->race_backwards = true;
  EXPECT_EQ(f.at("Track1.Direction"), txt("reverse"));
  // A current track past the list reads entry 0.
  f.app.race_setup->race_track = 9;
  EXPECT_EQ(f.at("Track1.Track"), txt("alps"));
  // A known track shows its catalogue text.
  kvq_formats::career::TrackRecord rec;
  // Upper case on purpose: the set-up lists the track as "alps", so the catalogue match has to
  // ignore case.
  rec.name = "ALPS";
  // The text number is stored low byte first: 0x84, 0x03 is 0x0384 = 900.
  rec.head = {0, 0, 0, 0, 0x84, 0x03, 0, 0};  // name text 900
  f.app.prepared.config.track_catalogue.tracks = {rec};
  EXPECT_EQ(f.at("Track1.Track"), txt("Alpine Pass"));
  // The short form looks 40 places further on, 900 + 40 = 940. When that text is missing the
  // result is none; it does not fall back to the long title.
  EXPECT_EQ(f.at("Track1.Track(SHORT)"), none());  // no text 940
}

TEST(AccessorText, KnockoutSlots) {
  Fixture f;
  f.set_up();
  auto& s = *f.app.race_setup;
  // As the checks below show, this slot holds track index 1 (coast), 5 laps and the backwards
  // flag. Slot 1 differs from the set-up's own race in all three, so a read of the wrong one is
  // noticed.
  s.knockout_races[1] = {1, 5, 2, true, false};
  // The leading digit is a slot counted from 0 and the shown number counts from 1, so slot 2 gives
  // "3". The slot must be below the opponent count: with 3 opponents slot 2 shows, with 2 it gives
  // none.
  EXPECT_EQ(f.at("Knockout.TrackNumber(2TRACKNUMBER)"), txt("3"));
  s.knockout_opponents = 2;
  EXPECT_EQ(f.at("Knockout.TrackNumber(2TRACKNUMBER)"), none());
  // Without a digit the slot is 0, hence "1".
  EXPECT_EQ(f.at("Knockout.TrackNumber(TRACKNUMBER)"), txt("1"));
  EXPECT_EQ(f.at("Knockout.TrackNumber(X)"), none());
  // Slot 0 of a non-empty slot list: the set-up's own laps.
  EXPECT_EQ(f.at("Knockout.Laps"), txt("3"));
  // Selects the current knockout race. From here the plain Knockout names read slot 1 and no
  // longer the set-up's own laps.
  s.knockout_race = 1;
  EXPECT_EQ(f.at("Knockout.Laps"), txt("5"));
  EXPECT_EQ(f.at("Knockout.Track"), txt("coast"));
  EXPECT_EQ(f.at("Knockout.Direction"), txt("reverse"));
  // A slot beyond the slot list reads laps 2, traffic 0, direction 0.
  s.knockout_races.resize(1);
  // With eight opponents slot 1 passes the count check, so the one-entry slot list alone causes
  // the default values: text 438 for traffic and text 430 for direction.
  s.knockout_opponents = 8;
  EXPECT_EQ(f.at("Knockout.TrackNumber(1TRACKTRAFFIC)"), txt("no traffic"));
  EXPECT_EQ(f.at("Knockout.TrackNumber(1TRACKDIRECTION)"), txt("fwd"));
  // Slot 4 has no entry, so its track index falls back to 0 and names the first track.
  EXPECT_EQ(acc::knockout_slot_track_name(s, 4), "alps");
  // With no tracks even the fallback to entry 0 has nothing to read, and the name must come back
  // empty instead of indexing the list.
  s.tracks.clear();
  EXPECT_EQ(acc::knockout_slot_track_name(s, 0), "");
}

TEST(AccessorText, CommsFamily) {
  Fixture f;
  // An unknown or missing key gives the literal "NOT FOUND", whereas a known key whose data is not
  // there gives none. The two must stay distinct.
  EXPECT_EQ(f.at("Comms.Data(BOGUS)"), txt("NOT FOUND"));
  EXPECT_EQ(f.at("Comms.Data"), txt("NOT FOUND"));
  EXPECT_EQ(f.at("Comms.Data(GAMENAME)"), none());
  EXPECT_EQ(f.at("Comms.Data(MYIPADDRESS)"), none());
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), none());
  EXPECT_EQ(f.at("Comms.IP"), none());
  EXPECT_EQ(f.at("Comms.ChatInput"), txt(""));
  f.set_up();
  // A track outside the lap tracks: text 299 (absent: "Not Found").
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("Not Found"));
  // Again in the other case than the set-up's "alps": membership of the lap tracks ignores case.
  f.app.lap_tracks = {"ALPS"};
  f.app.prepared.config.texts.fe_texts[420] = "1 lap";
  f.app.prepared.config.texts.fe_texts[427] = "8+ laps";
  // Lap counts are held to 1 through 8 before the text is picked. Both 0 and 1 read text 420, and
  // 12 counts as 8, which is 420 + 7 = 427.
  f.app.race_setup->race_laps = 0;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("1 lap"));
  f.app.race_setup->race_laps = 1;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("1 lap"));
  f.app.race_setup->race_laps = 12;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("8+ laps"));
  // Backwards and mirrored together have a text of their own, 413, so the result is not the plain
  // reverse text 411.
  f.app.prepared.config.texts.fe_texts[413] = "both";
  f.app.race_setup->race_backwards = true;
  f.app.race_setup->race_mirror = true;
  EXPECT_EQ(f.at("Comms.Data(TRACKDIRECTION)"), txt("both"));
}

TEST(AccessorText, ControllerBindings) {
  Fixture f;
  // The formats nest: text 219 names the pad, and that name fills the %s of text 218. A key uses
  // text 208 alone.
  f.app.prepared.config.texts.fe_texts[208] = "Key %s";
  f.app.prepared.config.texts.fe_texts[218] = "%s button %d";
  f.app.prepared.config.texts.fe_texts[219] = "Pad %d";
  using kvq_input::bindings::Binding;
  using kvq_input::bindings::BindingKind;
  // Maps a controller row to its input action. The bindings go in through this table, so the test
  // holds that row 0 is Accel, row 6 ShiftUp and row 12 Pause.
  const auto& rows = kvq_input::bindings::kRowActions;
  f.app.input.binding_map[kvq_input::bindings::kInputActions[rows[0]].code] = Binding{BindingKind::Key, 0, 0x1E, 0, 0, 'a'};
  // Pad and button are stored from 0 and shown from 1: pad 1, button 3 reads "Pad 2 button 4".
  f.app.input.binding_map[kvq_input::bindings::kInputActions[rows[12]].code] = Binding{BindingKind::Button, 1, 3, 0, 0, 0};
  f.app.input.binding_map[kvq_input::bindings::kInputActions[rows[6]].code] = Binding{BindingKind::Key, 0, 0x48, 0, 0, 0};
  EXPECT_EQ(f.at("Controller.Accel"), txt("Key A"));
  EXPECT_EQ(f.at("Controller.Pause"), txt("Pad 2 button 4"));
  EXPECT_EQ(f.at("Controller.Pause(ARC)"), none());
  EXPECT_EQ(f.at("Controller.ShiftUp"), txt("Key "));  // the up arrow: an arrow, no text
  EXPECT_EQ(f.at("Controller.ShiftUp(ARC)"), txt("0"));  // drawn as the upward arc
  EXPECT_EQ(f.at("Controller.Accel(ARC)"), none());
  // An action without a binding gives none, unlike the arrow key above, which is bound and still
  // yields its format with nothing filled in.
  EXPECT_EQ(f.at("Controller.Brake"), none());
  EXPECT_EQ(f.at("Controller.AllPads"), txt(""));
}

TEST(AccessorText, ByNameStage) {
  Fixture f;
  f.app.audio_levels.music_level = 64;
  EXPECT_EQ(f.at("Player.Name"), txt("ANNA"));
  // A cleared name is still a value, so the result is an empty text and not none.
  f.app.player_name.clear();
  EXPECT_EQ(f.at("Player.Name"), txt(""));
  EXPECT_EQ(f.at("Audio.MusicLevel"), txt("64"));
  // The percentage is worked out against the level's own scale: a music level of 64 is 50 percent,
  // while a force-feedback volume of 80 below stays 80.
  EXPECT_EQ(f.at("Audio.MusicLevel(PERCENT)"), txt("50"));
  f.app.fe_settings["fftotalvolume0"] = 80;
  EXPECT_EQ(f.at("FF.TotalVolume"), txt("80"));
  EXPECT_EQ(f.at("FF.TotalVolume(PERCENT)"), txt("80"));
  f.app.fe_settings["gammacorrection"] = 900;  // beyond the range: capped
  EXPECT_EQ(f.at("Graphics.GammaCorrection(PERCENT)"), txt("100"));
  EXPECT_EQ(f.at("Display.Map"), txt("Off"));
  EXPECT_EQ(f.at("Display.Gear"), txt("On"));
  // No career: the set-up values and the repair costs give none.
  EXPECT_EQ(f.at("Gear3"), none());
  EXPECT_EQ(f.at("QUICKFIX.ENGINE"), none());
  f.career();
  // A career alone is not enough: the garage is empty, so there is no car whose set-up could be
  // read. The repair cost in the same state is "0", not none.
  EXPECT_EQ(f.at("Gear3"), none());
  EXPECT_EQ(f.at("QUICKFIX.ENGINE"), txt("0"));
  // Part names outside the known set, the empty one included, give none even with a career.
  EXPECT_EQ(f.at("QUICKFIX.WHEELS"), none());
  EXPECT_EQ(f.at("QUICKFIX."), none());
  f.session->career.garage.emplace_back();
  // Checks presence only, because the number itself comes from the defaults of the new car.
  EXPECT_TRUE(f.at("Gear3").has_value());
}

// One name, two sources: whether a career exists decides which car list answers, even though the
// set-up stays in place throughout.
TEST(AccessorText, CarSettingsAlias) {
  Fixture f;
  f.set_up();
  f.app.prepared.car_name = "abc";
  // No career: zMergedList.Car, the set-up car.
  EXPECT_EQ(f.at("CARSETTINGS.CAR"), txt("Abc Roadster"));
  EXPECT_EQ(f.at("CARSETTINGS.CAR(SHORT)"), txt("ABC"));
  // With one: OwnedCars.Car, an empty garage.
  f.career();
  EXPECT_EQ(f.at("CARSETTINGS.CAR"), txt("no cars"));
  EXPECT_EQ(f.at("OwnedCars.Car(ASKINGPRICE)"), txt(""));
  EXPECT_EQ(f.at("OwnedCars.Car(CLASSLISTING)"), txt("nothing"));
  EXPECT_EQ(f.at("UsedCar.Car(SHORT)"), txt("no used cars"));
}

TEST(AccessorText, CarSourcesAndColours) {
  Fixture f;
  f.app.prepared.car_name = "abc";
  EXPECT_EQ(f.at("GenericCar2.Car"), none());
  // With no offered cars to look in, the prepared car's bare name is shown. Once the set-up exists
  // the same path gives the full name.
  EXPECT_EQ(f.at("PrizeCars.Car"), txt("abc"));
  EXPECT_EQ(f.at("zMergedList.Car"), txt("abc"));
  EXPECT_EQ(f.at("GenericCar.Colour"), txt("1"));
  EXPECT_EQ(f.at("OpponentCar.Car"), none());
  f.set_up();
  EXPECT_EQ(f.at("PrizeCars.Car"), txt("Abc Roadster"));
  EXPECT_EQ(f.at("PrizeCars.Car(CLASSLISTING)"), none());
  EXPECT_EQ(f.at("zMergedList.Car(SHORT)"), txt("ABC"));
  EXPECT_EQ(f.at("GenericCar.Colour"), txt("3"));
  f.app.race_setup->opponent_car = 4;
  EXPECT_EQ(f.at("OpponentCar.Car"), txt("mixed"));
  // Values past the last choice read the same as 4, so an out-of-range number still shows text
  // 641.
  f.app.race_setup->opponent_car = 9;
  EXPECT_EQ(f.at("OpponentCar.Car"), txt("mixed"));
}

TEST(AccessorText, ShowcaseText) {
  kvq_testkit::TempDir dir;
  Fixture f;
  f.set_up();
  // The copy is taken before model_code is set, so only the entry in offered_cars carries the file
  // stem.
  f.app.race_setup->all_cars = f.app.race_setup->offered_cars;
  f.app.race_setup->offered_cars[0].model_code = "abc";
  f.app.game_data_root = dir.path();
  // A .loc file of one table with two texts.
  kvq_testkit::LocContents loc;
  loc.tables.push_back({"First line", "Second line"});
  loc.ids = {{1, 0}, {2, 1}};
  // The file name is upper case and the stem is "abc", so the lookup has to match names without
  // regard to case.
  dir.write("FEData/Locale/ABC.LOC", kvq_testkit::loc_file(loc));
  // The argument is halved, dropping the remainder, and the result counts texts from 1: 2 and 3
  // both give the first, 4 the second, while 1 gives 0 and 6 gives 3, which have none. A plus sign
  // is accepted; a sign without digits, a negative number and one too large to hold give none.
  struct Case {
    std::string_view path;
    Text want;
  } cases[] = {
      {"Showcase.Text(1)", none()},  {"Showcase.Text(2)", txt("First line")}, {"Showcase.Text(3)", txt("First line")},
      {"Showcase.Text(-2)", none()}, {"Showcase.Text(+)", none()},            {"Showcase.Text(+4)", txt("Second line")},
      {"Showcase.Text(6)", none()},  {"Showcase.Text(99999999999999999999)", none()},
  };
  for (const auto& c : cases) EXPECT_EQ(f.at(c.path), c.want) << c.path;
  // A stem that would leave the folder gives none.
  f.app.race_setup->offered_cars[0].model_code = "../abc";
  EXPECT_EQ(f.at("Showcase.Text(2)"), none());
}

// Every name of the table reaches the family it belongs to; the names that
// never have a text give none in every state.
TEST(AccessorText, AlwaysNoneNamesInEveryState) {
  static constexpr std::string_view kNone[] = {
      "ABOOL", "ANINTEGER", "ANOTHER", "COMMS.ACCOUNTID", "COMMS.PASSWORD", "Camera.1", "Camera.2", "Camera.3",
      "Camera.4", "Camera.Current", "Comms.GameMode", "Comms.GameName", "Comms.PrimaryServerInput",
      "FDPrizeCars.Car", "Factory.MissionCheat", "Factory.ProfileNum", "FactoryDriver.Car", "Game.MaxHumanCars",
      "OwnedCar.DecalNum", "SliderA.Max", "SliderA.Min", "SliderB.Max", "SliderB.Min", "Test.Windowed",
      "Track2.Direction", "Track2.Laps", "Track2.Track", "Track2.Traffic", "Track3.Direction", "Track3.Laps",
      "Track3.Track", "Track3.Traffic", "Track4.Direction", "Track4.Laps", "Track4.Track", "Track4.Traffic",
      "Track5.Direction", "Track5.Laps", "Track5.Track", "Track5.Traffic", "Track6.Direction", "Track6.Laps",
      "Track6.Track", "Track6.Traffic", "Track7.Direction", "Track7.Laps", "Track7.Track", "Track7.Traffic",
      "UserList.NameInput", "XAxis.Max", "XAxis.Min", "XRot.Max", "XRot.Min", "YAxis.Max", "YAxis.Min", "YRot.Max",
      "YRot.Min", "ZAxis.Max", "ZAxis.Min", "ZRot.Max", "ZRot.Min"};
  // Fixes the size of the list, so a name dropped or added by accident stops the build instead of
  // quietly changing what is covered.
  static_assert(std::size(kNone) == 61);
  Fixture f;
  // Captures the fixture by reference, so each call checks the state as it is by then. The states
  // build up: the last one has a set-up, a career and a car. The label only tells failures apart.
  const auto check = [&](const char* state) {
    for (const auto name : kNone) {
      EXPECT_EQ(f.at(name), none()) << name << " " << state;
      // Repeats the name with an argument, since some names answer only with one and others only
      // without.
      EXPECT_EQ(f.at(std::string(name) + "(X)"), none()) << name << " " << state;
    }
  };
  check("bare");
  f.set_up();
  check("set-up");
  f.career();
  f.session->career.garage.emplace_back();
  check("career");
}

// The demo tree's quick-race screen: its bound rows read the demo start's
// track, laps, opponents and traffic.
TEST(AccessorText, DemoQuickRaceScreenShowsItsTrackLapsAndOpponents) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  od::main::CommandLineOptions options;
  options.fe_screen = "quickrace";
  // The front-end start's car is the default car; the demo's is "abc" (the
  // variable is put back as it was).
  const char* was = std::getenv("KVQ_DEFAULT_CAR");
  // Copies the value before the variable is changed, because the pointer from getenv may no longer
  // be valid after setenv.
  const std::optional<std::string> previous = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("KVQ_DEFAULT_CAR", kvq_testkit::demo::kDemoCar, 1);
  auto prepared =
      od::main::startup::prepare_app_state(options, kvq_assets::GameDataRoot{dir.path() / "title"}, true);
  // The variable is put back before the first ASSERT. An ASSERT returns from the test at once, and
  // a later restore would then leave the demo's car set for the tests that follow.
  if (previous) ::setenv("KVQ_DEFAULT_CAR", previous->c_str(), 1);
  else ::unsetenv("KVQ_DEFAULT_CAR");
  ASSERT_TRUE(prepared) << prepared.error().full_message();
  // The result is checked in two steps, first for an error and then for an empty value, since it
  // is dereferenced twice just below.
  ASSERT_TRUE(*prepared);
  AppState& app = **prepared;
  ASSERT_TRUE(app.race_setup.has_value());

  std::ifstream in(dir.path() / "title" / "FEData" / "Layouts" / "quickrace.lay", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  acc::AppAccessorTexts texts(app);
  std::map<std::string, std::string> shown;
  for (const auto& e : kvq_formats::lc::parse_lc_layout(script)) {
    // Elements without a bound value are skipped. Those that have one must all produce a text, so
    // a name the screen uses but the accessors do not answer fails here.
    const auto name = kvq_formats::lc::lc_element_str(e, "accessor");
    if (!name) continue;
    const auto value = texts.accessor_text(*name);
    ASSERT_TRUE(value.has_value()) << *name;
    shown[std::string(*name)] = std::string(*value);
  }
  EXPECT_EQ(shown["Track1.Track"], kvq_testkit::demo::kDemoTrackTitle);
  EXPECT_EQ(shown["Track1.Laps"], std::to_string(app.race_setup->race_laps));
  EXPECT_EQ(shown["Game.NumOpponents"], std::to_string(app.race_setup->opponents));
  const char* traffic[] = {"None", "Light", "Medium", "Heavy"};
  // Holding the traffic value to 3 keeps the index inside the four-entry array.
  EXPECT_EQ(shown["Track1.Traffic"], traffic[std::min<std::uint32_t>(app.race_setup->race_traffic, 3)]);
  EXPECT_EQ(shown["GenericCar.Car"], kvq_testkit::demo::kDemoCarName);
  // Counts distinct names, since repeated ones share a map entry. Looking up an absent name with
  // [] also adds it, so the comparisons above, not this count, detect a missing one.
  EXPECT_EQ(shown.size(), 6u);
}


// The mission shown is the first the career has not done (status 1).
TEST(AccessorText, FactoryMissionTexts) {
  Fixture f;
  auto& texts = f.app.prepared.config.texts.fe_texts;
  texts[2500] = "narrator";
  texts[2503] = "third narrator";
  texts[3000] = "win by a lap";
  texts[3100] = "well driven";
  texts[3505] = "second profile";
  f.app.factory_profile_number = 1;
  // The profile name depends on the profile number alone, so it is available before any career
  // exists.
  EXPECT_EQ(f.at("Factory.Data(profilename)"), txt("second profile"));
  EXPECT_EQ(f.at("Factory.Data(NARRNAME)"), none());  // no career
  f.career();
  EXPECT_EQ(f.at("Factory.Data(NARRNAME)"), none());  // no missions
  kvq_formats::career::FactoryRecord done, next;
  // The narrator's number is added to 2500, so 3 reads text 2503.
  done.word_112 = 3;
  // The field is unsigned and holds 65532 here. It has to be read as signed to give -4, which then
  // falls back to text 2500.
  next.word_112 = static_cast<std::uint16_t>(-4);  // below 1: the first narrator
  next.word_12 = 3000;
  next.word_0 = 3100;
  // A track number that the catalogue lacks still gives a text made from the number, "track 77",
  // and not none.
  next.word_8 = 77;  // no such track
  f.session->catalogues.factories = {done, next};
  f.session->career.missions = {1};  // the second lies past the status list: not done
  EXPECT_EQ(f.at("Factory.Data(NARRNAME)"), txt("narrator"));
  EXPECT_EQ(f.at("Factory.Data(MISSONDESC)"), txt("win by a lap"));
  EXPECT_EQ(f.at("Factory.Data(ENDOFLEVEL)"), txt("well driven"));
  EXPECT_EQ(f.at("Factory.Data(TRACKNAME)"), txt("track 77"));
  EXPECT_EQ(f.at("Factory.Data(MISSIONDESC)"), none());  // the title's spelling only
  // Status 0 leaves the first mission open, so the record named done is now the one shown. With
  // both at 1 no mission is left and the result is none.
  f.session->career.missions = {0, 1};
  EXPECT_EQ(f.at("Factory.Data(NARRNAME)"), txt("third narrator"));
  f.session->career.missions = {1, 1};
  EXPECT_EQ(f.at("Factory.Data(NARRNAME)"), none());
}

// The selected tournament's texts, its event's track and record, and the
// dealer car the career screen offers.
TEST(AccessorText, TournamentFamily) {
  Fixture f;
  auto& texts = f.app.prepared.config.texts.fe_texts;
  texts[3000] = "Spring Cup";
  texts[3001] = "Three races";
  EXPECT_EQ(f.at("Tournament.Data(CASH)"), none());
  EXPECT_EQ(f.at("Tournament.Tournament"), none());
  f.career();
  f.session->career.money = 1234567;
  EXPECT_EQ(f.at("Tournament.Data(CASH)"), txt("1,234,567"));
  EXPECT_EQ(f.at("Tournament.Data(ENDERAHEADER)"), none());
  EXPECT_EQ(f.at("Tournament.Tournament"), none());  // nothing to select
  EXPECT_EQ(f.at("Tournament.RemainingTracks"), none());

  kvq_formats::career::TournamentRecord cup;
  // The tournament's own number, which is also the key of its entry in career.tournaments below.
  cup.word_0 = 40;
  cup.word_220 = 3000;
  cup.word_272 = 3001;
  cup.word_232 = 12500;
  kvq_formats::career::TournamentEvent race;
  // Links the event to its track by number: the catalogue track whose head starts with 7.
  race.word_0 = 7;
  cup.events = {race};
  cup.eligible_cars = {20};
  f.session->catalogues.tournaments = {cup};
  kvq_formats::career::TrackRecord coast;
  // Low byte first once more: 0x89, 0x03 is 0x0389 = 905.
  coast.head = {7, 0, 0, 0, 0x89, 0x03, 0, 0};  // track 7, name text 905
  // Times count in 64ths of a second: 3840 + 320 + 32 = 4192, and 4192 / 64 = 65.5 seconds, shown
  // as "01:05.50".
  coast.holders = {{"ANNA", "ABC", 3840 + 64 * 5 + 32}};
  f.session->catalogues.tracks = {coast};
  f.session->catalogues.texts.fe_texts[905] = "Coast Road";  // the catalogue's own texts
  f.session->career.tournaments[40].completions = 2;
  struct Case {
    std::string_view path;
    Text want;
  } cases[] = {
      {"Tournament.Tournament", txt("Spring Cup")},
      {"Tournament.Tournament(DESCRIPTION)", txt("Three races")},
      {"Tournament.Tournament(ENTRYFEE)", txt("12,500")},
      {"Tournament.Tournament(TIMESCOMPLETED)", txt("2")},
      {"Tournament.Tournament(LOCATION)", txt("Coast Road")},
      {"Tournament.Tournament(RECORDTIME)", txt("01:05.50")},
      {"Tournament.Tournament(BOGUS)", none()},
      {"Tournament.RemainingTracks", txt("Coast Road")},
      {"Tournament.RemainingTracks(X)", none()},
      {"Tournament.Data(DEALERCARPRICE)", none()},  // no dealer car yet
  };
  for (const auto& c : cases) EXPECT_EQ(f.at(c.path), c.want) << c.path;
  f.session->career.tournaments[40].completions = 0;
  // Without a record holder there is no time to format, so the record gives none rather than a
  // zero time.
  f.session->catalogues.tracks[0].holders.clear();
  EXPECT_EQ(f.at("Tournament.Tournament(RECORDTIME)"), none());

  // A car the tournament admits and the dealer sells: the screen's only row.
  kvq_formats::career::CarDbEntry dealer;
  // Matches the tournament's eligible_cars entry; without that match the car would not be offered.
  dealer.car_id = 20;
  dealer.name = "Dealer Special";
  dealer.variant_key = "special";
  dealer.first_year = 1900;
  dealer.last_year = 2000;
  dealer.price = 4000;
  f.session->catalogues.cars = {dealer};
  EXPECT_EQ(f.at("DealerCar.Car"), txt("Dealer Special"));
  // The expected price comes from the same economy function, so this checks which car and year are
  // used and how the number is grouped, not the price rule. The year 1950 lies within the car's
  // first and last years.
  EXPECT_EQ(f.at("Tournament.Data(DEALERCARPRICE)"),
            txt(acc::format_grouped_number(kvq_game::career::economy::dealer_car_price(dealer, 1950))));
}

TEST(AccessorText, ClassListing) {
  Fixture f;
  f.set_up();
  auto& car = f.app.race_setup->offered_cars[0];
  auto& texts = f.app.prepared.config.texts.fe_texts;
  texts[2] = "Class B";
  texts[16] = "Roadster";
  // Class 9 has no class text, so the listing is none although the body text exists. Class 12
  // reads text 2, and text_id 3 reads text 13 + 3 = 16. Both halves are needed.
  car.car_class = 9;
  car.text_id = 3;
  EXPECT_EQ(f.at("GenericCar.Car(CLASSLISTING)"), none());
  car.car_class = 12;
  EXPECT_EQ(f.at("GenericCar.Car(CLASSLISTING)"), txt("Class B Roadster"));
  EXPECT_EQ(f.at("zMergedList.Car(CLASSLISTING)"), txt("Class B Roadster"));
  car.text_id = 4;  // no text 17
  EXPECT_EQ(f.at("GenericCar.Car(CLASSLISTING)"), none());
}

TEST(AccessorText, PartsFamily) {
  Fixture f;
  auto& texts = f.app.prepared.config.texts.fe_texts;
  texts[2550] = "Parts for %s";
  texts[60] = "Sport";
  texts[560] = "Sport exhaust";
  EXPECT_EQ(f.at("Parts.ShoppingList(TOTAL)"), none());
  f.career();
  // An empty list totals "0" once a career exists; without one the total is none.
  EXPECT_EQ(f.at("Parts.ShoppingList(TOTAL)"), txt("0"));
  EXPECT_EQ(f.at("Parts.RepairShoppingList(TOTAL)"), txt("0"));
  EXPECT_EQ(f.at("Parts.AllParts"), none());  // empty garage
  EXPECT_EQ(f.at("Parts.InstallList"), none());
  kvq_formats::career::CarDbEntry car;
  car.car_id = 12;
  car.name = "Abc Roadster";
  f.session->catalogues.cars = {car};
  kvq_formats::career::PartRecord exhaust;
  exhaust.part_id = 5;
  // Serves two texts: 60 is the short word put before the part's name, giving "Sport X-1", and 60
  // + 500 = 560 is the full text shown when an argument is given.
  exhaust.word_4 = 60;
  exhaust.name = "X-1";
  exhaust.part_type = 1;
  exhaust.word_92 = 300;
  f.session->catalogues.parts = {exhaust};
  auto& owned = f.session->career.garage.emplace_back();
  owned.car_id = 12;
  // Garage and catalogue are joined by number: the car through car_id 12, the fitted part through
  // part_id 5.
  owned.parts = {5};
  EXPECT_EQ(f.at("Parts.AllParts"), txt("Parts for Abc Roadster"));
  EXPECT_EQ(f.at("Parts.InstallList"), txt("Sport X-1"));
  EXPECT_EQ(f.at("Parts.InstallList(X)"), txt("Sport exhaust"));
  // Lists of rows: an empty text for the selected row; the argument is case-sensitive.
  EXPECT_EQ(f.at("Parts.ShoppingList(total)"), txt(""));
  EXPECT_EQ(f.at("Parts.UsedDamageList"), txt(""));
  // The same part twice counts twice; the total does not merge duplicates.
  f.session->shopping_list = {5, 5};
  EXPECT_EQ(f.at("Parts.ShoppingList(TOTAL)"),
            txt(std::to_string(2 * kvq_game::career::shop::part_price_in_year(exhaust, f.session->career.year))));
}

// The network values with a LAN browser and then a session.
TEST(AccessorText, CommsWithABrowserAndASession) {
  Fixture f;
  auto& texts = f.app.prepared.config.texts.fe_texts;
  texts[281] = "off";
  texts[282] = "on";
  texts[287] = "free";
  // No session: the player list is eight free slots; the game lists are absent.
  EXPECT_EQ(f.at("Comms.PlayerList"), txt("free"));
  EXPECT_EQ(f.at("Comms.GamesList"), none());
  EXPECT_EQ(f.at("Comms.IPList"), none());
  EXPECT_EQ(f.at("Comms.Data(POSITIONALUPDATES)"), none());
  EXPECT_EQ(f.at("Comms.Positional"), txt("on"));  // no browser: counts as set

  // Declared before the browser and the session, which both take their clock from it, so it
  // outlives them.
  kvq_testkit::net::ManualClock clock;
  od::netplay::lobby::BrowserContext context;
  context.clock = clock.clock();
  context.switches.probe = "off";
  context.game_version = "3.5";
  auto browser = od::netplay::lobby::open_lan_browser("ANA", context);
  ASSERT_TRUE(browser) << browser.error().message();
  f.app.fe.lan_browser.emplace(std::move(*browser));
  // Refers into the optional, so it stays valid only while the browser is neither replaced nor
  // reset.
  auto& b = *f.app.fe.lan_browser;
  b.current_address = "10.0.0.9";
  EXPECT_EQ(f.at("Comms.IP"), txt("10.0.0.9"));
  // The browser was opened as "ANA" while the player is "ANNA", so this shows that the game name
  // comes from the browser.
  EXPECT_EQ(f.at("Comms.Data(GAMENAME)"), txt("ANA'S RACE"));
  EXPECT_EQ(f.at("Comms.Data(MYIPADDRESS)"), txt(""));
  f.app.fe.lan_positional_updates = false;
  EXPECT_EQ(f.at("Comms.Data(POSITIONALUPDATES)"), txt("off"));
  EXPECT_EQ(f.at("Comms.Positional"), txt("off"));
  EXPECT_EQ(f.at("Comms.GamesList"), txt(""));  // rows of columns
  EXPECT_EQ(f.at("Comms.IPList"), txt(""));     // nothing found yet
  od::netplay::lobby::FoundSession found;
  found.address = kvq_platform::udp::SocketAddress::v4({10, 0, 0, 7}, 9442);
  b.found.push_back(found);
  EXPECT_EQ(f.at("Comms.IPList"), txt(found.address.to_string()));

  // Account and password are filled in, so the two none results at the end are checked against a
  // session that was really given them.
  od::netplay::internet::LinkRequest request{std::nullopt, "Ann", "acct", "pw", "3.5"};
  od::netplay::session::OpenContext open;
  open.clock = clock.clock();
  auto session = od::netplay::internet::lobby_link(request, open);
  ASSERT_TRUE(session) << session.error().message();
  f.app.net_session.emplace(std::move(*session));
  f.app.fe.lan_positional_updates = true;
  // The browser is still present, so this also fixes the precedence: once a session exists, its
  // game name is the one shown.
  EXPECT_EQ(f.at("Comms.Data(GAMENAME)"), txt(od::netplay::lobby::game_name_text(*f.app.net_session)));
  EXPECT_EQ(f.at("Comms.Data(POSITIONALUPDATES)"), txt("on"));
  EXPECT_EQ(f.at("Comms.PlayerList"), txt(""));
  EXPECT_EQ(f.at("Comms.ServerList"), txt(""));
  // The secrets never show.
  EXPECT_EQ(f.at("COMMS.PASSWORD"), none());
  EXPECT_EQ(f.at("COMMS.ACCOUNTID"), none());
}

TEST(AccessorText, ControllerListsAndTheKeyboardName) {
  Fixture f;
  EXPECT_EQ(f.at("Controller.AllControllers"), txt("Keyboard"));
  EXPECT_EQ(f.at("Controller.AllPads(1)"), txt("Keyboard"));  // an argument reads the whole list
  EXPECT_EQ(f.at("Controller.AllPads"), txt(""));
  // Both indexes point far past a list that holds just the keyboard, and are held to its last
  // entry.
  f.app.controller_list_index = {7, 7};
  EXPECT_EQ(f.at("Controller.AllControllers"), txt("Keyboard"));  // clamped
  // The tables hold texts decoded from Windows-1252: a Cyrillic name read
  // through that code page shows as these letters.
  f.app.prepared.config.texts.fe_texts[208] = "\u00CA\u00EB\u00E0\u00E2";
  // The keyboard's name follows the script that text 208 is written in. Putting a Latin text back
  // restores "Keyboard", so the choice is made afresh on each read.
  EXPECT_NE(f.at("Controller.AllControllers"), txt("Keyboard"));
  f.app.prepared.config.texts.fe_texts[208] = "Key %s";
  EXPECT_EQ(f.at("Controller.AllControllers"), txt("Keyboard"));
}

// The force-feedback and gamma levels: the option screens' value, else
// fe.txt's number, else the default, held to the range.
TEST(AccessorText, LevelSettingsReadFeTxt) {
  Fixture f;
  EXPECT_EQ(f.at("FF.RoadVolume"), txt("50"));
  // The three entries cover a plain number, a signed one beyond the range, which is held to 400,
  // and one that is no number, which counts as absent and gives the default 50.
  f.app.fe_text = {{"ffroadvolume0", "70"}, {"gammacorrection", "+900"}, {"ffenginevolume0", "x"}};
  EXPECT_EQ(f.at("FF.RoadVolume"), txt("70"));
  EXPECT_EQ(f.at("Graphics.GammaCorrection"), txt("400"));
  EXPECT_EQ(f.at("FF.EngineVolume"), txt("50"));
  // The option screen's 20 wins over the 70 that the text file still holds.
  f.app.fe_settings["ffroadvolume0"] = 20;
  EXPECT_EQ(f.at("FF.RoadVolume"), txt("20"));
  EXPECT_EQ(f.at("FF.RoadVolume(PERCENT)"), txt("20"));
}

}  // namespace
}  // namespace accessors_test
