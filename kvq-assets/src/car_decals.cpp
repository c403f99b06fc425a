// The car's four colours, the 18 band colours and the decal texts drawn on
// its pages.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_assets/car.hpp"
#include "kvq_assets/ramp.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_assets::car {

namespace fs = std::filesystem;
namespace ini = kvq_formats::ini;
namespace fnt = kvq_formats::fnt;

// Any number from 3 upwards selects the interior colour.
Rgb colour_by_number(const CarColours& colours, std::uint32_t number) {
  switch (number) {
    case 0: return colours.body;
    case 1: return colours.stripe1;
    case 2: return colours.stripe2;
    default: return colours.interior;
  }
}

CarColours pick_car_colours(const kvq_formats::career::CarDbEntry& entry, std::uint32_t paint,
                            std::uint32_t interior, std::uint32_t stripe1, std::uint32_t stripe2,
                            std::uint32_t package) {
  const auto& paints = entry.paint_sets;
  const auto& interiors = entry.interior_colours;
  const std::size_t n = paints.size();
  // Keeps the modulo from dividing by zero. With no paint sets m is 1, the remainder is 0, and the
  // test 0 < 0 fails, so the fixed colour is used. With sets present the remainder always passes:
  // paint 7 of 5 sets picks set 2.
  const std::size_t m = n == 0 ? 1 : n;
  CarColours c;
  if (paint % m < n) {
    const auto& p = paints[paint % m];
    c.body = p.rgb[0];
    c.stripe1 = paints[0].rgb[1];
    c.stripe2 = paints[0].rgb[2];
    // Without an interior list the interior takes the body colour of the chosen paint.
    c.interior = interiors.empty() ? p.rgb[0] : interiors[0];
  } else {
    c.body = c.stripe1 = c.stripe2 = c.interior = Rgb{212, 16, 16};
  }
  // Each stripe has its own number and may come from a different paint set than the body.
  if (stripe1 % m < n) c.stripe1 = paints[stripe1 % m].rgb[1];
  if (stripe2 % m < n) c.stripe2 = paints[stripe2 % m].rgb[2];
  // The interior number does not wrap as the paint numbers do. One past the end keeps the default
  // chosen above.
  if (interior < interiors.size()) c.interior = interiors[interior];
  c.package = package;
  return c;
}

CarColours apply_colour_overrides(CarColours colours, const ColourOverrides& overrides) {
  // Takes the value as red, green, blue from the high end down and drops the top byte, so
  // 0x00D41010 gives 212, 16, 16.
  auto rgb = [](std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v)};
  };
  if (overrides.body) colours.body = rgb(*overrides.body);
  if (overrides.interior) colours.interior = rgb(*overrides.interior);
  if (overrides.stripe1) colours.stripe1 = rgb(*overrides.stripe1);
  if (overrides.stripe2) colours.stripe2 = rgb(*overrides.stripe2);
  return colours;
}

BandColours read_car_packages_ini(const CarColours& colours, const GameDataRoot& root) {
  return read_car_packages_ini_in(colours, car_model_dir(root));
}

// Every failure, from a missing file to a package beyond the count, returns the body colour in all
// bands. The caller gets no error and cannot tell such a result from a file that asks for it.
BandColours read_car_packages_ini_in(const CarColours& colours, const fs::path& folder) {
  BandColours out;
  out.bands.fill(colours.body);
  auto path = kvq_formats::files::find_file_nocase(folder, "packages.ini");
  if (!path) return out;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return out;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Text that is not valid UTF-8 is refused as a whole here, whereas load_car_files replaces bad
  // bytes and carries on.
  if (!kvq_platform::env::is_valid_utf8(text)) return out;
  const ini::IniFile file = ini::parse_ini(text);
  std::int64_t count = 0;
  if (const ini::IniSection* header = ini::ini_section(file, "header")) {
    count = ini::ini_get_int(*header, "count").value_or(0);
  }
  // The package number counts from 0 and the section names from 1, so package 0 reads "package1"
  // and needs a count of at least 1. The addition below is done in 64 bits so that the largest
  // 32-bit number does not wrap to 0.
  if (count <= std::int64_t{colours.package}) return out;
  const ini::IniSection* section =
      ini::ini_section(file, "package" + std::to_string(std::uint64_t{colours.package} + 1));
  for (std::uint32_t i = 0; i < 18; ++i) {
    // Bands 14 and 15 default to the interior colour and the others to the body. This also holds
    // when the package section itself is missing, so that case differs from the early returns
    // above.
    std::uint32_t number = (i == 14 || i == 15) ? 3 : 0;
    if (section) {
      if (auto v = ini::ini_get_int(*section, "band" + std::to_string(i))) {
        // Out-of-range numbers are pulled in before the cast: -1 becomes 0 and 7 becomes 3.
        number = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*v, 0, 3));
      }
    }
    out.bands[i] = colour_by_number(colours, number);
  }
  return out;
}

