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
#include "kvq_input/bindings.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/loc.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/main/startup.hpp"

namespace accessors_test {
namespace {

namespace od = open_driftmoor;
namespace acc = od::accessors;
using od::app::state::AppState;
using Text = std::optional<std::string>;

Text none() { return std::nullopt; }
Text txt(std::string s) { return s; }

struct Fixture {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session;

  Fixture() {
    auto& t = app.prepared.config.texts.fe_texts;
    t = {{400, "heavy"}, {401, "busy"},  {402, "light"},   {403, "none"},    {410, "forward"}, {411, "reverse"},
         {450, "easy"},  {451, "medium"}, {452, "hard"},   {704, "on"},      {705, "off"},     {1500, "Off"},
         {1501, "On"},   {1808, "Map"},   {1809, "Full"},  {1830, "Radar"},  {438, "no traffic"}, {430, "fwd"},
         {50, "no cars"}, {51, "no used cars"}, {612, "nothing"}, {641, "mixed"}, {900, "Alpine Pass"}};
    app.player_name = "ANNA";
  }
  void set_up() {
    od::app::race_setup::RaceSetupState s;
    s.tracks = {"alps", "coast"};
    s.race_laps = 3;
    s.opponents = 5;
    s.knockout_opponents = 3;
    s.difficulty = 7;
    kvq_formats::career::CarDbEntry car;
    car.car_id = 12;
    car.name = "Abc Roadster";
    car.designation = "ABC";
    s.offered_cars = {car};
    s.colour_index = 2;
    app.race_setup = std::move(s);
  }
  void career() {
    session = std::make_shared<od::career_ui::CareerSession>();
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  Text at(std::string_view path) { return acc::accessor_text(app, path); }
};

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
  EXPECT_EQ(f.at("Game.NumOpponents(x))))"), txt("5"));
  EXPECT_EQ(f.at("Game.NumKOOpponents"), txt("3"));
  EXPECT_EQ(f.at("Game.Damage"), txt("on"));
  f.app.race_setup->damage = false;
  EXPECT_EQ(f.at("Game.Damage"), txt("off"));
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
  rec.name = "ALPS";
  rec.head = {0, 0, 0, 0, 0x84, 0x03, 0, 0};  // name text 900
  f.app.prepared.config.track_catalogue.tracks = {rec};
  EXPECT_EQ(f.at("Track1.Track"), txt("Alpine Pass"));
  EXPECT_EQ(f.at("Track1.Track(SHORT)"), none());  // no text 940
}

TEST(AccessorText, KnockoutSlots) {
  Fixture f;
  f.set_up();
  auto& s = *f.app.race_setup;
  s.knockout_races[1] = {1, 5, 2, true, false};
  EXPECT_EQ(f.at("Knockout.TrackNumber(2TRACKNUMBER)"), txt("3"));
  s.knockout_opponents = 2;
  EXPECT_EQ(f.at("Knockout.TrackNumber(2TRACKNUMBER)"), none());
  EXPECT_EQ(f.at("Knockout.TrackNumber(TRACKNUMBER)"), txt("1"));
  EXPECT_EQ(f.at("Knockout.TrackNumber(X)"), none());
  // Slot 0 of a non-empty slot list: the set-up's own laps.
  EXPECT_EQ(f.at("Knockout.Laps"), txt("3"));
  s.knockout_race = 1;
  EXPECT_EQ(f.at("Knockout.Laps"), txt("5"));
  EXPECT_EQ(f.at("Knockout.Track"), txt("coast"));
  EXPECT_EQ(f.at("Knockout.Direction"), txt("reverse"));
  // A slot beyond the slot list reads laps 2, traffic 0, direction 0.
  s.knockout_races.resize(1);
  s.knockout_opponents = 8;
  EXPECT_EQ(f.at("Knockout.TrackNumber(1TRACKTRAFFIC)"), txt("no traffic"));
  EXPECT_EQ(f.at("Knockout.TrackNumber(1TRACKDIRECTION)"), txt("fwd"));
  EXPECT_EQ(acc::knockout_slot_track_name(s, 4), "alps");
  s.tracks.clear();
  EXPECT_EQ(acc::knockout_slot_track_name(s, 0), "");
}

TEST(AccessorText, CommsFamily) {
  Fixture f;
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
  f.app.lap_tracks = {"ALPS"};
  f.app.prepared.config.texts.fe_texts[420] = "1 lap";
  f.app.prepared.config.texts.fe_texts[427] = "8+ laps";
  f.app.race_setup->race_laps = 0;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("1 lap"));
  f.app.race_setup->race_laps = 1;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("1 lap"));
  f.app.race_setup->race_laps = 12;
  EXPECT_EQ(f.at("Comms.Data(TRACKLAPS)"), txt("8+ laps"));
  f.app.prepared.config.texts.fe_texts[413] = "both";
  f.app.race_setup->race_backwards = true;
  f.app.race_setup->race_mirror = true;
  EXPECT_EQ(f.at("Comms.Data(TRACKDIRECTION)"), txt("both"));
}

