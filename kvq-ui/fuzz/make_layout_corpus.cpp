// Writes the seed corpora of the front-end font and layout screen harnesses
// (run it with the corpus folder as its argument):
//
//   fuzz_make_layout_corpus kvq-ui/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <algorithm>
#include <string>
#include <vector>

#include "kvq_assets/texture.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/mad.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/mad.hpp"

namespace {

namespace tk = kvq_testkit;
namespace lt = kvq_testkit::layout_text;
using Bytes = std::vector<std::uint8_t>;
using tk::corpus::Seed;

// Builds a font over a w x h atlas. The glyph rectangles are not checked against w and h here, so
// a seed can place one partly or wholly outside its atlas.
Bytes font(std::vector<tk::FntGlyph> glyphs, std::uint16_t w, std::uint16_t h) {
  tk::FntAtlas atlas;
  atlas.width = w;
  atlas.height = h;
  // Widened first, because the product of two 16-bit sizes is otherwise computed as int and can
  // overflow.
  std::vector<std::uint8_t> nibbles(std::size_t{w} * h);
  // The values 0 to 15 repeat along the atlas: at width 8 the rows alternate between 0-7 and 8-15,
  // at width 16 each row is the same ramp.
  for (std::size_t i = 0; i < nibbles.size(); ++i) nibbles[i] = static_cast<std::uint8_t>(i % 16);
  atlas.pixels = tk::pack_nibbles(nibbles);
  return tk::fntf_font(glyphs, atlas);
}

// Copies by length, not up to a terminator, so the NUL separators inside a screen input survive.
Bytes text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The script, then each template after a NUL.
Bytes screen_input(std::vector<lt::LayElement> elements, std::vector<lt::TemplateText> templates) {
  std::string s = lt::lay_script(elements);
  for (const auto& t : templates) {
    // Appended as a char: the literal "\0" would count as an empty C string and add no separator.
    // With no templates there is no NUL at all, and split_layout_input then returns an empty
    // template map.
    s += '\0';
    s += lt::control_template_text(t);
  }
  return text_bytes(s);
}

// A template whose sizes refer across its parts: the control's height is built from the label's,
// and the box's width from the control's. The id must match the seeds' KVQ5.GOTOBUTTON elements,
// or their lookups find no template.
lt::TemplateText button() {
  lt::TemplateText t;
  t.id = "KVQ5.GOTOBUTTON";
  t.parts = {"label", "box", "pic"};
  t.states = {{"hover", {"label"}}};
  t.control = {{"size.value", "120,label.size.height+4"}, {"pos.value", "10,20"}, {"autosize.value", "1"}};
  // String 12 and picture art.fsh with index 0 are entries the layout_screen harness registers.
  // Its text 12 is itself a reference to control.size.width, so drawing the label leads back to
  // the control.
  t.part_defs = {
      {"data", "data", {{"attributes.value", "accessor,width"}, {"accessor.value", "Car.Name"}, {"width.type", "INT"}}},
      {"label", "localizedtext", {{"stringid.screenkey", "stringID"}, {"stringid.value", "12"}, {"pos.value", "4,4"}}},
      {"box", "rect", {{"size.value", "control.size.width,20"}}},
      {"pic", "shape", {{"shapepathname.value", "art.fsh"}, {"shapeindex.value", "0"}}},
  };
  return t;
}

// References without an end. The control's width asks for itself, and the two texts name each
// other: a expands to two b, those to two a, those to four b, doubling each round. The control's
// height is a's width, and b's text asks for that height, which closes a second loop through
// measuring.
lt::TemplateText self_referring() {
  lt::TemplateText t;
  t.id = "KVQ5.Loop";
  t.parts = {"a", "b"};
  t.control = {{"size.value", "control.size.width+1,a.size.width"}, {"autosize.value", "1"}};
  t.part_defs = {{"a", "text", {{"text.value", "%b.text%%b.text%"}}},
                 {"b", "text", {{"text.value", "%a.text% %control.size.height%"}}}};
  return t;
}

// Frames of `w` x `h` and `duration`, each after a sound block when asked.
Bytes movie(int frames, std::int16_t w, std::int16_t h, std::uint32_t duration, bool sound) {
  // The duration goes to the frame writer unscaled, so callers multiply by 65536 themselves. With
  // sound on, the first chunk is SCHl and not a video frame, which accepted() has to allow for.
  Bytes out;
  const auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  if (sound) add(tk::mad_chunk("SCHl", Bytes{1, 2, 3, 4}));
  for (int i = 0; i < frames; ++i) {
    if (sound) add(tk::mad_chunk("SCDl", Bytes{5, 6}));
    // The last argument differs per frame, 0, 9, 18, 27 for four frames; from the 16th frame on,
    // the product no longer fits the signed byte.
    add(tk::mad_flat_key_frame(w, h, duration, static_cast<std::int8_t>(i * 9)));
  }
  return out;
}

// Two leading entries, then tiles of the given names, each w x h.
Bytes chronicle(std::vector<std::string> names, std::uint16_t w, std::uint16_t h) {
  namespace f = tk::fsh;
  f::ShpiFilePlan plan;
  // The leading entries go in before the loop, so they count in the fill value below: the first
  // named tile is entry 2 and is filled with 80.
  names.insert(names.begin(), {"hd0", "hd1"});
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Four bytes a pixel, all alike. The fill wraps at 256: entry 8, the last in grid.fsh, gets
    // 320 - 256 = 64, still different from the other eight.
    const Bytes px(std::size_t{w} * h * 4, static_cast<std::uint8_t>(i * 40));
    plan.entries.push_back({names[i], {f::image_block_rgba(f::PixelFormat::Argb32, w, h, px)}, std::nullopt});
  }
  return f::write_shpi(plan).bytes;
}

