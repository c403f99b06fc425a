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

// The demo tree's front end: the start screens, the quick-race screen, the
// network room screens, the garage and the bottom bar, their templates,
// fonts and art.
namespace kvq_testkit::demo {
namespace {

namespace fs = std::filesystem;
namespace lt = layout_text;
using car::write_bytes;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> oval_fsh() {
  namespace f = fsh;
  f::ShpiFilePlan plan;
  const std::vector<std::uint8_t> px(std::size_t{8} * 8 * 4, 0xC0);
  plan.entries.push_back({"Oval", {f::image_block_rgba(f::PixelFormat::Argb32, 8, 8, px)}, std::nullopt});
  return f::write_shpi(plan).bytes;
}

// A template of one box part in a flat colour (0xAARRGGBB), so the menus
// show when drawn. The part's pos is hidden: the element's own pos places
// the control, and an unhidden part pos would take the element's value too.
std::string box_template(std::string id, std::string size, std::string colour) {
  lt::TemplateText t;
  t.id = std::move(id);
  t.parts = {"box"};
  t.states = {{"hover", {"box"}}};
  t.control = {{"description", "demo class"}};
  t.part_defs = {{"box", "rect", {{"pos.value", "0,0"}, {"pos.flags", "HIDDEN"}, {"size.value", std::move(size)}, {"color.value", std::move(colour)}}}};
  return lt::control_template_text(t);
}

using El = lt::LayElement;

std::string lay(const std::vector<El>& elements) { return lt::lay_script(elements); }

El header(std::string hook, lt::KeyValues more = {}) {
  lt::KeyValues props{{"callbacklist", std::move(hook)}, {"pos", "20,20"}};
  for (auto& kv : more) props.push_back(std::move(kv));
  return {"KVQ5.HEADER", props};
}

El goto_button(std::string name, std::string callback, std::string pos, std::string text_id,
               std::string destination = {}) {
  lt::KeyValues props{{"name", std::move(name)}, {"pos", std::move(pos)}, {"stringID", std::move(text_id)}};
  if (!callback.empty()) props.emplace_back("callback", std::move(callback));
  if (!destination.empty()) props.emplace_back("destination", std::move(destination));
  return {"KVQ5.GOTOBUTTON", props};
}

El bar_button(std::string name, std::string callback, std::string pos) {
  return {"KVQ5.BOTTOMBARBUTTON", {{"name", std::move(name)}, {"callback", std::move(callback)}, {"pos", std::move(pos)}}};
}

// A row as wide as its box, so its value shows inside it.
El row(std::string cls, std::string accessor, std::string pos) {
  return {std::move(cls), {{"accessor", std::move(accessor)}, {"pos", std::move(pos)}, {"width", "240"}, {"height", "20"}}};
}

}  // namespace

LocContents demo_fe_strings() {
  LocContents s;
  const std::vector<std::pair<std::uint16_t, std::string>> texts{
      {0, "Open Driftmoor demo"}, {100, "Quick race"}, {101, "Create player"}, {102, "Cancel"},
      {103, "Track"},           {104, "Laps"},       {105, "Opponents"},     {106, "Colour"},
      {107, "Ready"},
      // The traffic choices, heaviest first.
      {400, "Heavy"},           {401, "Medium"},     {402, "Light"},         {403, "None"},
      {700, "Sell"},            {701, "Keep"},       {702, "Yes"},           {703, "No"},
      {808, "Delete this replay?"}, {811, "Quit the game?"}};
  s.tables.emplace_back();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    s.ids.emplace_back(texts[i].first, static_cast<std::uint16_t>(i));
    s.tables.front().push_back(texts[i].second);
  }
  return s;
}

