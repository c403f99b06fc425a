// Writes the seed corpora of the front-end font and layout screen harnesses
// (run it with the corpus folder as its argument):
//
//   fuzz_make_layout_corpus kvq-game/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <string>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/layout_text.hpp"

namespace {

namespace tk = kvq_testkit;
namespace lt = kvq_testkit::layout_text;
using Bytes = std::vector<std::uint8_t>;
using tk::corpus::Seed;

Bytes font(std::vector<tk::FntGlyph> glyphs, std::uint16_t w, std::uint16_t h) {
  tk::FntAtlas atlas;
  atlas.width = w;
  atlas.height = h;
  // The size_t keeps the product out of int, which two large 16-bit sides could overflow. There is
  // one entry per pixel, and the values cycle through 0 to 15, so pixel 17 holds 1.
  std::vector<std::uint8_t> nibbles(std::size_t{w} * h);
  for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = static_cast<std::uint8_t>(i % 16);
  atlas.pixels = tk::pack_nibbles(nibbles);
  // Glyph boxes are not compared with the atlas here, which lets the seeds below describe glyphs
  // larger than it or outside it.
  return tk::fntf_font(glyphs, atlas);
}

// Copies by iterator, so the NULs that screen_input puts between texts are kept.
Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The script, then each template after a NUL.
Bytes screen_input(std::vector<lt::LayElement> elements, std::vector<lt::TemplateText> templates) {
  std::string s = lt::lay_script(elements);
  for (const auto& t : templates) {
    // Appended as a char; the string literal "\0" would add nothing, since its length is read up
    // to the first NUL.
    s += '\0';
    s += lt::control_template_text(t);
  }
  return text_bytes(s);
}

lt::TemplateText button() {
  lt::TemplateText t;
  t.id = "KVQ5.GOTOBUTTON";
  t.parts = {"label", "box", "pic"};
  t.states = {{"hover", {"label"}}};
  // The sizes depend on each other without a loop: the control's height comes from the label, and
  // the box's width from the control, whose width is the plain 120.
  t.control = {{"size.value", "120,label.size.height+4"}, {"pos.value", "10,20"}, {"autosize.value", "1"}};
  t.part_defs = {
      {"data", "data", {{"attributes.value", "accessor,width"}, {"accessor.value", "Car.Name"}, {"width.type", "INT"}}},
      {"label", "localizedtext", {{"stringid.screenkey", "stringID"}, {"stringid.value", "12"}, {"pos.value", "4,4"}}},
      {"box", "rect", {{"size.value", "control.size.width,20"}}},
      {"pic", "shape", {{"shapepathname.value", "art.fsh"}, {"shapeindex.value", "0"}}},
  };
  return t;
}

lt::TemplateText self_referring() {
  lt::TemplateText t;
  t.id = "KVQ5.Loop";
  t.parts = {"a", "b"};
  // The width is defined as itself plus one, so it has no solution, and the height leads on to
  // part a.
  t.control = {{"size.value", "control.size.width+1,a.size.width"}, {"autosize.value", "1"}};
  // Each part's text names the other's, and a names b twice, so expanding without a limit doubles
  // the text on every round trip: 2 copies, then 4, then 8.
  t.part_defs = {{"a", "text", {{"text.value", "%b.text%%b.text%"}}},
                 {"b", "text", {{"text.value", "%a.text% %control.size.height%"}}}};
  return t;
}

std::vector<Seed> seeds() {
  // Each seed gives the reader's name, as accepted() compares it, then a file name and a function
  // that makes the bytes.
  std::vector<Seed> s;
  // A regular font whose glyphs fit the 8 by 13 atlas, some only just: 0xE9 is 7 high from row 6
  // and so ends at 13. It also has an empty space glyph and two codes above ASCII.
  s.push_back({"fe_font", "small.ffn", [] {
                 return font({{'A', 4, 6, 0, 0, 5, 0, -6}, {'b', 3, 5, 4, 0, 4, 1, -5}, {' ', 0, 0, 0, 0, 3, 0, 0},
                              {0xE9, 4, 7, 0, 6, 5, 0, -7}, {0x80, 5, 5, 3, 3, 6, 0, 0}},
                             8, 13);
               }});
  s.push_back({"fe_font", "wide_glyph.ffn", [] {
                 return font({{'a', 254, 3, 0, 0, 5, 0, 0}, {'b', 2, 200, 0, 0, 3, 0, 0}}, 16, 4);
               }});
  // The code 'a' comes twice, first with a position of 60000 in a 4 by 4 atlas and then with a box
  // that fits.
  s.push_back({"fe_font", "outside_atlas.ffn", [] {
                 return font({{'a', 9, 9, 60000, 60000, 5, 0, 0}, {'a', 3, 3, 1, 1, 2, 0, 0}}, 4, 4);
               }});
  // Twenty-four glyphs of 255 by 255 ask for about 1.56 million pixels in all, from a file whose
  // atlas is 2 by 2.
  s.push_back({"fe_font", "tall_glyphs.ffn", [] {
                 std::vector<tk::FntGlyph> glyphs(24, tk::FntGlyph{'x', 255, 255, 0, 0, 1, 0, 0});
                 return font(glyphs, 2, 2);
               }});
  // Mixes usable values with a size of one number, a blank size, a height that is no number, and
  // percent signs both around a reference and left over after it.
  s.push_back({"layout_screen", "button.bin", [] {
                 return screen_input({{"KVQ5.GOTOBUTTON", {{"pos", "10,20"}, {"stringID", "1"}}},
                                      {"KVQ5.GOTOBUTTON", {{"size", "100"}, {"text", "a%control.size.width%%%"}}},
                                      {"REAL.BLACK", {{"size", " "}, {"width", "40"}, {"height", "abc"}}},
                                      {"KVQ5.PANEL", {{"panel", "Garage"}, {"state", "selected"}}}},
                                     {button()});
               }});
  s.push_back({"layout_screen", "self_referring.bin", [] {
                 return screen_input({{"KVQ5.Loop", {}}, {"KVQ5.Loop", {{"size", "5"}}}}, {self_referring()});
               }});
  // There is no NUL, so the input is a script without templates. It has hex, exponent and nan
  // numbers, an empty id and a size that is only a comma.
  s.push_back({"layout_screen", "script_only.bin",
               [] { return text_bytes("[a]\nid=REAL.LABEL\npos=0x10,1e3\nsize=,\n[b]\nid=\nwidth=nan\n"); }});
  s.push_back({"screen_state", "button.bin", [] {
                 return screen_input({{"KVQ5.LABEL", {{"screen", "ID_SCREEN"}}},
                                      {"KVQ5.GOTOBUTTON", {{"pos", "10,20"}, {"stringID", "1"}, {"name", "ID_BACK"}}},
                                      {"KVQ5.PANEL", {{"panel", "Garage"}, {"state", "selected"}, {"pos", "5,5"}}}},
                                     {button()});
               }});
  // The numbers sit at the edges of their types: 2147483648 is one above the largest 32-bit int,
  // the two delays are the ends of the 64-bit range, and 1e38 is within a factor of four of the
  // largest float.
  s.push_back({"screen_state", "widgets.bin", [] {
                 return screen_input(
                     {{"KVQ5.LABEL", {}},
                      {"KVQ5.GRAPHICTABBUTTON",
                       {{"pos", "0,0"}, {"size", "80,20"}, {"TLoffsetx", "1e30"}, {"BRoffsetx", "-9e18"}}},
                      {"KVQ5.AnimatingPicture",
                       {{"shapePathName", "a.fsh"}, {"start_frame", "1"}, {"end_frame", "2147483648"},
                        {"mindelay", "-9223372036854775808"}, {"maxdelay", "9223372036854775807"}}},
                      {"KVQ5.GLINTYLINE", {{"size", "1e38,nan"}, {"horizontal", "0"}}},
                      {"KVQ5.CheckBox", {{"shapePathName", "c.fsh"}, {"onIndex", "-1"}, {"offIndex", "3"}}},
                      {"KVQ5.CAMERASELECT", {{"accessornum", "nan"}, {"transon", "FADE"}, {"nosize", "nan"}}}},
                     {button()});
               }});
  return s;
}

bool accepted(const std::string& reader, std::span<const std::uint8_t> b) {
  // A font seed has to parse, however odd its glyphs are. The two text readers have no such test,
  // so any bytes pass for them. Other names give false, so a new reader has to be added here.
  if (reader == "fe_font") return kvq_formats::fnt::parse_fntf_font(b).has_value();
  return reader == "layout_screen" || reader == "screen_state";
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
