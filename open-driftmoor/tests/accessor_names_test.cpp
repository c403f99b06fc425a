// Every name the layout scripts may bind, over one state with a race set-up
// and a career: each name gives the text of the family it belongs to. Every
// front-end text id n reads "t<n>", so a text shows which id it came from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kvq_game/career/condition.hpp"
#include "kvq_input/bindings.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace accessor_names_test {
namespace {

namespace od = open_driftmoor;
using od::app::state::AppState;
using Text = std::optional<std::string>;

// Used both to fill the text table and to state the expected text, so t(452) means the accessor
// must have looked up id 452, whatever that text would say in the game.
std::string t(std::uint32_t id) { return "t" + std::to_string(id); }

// The one state that all names are read against. Its numbers are chosen to differ within a family
// where possible, so an accessor that reads a neighbouring field gives a visibly wrong text.
// Changing a value here means changing the matching expectation in groups().
struct State {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();

  State() {
    auto& texts = app.prepared.config.texts.fe_texts;
    // Ids 0 to 10999 cover the highest id the groups name, 10328.
    for (std::uint32_t id = 0; id < 11000; ++id) texts[id] = t(id);
    // Has to follow the loop, which would otherwise leave "t208" here. The binding group relies on
    // the placeholder to show which key was found.
    texts[208] = "Key %s";
    od::app::race_setup::RaceSetupState s;
    // Two tracks, so that reading the wrong entry gives "coast" where the track group wants
    // "alps".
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
    // The same entry is both offered and in the catalogue, and the garage car below carries its
    // id, 12. That is why sources as different as GenericCar.Car and OwnedCars.Car can expect the
    // same name.
    session->catalogues.cars = {car};
    session->career.garage.emplace_back().car_id = 12;
    // The career shares ownership of the session with this struct, so both see the same catalogue
    // and garage.
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    // Five different levels, 21 to 25, kept apart from the 11 to 16 used for the settings below.
    app.audio_levels.music_level = 21;
    app.audio_levels.sfx_level = 22;
    app.audio_levels.engine_level = 23;
    app.audio_levels.speech_level = 24;
    app.audio_levels.ambient_level = 25;
    const char* ff[] = {"fftotalvolume0", "ffroadvolume0", "ffenginevolume0", "ffcollisionvolume0",
                        "ffroadgripvolume0", "gammacorrection"};
    // The position in `ff` decides the value: fftotalvolume0 is 11, ffenginevolume0 is 13,
    // gammacorrection is 16. The `order` list in groups() must keep the same sequence.
    for (std::uint64_t i = 0; i < std::size(ff); ++i) app.fe_settings[ff[i]] = 11 + i;
    // Every action bound to a letter key: A for the first row, B for the next.
    using kvq_input::bindings::Binding;
    using kvq_input::bindings::BindingKind;
    // Goes by row, not by action code: the row gives an action, and that action's code is the key
    // of the map. The letters therefore follow the row order, which the `actions` list in groups()
    // has to match.
    for (std::size_t i = 0; i < kvq_input::bindings::kRowCount; ++i)
      app.input.binding_map[kvq_input::bindings::kInputActions[kvq_input::bindings::kRowActions[i]].code] =
          Binding{BindingKind::Key, 0, 0, 0, 0, static_cast<std::uint32_t>('a' + i)};
  }
};

// One family of names with a shared rule for the expected text. The label appears only in failure
// messages.
struct Group {
  std::string label;
  std::vector<std::string_view> names;
  // The path asked (the name with an argument where the family needs one;
  // empty: the name alone) and the text it must give.
  std::function<std::string(std::string_view)> path;
  // Receives the bare name, not the path with its argument. An empty optional means the accessor
  // must give no text at all, which is a different result from an empty string.
  std::function<Text(State&, std::string_view)> want;
};


// The table of expectations. Most families state literal texts that follow from the values in
// State or from what it leaves unset; a new name goes into exactly one family and raises the total
// checked at the end of the test.
std::vector<Group> groups() {
  std::vector<Group> g;
  g.push_back({"option choice",
               {"Audio.Mode",
                "Audio.Quality",
                "CDPlayer.Options",
                "CDPlayer.View",
                "Car.ABS",
                "Car.Roof",
                "Car.Traction",
                "Car.Transmission",
                "Comms.Collision",
                "Display.Damage",
                "Display.DispCols",
                "Display.Gear",
                "Display.Map",
                "Display.MapScale",
                "Display.OppList",
                "Display.RearView",
                "Display.RecordTime",
                "Display.ScreenLayout",
                "Display.SpeedUnits",
                "Display.Speedometer",
                "Display.SplitTimes",
                "Display.Tach",
                "Display.Translucency",
                "Graphics.CarChrome",
                "Graphics.CarDetail",
                "Graphics.DetailedShadows",
                "Graphics.Headlights",
                "Graphics.LensFlare",
                "Graphics.Reflections",
                "Graphics.ShadowMapping",
                "Graphics.SkyRendering",
                "Graphics.SpecialFX",
                "Graphics.TextureDetail",
                "Graphics.TexturedDamage",
                "Graphics.TripleBuffer",
                "Graphics.ViewDistance",
                "Graphics.WideScreen",
                "OwnedCar.PackageNum",
                "Tournament.EventType"},
               {},
               [](State& s, std::string_view n) -> Text {
                 // Without this check a name missing from the option table could give no text on
                 // both sides and still compare equal.
                 EXPECT_NE(od::app::fe_choices::find_option(n), nullptr) << n;
                 const auto c = od::app::fe_choices::option_choice(s.app, n);
                 // An option with no current choice, or an index past its list, must read as no
                 // text.
                 if (!c || c->index >= c->choices.size()) return std::nullopt;
                 return t(c->choices[c->index]);
               }});
  // Finds the value by position, since the group's own names are in alphabetical order.
  // FF.EngineVolume is third in `order`, so it gives 11 + 2 = "13", the number State stored under
  // ffenginevolume0.
  const auto level = [](std::string_view n) -> std::string {
    static const std::vector<std::string_view> order{"FF.TotalVolume",    "FF.RoadVolume",     "FF.EngineVolume",
                                                     "FF.CollisionVolume", "FF.RoadGripVolume", "Graphics.GammaCorrection"};
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == n) return std::to_string(11 + i);
    // Becomes an empty text, not an absent one, when the group returns it. A name added to the
    // group but not to `order` would thus demand "".
    return {};
  };
  // The lambda takes `level` by copy because it is called after groups() has returned.
  g.push_back({"level value",
               {"FF.CollisionVolume", "FF.EngineVolume", "FF.RoadGripVolume", "FF.RoadVolume", "FF.TotalVolume",
                "Graphics.GammaCorrection"},
               {},
               [level](State&, std::string_view n) -> Text { return level(n); }});
  g.push_back({"audio byte",
               {"Audio.AmbientLevel", "Audio.EngineLevel", "Audio.MusicLevel", "Audio.SfxLevel", "Audio.SpeechLevel"},
               {},
               [](State&, std::string_view n) -> Text {
                 if (n == "Audio.MusicLevel") return "21";
                 if (n == "Audio.SfxLevel") return "22";
                 if (n == "Audio.EngineLevel") return "23";
                 if (n == "Audio.SpeechLevel") return "24";
                 return "25";
               }});
  // State gives the garage car an id and no set-up, so the defaults are expected. The slider's row
  // index picks both the default value and the way it is written, which ties the order of
  // kDefaultSetup to that of the slider table.
  g.push_back({"set-up value",
               {"BrakeBias", "FDownForce", "FTirePressure", "Gear0", "Gear1", "Gear2", "Gear3", "Gear4", "Gear5",
                "Gear6", "Gear7", "RDownForce", "RTirePressure", "RideHeight", "ShockRate", "SteeringToe", "Suspension"},
               {},
               [](State&, std::string_view n) -> Text {
                 const auto& rows = kvq_game::career::record::car_setup_sliders;
                 for (std::size_t i = 0; i < rows.size(); ++i)
                   if (rows[i].name == n)
                     return kvq_game::career::condition::setup_value_text(i, kvq_game::career::record::kDefaultSetup[i]);
                 return std::nullopt;
               }});
  // The garage car has nothing but its id set, so there is no damage to charge for and each cost
  // must read "0", not be absent.
  g.push_back({"repair cost",
               {"QUICKFIX.BODYWORK", "QUICKFIX.BRAKES", "QUICKFIX.COSMETIC", "QUICKFIX.ENGINE", "QUICKFIX.OVERALL",
                "QUICKFIX.SHOCKS", "QUICKFIX.SUSPENSION", "QUICKFIX.SWAYBARS", "QUICKFIX.TIRES", "QUICKFIX.TRANSMISSION"},
               {},
               [](State&, std::string_view) -> Text { return "0"; }});
  // Three outcomes meet here: a list that does not exist gives no text, a list with nothing
  // selected gives an empty one, and the player list gives text 287.
  g.push_back({"selected list row",
               {"CDPlayer.AvailableList", "Comms.GamesList", "Comms.IPList", "Comms.LobbyPlayerList", "Comms.ModemList",
                "Comms.PhoneList", "Comms.PlayerList", "Comms.ServerList", "Parts.OwnedDamageRepairList",
                "Parts.UsedDamageList", "Replay.List", "Track.Records", "UserList.UserList"},
               {},
               [](State&, std::string_view n) -> Text {
                 // No session, no browser, no records: those lists are absent.
                 if (n == "Comms.GamesList" || n == "Comms.ServerList" || n == "Comms.IPList" || n == "Track.Records")
                   return std::nullopt;
                 if (n == "Comms.PlayerList") return t(287);
                 return "";
               }});
  // State sets no year, so "1948" is what must appear without one.
  g.push_back({"one of a kind",
               {"CarCompare.Data", "Chronicle.Year", "Graphics.Resolutions", "Showcase.Text"},
               {},
               [](State&, std::string_view n) -> Text {
                 if (n == "Chronicle.Year") return "1948";
                 if (n == "Graphics.Resolutions") return "";
                 return std::nullopt;
               }});
  // The two opponent counts differ, 3 for knockout and 5 otherwise, so swapping them fails. Damage
  // and difficulty read as texts by id, the game type as a bare number.
  g.push_back({"game",
               {"Game.Damage", "Game.Difficutly", "Game.GameType", "Game.NumKOOpponents", "Game.NumOpponents"},
               {},
               [](State&, std::string_view n) -> Text {
                 if (n == "Game.Damage") return t(704);
                 if (n == "Game.Difficutly") return t(452);
                 if (n == "Game.GameType") return "0";
                 if (n == "Game.NumKOOpponents") return "3";
                 return "5";
               }});
  // Asked without an argument, Comms.Data has to answer with the literal words "NOT FOUND" rather
  // than give no text.
  g.push_back({"comms",
               {"Comms.ChatInput", "Comms.Data", "Comms.IP", "Comms.PhoneNumber", "Comms.Positional"},
               {},
               [](State&, std::string_view n) -> Text {
                 if (n == "Comms.Data") return "NOT FOUND";
                 if (n == "Comms.IP") return std::nullopt;
                 if (n == "Comms.Positional") return t(282);
                 return "";
               }});
  // The path asked is "Factory.Data(profiletitle)"; the argument selects the field.
  g.push_back({"factory",
               {"Factory.Data"},
               [](std::string_view n) { return std::string(n) + "(profiletitle)"; },
               [](State&, std::string_view) -> Text { return t(3502); }});
  g.push_back({"track",
               {"Knockout.Direction", "Knockout.Laps", "Knockout.Track", "Knockout.TrackNumber", "Knockout.Traffic",
                "LoopedTrack.Track", "Record.Track", "Track1.Direction", "Track1.Laps", "Track1.Track",
                "Track1.Traffic"},
               [](std::string_view n) {
                 return n == "Knockout.TrackNumber" ? std::string(n) + "(2TRACKNUMBER)" : std::string(n);
               },
               [](State&, std::string_view n) -> Text {
                 // The endings are tested first so that Knockout and Track1 share one rule:
                 // Knockout.Laps and Track1.Laps both give the 3 set as race_laps. Names that pass
                 // all the tests are plain track names and give the first track.
                 if (n.ends_with("Direction")) return t(410);
                 if (n.ends_with("Traffic")) return t(403);
                 if (n.ends_with("Laps")) return "3";
                 if (n == "Knockout.TrackNumber") return "3";
                 if (n == "LoopedTrack.Track") return "";
                 return "alps";
               }});
  // Only Tournament.Data takes an argument. The cash amount is not set in State, and the expected
  // text includes the thousands separator.
  g.push_back({"tournament",
               {"Tournament.Data", "Tournament.RemainingTracks", "Tournament.Tournament"},
               [](std::string_view n) { return n == "Tournament.Data" ? std::string(n) + "(CASH)" : std::string(n); },
               [](State&, std::string_view n) -> Text {
                 // The career has no tournaments to select.
                 if (n == "Tournament.Data") return "11,000";
                 return std::nullopt;
               }});
  // Both names need an argument. One answers with a text by id, the other with a time that is zero
  // because nothing has played.
  g.push_back({"music player",
               {"CDPlayer.Title", "CDPlayer.SelectedList"},
               [](std::string_view n) {
                 return std::string(n) + (n == "CDPlayer.Title" ? "(STATUS)" : "(TOTALPLAY)");
               },
               [](State&, std::string_view n) -> Text { return n == "CDPlayer.Title" ? t(10328) : "00:00"; }});
  g.push_back({"controller lists",
               {"Controller.AllControllers", "Controller.AllPads"},
               {},
               [](State&, std::string_view n) -> Text {
                 return n == "Controller.AllControllers" ? "Keyboard" : "";
               }});
  // Static, so the lambda below can use it without a capture and after groups() has returned. The
  // order is that of the binding rows, not of the alphabet; moving an entry changes the letter
  // expected for it.
  static const std::vector<std::string_view> actions{
      "Controller.Accel",     "Controller.Brake",     "Controller.HandBrake",      "Controller.SteerLeft",
      "Controller.SteerRight", "Controller.Horn",     "Controller.ShiftUp",        "Controller.ShiftDown",
      "Controller.LookBehind", "Controller.Lights",   "Controller.ResetCar",       "Controller.CameraView",
      "Controller.Pause",      "Controller.LeftTurnSignal", "Controller.RightTurnSignal", "Controller.Hazards",
      "Controller.LookLeft",   "Controller.LookRight", "Controller.LookForward"};
  // Controller.HandBrake is at position 2, its row is bound to 'c', and the pattern "Key %s" turns
  // that into "Key C". The key is stored as a small letter but shown as a capital.
  g.push_back({"binding",
               actions,
               {},
               [](State&, std::string_view n) -> Text {
                 for (std::size_t i = 0; i < actions.size(); ++i)
                   if (actions[i] == n) return "Key " + std::string(1, static_cast<char>('A' + i));
                 return std::nullopt;
               }});
  // State's single car stands behind the sources that have one. The others show both ways of
  // having no car: no text at all, or a text by id.
  g.push_back({"car source",
               {"DealerCar.Car", "GenericCar.Car", "GenericCar2.Car", "OpponentCar.Car", "OwnedCars.Car",
                "PrizeCars.Car", "UsedCar.Car", "zMergedList.Car", "CARSETTINGS.CAR"},
               {},
               [](State&, std::string_view n) -> Text {
                 if (n == "DealerCar.Car" || n == "GenericCar2.Car") return std::nullopt;
                 if (n == "OpponentCar.Car") return t(640);
                 if (n == "UsedCar.Car") return t(51);
                 return "Abc Roadster";
               }});
  // Positions are shown counting from one: the set-up's colour_index 2 reads "3", the garage car's
  // 0 reads "1".
  g.push_back({"colour",
               {"DealerCar.Colour", "DealerCar.IntColour", "GenericCar.Colour", "OwnedCar.ExtColour",
                "OwnedCar.IntColour", "OwnedCar.S1Colour", "OwnedCar.S2Colour"},
               {},
               // The garage colours count over the garage car's own list (its
               // remembered position 0); the others over the set-up's colour.
               [](State&, std::string_view n) -> Text { return n.starts_with("OwnedCar.") ? "1" : "3"; }});
  // The two shopping lists are asked for their total, which is "0" with nothing in them.
  g.push_back({"parts",
               {"Parts.InstallList", "Parts.AllParts", "Parts.RepairShoppingList", "Parts.ShoppingList"},
               [](std::string_view n) {
                 return n == "Parts.ShoppingList" || n == "Parts.RepairShoppingList" ? std::string(n) + "(TOTAL)"
                                                                                     : std::string(n);
               },
               [](State&, std::string_view n) -> Text {
                 if (n == "Parts.InstallList") return std::nullopt;  // the car has no parts
                 if (n == "Parts.AllParts") return t(2550);
                 return "0";
               }});
  // These names must give no text, and an empty string would fail. Track2 to Track7 belong here
  // although the same fields of Track1 give texts in the track group.
  g.push_back({"always none",
               {"ABOOL",           "ANINTEGER",        "ANOTHER",          "COMMS.ACCOUNTID",
                "COMMS.PASSWORD",  "Camera.1",         "Camera.2",         "Camera.3",
                "Camera.4",        "Camera.Current",   "Comms.GameMode",   "Comms.GameName",
                "Comms.PrimaryServerInput", "FDPrizeCars.Car", "Factory.MissionCheat", "Factory.ProfileNum",
                "FactoryDriver.Car", "Game.MaxHumanCars", "OwnedCar.DecalNum", "SliderA.Max",
                "SliderA.Min",     "SliderB.Max",      "SliderB.Min",      "Test.Windowed",
                "Track2.Direction", "Track2.Laps",     "Track2.Track",     "Track2.Traffic",
                "Track3.Direction", "Track3.Laps",     "Track3.Track",     "Track3.Traffic",
                "Track4.Direction", "Track4.Laps",     "Track4.Track",     "Track4.Traffic",
                "Track5.Direction", "Track5.Laps",     "Track5.Track",     "Track5.Traffic",
                "Track6.Direction", "Track6.Laps",     "Track6.Track",     "Track6.Traffic",
                "Track7.Direction", "Track7.Laps",     "Track7.Track",     "Track7.Traffic",
                "UserList.NameInput", "XAxis.Max",     "XAxis.Min",        "XRot.Max",
                "XRot.Min",        "YAxis.Max",        "YAxis.Min",        "YRot.Max",
                "YRot.Min",        "ZAxis.Max",        "ZAxis.Min",        "ZRot.Max",
                "ZRot.Min"},
               {},
               [](State&, std::string_view) -> Text { return std::nullopt; }});
  return g;
}