// The first string of a seed is the reader name that accepted() compares, so a new harness has to
// be added there too. The bytes come from a function and are not built while this list is filled.
std::vector<Seed> seeds() {
  std::vector<Seed> s;
  // The 0xE9 glyph, 4 x 7 at (0, 6), ends exactly at the atlas height of 13. The space has no
  // pixels but still an advance, and the codes are not in ascending order.
  s.push_back({"fe_font", "small.ffn", [] {
                 return font({{'A', 4, 6, 0, 0, 5, 0, -6}, {'b', 3, 5, 4, 0, 4, 1, -5}, {' ', 0, 0, 0, 0, 3, 0, 0},
                              {0xE9, 4, 7, 0, 6, 5, 0, -7}, {0x80, 5, 5, 3, 3, 6, 0, 0}},
                             8, 13);
               }});
  // Both glyphs reach far beyond the 16 x 4 atlas, one in width and one in height.
  s.push_back({"fe_font", "wide_glyph.ffn", [] {
                 return font({{'a', 254, 3, 0, 0, 5, 0, 0}, {'b', 2, 200, 0, 0, 3, 0, 0}}, 16, 4);
               }});
  // The same character twice: first at a position far off the 4 x 4 atlas, then 3 x 3 at (1, 1),
  // which just fits.
  s.push_back({"fe_font", "outside_atlas.ffn", [] {
                 return font({{'a', 9, 9, 60000, 60000, 5, 0, 0}, {'a', 3, 3, 1, 1, 2, 0, 0}}, 4, 4);
               }});
  // 24 glyphs of 255 x 255 claim 1,560,600 pixels from an atlas of four.
  s.push_back({"fe_font", "tall_glyphs.ffn", [] {
                 std::vector<tk::FntGlyph> glyphs(24, tk::FntGlyph{'x', 255, 255, 0, 0, 1, 0, 0});
                 return font(glyphs, 2, 2);
               }});
  // The first two elements use the button template, one by string number and one by its own text
  // with stray percent signs. The other two have no template, and sizes that are blank or not a
  // number.
  s.push_back({"layout_screen", "button.bin", [] {
                 return screen_input({{"KVQ5.GOTOBUTTON", {{"pos", "10,20"}, {"stringID", "1"}}},
                                      {"KVQ5.GOTOBUTTON", {{"size", "100"}, {"text", "a%control.size.width%%%"}}},
                                      {"REAL.BLACK", {{"size", " "}, {"width", "40"}, {"height", "abc"}}},
                                      {"KVQ5.PANEL", {{"panel", "Garage"}, {"state", "selected"}}}},
                                     {button()});
               }});
  // The first element leaves its size to the looping template; the second brings a size of its
  // own, with one number instead of two.
  s.push_back({"layout_screen", "self_referring.bin", [] {
                 return screen_input({{"KVQ5.Loop", {}}, {"KVQ5.Loop", {{"size", "5"}}}}, {self_referring()});
               }});
  // No NUL, so the template map stays empty. The values try hexadecimal, an exponent, a lone
  // comma, an empty id and nan.
  s.push_back({"layout_screen", "script_only.bin",
               [] { return text_bytes("[a]\nid=REAL.LABEL\npos=0x10,1e3\nsize=,\n[b]\nid=\nwidth=nan\n"); }});
  // The screen_state harness adds its panel only when there is more than one element, and it looks
  // up ID_BACK by name.
  s.push_back({"screen_state", "button.bin", [] {
                 return screen_input({{"KVQ5.LABEL", {{"screen", "ID_SCREEN"}}},
                                      {"KVQ5.GOTOBUTTON", {{"pos", "10,20"}, {"stringID", "1"}, {"name", "ID_BACK"}}},
                                      {"KVQ5.PANEL", {{"panel", "Garage"}, {"state", "selected"}, {"pos", "5,5"}}}},
                                     {button()});
               }});
  // Values at the edges of number types: end_frame is one above the largest 32-bit signed integer,
  // and the two delays are the 64-bit extremes, whose difference does not fit 64 bits. -9e18 still
  // fits a 64-bit integer, 1e30 does not.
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
  // Order matters: the harness's pointer sweep focuses only the first six elements, here up to
  // ColorBox, and its picture drag starts on the last one. Panel names refer to other elements in
  // the script, ID_BACK to the label and Page to the panel.
  s.push_back({"menu_widgets", "widgets.bin", [] {
                 return screen_input(
                     {{"KVQ5.LABEL", {{"name", "ID_BACK"}}},
                      {"KVQ5.ComboBoxSlider",
                       {{"pos", "100,50"}, {"width", "120"}, {"height", "20"}, {"selectionboxwidth", "1e30"},
                        {"selectionboxslidedirection", "-1"}, {"accessor", "Car.Gear"}}},
                      {"KVQ5.ListBox", {{"pos", "20,30"}, {"width", "200"}, {"selectionboxmaxheight", "nan"}}},
                      {"KVQ5.INPUTBOX", {{"accessor", "COMMS.PASSWORD"}, {"alwaysfocused", "1"}}},
                      {"KVQ5.CHATINPUTBOX", {{"accessor", "Comms.ChatInput"}}},
                      {"KVQ5.ColorBox", {{"pos", "100,50"}, {"size", "10.5,20"}, {"allowcustom", "1"}}},
                      {"KVQ5.DEADZONE", {{"pos", "200,10"}, {"size", "100,20"}, {"hackindex", "-9e99"}}},
                      {"KVQ5.KNOCKOUTTRACKLIST", {{"pos", "0,-1e30"}, {"size", "50,140"}}},
                      {"KVQ5.GouraudIndicatorBar", {{"size", "0,10"}, {"changeable", "nan"}, {"othersource", "V"}}},
                      {"KVQ5.TABBUTTON", {{"pos", "-0,5"}, {"panel", "ID_BACK"}, {"state", "selected"}}},
                      {"KVQ5.GRAPHICTABBUTTON", {{"pos", "nan,nan"}, {"panel", "Page"}}},
                      {"KVQ5.RADIOGROUP", {}},
                      {"KVQ5.PANEL", {{"name", "Page"}, {"filename", "page"}}},
                      {"KVQ5.GOTOBUTTON", {{"pos", "nan,1"}, {"callback", "Go"}, {"offset", "-1e300"}}},
                      {"KVQ5.CHRONICLESLIDER", {{"size", "30,10"}}}},
                     {button()});
               }});
  // Two elements share one accessor, which the harness uses as the address when it types text. It
  // also searches for id_ok in lower case, while the panel's name is in capitals.
  s.push_back({"menu_widgets", "names.bin", [] {
                 return screen_input({{"KVQ5.CONTROLLERSETUP", {{"accessor", "UserList.NameInput"}}},
                                      {"KVQ5.INPUTBOX", {{"accessor", "UserList.NameInput"}}},
                                      {"KVQ5.PANEL", {{"name", "ID_OK"}, {"pos", "1e38,-1e38"}}}},
                                     {});
               }});
  s.push_back({"fe_movie", "silent.mad", [] { return movie(3, 32, 16, 40 * 65536, false); }});
  s.push_back({"fe_movie", "with_sound.mad", [] { return movie(4, 16, 16, 20 * 65536, true); }});
  s.push_back({"fe_movie", "one_frame_duration_0.mad", [] { return movie(1, 16, 16, 0, true); }});
  // 62 bytes claiming two 10 MiB stores: refused by the file's size.
  s.push_back({"fe_movie", "claim-2048x2560.mad", [] { return tk::mad_claiming_movie(2048, 2560); }, true});
  // Three tiles named 1111 directly follow the leading entries; in no_columns.fsh the first tile
  // has another name, so no such run starts there.
  s.push_back({"chronicle_picture", "grid.fsh", [] {
                 return chronicle({"1111", "1111", "1111", "a", "b", "c", "d"}, 4, 3);
               }});
  s.push_back({"chronicle_picture", "no_columns.fsh", [] { return chronicle({"2222", "1111"}, 2, 2); }});
  return s;
}

// Tells whether a seed's bytes get past the reader's first parse. An unknown reader name gives
// false.
bool accepted(const std::string& reader, std::span<const std::uint8_t> b) {
  if (reader == "fe_font") return kvq_formats::fnt::parse_fntf_font(b).has_value();
  if (reader == "fe_movie") {
    const auto chunks = kvq_formats::mad::walk_mad_chunks(b);
    // Searches all chunks, since a movie with sound opens with a sound header and its first chunk
    // would fail.
    return !chunks.empty() && std::ranges::any_of(chunks, kvq_formats::mad::is_video_frame);
  }
  if (reader == "chronicle_picture") return kvq_assets::texture::decode_fsh_textures("chron.fsh", b).has_value();
  // Layout scripts have no parse here that could refuse them, so any bytes pass, even malformed
  // numbers.
  return reader == "layout_screen" || reader == "screen_state" || reader == "menu_widgets";
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
