#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kvq_testkit/bitmap_font.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/loading_art.hpp"
#include "kvq_testkit/movie.hpp"

// The demo tree's front end: a small menu of our own written from one table
// of screens (demo_fe_screens), the control templates that draw its buttons,
// rows and boxes with their texts, the string table, fonts and art.
namespace kvq_testkit::demo {
namespace {

namespace fs = std::filesystem;
namespace lt = layout_text;
using car::write_bytes;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> solid_fsh(const std::vector<std::pair<std::string, std::uint8_t>>& entries) {
  namespace f = fsh;
  f::ShpiFilePlan plan;
  for (const auto& [name, grey] : entries) {
    const std::vector<std::uint8_t> px(std::size_t{8} * 8 * 4, grey);
    plan.entries.push_back({name, {f::image_block_rgba(f::PixelFormat::Argb32, 8, 8, px)}, std::nullopt});
  }
  return f::write_shpi(plan).bytes;
}

// A check box's two pictures: entry 0 an empty frame, entry 1 a filled one.
std::vector<std::uint8_t> check_box_fsh() {
  namespace f = fsh;
  f::ShpiFilePlan plan;
  for (const bool on : {false, true}) {
    std::vector<std::uint8_t> px(std::size_t{12} * 12 * 4, 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool edge = x == 0 || y == 0 || x == 11 || y == 11;
        const bool mark = on && x >= 3 && x <= 8 && y >= 3 && y <= 8;
        if (!edge && !mark) continue;
        auto* p = &px[(static_cast<std::size_t>(y) * 12 + static_cast<std::size_t>(x)) * 4];
        p[0] = p[1] = p[2] = p[3] = 0xFF;
      }
    plan.entries.push_back({on ? "on" : "off", {f::image_block_rgba(f::PixelFormat::Argb32, 12, 12, px)}, std::nullopt});
  }
  return f::write_shpi(plan).bytes;
}

// The binding rows' arrow keys: "arc0" to "arc7", an arrow pointing k
// eighths of a turn clockwise from up.
std::vector<std::uint8_t> arrow_icons_fsh() {
  namespace f = fsh;
  f::ShpiFilePlan plan;
  constexpr int kSize = 14;
  for (int k = 0; k < 8; ++k) {
    std::vector<std::uint8_t> px(std::size_t{kSize} * kSize * 4, 0);
    const double a = k * 0.7853981633974483;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // The pixel in the arrow's own frame: v along it, u across.
        const double dx = x + 0.5 - kSize / 2.0, dy = kSize / 2.0 - (y + 0.5);
        const double v = dx * std::sin(a) + dy * std::cos(a), u = dx * std::cos(a) - dy * std::sin(a);
        const bool head = v >= 0.0 && v <= 6.0 && std::abs(u) <= 6.0 - v;
        const bool shaft = v >= -6.0 && v < 0.0 && std::abs(u) <= 1.5;
        if (!head && !shaft) continue;
        auto* p = &px[(static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4];
        p[0] = p[1] = p[2] = p[3] = 0xFF;
      }
    plan.entries.push_back(
        {"arc" + std::to_string(k), {f::image_block_rgba(f::PixelFormat::Argb32, kSize, kSize, px)}, std::nullopt});
  }
  return f::write_shpi(plan).bytes;
}

// A set-up slider's knob.
std::vector<std::uint8_t> slider_fsh() {
  namespace f = fsh;
  f::ShpiFilePlan plan;
  std::vector<std::uint8_t> px(std::size_t{10} * 18 * 4, 0xFF);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i + 2] = 0x10;  // orange: red and green lit, blue low
  plan.entries.push_back({"knob", {f::image_block_rgba(f::PixelFormat::Argb32, 10, 18, px)}, std::nullopt});
  return f::write_shpi(plan).bytes;
}

// ---- control templates ----

// Fonts: the dot font at two pixels a dot for everything a player reads, the
// one-pixel one where the program picks it for small print.
constexpr const char* kTextFont = "univers10b.ffn";
constexpr const char* kTitleFont = "Univers14b.ffn";
constexpr const char* kListFont = "univers7b.ffn";

constexpr const char* kWhite = "0xFFFFFFFF";
constexpr const char* kDimText = "0xFF8090A0";

// A part key the element cannot override: a part's `pos` would otherwise
// take the element's own `pos`.
lt::KeyValues fixed(std::string key, std::string value) {
  return {{key + ".value", std::move(value)}, {key + ".flags", "HIDDEN"}};
}

lt::KeyValues joined(std::initializer_list<lt::KeyValues> lists) {
  lt::KeyValues out;
  for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

lt::TemplatePart rect(std::string name, int w, int h, std::string colour) {
  return {std::move(name), "rect",
          joined({fixed("pos", "0,0"), fixed("size", std::to_string(w) + "," + std::to_string(h)),
                  {{"color.value", std::move(colour)}}})};
}

// The element's own stringID names the text.
lt::TemplatePart label(std::string name, int x, int y, std::string colour, std::string font) {
  return {std::move(name), "localizedtext",
          joined({{{"stringID.value", "0"}, {"foreColor.value", std::move(colour)}},
                  fixed("pos", std::to_string(x) + "," + std::to_string(y)), fixed("fontPathName", std::move(font))})};
}

struct BoxLook {
  const char* cls;
  int w, h;
  const char* fill;
  const char* hover;
  int text_x, text_y;
  const char* font;
};

// A box with its label; lit while hovered, focused or selected, dimmed while
// disabled.
std::string labelled_box(const BoxLook& l) {
  lt::TemplateText t;
  t.id = l.cls;
  t.parts = {"box", "text"};
  t.states = {{"hover", {"lit", "text"}},      {"focused", {"lit", "text"}}, {"focusedhover", {"lit", "text"}},
              {"selected", {"lit", "text"}},   {"selectedhover", {"lit", "text"}},
              {"disabled", {"dim", "dimtext"}}};
  t.control = {{"description", "demo class"}};
  t.part_defs = {rect("box", l.w, l.h, l.fill), rect("lit", l.w, l.h, l.hover), rect("dim", l.w, l.h, "0xFF303840"),
                 label("text", l.text_x, l.text_y, kWhite, l.font), label("dimtext", l.text_x, l.text_y, kDimText, l.font)};
  return lt::control_template_text(t);
}

// A header or caption: the text, over a bar when it has one.
std::string caption(const char* cls, int w, int h, const char* bar, const char* font, int text_y) {
  lt::TemplateText t;
  t.id = cls;
  t.parts = bar ? std::vector<std::string>{"bar", "text"} : std::vector<std::string>{"text"};
  t.control = {{"description", "demo class"}};
  if (bar) t.part_defs.push_back(rect("bar", w, h, bar));
  t.part_defs.push_back(label("text", 8, text_y, kWhite, font));
  return lt::control_template_text(t);
}

constexpr int kRowLabelWidth = 150;

// The light plate a row's value is written on.
std::string plate_template() {
  lt::TemplateText t;
  t.id = "KVQ5.OutlineRectangle";
  t.parts = {"plate"};
  t.control = {{"description", "demo class"}};
  t.part_defs = {rect("plate", 400 - kRowLabelWidth, 20, "0xFFD8D8D0")};
  return lt::control_template_text(t);
}

// A row of the set-up screens: the program paints the bar in the row's
// state colour and draws the label on the left, the value on the right.
std::string row_template(const char* cls) {
  lt::TemplateText t;
  t.id = cls;
  t.parts = {"bar", "data"};
  t.control = {{"description", "demo class"}};
  // The bar under the label only: the value reads on its plate (below).
  // The open list's rows take the one-pixel font, as a list box's do.
  t.part_defs = {rect("bar", kRowLabelWidth, 20, "0xFFBC0000"), label("labelleft", 6, 3, kWhite, kTextFont),
                 label("label", 0, 0, kWhite, kTextFont), {"data", "data", {{"fontPathName.value", kListFont}}}};
  return lt::control_template_text(t);
}

// The name box: a light field that takes typing once focused (the program
// only focuses a box whose template has the "focused" state).
std::string input_template() {
  lt::TemplateText t;
  t.id = "KVQ5.INPUTBOX";
  t.parts = {"field"};
  t.states = {{"focused", {"fieldlit"}}, {"focusedhover", {"fieldlit"}}};
  t.control = {{"description", "demo class"}};
  t.part_defs = {rect("field", 200, 22, "0xFF404858"), rect("fieldlit", 200, 22, "0xFF5A6A88"),
                 {"untext", "text", joined({{{"foreColor.value", "0xFFD0D0D0"}}, fixed("pos", "6,4")})},
                 {"hitext", "text", joined({{{"foreColor.value", kWhite}}, fixed("pos", "6,4")})},
                 {"cursor", "rect", joined({fixed("pos", "0,4"), fixed("size", "2,14"), {{"color.value", kWhite}}})}};
  // The typed text's font, read from the state's parts.
  for (std::size_t i = 0; i < 2; ++i) t.part_defs[i].props.emplace_back("fontPathName.value", kTextFont);
  return lt::control_template_text(t);
}

// A binding row's field: the program writes the bound key on it, or "Press
// a key" while it waits (it only waits on a template with "focused").
std::string binding_template() {
  lt::TemplateText t;
  t.id = "KVQ5.CONTROLLERSETUP";
  t.parts = {"field"};
  t.states = {{"focused", {"fieldlit"}}, {"focusedhover", {"fieldlit"}}, {"hover", {"fieldlit"}}};
  t.control = {{"description", "demo class"}};
  t.part_defs = {rect("field", 400 - kRowLabelWidth, 20, "0xFF404858"),
                 rect("fieldlit", 400 - kRowLabelWidth, 20, "0xFF5A6A88")};
  return lt::control_template_text(t);
}

std::string list_template() {
  lt::TemplateText t;
  t.id = "KVQ5.ListBox";
  t.parts = {"data"};
  t.control = {{"description", "demo class"}};
  // The one-pixel font: a list's rows are 14 units apart, less than the
  // two-pixel font's 15-unit cells, whose rows would run into each other.
  t.part_defs = {{"data", "data", {{"textcolor.value", kWhite}, {"fontPathName.value", kListFont}}}};
  return lt::control_template_text(t);
}

std::string check_box_template() {
  lt::TemplateText t;
  t.id = "KVQ5.CheckBox";
  t.parts = {"data"};
  t.control = {{"description", "demo class"}};
  t.part_defs = {{"data", "data", {{"glintybox.value", "-1"}}}};
  return lt::control_template_text(t);
}

// The car set-up's slider: the program moves the knob along the element's
// width by the setting's step.
std::string slider_template() {
  lt::TemplateText t;
  t.id = "KVQ5.CarSettingSlider";
  t.parts = {"knob"};
  t.control = {{"description", "demo class"}};
  t.part_defs = {{"knob", "shape",
                  joined({fixed("pos", "0,1"), {{"shapePathName.value", "slider.fsh"}, {"shapeIndex.value", "0"}}})}};
  return lt::control_template_text(t);
}

// A movie box: the program draws the movie and its overlay; no parts.
std::string movie_box_template() {
  lt::TemplateText t;
  t.id = "KVQ5.MOVIEBOX";
  t.control = {{"description", "demo class"}};
  return lt::control_template_text(t);
}

// ---- the screens ----

using El = lt::LayElement;

enum class Kind { Button, Row, Colour, Input, List, Check, Caption, Slider, Binding, Watch };

// One thing on a screen, placed by the screen's column.
struct Item {
  Kind kind;
  std::uint16_t text = 0;
  std::string callback;
  std::string destination;
  std::string accessor;
  std::string name;
  lt::KeyValues more;
};

Item button(std::uint16_t text, std::string callback, std::string destination = {}, std::string name = {}) {
  return {Kind::Button, text, std::move(callback), std::move(destination), {}, std::move(name), {}};
}
Item go(std::uint16_t text, std::string destination, int offset = 0) {
  Item i{Kind::Button, text, {}, std::move(destination), {}, {}, {}};
  if (offset != 0) i.more.emplace_back("offset", std::to_string(offset));
  return i;
}
Item row(std::uint16_t text, std::string accessor) { return {Kind::Row, text, {}, {}, std::move(accessor), {}, {}}; }
Item colour(std::uint16_t text, std::string accessor) {
  return {Kind::Colour, text, {}, {}, std::move(accessor), {}, {}};
}
Item list(std::string accessor, int height = 84) {
  return {Kind::List, 0, {}, {}, std::move(accessor), {}, {{"selectionboxmaxheight", std::to_string(height)}}};
}
Item check(std::uint16_t text, std::string accessor) {
  return {Kind::Check, text, {}, {}, std::move(accessor), {}, {}};
}
Item text_line(std::uint16_t text) { return {Kind::Caption, text, {}, {}, {}, {}, {}}; }
// A control's binding: its name, then the field a click makes wait for a key.
Item binding(std::uint16_t text, std::string accessor) {
  return {Kind::Binding, text, {}, {}, std::move(accessor), {}, {}};
}
// A caption and the text an accessor gives beside it (a price, a worth).
Item watch(std::uint16_t text, std::string accessor) {
  return {Kind::Watch, text, {}, {}, std::move(accessor), {}, {}};
}
Item slider(std::uint16_t text, std::string accessor) {
  return {Kind::Slider, text, {}, {}, std::move(accessor), {}, {}};
}

struct ScreenPlan {
  std::string name;
  std::string hook;  // the page's callback list
  std::uint16_t title;
  lt::KeyValues page;  // more keys of the page element: canplaygame, room
  std::vector<Item> items;
  bool popup = false;  // opened over another screen: drawn on a backdrop
  std::vector<lt::LayElement> free = {};  // placed by their own pos, beneath the column
};

// String ids of the screens' texts (demo_fe_strings holds them). The titles
// stay clear of the low ids the race's HUD reads its labels from.
enum : std::uint16_t {
  kTitleMain = 9001, kTitlePlayers, kTitleNewPlayer, kTitleQuickRace, kTitleCareer, kTitleTournament, kTitlePrerace,
  kTitleGarage, kTitleDealer, kTitleUsed, kTitleParts, kTitleOptions, kTitleAudio, kTitleControls, kTitleDisplay,
  kTitleGraphics, kTitleNetwork, kTitleHost, kTitleJoin, kTitleReplays, kTitleRecords, kTitleVictory,
  kTitleSetup, kTitleQuickFix,
};
enum : std::uint16_t {
  kQuickRace = 100, kCreatePlayer, kCancel, kTrack, kLaps, kOpponents, kColour, kReady,
  kCareer, kOptions, kReplays, kNetwork, kQuit, kPlayers, kTraffic, kRace, kContinue, kGarage, kDealer, kUsedCars,
  kParts, kBuy, kSellCar, kPrevious, kNext, kChoose, kNewPlayer, kDelete, kBack, kTournament, kEvent, kCar,
  kMusic, kEffects, kEngine, kSpeech, kAmbience, kSpeedUnits, kMirror, kMap, kAudio, kControls, kDisplay, kGraphics,
  kHost, kJoin, kPlayReplay, kDeleteReplay, kDefaultControls, kQuickFix, kBodywork, kTyres, kBrakes, kRecords,
  kResetRecords, kBuyParts, kClearList, kName, kDifficulty, kDamage, kTransmission, kDetail, kShadows, kHeadlights,
  kTypeName, kGameMode, kLevels, kController, kPlayersHere, kGamesHere, kNewCars, kDealerCar,
  kAbs, kTraction, kAudioQuality, kViewDistance, kSound3d, kSetup, kBrakeBias, kRideHeight, kFrontTyres,
  kAddPart, kFitPart, kSaveSetup, kLoadSetup,
  kBindAccel, kBindBrake, kBindLeft, kBindRight, kBindHandBrake, kKeepCar, kPrice,
};

std::vector<ScreenPlan> demo_fe_screens() {
  return {
      {"gamesetup", "ID_GAMESETUP", kTitleMain, {},
       {button(kQuickRace, "SETTYPEQUICKRACE", "quickrace", "ID_QUICKRACEBUTTON"), button(kCareer, "SETTYPECAREERMODE"),
        button(kNetwork, "SETTYPEMULTIPLAYER", "local"), go(kReplays, "loadreplay"), go(kRecords, "records"),
        button(kOptions, "OPTIONS"), go(kPlayers, "selectname", 1), button(kQuit, "QUIT")}},
      // Choosing a player; the start opens it over the main menu.
      {"selectname", "ID_SELECTNAME", kTitlePlayers, {},
       {list("UserList.UserList"), button(kChoose, "SETNAMETHENBACK"),
        button(kNewPlayer, "CREATEPLAYERENTER", "createplayer"), button(kDelete, "REMOVEPLAYER", {}, "ID_REMOVEBUTTON"),
        button(kCancel, "CANCELCREATEPLAYER", {}, "ID_CANCELBUTTON")},
       true},
      {"createplayer", "ID_CREATEPLAYER", kTitleNewPlayer, {},
       {text_line(kTypeName),
        {Kind::Input, 0, {}, {}, "UserList.NameInput", "ID_NAMEINPUT", {{"alwaysfocused", "1"}}},
        button(kCreatePlayer, "CREATEPLAYERDONE", {}, "ID_CREATEPLAYEROKBUTTON"),
        button(kCancel, "CANCELCREATEPLAYER", {}, "ID_CANCELBUTTON")},
       true},
      {"quickrace", "ID_QUICKRACE", kTitleQuickRace, {{"canplaygame", "1"}},
       {row(kTrack, "Track1.Track"), row(kLaps, "Track1.Laps"), row(kOpponents, "Game.NumOpponents"),
        row(kTraffic, "Track1.Traffic"), row(kCar, "GenericCar.Car"), colour(kColour, "GenericCar.Colour"),
        button(kRace, "PLAYGAME")}},
      // The career's first visit shows this once, then the tournaments.
      {"careerfirst", "ID_CAREERFIRST", kTitleCareer, {}, {go(kContinue, "tournament")}},
      {"tournament", "ID_TOURNYSCREEN", kTitleTournament, {{"canplaygame", "2"}},
       {row(kEvent, "Tournament.EventType"), row(kTournament, "Tournament.Tournament"),
        row(kTrack, "Tournament.RemainingTracks"), go(kGarage, "garage"), button(kRace, "PLAYGAME")}},
      {"prerace", "ID_PRERACE", kTitlePrerace, {}, {go(kContinue, "tournament"), go(kGarage, "garage")}},
      // Its buttons keep to the upper half: the lower one shows the room's
      // car, the garage car the car row selects.
      {"garage", "ID_GARAGE", kTitleGarage, {{"room", "ID_GARAGE"}},
       {row(kCar, "OwnedCars.Car"), go(kNewCars, "dealership"), go(kUsedCars, "usedcars"), go(kParts, "parts"),
        go(kSetup, "carsetup"), button(kQuickFix, "GOTOQUICKFIX", "quickfix"),
        button(kSellCar, "SELLCAR", {}, "ID_SELLCARBUTTON"),
        // In the sell button's place while the car is up for sale.
        button(kKeepCar, "DONTSELLCAR", {}, "ID_REMOVEFMBUTTON")},
       false,
       {{"KVQ5.3DCAR", {{"accessor", "OwnedCars.Car"}}}}},
      {"quickfix", "ID_QUICKFIX", kTitleQuickFix, {},
       {check(kEngine, "QUICKFIX.ENGINE"), check(kBodywork, "QUICKFIX.BODYWORK"), check(kTyres, "QUICKFIX.TIRES"),
        button(kQuickFix, "QUICKFIX")}},
      {"dealership", "ID_DEALER", kTitleDealer, {{"room", "ID_DEALER"}},
       {row(kCar, "DealerCar.Car"), colour(kColour, "DealerCar.Colour"), watch(kPrice, "Tournament.Data(DEALERCARPRICE)"),
        button(kPrevious, "DEALERCARDEC"),
        button(kNext, "DEALERCARINC"), button(kBuy, "BUYCAR")},
       false,
       {{"KVQ5.3DCAR", {{"accessor", "DealerCar.Car"}}}}},
      {"usedcars", "ID_USEDCARS", kTitleUsed, {}, {row(kCar, "UsedCar.Car"), watch(kPrice, "UsedCar.Car(ASKINGPRICE)"), button(kBuy, "BUYCAR")}},
      {"parts", "ID_PARTSSCREEN", kTitleParts, {},
       {list("Parts.AllParts"), button(kAddPart, "BUYPARTCALLBACK", {}, "ID_BUYPARTBUTTON"),
        list("Parts.ShoppingList", 56), button(kBuyParts, "PURCHASECALLBACK", {}, "ID_PURCHASEPART"),
        list("Parts.InstallList", 56), button(kFitPart, "INSTALLPART", {}, "ID_INSTALLBUTTON"),
        button(kClearList, "CLEARLISTCALLBACK", {}, "ID_CLEARLIST")}},
      {"carsetup", "ID_CARSETUP", kTitleSetup, {},
       {slider(kBrakeBias, "BrakeBias"), slider(kRideHeight, "RideHeight"), slider(kFrontTyres, "FTirePressure"),
        button(kSaveSetup, "SAVESETTINGS"), button(kLoadSetup, "LOADSETTINGS"),
        button(kDefaultControls, "DEFAULTSETTINGS")}},
      // The menu movie, with its sound, right of the buttons.
      {"options", "ID_OPTIONSSCREEN", kTitleOptions, {},
       {go(kAudio, "audio"), go(kControls, "controls"), go(kDisplay, "display"), go(kGraphics, "graphics")},
       false,
       {{"KVQ5.MOVIEBOX", {{"othersource", "demoloop"}, {"pos", "300,64"}, {"size", "256,128"}}}}},
      {"audio", "ID_AUDIO", kTitleAudio, {}, {row(kAudioQuality, "Audio.Quality"), row(kSound3d, "Audio.Mode")}},
      {"controls", "ID_CONTROLS", kTitleControls, {},
       {binding(kBindAccel, "Controller.Accel"), binding(kBindBrake, "Controller.Brake"),
        binding(kBindLeft, "Controller.SteerLeft"), binding(kBindRight, "Controller.SteerRight"),
        binding(kBindHandBrake, "Controller.HandBrake"), row(kAbs, "Car.ABS"),
        row(kTraction, "Car.Traction"), button(kDefaultControls, "DEFAULTCONTROLS")}},
      {"display", "ID_DISPLAY", kTitleDisplay, {},
       {row(kSpeedUnits, "Display.SpeedUnits"), row(kMirror, "Display.RearView"), row(kMap, "Display.Map"),
        row(kDamage, "Game.Damage")}},
      {"graphics", "ID_GRAPHICS", kTitleGraphics, {},
       {row(kDetail, "Graphics.CarDetail"), row(kShadows, "Graphics.DetailedShadows"),
        row(kHeadlights, "Graphics.Headlights"), row(kViewDistance, "Graphics.ViewDistance")}},
      // The network room: the host's screen starts the race, both flip the
      // player's ready flag.
      {"local", "ID_LOCAL", kTitleNetwork, {}, {go(kHost, "creategame"), go(kJoin, "joingame")}},
      {"creategame", "ID_COMMSCREATESCREEN", kTitleHost, {{"canplaygame", "1"}},
       {row(kTrack, "Track1.Track"), row(kLaps, "Track1.Laps"), list("Comms.PlayerList", 56),
        button(kReady, "READY", {}, "ID_READYBUTTON")}},
      {"joingame", "ID_COMMSJOINSCREEN", kTitleJoin, {},
       {list("Comms.PlayerList", 56), button(kReady, "READY", {}, "ID_READYBUTTON")}},
      {"loadreplay", "ID_LOADREPLAY", kTitleReplays, {},
       {list("Replay.List"), button(kPlayReplay, "STARTREPLAY"), button(kDeleteReplay, "KILLREPLAY")}},
      {"records", "ID_RECORDS", kTitleRecords, {},
       {row(kTrack, "Record.Track"), list("Track.Records"), button(kResetRecords, "RESETRECORDS")}},
      {"victoryroom", "ID_VICTORYSCREEN", kTitleVictory, {}, {go(kContinue, "tournament")}},
  };
}

// One column on the left: the right half shows the room's car, and the
// dialogs' buttons (x 280 to 360) lie over no button.
constexpr int kColumnX = 48, kColumnWidth = 400, kButtonX = 48;

// The screen's elements: the page header, then its items down one column.
std::vector<El> screen_elements(const ScreenPlan& plan) {
  std::vector<El> out;
  lt::KeyValues page{{"callbacklist", plan.hook}};
  page.insert(page.end(), plan.page.begin(), plan.page.end());
  const lt::KeyValues title{{"pos", "20,16"}, {"stringID", std::to_string(plan.title)}};
  if (plan.popup) {
    // The backdrop hides the screen beneath; the first element draws first.
    page.emplace_back("pos", "20,56");
    out.push_back({"KVQ5.BEVELEDOPTIONBOX", std::move(page)});
    out.push_back({"KVQ5.HEADER", title});
  } else {
    page.insert(page.end(), title.begin(), title.end());
    out.push_back({"KVQ5.HEADER", std::move(page)});
  }
  int y = 64;
  for (const Item& item : plan.items) {
    lt::KeyValues p;
    if (!item.name.empty()) p.emplace_back("name", item.name);
    const auto at = [&](int x) { p.emplace_back("pos", std::to_string(x) + "," + std::to_string(y)); };
    const auto text = [&] {
      if (item.text != 0) p.emplace_back("stringID", std::to_string(item.text));
    };
    std::string cls;
    int height = 0;
    switch (item.kind) {
      case Kind::Button:
        cls = "KVQ5.GOTOBUTTON";
        at(kButtonX);
        text();
        if (!item.callback.empty()) p.emplace_back("callback", item.callback);
        if (!item.destination.empty()) p.emplace_back("destination", item.destination);
        height = 32;
        break;
      case Kind::Row:
      case Kind::Colour:
        cls = item.kind == Kind::Row ? "KVQ5.ComboBoxSlider" : "KVQ5.ColorBox";
        at(kColumnX);
        text();
        p.emplace_back("accessor", item.accessor);
        p.emplace_back("width", std::to_string(kColumnWidth));
        p.emplace_back("height", "20");
        height = 28;
        break;
      case Kind::Input:
        cls = "KVQ5.INPUTBOX";
        at(kButtonX);
        p.emplace_back("accessor", item.accessor);
        height = 34;
        break;
      case Kind::List: {
        cls = "KVQ5.ListBox";
        at(kColumnX);
        p.emplace_back("accessor", item.accessor);
        p.emplace_back("width", std::to_string(kColumnWidth));
        int h = 84;
        for (const auto& [k, v] : item.more)
          if (k == "selectionboxmaxheight") h = std::stoi(v);
        p.emplace_back("height", std::to_string(h));
        height = h + 10;
        break;
      }
      case Kind::Check: {
        // The box, with its caption beside it.
        El box{"KVQ5.CheckBox",
               {{"boolaccessor", item.accessor},
                {"pos", std::to_string(kButtonX) + "," + std::to_string(y + 4)},
                {"size", "12,12"},
                {"shapePathName", "checkbox.fsh"},
                {"offIndex", "0"},
                {"onIndex", "1"}}};
        out.push_back(std::move(box));
        cls = "KVQ5.SUBHEADER";
        at(kButtonX + 16);
        text();
        height = 22;
        break;
      }
      case Kind::Slider: {
        El caption_el{"KVQ5.SUBHEADER", {{"pos", std::to_string(kColumnX) + "," + std::to_string(y)},
                                         {"stringID", std::to_string(item.text)}}};
        out.push_back(std::move(caption_el));
        cls = "KVQ5.CarSettingSlider";
        at(kColumnX + 180);
        p.emplace_back("accessor", item.accessor);
        p.emplace_back("width", "220");
        p.emplace_back("height", "20");
        height = 28;
        break;
      }
      case Kind::Binding: {
        El caption_el{"KVQ5.SUBHEADER", {{"pos", std::to_string(kColumnX) + "," + std::to_string(y + 2)},
                                         {"stringID", std::to_string(item.text)}}};
        out.push_back(std::move(caption_el));
        cls = "KVQ5.CONTROLLERSETUP";
        at(kColumnX + kRowLabelWidth);
        p.emplace_back("accessor", item.accessor);
        p.emplace_back("width", std::to_string(kColumnWidth - kRowLabelWidth));
        p.emplace_back("height", "20");
        height = 26;
        break;
      }
      case Kind::Watch: {
        El caption_el{"KVQ5.SUBHEADER", {{"pos", std::to_string(kColumnX) + "," + std::to_string(y)},
                                         {"stringID", std::to_string(item.text)}}};
        out.push_back(std::move(caption_el));
        cls = "KVQ5.SUBHEADER_ACCESSORWATCH";
        at(kColumnX + kRowLabelWidth);
        p.emplace_back("accessor", item.accessor);
        height = 24;
        break;
      }
      case Kind::Caption:
        cls = "KVQ5.SUBHEADER";
        at(kButtonX - 8);
        text();
        height = 24;
        break;
    }
    p.insert(p.end(), item.more.begin(), item.more.end());
    out.push_back({std::move(cls), std::move(p)});
    // Listed after its row, so drawn beneath it.
    if (item.kind == Kind::Row || item.kind == Kind::Colour)
      out.push_back({"KVQ5.OutlineRectangle",
                     {{"pos", std::to_string(kColumnX + kRowLabelWidth) + "," + std::to_string(y)}}});
    y += height;
  }
  out.insert(out.end(), plan.free.begin(), plan.free.end());
  return out;
}

El bar_button(std::string name, std::string callback, int x, std::uint16_t text) {
  return {"KVQ5.BOTTOMBARBUTTON",
          {{"name", std::move(name)}, {"callback", std::move(callback)}, {"pos", std::to_string(x) + ",446"},
           {"stringID", std::to_string(text)}}};
}

}  // namespace

LocContents demo_fe_strings() {
  LocContents s;
  std::vector<std::pair<std::uint16_t, std::string>> texts{
      {0, "Open Driftmoor demo"},
      {kTitleMain, "Main menu"}, {kTitlePlayers, "Players"}, {kTitleNewPlayer, "New player"},
      {kTitleQuickRace, "Quick race"}, {kTitleCareer, "Career"}, {kTitleTournament, "Tournament"},
      {kTitlePrerace, "Before the race"}, {kTitleGarage, "Garage"}, {kTitleDealer, "New cars"},
      {kTitleUsed, "Used cars"}, {kTitleParts, "Parts shop"}, {kTitleOptions, "Options"}, {kTitleAudio, "Audio"},
      {kTitleControls, "Controls"}, {kTitleDisplay, "Display"}, {kTitleGraphics, "Graphics"},
      {kTitleNetwork, "Network"}, {kTitleHost, "Host a game"}, {kTitleJoin, "Join a game"},
      {kTitleReplays, "Replays"}, {kTitleRecords, "Records"}, {kTitleVictory, "Victory"},
      // The display options' values.
      {60, "You cannot sell your last car."}, {61, "Your garage is full."},
      {50, "Garage empty"}, {51, "None for sale"}, {612, "-"},
      {78, "Internet play is not available."}, {251, "Change the decals?"}, {299, "-"},
      // The room's player rows: a seat's status.
      {280, "Ready"}, {283, "Racing"}, {284, "Waiting"},
      {kQuickRace, "Quick race"}, {kCreatePlayer, "Create player"}, {kCancel, "Cancel"}, {kTrack, "Track"},
      {kLaps, "Laps"}, {kOpponents, "Opponents"}, {kColour, "Colour"}, {kReady, "Ready"},
      {kCareer, "Career"}, {kOptions, "Options"}, {kReplays, "Replays"}, {kNetwork, "Network"}, {kQuit, "Quit"},
      {kPlayers, "Players"}, {kTraffic, "Traffic"}, {kRace, "Race"}, {kContinue, "Continue"}, {kGarage, "Garage"},
      {kDealer, "Dealer"}, {kUsedCars, "Used cars"}, {kParts, "Parts"}, {kBuy, "Buy"}, {kSellCar, "Sell car"},
      {kKeepCar, "Keep car"}, {kPrice, "Price"},
      {kPrevious, "Previous"}, {kNext, "Next"}, {kChoose, "Choose"}, {kNewPlayer, "New player"},
      {kDelete, "Delete"}, {kBack, "Back"}, {kTournament, "Series"}, {kEvent, "Event"}, {kCar, "Car"},
      {kMusic, "Music"}, {kEffects, "Effects"}, {kEngine, "Engine"}, {kSpeech, "Speech"}, {kAmbience, "Ambience"},
      {kSpeedUnits, "Speed"}, {kMirror, "Mirror"}, {kMap, "Map"}, {kAudio, "Audio"}, {kControls, "Controls"},
      {kDisplay, "Display"}, {kGraphics, "Graphics"}, {kHost, "Host"}, {kJoin, "Join"},
      {kPlayReplay, "Play"}, {kDeleteReplay, "Delete"}, {kDefaultControls, "Defaults"},
      {kQuickFix, "Quick fix"}, {kBodywork, "Bodywork"}, {kTyres, "Tyres"}, {kBrakes, "Brakes"},
      {kRecords, "Records"}, {kResetRecords, "Reset"}, {kBuyParts, "Buy parts"}, {kClearList, "Clear"},
      {kName, "Name"}, {kDifficulty, "Skill"}, {kDamage, "Damage"}, {kTransmission, "Gears"},
      {kDetail, "Car detail"}, {kShadows, "Shadows"}, {kHeadlights, "Lights"}, {kTypeName, "Type your name"},
      {kGameMode, "Mode"}, {kLevels, "Levels"}, {kController, "Pad"}, {kPlayersHere, "Players"},
      {kGamesHere, "Games"}, {kNewCars, "New cars"}, {kDealerCar, "Car"}, {kAbs, "ABS"},
      {kTraction, "Traction"}, {kAudioQuality, "Quality"}, {kViewDistance, "View"}, {kSound3d, "3D sound"}, {kSetup, "Set-up"},
      {kBrakeBias, "Brake bias"}, {kRideHeight, "Ride height"}, {kFrontTyres, "Front tyres"},
      {kAddPart, "Add to list"}, {kFitPart, "Fit"}, {kSaveSetup, "Save"}, {kLoadSetup, "Load"},
      // The parts shop's lists: titles, a category, the fitted and stock
      // marks, the demo part's name.
      {2550, "Parts for the %s"}, {2551, "Spares"}, {2552, "Fitted"}, {2554, "Engine"}, {2565, "In stock"},
      {2600, "sport exhaust"}, {2601, "racing exhaust"},
      // The career screens' era names, tournaments and tracks.
      {521, "CLASSIC ERA"}, {522, "GOLDEN ERA"}, {523, "MODERN ERA"},
      {kDemoCupText, "Demo Cup"}, {kDemoCupText + 1, "One lap of the demo circuit."},
      {kDemoCupText + 2, "Club Series"}, {kDemoCupText + 3, "Two club races, $500 to enter."},
      {kDemoTrackText, kDemoTrackTitle}, {kDemoTrackText + 1, "Alps by night"},
      {kDemoMissionText, "Drive one lap of the circuit for the factory, %s."}, {kDemoMissionText + 1, "First lap"},
      {kDemoMissionText + 2, "Now drive it once more, %s."}, {kDemoMissionText + 3, "Second lap"},
      // The mission HUD: its clock's label, the time limit's box.
      {18, "Time"}, {18172, "Time limit"},
      {18176, "Test drive"}, {18177, "Time trial"}, {18178, "Endurance"}, {18179, "Precision"},
      {18180, "Delivery"}, {18181, "Race"},
      {kTitleSetup, "Car set-up"}, {kTitleQuickFix, "Quick fix"}, {480, "Series"}, {481, "Garage"}, {482, "Chronicle"},
      {200, "Back"}, {201, "Options"}, {202, "Play"}, {203, "Exit"},
      // The traffic choices, heaviest first.
      {400, "Heavy"}, {401, "Medium"}, {402, "Light"}, {403, "None"},
      {kBindAccel, "Throttle"}, {kBindBrake, "Brake"}, {kBindLeft, "Steer left"}, {kBindRight, "Steer right"},
      {kBindHandBrake, "Handbrake"},
      // The binding rows' texts: a key, a pad's button, axis and hat.
      {207, "Space"}, {208, "%s"}, {217, "%s hat %d"}, {218, "%s button %d"}, {219, "Pad %d"},
      {603, "Press a key"}, {650, "These parts do not fit:"},
      // The choices of the option rows.
      {410, "Forward"}, {411, "Reverse"}, {412, "Forward mirrored"}, {413, "Reverse mirrored"},
      {450, "Easy"}, {451, "Medium"}, {452, "Hard"},
      // The career's event types: the era's series, then each era's club events.
      {470, "Series"}, {471, "Classic club"}, {472, "Golden club"}, {473, "Modern club"},
      {560, "Automatic"}, {561, "Manual"}, {570, "Your cars"}, {571, "All cars"},
      {620, "Package 1"}, {621, "Package 2"}, {622, "Package 3"}, {623, "Package 4"}, {624, "Package 5"},
      {625, "Package 6"}, {626, "Package 7"}, {627, "Package 8"}, {640, "Any"}, {641, "Random"},
      {642, "Same as yours"}, {643, "Slower"}, {644, "Faster"}, {704, "On"}, {705, "Off"},
      {1500, "Off"}, {1501, "On"}, {1502, "Low"}, {1503, "Medium"}, {1504, "High"}, {1505, "Bright"},
      {1506, "Lowest"}, {1507, "Highest"}, {1508, "Dipped"}, {1509, "Roof up"}, {1510, "Roof down"},
      {1511, "Clouds"}, {1801, "Dial"}, {1802, "Digits"}, {1803, "km/h"}, {1804, "mph"}, {1805, "Small"},
      {1806, "Medium"}, {1807, "Large"}, {1808, "Small"}, {1809, "Large"}, {1830, "Whole track"},
      {700, "Sell"}, {701, "Keep"}, {702, "Yes"}, {703, "No"},
      // The dialogs the program opens.
      {800, "Asking price for this car?"}, {801, "A player of that name exists."}, {802, "Not enough money."},
      {803, "Delete this player?"}, {805, "The player could not be made."}, {806, "The player could not be loaded."},
      {807, "A buyer offers $%d for your %s."}, {808, "Delete this replay?"}, {809, "Not enough money for the repairs."},
      {810, "Not enough money for the parts."}, {811, "Quit the game?"},
      {813, "That car may not enter this series."}, {824, "Give up this series?"},
      {857, "Not enough money for the entry fee."}, {858, "Give up the series in progress?"},
      // The race's own boxes: the pause menu and its quit question.
      {18108, "Resume"}, {18109, "Restart"}, {18110, "Quit race"}, {18128, "Paused"},
      {18139, "Leave this race"}, {18140, "for the menus?"}, {18141, "Yes"}, {18142, "No"},
      {18171, "Leave this race?"}, {18174, "Quit race"},
      // The results pages: footer, headings, the place labels, the page
      // titles, the notices and the prize panel's lines.
      {18100, "Press Enter to continue"}, {18111, "Driver"}, {18112, "Car"}, {18113, "Best lap"},
      {18114, "Time"}, {18115, "Points"}, {18116, "1st"}, {18117, "2nd"}, {18118, "3rd"}, {18119, "4th"},
      {18120, "5th"}, {18121, "6th"}, {18122, "7th"}, {18123, "8th"}, {18127, "Points"},
      {18129, "Race results"}, {18130, "Final order"}, {18132, "Series standings"}, {18133, "New track record!"},
      {18134, "Mission"}, {18135, "Report"}, {18153, "You have won the Classic era."},
      {18154, "You have won the Golden era."}, {18155, "You have won the Modern era."},
      {18156, "The era final is lost."}, {18157, "Career"}, {18158, "Track records"},
      {18160, "No podium in this series."}, {18161, "Money"}, {18162, "Final"}, {18165, "Prize for round"},
      {18166, "Bonus for round"}, {18167, "Place prize"}, {18168, "Total"}, {18169, "Series race"},
      {18175, "Knockout round"},
      // A network race's notices.
      {18182, "The network connection is lost."}, {18183, "The host has left the game."},
      {18185, "A player has left the game."}, {18186, "The game was closed."},
      {18187, "You were removed from the game."}, {18188, "The connection to the host is lost."},
      {18189, "The network game has ended."}, {18190, "Press pause again to leave the race."},
      {18193, "Connection... waiting for the other players."}};
  // By id: the table's lookup searches its ids in order.
  std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  s.tables.emplace_back();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    s.ids.emplace_back(texts[i].first, static_cast<std::uint16_t>(i));
    s.tables.front().push_back(texts[i].second);
  }
  return s;
}