namespace {

struct Channels {
  std::uint32_t c[4];  // R, G, B, A
};
Channels from_argb(std::uint32_t v) {
  return Channels{{(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v >> 24}};
}
// Puts red in the lowest byte, the order in which put writes page bytes. The input 0xFF102030 to
// from_argb therefore comes out here as 0xFF302010.
std::uint32_t to_ramp(const Channels& ch) {
  return ch.c[0] | (ch.c[1] << 8) | (ch.c[2] << 16) | (ch.c[3] << 24);
}
// Step 0 gives a exactly and the last step gives b exactly; the steps between round down. steps
// must not be 0, and i must not exceed it or the unsigned subtraction wraps.
Channels lerp(const Channels& a, const Channels& b, std::uint32_t i, std::uint32_t steps) {
  Channels out{};
  for (int k = 0; k < 4; ++k) out.c[k] = (a.c[k] * (steps - i) + b.c[k] * i) / steps;
  return out;
}

// The title marked outlined fonts in the header's half word.
bool font_outlined(const fnt::FntfFont& font) { return (font.header_half & 1) != 0; }

// Builds the 16 colours that glyph coverage indexes, from background at 0 to text at 15. An
// outlined font passes through the outline colour halfway, where entries 7 and 8 are both the
// plain outline.
ColourRamp decal_ramp(const DecalColours& colours, bool outlined) {
  const Channels text = from_argb(colours.text);
  Channels background = from_argb(colours.background);
  // A clear background borrows the text's colour, so for a font without outline the ramp fades in
  // alpha alone and the glyph edges do not darken or shift in hue.
  if (background.c[3] == 0) background = Channels{{text.c[0], text.c[1], text.c[2], 0}};
  ColourRamp ramp{};
  if (!outlined) {
    for (std::uint32_t i = 0; i < 16; ++i) ramp[i] = to_ramp(lerp(background, text, i, 15));
  } else {
    const Channels outline = from_argb(colours.outline);
    for (std::uint32_t i = 0; i < 8; ++i) ramp[i] = to_ramp(lerp(background, outline, i, 7));
    for (std::uint32_t i = 8; i < 16; ++i) ramp[i] = to_ramp(lerp(outline, text, i - 8, 7));
  }
  // Premultiplying comes last because the interpolation above works on straight colours, while put
  // blends premultiplied ones.
  return premultiply_ramp(ramp);
}

// The index is the byte offset of a pixel, not its number. A fully clear source leaves the page
// alone, so glyph cells do not erase what lies beneath.
void put(std::vector<std::uint8_t>& px, std::size_t i, std::uint32_t colour) {
  const std::uint32_t sa = colour >> 24;
  if (sa == 0) return;
  // Over a clear destination the source is stored as it is, and whatever colour the clear pixel
  // held is dropped.
  if (sa == 255 || px[i + 3] == 0) {
    for (int k = 0; k < 4; ++k) px[i + k] = static_cast<std::uint8_t>(colour >> (8 * k));
    return;
  }
  // Premultiplied source over the destination.
  for (int k = 0; k < 4; ++k) {
    const std::uint32_t s = (colour >> (8 * k)) & 0xFF;
    // A source channel of 100 at alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199. The cap
    // keeps a sum above 255 from wrapping in the byte.
    px[i + k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + px[i + k] * (255 - sa) / 255));
  }
}

// The glyph pointer refers into the font, which must outlive the layout. The position is relative
// to the start of the text, before centring.
struct Placed {
  const fnt::FntfGlyph* glyph;
  std::int64_t x, y;
};

}  // namespace

