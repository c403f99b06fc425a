/*
 * Draws the race HUD's pictures and fonts in memory, then returns them as named files or writes
 * them to a folder. Pictures are painted pixel by pixel on canvases, and named canvases are packed
 * together into one SHPI file. Fonts are laid out as glyph atlases, using the same 5 x 7 digit
 * shapes as the start lights. write_dash_hud adds nothing to the contents: it stores what
 * dash_hud_files returns.
 */
#include "kvq_testkit/dash_hud.hpp"

#include <array>
#include <cmath>
#include <fstream>

#include "kvq_testkit/bitmap_font.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/fsh.hpp"

namespace kvq_testkit::dash_hud {
namespace {

// Four bytes a pixel, row after row, all zero at the start, so whatever is not drawn stays clear.
struct Canvas {
  std::uint16_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::uint16_t w_, std::uint16_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, 0) {}
  void set(int x, int y, std::array<std::uint8_t, 4> c) {
    // Pixels off the canvas are dropped, so shapes may run over the edge. Those on it are
    // overwritten, not blended.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    auto* p = &px[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
    for (int i = 0; i < 4; ++i) p[i] = c[static_cast<std::size_t>(i)];
  }
  void fill(std::array<std::uint8_t, 4> c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, c);
  }
  // A ring between radii r0 and r1 around the centre.
  void ring(float r0, float r1, std::array<std::uint8_t, 4> c) {
    const float cx = w * 0.5f, cy = h * 0.5f;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Measured from pixel centres, hence the 0.5. Both radii are inclusive, and r0 = 0 gives a
        // full disc.
        const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        if (d >= r0 && d <= r1) set(x, y, c);
      }
  }
};

// 5 x 7 bitmaps, row after row, '#' set.
const char* glyph_rows(char c) {
  // Readers index a shape as row * 5 + column, so each string needs 35 characters: row 6, column 2
  // is character 32. A character with no shape here gives null.
  switch (c) {
    case '0': return " ### #   ##  ### # ###  ##   # ### ";
    case '1': return "  #   ##    #    #    #    #   ### ";
    case '2': return " ### #   #    #   #   #   #   #####";
    case '3': return "####     #    # ###     #    ##### ";
    case '4': return "   #   ##  # # #  # #####   #    # ";
    case '5': return "######    ####     #    ##   # ### ";
    case '6': return "  ##  #   #    #### #   ##   # ### ";
    case '7': return "#####    #   #   #   #    #    #   ";
    case '8': return " ### #   ##   # ### #   ##   # ### ";
    case '9': return " ### #   ##   # ####    #   #  ##  ";
    case ':': return "      ##   ##        ##   ##       ";
    case '.': return "                          ##   ##  ";
    case '-': return "               #####               ";
    default: return nullptr;
  }
}

// Entries keep the order given, each with a single image block.
std::vector<std::uint8_t> picture_file(const std::vector<std::pair<std::string, Canvas>>& entries) {
  fsh::ShpiFilePlan plan;
  for (const auto& [name, canvas] : entries)
    plan.entries.push_back({name, {fsh::image_block_rgba(fsh::PixelFormat::Argb32, canvas.w, canvas.h, canvas.px)}, {}});
  return fsh::write_shpi(plan).bytes;
}

Canvas dial_face(bool night) {
  Canvas c(64, 64);
  // The order matters, as later shapes replace earlier ones: the translucent disc first, then the
  // rim over its edge. Only the rim's colour depends on night.
  c.ring(0.0f, 31.0f, {20, 20, 24, 200});
  c.ring(27.0f, 31.0f, night ? std::array<std::uint8_t, 4>{120, 200, 255, 255} : std::array<std::uint8_t, 4>{240, 240, 240, 255});
  // Scale marks every 30 degrees.
  for (int k = 0; k < 12; ++k) {
    const float a = static_cast<float>(k) * 0.5235988f;
    // Half-pixel steps leave no holes in a mark, and stopping below 27 keeps it off the rim. For k
    // = 3 the mark runs from row 52 to row 58.
    for (float r = 20.0f; r < 27.0f; r += 0.5f)
      c.set(static_cast<int>(32 + r * std::cos(a)), static_cast<int>(32 + r * std::sin(a)), {255, 255, 255, 255});
  }
  return c;
}

Canvas needle_picture() {
  Canvas c(6, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 1; x < 5; ++x) c.set(x, y, {255, 40, 20, 255});
  return c;
}