std::vector<std::string> demo_fe_layout_names() {
  std::vector<std::string> names;
  for (const auto& plan : demo_fe_screens()) names.push_back(plan.name);
  names.emplace_back("bottombar");
  return names;
}

void write_demo_front_end(const fs::path& root) {
  const fs::path fe = root / "FEData";
  const fs::path layouts = fe / "Layouts";
  for (const ScreenPlan& plan : demo_fe_screens())
    write_text(layouts / (plan.name + ".lay"), lt::lay_script(screen_elements(plan)));
  // The five standard elements and the exit button Escape presses.
  // A layout's first element is its page, never a hit: the bar's own comes
  // first, a plate off the screen, so that its Back button answers the mouse.
  const std::vector<El> bar{{"KVQ5.Rectangle", {{"pos", "-200,-200"}}},
                            bar_button("ID_BACKBUTTON", "GOBACK", 20, 200),
                            bar_button("ID_OPTIONSBUTTON", "OPTIONS", 120, 201),
                            bar_button("ID_PLAYGAMEBUTTON", "PLAYGAME", 440, 202),
                            // An element listed earlier lies over a later one: the cash
                            // first, on its plate; its digits end at its right edge, level with
                            // the buttons' labels, in the small font its 9-unit steps are made for.
                            {"KVQ5.ACCOUNTTHING",
                             {{"name", "ID_ACCOUNTTHINGY"}, {"pos", "240,451"}, {"size", "80,16"}, {"fontPathName", kListFont}}},
                            {"KVQ5.Rectangle", {{"name", "ID_CASHBKGD"}, {"pos", "240,446"}}},
                            bar_button("ID_EXITBUTTON", "QUIT", 540, 203)};
  write_text(layouts / "bottombar.lay", lt::lay_script(bar));

  const fs::path controls = fe / "Controls";
  write_text(controls / "header.ctr", caption("KVQ5.HEADER", 600, 30, "0xFF2A4A7A", kTitleFont, 8));
  write_text(controls / "beveledoptionbox.ctr", caption("KVQ5.BEVELEDOPTIONBOX", 600, 376, "0xFF141C28", kTextFont, 0));
  write_text(controls / "subheader.ctr", caption("KVQ5.SUBHEADER", 0, 0, nullptr, kTextFont, 2));
  write_text(controls / "gotobutton.ctr",
             labelled_box({"KVQ5.GOTOBUTTON", 200, 26, "0xFF3A5A8A", "0xFFD07A10", 10, 6, kTextFont}));
  write_text(controls / "bottombarbutton.ctr",
             labelled_box({"KVQ5.BOTTOMBARBUTTON", 90, 24, "0xFF505860", "0xFFD07A10", 8, 5, kTextFont}));
  write_text(controls / "inputbox.ctr", input_template());
  write_text(controls / "comboboxslider.ctr", row_template("KVQ5.ComboBoxSlider"));
  write_text(controls / "colorbox.ctr", row_template("KVQ5.ColorBox"));
  write_text(controls / "outlinerectangle.ctr", plate_template());
  write_text(controls / "listbox.ctr", list_template());
  write_text(controls / "controllersetup.ctr", binding_template());
  write_text(controls / "checkbox.ctr", check_box_template());
  write_text(controls / "carsettingslider.ctr", slider_template());
  write_text(controls / "moviebox.ctr", movie_box_template());
  // The cash plate, see-through, under the account's digits; the account
  // draws only its digits.
  const auto plain = [&](const char* file, const char* cls, std::vector<lt::TemplatePart> parts) {
    lt::TemplateText t;
    t.id = cls;
    t.control = {{"description", "demo class"}};
    for (const auto& p : parts) t.parts.push_back(p.name);
    t.part_defs = std::move(parts);
    write_text(controls / file, lt::control_template_text(t));
  };
  plain("rectangle.ctr", "KVQ5.Rectangle", {rect("box", 80, 24, "0x50404040")});
  plain("accountthing.ctr", "KVQ5.ACCOUNTTHING", {});

  const fs::path art = fe / "Art";
  // Plain dot fonts: the smallest at one pixel a dot, the rest at two.
  write_bytes(art / "univers7b.ffn", bitmap_ascii_font(1));
  const auto large = bitmap_ascii_font(2);
  // universc11m.ffn: the dialogs' buttons.
  for (const char* name : {"Univers14b.ffn", "univers8b.ffn", "univers10b.ffn", "univers11b.ffn", "universc11m.ffn"})
    write_bytes(art / name, large);
  write_bytes(art / "loadscrn.fsh", loading_art::plain_tiles_fsh(45));
  write_bytes(art / "ovalhilt.fsh", solid_fsh({{"Oval", 0xC0}}));
  write_bytes(art / "checkbox.fsh", check_box_fsh());
  write_bytes(art / "weeicons.fsh", arrow_icons_fsh());
  write_bytes(art / "slider.fsh", slider_fsh());
  // The options screen's movie box plays it ("demoloop").
  write_bytes(fe / "Movies" / "ch6.mad", movie::menu_movie());
}

}  // namespace kvq_testkit::demo