// Runs all families against one State, so a lookup that changed the state could affect the names
// after it. Failures do not stop the loop; the label and path in the message tell which name is
// wrong.
TEST(AccessorNames, EveryNameGivesItsFamilysText) {
  State s;
  // The views point at string literals, so they remain valid after the loop, when the table from
  // groups() is gone.
  std::set<std::string_view> seen;
  for (const auto& group : groups()) {
    for (const auto name : group.names) {
      EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
      // A family without a path function asks for the name as it stands.
      const auto path = group.path ? group.path(name) : std::string(name);
      EXPECT_EQ(od::accessors::accessor_text(s.app, path), group.want(s, name)) << group.label << ": " << path;
    }
  }
  // Guards against a name dropped from the table, which would otherwise just go untested.
  EXPECT_EQ(seen.size(), 223u);
  // The names outside the table: the player's name and the enhancement options.
  s.app.player_name = "ANNA";
  EXPECT_EQ(od::accessors::accessor_text(s.app, "Player.Name"), Text("ANNA"));
  // Read first to learn which text id the option currently shows. The assertion has to stop the
  // test here, because the next line uses the result.
  const auto e = od::app::fe_choices::option_choice(s.app, "Enh.E38");
  ASSERT_TRUE(e.has_value());
  // Putting a word of its own under that id shows that the accessor goes through the option's
  // current choice to the text table.
  s.app.prepared.config.texts.fe_texts[e->choices[e->index]] = "enhanced";
  EXPECT_EQ(od::accessors::accessor_text(s.app, "Enh.E38"), Text("enhanced"));
}

}  // namespace
}  // namespace accessor_names_test