Canvas solid(std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 4> colour) {
  Canvas c(w, h);
  c.fill(colour);
  return c;
}

// A start-light digit: the bitmap scaled into the picture.
Canvas digit_picture(char d, std::uint16_t w, std::uint16_t h, std::array<std::uint8_t, 4> colour) {
  Canvas c(w, h);
  // The shape is read without a fallback, so d has to be a character that glyph_rows knows.
  const char* rows = glyph_rows(d);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer scaling keeps the cell in range: at w = 45, x = 8 still falls in column 0 and x =
      // 44 in column 4.
      const int gx = x * 5 / w, gy = y * 7 / h;
      if (rows[gy * 5 + gx] == '#') c.set(x, y, colour);
    }
  return c;
}

std::vector<std::pair<std::string, Canvas>> numbered(unsigned n, const Canvas& picture) {
  std::vector<std::pair<std::string, Canvas>> out;
  // The names run from e0 to e(n-1), all with the same picture; n = 0 gives an empty list.
  for (unsigned i = 0; i < n; ++i) out.emplace_back("e" + std::to_string(i), picture);
  return out;
}

// Whether dot (column, row) of a character's 5 x 7 shape is set.
bool dot_set(char ch, unsigned column, unsigned row) {
  // Shapes from glyph_rows come first. The fallback is a packed number with the top left dot at
  // bit 34 and the bottom right one at bit 0.
  if (const char* rows = glyph_rows(ch)) return rows[row * 5 + column] == '#';
  // The letters and signs of the menus' dot font, so names read.
  return ((bitmap_glyph_rows(ch) >> ((6 - row) * 5 + (4 - column))) & 1u) != 0;
}

// Proportional: a character is as wide as its set columns (a space three
// columns, a hyphen its middle three).
std::vector<std::uint8_t> dot_font(unsigned dot_width, unsigned dot_height, unsigned gap, bool proportional) {
  const unsigned cell_w = 5 * dot_width, gh = 7 * dot_height;
  // Characters 0x20 to 0x7E, 95 in all, fill six rows of 16 cells. With dots of 2 x 2 a cell is 10
  // x 14 and the atlas 160 x 84.
  const unsigned count = 0x7F - 0x20;
  const unsigned atlas_w = cell_w * 16, atlas_h = gh * ((count + 15) / 16);
  std::vector<std::uint8_t> values(std::size_t{atlas_w} * atlas_h, 0);
  std::vector<FntGlyph> glyphs;
  for (unsigned i = 0; i < count; ++i) {
    const char ch = static_cast<char>(0x20 + i);
    unsigned first = 0, last = 4;
    if (proportional) {
      if (ch == ' ' || ch == '-') {
        first = 1;
        last = 3;
      } else {
        // Empty columns are trimmed from both sides: '1' keeps columns 1 to 3. The first < last
        // test stops the search on a shape with no dots, which ends up one column wide.
        const auto used = [&](unsigned c) {
          for (unsigned r = 0; r < 7; ++r)
            if (dot_set(ch, c, r)) return true;
          return false;
        };
        while (first < last && !used(first)) ++first;
        while (last > first && !used(last)) --last;
      }
    }
    const unsigned gw = (last - first + 1) * dot_width;
    // Cells keep their full width even when the glyph is narrower, so the place follows from i
    // alone: '1' is i = 17, column 1 of row 1.
    const unsigned ax = (i % 16) * cell_w, ay = (i / 16) * gh;
    for (unsigned y = 0; y < gh; ++y)
      for (unsigned x = 0; x < gw; ++x)
        if (dot_set(ch, first + x / dot_width, y / dot_height)) values[std::size_t{ay + y} * atlas_w + ax + x] = 15;
    // The glyph's width plus the gap goes into a signed byte, so together they must not pass 127.
    glyphs.push_back({static_cast<std::uint16_t>(ch), static_cast<std::uint8_t>(gw), static_cast<std::uint8_t>(gh),
                      static_cast<std::uint16_t>(ax), static_cast<std::uint16_t>(ay),
                      static_cast<std::int8_t>(gw + gap), 0, 0});
  }
  FntAtlas atlas;
  atlas.width = static_cast<std::uint16_t>(atlas_w);
  atlas.height = static_cast<std::uint16_t>(atlas_h);
  // The atlas was filled with one value a byte, 0 or 15, and is packed to four bits a pixel only
  // here.
  atlas.pixels = pack_nibbles(values);
  FntOptions options;
  options.byte18 = static_cast<std::uint8_t>(gh);
  options.byte19 = static_cast<std::uint8_t>(dot_height);
  return fntf_font(glyphs, atlas, options);
}

}  // namespace