void write_demo_front_end(const fs::path& root) {
  const fs::path fe = root / "FEData";
  const fs::path layouts = fe / "Layouts";
  write_text(layouts / "gamesetup.lay",
             lay({header("ID_GAMESETUP"), goto_button("ID_QUICKRACEBUTTON", "SETTYPEQUICKRACE", "240,200", "100",
                                                      "quickrace")}));
  write_text(layouts / "selectname.lay",
             lay({header("ID_SELECTNAME"),
                  {"KVQ5.INPUTBOX", {{"name", "ID_NAMEINPUT"}, {"accessor", "UserList.NameInput"}, {"pos", "240,240"}}},
                  goto_button("ID_CREATEPLAYEROKBUTTON", "CREATEPLAYERDONE", "240,300", "101"),
                  goto_button("ID_CANCELBUTTON", "CANCELCREATEPLAYER", "240,330", "102")}));
  write_text(layouts / "quickrace.lay",
             lay({header("ID_QUICKRACE", {{"canplaygame", "1"}}), row("KVQ5.ComboBoxSlider", "Track1.Track", "200,120"),
                  row("KVQ5.ComboBoxSlider", "Track1.Laps", "200,160"),
                  row("KVQ5.ComboBoxSlider", "Game.NumOpponents", "200,200"),
                  row("KVQ5.ColorBox", "GenericCar.Colour", "200,280"),
                  row("KVQ5.ComboBoxSlider", "Track1.Traffic", "200,240")}));
  // The network room: the host's screen starts the race, both flip the
  // player's ready flag.
  write_text(layouts / "creategame.lay",
             lay({header("ID_CREATEGAME", {{"canplaygame", "1"}}), row("KVQ5.ComboBoxSlider", "Track1.Track", "200,120"),
                  row("KVQ5.ComboBoxSlider", "Track1.Laps", "200,160"),
                  goto_button("ID_READYBUTTON", "READY", "240,300", "107")}));
  write_text(layouts / "joingame.lay",
             lay({header("ID_JOINGAME"), goto_button("ID_READYBUTTON", "READY", "240,300", "107")}));
  write_text(layouts / "garage.lay", lay({header("ID_GARAGE", {{"room", "ID_GARAGE"}})}));
  // The five standard elements and the exit button Escape presses.
  write_text(layouts / "bottombar.lay",
             lay({bar_button("ID_BACKBUTTON", "GOBACK", "20,440"), bar_button("ID_OPTIONSBUTTON", "OPTIONS", "120,440"),
                  bar_button("ID_PLAYGAMEBUTTON", "PLAYGAME", "520,440"),
                  {"KVQ5.Rectangle", {{"name", "ID_CASHBKGD"}, {"pos", "260,440"}}},
                  {"KVQ5.ACCOUNTTHING", {{"name", "ID_ACCOUNTTHINGY"}, {"pos", "300,440"}}},
                  bar_button("ID_EXITBUTTON", "QUIT", "600,440")}));

  const fs::path controls = fe / "Controls";
  write_text(controls / "header.ctr", box_template("KVQ5.HEADER", "200,20", "0xFF2A4A7A"));
  write_text(controls / "gotobutton.ctr", box_template("KVQ5.GOTOBUTTON", "160,20", "0xFF6A8AB0"));
  write_text(controls / "inputbox.ctr", box_template("KVQ5.INPUTBOX", "160,20", "0xFFE0E0E0"));
  write_text(controls / "comboboxslider.ctr", box_template("KVQ5.ComboBoxSlider", "240,20", "0xFF6A8AB0"));
  write_text(controls / "colorbox.ctr", box_template("KVQ5.ColorBox", "40,20", "0xFFC04040"));
  write_text(controls / "bottombarbutton.ctr", box_template("KVQ5.BOTTOMBARBUTTON", "80,24", "0xFF808080"));
  write_text(controls / "rectangle.ctr", box_template("KVQ5.Rectangle", "40,24", "0xFF404040"));
  write_text(controls / "accountthing.ctr", box_template("KVQ5.ACCOUNTTHING", "60,24", "0xFF505050"));

  const fs::path art = fe / "Art";
  // Plain dot fonts: the smallest at one pixel a dot, the rest at two.
  write_bytes(art / "univers7b.ffn", bitmap_ascii_font(1));
  const auto large = bitmap_ascii_font(2);
  for (const char* name : {"Univers14b.ffn", "univers8b.ffn", "univers10b.ffn", "univers11b.ffn"})
    write_bytes(art / name, large);
  write_bytes(art / "loadscrn.fsh", loading_art::plain_tiles_fsh(45));
  write_bytes(art / "ovalhilt.fsh", oval_fsh());
}

}  // namespace kvq_testkit::demo