// Works in two passes, since centring needs the size of the whole text: the first places glyphs
// along a pen, the second draws them. The page must hold width * height * 4 bytes, because only
// coordinates are checked while drawing.
void draw_decal_text_with_font(CarPage& page, const fnt::FntfFont& font, std::string_view text,
                               const DecalRect& rect, const DecalColours& colours,
                               bool half_height) {
  if (!page.pixels) return;
  const bool transparent_bg = (colours.background >> 24) == 0;
  std::vector<Placed> placed;
  std::int64_t pen = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto cp = kvq_formats::text::next_code_point(text, pos);
    // Advancing before any of the skips below is what lets the loop end when a character has no
    // glyph.
    pos += cp.length;
    char32_t c = cp.value;
    // Characters above 0xFF are looked up by their code page 1252 byte, so the euro sign U+20AC
    // becomes 0x80. One without such a byte is dropped and takes no width.
    if (c > 0xFF) {
      auto byte = kvq_formats::text::cp1252_byte(c);
      if (!byte) continue;
      c = *byte;
    }
    // With a clear background a space just moves the pen. With a visible one it is placed like
    // other glyphs, so that its cell is painted too.
    if (c == U' ' && transparent_bg) {
      const fnt::FntfGlyph* space = fnt::glyph_for_char(font, U' ');
      pen += space ? space->advance : 0;
      continue;
    }
    const fnt::FntfGlyph* g = fnt::glyph_for_char(font, c);
    if (!g) continue;
    placed.push_back(Placed{g, pen + g->offset_x, g->offset_y});
    pen += g->advance;
  }
  if (placed.empty()) return;
  // Starting from the pen makes the last glyph's full advance, and any trailing spaces, count
  // towards the width that is centred.
  std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), max_x = pen;
  std::int64_t min_y = std::numeric_limits<std::int64_t>::max(),
               max_y = std::numeric_limits<std::int64_t>::min();
  for (const Placed& p : placed) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x + p.glyph->width);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y + p.glyph->height);
  }
  const double box_w = static_cast<double>(max_x - min_x);
  const double box_h = static_cast<double>(max_y - min_y);
  // Halving the height centres the text in the upper half of the rectangle; the glyphs keep their
  // size.
  const double rect_h = half_height ? rect.height * 0.5 : rect.height;

  const ColourRamp ramp = decal_ramp(colours, font_outlined(font));
  auto& px = *page.pixels;
  for (const Placed& p : placed) {
    const std::int64_t ox = std::llround((rect.width - box_w) * 0.5 + rect.x + static_cast<double>(p.x));
    const std::int64_t oy = std::llround((rect_h - box_h) * 0.5 + rect.y + static_cast<double>(p.y));
    for (std::uint32_t gy = 0; gy < p.glyph->height; ++gy) {
      const std::int64_t y = oy + gy;
      // Text may hang over any page edge, and the parts outside are skipped pixel by pixel.
      if (y < 0 || y >= page.height) continue;
      for (std::uint32_t gx = 0; gx < p.glyph->width; ++gx) {
        const std::int64_t x = ox + gx;
        if (x < 0 || x >= page.width) continue;
        const std::uint8_t coverage =
            fnt::atlas_coverage(font, std::uint32_t{p.glyph->atlas_x} + gx, std::uint32_t{p.glyph->atlas_y} + gy);
        // Dividing by 17 maps coverage 0 to 255 onto ramp entries 0 to 15: 16 still gives 0, 17
        // gives 1 and 255 gives 15.
        put(px, (static_cast<std::size_t>(y) * page.width + static_cast<std::size_t>(x)) * 4,
            ramp[coverage / 17]);
      }
    }
  }
}

// A font that is missing, unreadable or malformed leaves the page unchanged, with no report to the
// caller. The font is read and parsed again on each call.
void draw_car_decal_text(CarPage& page, const GameDataRoot& root, std::string_view font_file,
                         std::string_view text, const DecalRect& rect, const DecalColours& colours,
                         bool half_height) {
  auto path = kvq_formats::files::find_file_nocase(car_model_dir(root), font_file);
  if (!path) return;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return;
  auto font = fnt::parse_fntf_font(*bytes);
  if (!font) return;
  draw_decal_text_with_font(page, *font, text, rect, colours, half_height);
}

// Each decal is drawn when its key holds a non-zero number. The licence and race number also need
// a plate, while the flyer does not.
void read_car_decals(CarPage& page, const GameDataRoot& root, const std::optional<CarPlate>& plate,
                     const ini::IniSection& keys, const DecalPlacement& placement,
                     const CarColours& colours) {
  auto on = [&](std::string_view key) { return ini::ini_get_int(keys, key).value_or(0) != 0; };
  constexpr std::uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
  if (on("license") && plate) {
    std::string text;
    // The plate text is converted from Latin-1 first, because the drawing code walks it as encoded
    // code points.
    kvq_formats::text::decode_latin1(plate->text, text);
    draw_car_decal_text(page, root, "license.ffn", text, placement.license,
                        DecalColours{kBlack, 0, kBlack}, false);
  }
  if (on("racedecal") && plate) {
    const std::int32_t n = plate->race_number;
    // Single digits are padded to two places: 7 becomes "07" and 0 becomes "00", while 12 and -3
    // stay as they are.
    const std::string text = (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
    // The brightest channel decides. A body of 212, 16, 16 is not dark because 212 reaches 190,
    // but an even grey of 180 is, and black and white then swap places.
    const bool dark_body = std::max({colours.body[0], colours.body[1], colours.body[2]}) < 190;
    const DecalColours c = dark_body ? DecalColours{kWhite, 0, kBlack} : DecalColours{kBlack, 0, kWhite};
    draw_car_decal_text(page, root, "racedecal.ffn", text, placement.racedecal, c, false);
  }
  if (on("flyer")) {
    draw_car_decal_text(page, root, "license.ffn", "456787", placement.flyer,
                        DecalColours{kBlack, 0, kBlack}, true);
  }
}

}  // namespace kvq_assets::car