std::vector<std::uint8_t> hud_font(unsigned scale) { return dot_font(scale, scale, scale, false); }

// Dots one wide and two high give glyphs 14 high, as tall as hud_font(2) but at most half as wide.
std::vector<std::uint8_t> hud_table_font() { return dot_font(1, 2, 2, true); }

std::vector<NamedFile> dash_hud_files(const DashHudOptions& o) {
  std::vector<NamedFile> files;
  const auto add = [&](std::string name, std::vector<std::pair<std::string, Canvas>> entries) {
    files.emplace_back(std::move(name), picture_file(entries));
  };
  // Day and night sets differ in the "N" of their names and in the dial's rim.
  for (const bool night : {false, true}) {
    const std::string n = night ? "N" : "";
    auto speedo = numbered(o.speedo_entries, dial_face(night));
    add("speedK" + n + ".fsh", speedo);
    add("speedM" + n + ".fsh", speedo);
    add("tach" + n + ".fsh", numbered(o.tach_entries, dial_face(night)));
    auto needles = numbered(o.needle_entries, needle_picture());
    // Written before "cent" is appended, so that the hub picture ends up in needle2 only.
    if (o.with_tach_needle) add("needle" + n + ".fsh", needles);
    needles.emplace_back("cent", solid(8, 8, {200, 200, 200, 255}));
    add("needle2" + n + ".fsh", needles);
  }
  const std::array<std::uint8_t, 4> amber{250, 180, 0, 255}, white{255, 255, 255, 255};
  add("321go.fsh", {{"3Sol", digit_picture('3', 45, 58, amber)},
                    {"2Sol", digit_picture('2', 44, 57, amber)},
                    {"2OL", digit_picture('2', 46, 59, white)},
                    {"3OL", digit_picture('3', 47, 60, white)}});
  add("321go2.fsh", {{"1Sol", digit_picture('1', 41, 55, amber)}, {"1OL", digit_picture('1', 44, 57, white)}});
  Canvas circle(64, 64);
  circle.ring(0.0f, 31.0f, {255, 255, 255, 255});
  Canvas outline(64, 64);
  // Just the rim of the disc above, used for the outline, the radar and the ping meter alike.
  outline.ring(28.0f, 31.0f, {255, 255, 255, 255});
  add("circletach.fsh", {{"ctch", circle}});
  add("circlefull.fsh", {{"cful", circle}});
  add("circleoutline.fsh", {{"cout", outline}});
  add("radar.fsh", {{"rdar", outline}});
  add("pingmeter.fsh", {{"ping", outline}});
  add("car.fsh", numbered(7, solid(16, 8, {90, 140, 220, 255})));
  add("replay.fsh", numbered(12, solid(16, 16, {220, 220, 220, 255})));
  add("factorypeople.fsh", numbered(6, solid(27, 32, {180, 150, 120, 255})));
  add("congrats1.fsh", {{"cgrt", solid(64, 16, amber)}});
  add("congrats2.fsh", {{"4OL", digit_picture('4', 47, 60, white)}, {"5OL", digit_picture('5', 47, 60, white)},
                        {"6OL", digit_picture('6', 47, 60, white)}, {"7OL", digit_picture('7', 47, 60, white)}});
  add("congrats3.fsh", {{"1.tg", solid(32, 32, amber)}, {"8OL", digit_picture('8', 47, 60, white)}});
  add("congrats4.fsh", {{"2.tg", solid(32, 32, {200, 200, 210, 255})}, {"3.tg", solid(32, 32, {200, 120, 60, 255})}});
  if (o.with_fonts) {
    files.emplace_back("UniversC12b.ffn", hud_font(2));
    // The tables' font, condensed, so that a car's 15 characters fit its
    // column beside the swatch and a time (or its hyphens) the time column.
    files.emplace_back("unviers9b.ffn", hud_table_font());
    files.emplace_back("unviers9bi.ffn", hud_font(1));
  }
  return files;
}

void write_dash_hud(const std::filesystem::path& folder, const DashHudOptions& options) {
  // Makes missing parent folders too, and an existing folder is no error.
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : dash_hud_files(options)) {
    // Binary mode keeps the bytes from newline translation, and trunc replaces an older file of
    // the same name; other files in the folder stay.
    std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace kvq_testkit::dash_hud