TEST(AccessorText, ControllerBindings) {
  Fixture f;
  f.app.prepared.config.texts.fe_texts[208] = "Key %s";
  f.app.prepared.config.texts.fe_texts[218] = "%s button %d";
  f.app.prepared.config.texts.fe_texts[219] = "Pad %d";
  using kvq_input::bindings::Binding;
  using kvq_input::bindings::BindingKind;
  const auto& rows = kvq_input::bindings::kRowActions;
  f.app.named_bindings[rows[0]] = Binding{BindingKind::Key, 0, 0x1E, 0, 0, 'a'};
  f.app.named_bindings[rows[12]] = Binding{BindingKind::Button, 1, 3, 0, 0, 0};
  f.app.named_bindings[rows[6]] = Binding{BindingKind::Key, 0, 0x48, 0, 0, 0};
  EXPECT_EQ(f.at("Controller.Accel"), txt("Key A"));
  EXPECT_EQ(f.at("Controller.Pause"), txt("Pad 2 button 4"));
  EXPECT_EQ(f.at("Controller.Pause(ARC)"), none());
  EXPECT_EQ(f.at("Controller.ShiftUp"), txt("Key "));  // the up arrow: an arrow, no text
  EXPECT_EQ(f.at("Controller.Brake"), none());
  EXPECT_EQ(f.at("Controller.AllPads"), txt(""));
}

TEST(AccessorText, ByNameStage) {
  Fixture f;
  f.app.prepared.config.audio.music = 64;
  EXPECT_EQ(f.at("Player.Name"), txt("ANNA"));
  f.app.player_name.clear();
  EXPECT_EQ(f.at("Player.Name"), txt(""));
  EXPECT_EQ(f.at("Audio.MusicLevel"), txt("64"));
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
  EXPECT_EQ(f.at("Gear3"), none());
  EXPECT_EQ(f.at("QUICKFIX.ENGINE"), txt("0"));
  EXPECT_EQ(f.at("QUICKFIX.WHEELS"), none());
  EXPECT_EQ(f.at("QUICKFIX."), none());
  f.session->career.garage.emplace_back();
  EXPECT_TRUE(f.at("Gear3").has_value());
}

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
  f.app.race_setup->opponent_car = 9;
  EXPECT_EQ(f.at("OpponentCar.Car"), txt("mixed"));
}

TEST(AccessorText, ShowcaseText) {
  kvq_testkit::TempDir dir;
  Fixture f;
  f.set_up();
  f.app.race_setup->all_cars = f.app.race_setup->offered_cars;
  f.app.race_setup->offered_cars[0].model_code = "abc";
  f.app.game_data_root = dir.path();
  // A .loc file of one table with two texts.
  kvq_testkit::LocContents loc;
  loc.tables.push_back({"First line", "Second line"});
  loc.ids = {{1, 0}, {2, 1}};
  dir.write("FEData/Locale/ABC.LOC", kvq_testkit::loc_file(loc));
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
  static_assert(std::size(kNone) == 61);
  Fixture f;
  const auto check = [&](const char* state) {
    for (const auto name : kNone) {
      EXPECT_EQ(f.at(name), none()) << name << " " << state;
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
// track, laps and opponents.
TEST(AccessorText, DemoQuickRaceScreenShowsItsTrackLapsAndOpponents) {
  kvq_testkit::TempDir dir;
  kvq_testkit::demo::write_demo_data(dir.path() / "title");
  od::main::CommandLineOptions options;
  options.fe_screen = "quickrace";
  // The front-end start's car is the default car; the demo's is "abc" (the
  // variable is put back as it was).
  const char* was = std::getenv("KVQ_DEFAULT_CAR");
  const std::optional<std::string> previous = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("KVQ_DEFAULT_CAR", kvq_testkit::demo::kDemoCar, 1);
  auto prepared =
      od::main::startup::prepare_app_state(options, kvq_assets::GameDataRoot{dir.path() / "title"}, true);
  if (previous) ::setenv("KVQ_DEFAULT_CAR", previous->c_str(), 1);
  else ::unsetenv("KVQ_DEFAULT_CAR");
  ASSERT_TRUE(prepared) << prepared.error().full_message();
  ASSERT_TRUE(*prepared);
  AppState& app = **prepared;
  ASSERT_TRUE(app.race_setup.has_value());

  std::ifstream in(dir.path() / "title" / "FEData" / "Layouts" / "quickrace.lay", std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  acc::AppAccessorTexts texts(app);
  std::map<std::string, std::string> shown;
  for (const auto& e : kvq_formats::lc::parse_lc_layout(script)) {
    const auto name = kvq_formats::lc::lc_element_str(e, "accessor");
    if (!name) continue;
    const auto value = texts.accessor_text(*name);
    ASSERT_TRUE(value.has_value()) << *name;
    shown[std::string(*name)] = std::string(*value);
  }
  EXPECT_EQ(shown["Track1.Track"], kvq_testkit::demo::kDemoTrack);
  EXPECT_EQ(shown["Track1.Laps"], std::to_string(app.race_setup->race_laps));
  EXPECT_EQ(shown["Game.NumOpponents"], std::to_string(app.race_setup->opponents));
  EXPECT_EQ(shown.size(), 4u);
}

}  // namespace
}  // namespace accessors_test
