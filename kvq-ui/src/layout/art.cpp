/*
 * Finds out which pictures and fonts a screen's elements need, loads them from the art folder into
 * the Screen, and gives animated elements their random starting state. gather_art_requests lists
 * file and entry pairs from the elements, their templates and the icons that certain classes bring
 * with them; load_screen_art then uploads those not yet in the screen. ArtFiles caches each file
 * for both stages, so the same object should serve both. Missing or unreadable art is skipped,
 * mostly with a debug message, and does not stop the load.
 */
#include "kvq_ui/layout/art.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/units.hpp"

namespace kvq_game::layout::art {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");

namespace lc = kvq_formats::lc;
namespace txt = kvq_formats::text;
using records::AnimState;
using records::AnimVariant;

// ---- small readers ----

std::optional<std::string_view> own_nonempty(const LcElement& e, std::string_view key) {
  // An empty value counts as absent, so callers fall back to the template's own value.
  const auto v = lc::lc_element_str(e, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// A frame bound: below 1 or absent counts 0.
std::uint64_t frame_bound(const LcElement& e, std::string_view key) {
  const auto v = lc::lc_element_int(e, key);
  return v && *v >= 1 ? static_cast<std::uint64_t>(*v) : 0;
}

// A decimal with an optional sign; none for a lone sign, other characters,
// overflow or a negative value.
std::optional<std::uint64_t> signed_index(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // from_chars takes no sign for an unsigned type, so "+-5" fails here, and the end pointer test
  // refuses trailing characters as in "5x". "-0" passes as 0.
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (negative && v != 0) return std::nullopt;
  return v;
}

// An optional "+" and digits.
std::optional<std::uint64_t> unsigned_index(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  // signed_index would take a second sign and read "++5" as 5, so one is refused here.
  if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  return signed_index(t);
}

// Drops the NUL padding of a directory name, which would otherwise make a comparison with a
// shorter plain name fail.
std::string_view entry_name_trimmed(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  return name;
}

std::optional<std::uint64_t> entry_index_by_name(const kvq_formats::fsh::ShpiFile* dir, std::string_view name) {
  if (dir == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < dir->entries.size(); ++i) {
    if (txt::equals_ascii_nocase(entry_name_trimmed(dir->entries[i].name), name)) return i;
  }
  return std::nullopt;
}

// Collects requests in the order they are first met. It holds a reference to the file cache, which
// must outlive it.
struct Gatherer {
  ArtFiles& files;
  ArtGathering out;
  // Repeats collapse here already, so many elements naming the ranges of one
  // file cost no more than the file's entries.
  std::unordered_set<records::PictureKey, records::PictureKeyHash, records::PictureKeyEq> seen;

  void add(std::string_view file, std::uint64_t index) {
    // Looks up by view first, so a repeat costs no string copy.
    if (seen.find(records::PictureKeyView{file, index}) != seen.end()) return;
    seen.insert(records::PictureKey{std::string(file), index});
    out.requests.push_back({std::string(file), index});
  }

  // Entries lo..hi of the file, stopping at its entry count.
  void add_range(std::string_view file, std::uint64_t a, std::uint64_t b) {
    // The bounds may come in either order. With 10 entries, bounds 12 and 7 add 7, 8 and 9 and log
    // 10 as the first missing one; bounds 12 and 15 add nothing and log 12. Cutting the end at the
    // entry count also keeps a huge bound in the layout data from becoming a huge loop.
    const std::uint64_t lo = std::min(a, b), hi = std::max(a, b);
    const std::uint64_t count = files.entry_count(file);
    // The zero test keeps count - 1 from wrapping round for a missing or empty file.
    const std::uint64_t end = std::min(hi, count == 0 ? 0 : count - 1);
    if (lo < count) {
      for (std::uint64_t i = lo; i <= end; ++i) add(file, i);
    }
    if (hi >= count) {
      KVQ_DEBUG("layout art entry missing", field("file", file), field("index", std::max(lo, count)));
    }
  }
};

// The path of a template shape part for the element; none skips the part.
std::optional<std::string> part_shape_path(const LcElement& e, const lc::LcTemplate& t, const lc::LcPart& part) {
  std::optional<std::string_view> path;
  // The element's own value, under the key the part names, wins over the part's default.
  if (const auto key = lc::lc_screen_key(part, "shapePathName")) path = own_nonempty(e, *key);
  if (!path) path = lc::lc_part_str(part, "shapePathName", ".value");
  if (!path || path->empty()) return std::nullopt;
  // "%data.icon%" reads the element's "icon" value, and "%frame.icon%" reads "icon" from the
  // template part called "frame". The result is used as it stands, without a second expansion. The
  // length test keeps a lone "%" from counting as both ends.
  if (path->size() >= 2 && path->front() == '%' && path->back() == '%') {
    const std::string_view inner = path->substr(1, path->size() - 2);
    const std::size_t dot = inner.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view head = inner.substr(0, dot), rest = inner.substr(dot + 1);
    std::optional<std::string_view> v;
    if (head == "data") {
      v = lc::lc_element_str(e, rest);
    } else if (const lc::LcPart* other = lc::lc_template_part(t, head)) {
      v = lc::lc_part_str(*other, rest, ".value");
    }
    if (!v || v->empty()) return std::nullopt;
    return std::string(*v);
  }
  return std::string(*path);
}

std::optional<std::uint64_t> part_shape_index(const LcElement& e, const lc::LcPart& part) {
  std::optional<std::string_view> text;
  if (const auto key = lc::lc_screen_key(part, "shapeIndex")) text = own_nonempty(e, *key);
  if (!text) text = lc::lc_part_str(part, "shapeIndex", ".value");
  // No index at all means entry 0, whereas an index that is present but unusable gives none, and
  // the caller then skips the part.
  if (!text) return 0;
  const std::string_view t = txt::strip_white_space(*text);
  if (t.starts_with("data.")) {
    const auto v = lc::lc_element_int(e, t.substr(5));
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
  }
  return signed_index(t);
}

// Adds what one element can show: its frame ranges, its own picture, its check box states and the
// shape parts of its template. The frame ranges go through add_range and so stop at the file's
// end; single indexes are added unchecked and are tested in load_screen_art.
void element_requests(Gatherer& g, const LcElement& e, const ControlTemplates* templates) {
  const auto shape = own_nonempty(e, "shapePathName");
  if (shape && e.id == "KVQ5.AnimatingPicture") {
    g.add_range(*shape, frame_bound(e, "start_frame"), frame_bound(e, "end_frame"));
  }
  if (shape && e.id == "KVQ5.BOTTOMBARBUTTON") {
    g.add_range(*shape, frame_bound(e, "startframe"), frame_bound(e, "endframe"));
    g.add_range(*shape, frame_bound(e, "hoverstartframe"), frame_bound(e, "hoverendframe"));
    g.add_range(*shape, frame_bound(e, "hovermousedownstartframe"), frame_bound(e, "hovermousedownendframe"));
  }
  if (shape) {
    const auto i = lc::lc_element_int(e, "shapeIndex");
    // An absent or negative index counts as 0, so an element with a shape asks for at least one
    // entry.
    g.add(*shape, i && *i > 0 ? static_cast<std::uint64_t>(*i) : 0);
  }
  if (shape && e.id == "KVQ5.CheckBox") {
    for (const char* key : {"onIndex", "offIndex"}) {
      const auto i = lc::lc_element_int(e, key);
      if (i && *i >= 0) g.add(*shape, static_cast<std::uint64_t>(*i));
    }
  }
  const lc::LcTemplate* t = templates ? lc::lc_find_template(*templates, e.id) : nullptr;
  if (t == nullptr) return;
  for (const auto& [name, part] : t->part_defs) {
    if (lc::lc_part_kind(part) != 2) continue;
    const auto path = part_shape_path(e, *t, part);
    if (!path) continue;
    const auto index = part_shape_index(e, part);
    if (!index) continue;
    g.add(*path, *index);
  }
}

bool any_class(std::span<const LcElement> elements, std::initializer_list<std::string_view> classes) {
  return std::any_of(elements.begin(), elements.end(), [&](const LcElement& e) {
    return std::find(classes.begin(), classes.end(), std::string_view(e.id)) != classes.end();
  });
}

// Adds the pictures that come with a class rather than with an element's data. When the icon file
// is missing, wee is null, every name lookup gives none and the icon fields keep their defaults.
void screen_requests(Gatherer& g, std::span<const LcElement> elements, const ControlTemplates* templates) {
  constexpr std::string_view kWee = "weeicons.fsh";
  const kvq_formats::fsh::ShpiFile* wee = g.files.directory(kWee);
  ArtIcons& icons = g.out.icons;

  const bool glint = any_class(elements, {"KVQ5.BOTTOMBARBUTTON", "KVQ5.CarLogo", "KVQ5.HEADER"}) ||
                     std::any_of(elements.begin(), elements.end(), [](const LcElement& e) {
                       return txt::unicode_lower(e.id).find("wordwrap") != std::string::npos;
                     });
  if (glint) {
    if (const auto i = entry_index_by_name(wee, "glnt")) {
      icons.glint_icon = *i;
      g.add(kWee, *i);
    }
  }
  if (any_class(elements, {"KVQ5.ColorBox", "KVQ5.ComboBoxSlider"})) {
    std::array<std::uint64_t, 6> arrows{};
    bool all = true;
    const std::string_view names[] = {"arup", "arov", "arin", "a2up", "A2ov", "A2in"};
    // All or nothing: the search stops at the first missing name, and the six are recorded and
    // requested only as a full set. The order of the names fixes each arrow's place in
    // picker_arrows. The four parts icons below work the same way.
    for (std::size_t k = 0; k < 6 && all; ++k) {
      const auto i = entry_index_by_name(wee, names[k]);
      all = i.has_value();
      if (i) arrows[k] = *i;
    }
    if (all) {
      icons.picker_arrows = arrows;
      for (auto i : arrows) g.add(kWee, i);
    }
  }
  if (any_class(elements, {"KVQ5.ColorBox"})) {
    if (const auto i = entry_index_by_name(wee, "colb")) {
      icons.color_box_icon = *i;
      g.add(kWee, *i);
    }
  }
  if (std::any_of(elements.begin(), elements.end(), [](const LcElement& e) {
        const auto a = lc::lc_element_str(e, "accessor");
        return a && *a == "Parts.AllParts";
      })) {
    std::array<std::uint64_t, 4> parts{};
    bool all = true;
    const std::string_view names[] = {"pls1", "min4", "pls2", "pls3"};
    for (std::size_t k = 0; k < 4 && all; ++k) {
      const auto i = entry_index_by_name(wee, names[k]);
      all = i.has_value();
      if (i) parts[k] = *i;
    }
    if (all) {
      icons.parts_icons = parts;
      for (auto i : parts) g.add(kWee, i);
    }
  }
  if (any_class(elements, {"KVQ5.CONTROLLERSETUP"})) {
    for (std::size_t k = 0; k < 8; ++k) {
      const std::string name = "arc" + std::to_string(k);
      const auto i = entry_index_by_name(wee, name);
      // Unlike the sets above, arcs count one by one: a missing one is recorded as 0 and not
      // requested.
      icons.controller_arcs[k] = i.value_or(0);
      if (i) g.add(kWee, *i);
    }
  }
  if (any_class(elements, {"KVQ5.ListBox"}) && templates != nullptr) {
    // A list box brings in the slider template's "normal" parts. There is no slider element to
    // read from here, so only the parts' own values count, without the "%...%" or "data." forms.
    if (const lc::LcTemplate* t = lc::lc_find_template(*templates, "KVQ5.VerticalSlider")) {
      for (const std::string& name : lc::lc_state_parts_or_default(*t, "normal")) {
        const lc::LcPart* part = lc::lc_template_part(*t, name);
        if (part == nullptr || lc::lc_part_kind(*part) != 2) continue;
        const auto path = lc::lc_part_str(*part, "shapePathName", ".value");
        const auto index = lc::lc_part_str(*part, "shapeIndex", ".value");
        if (!path || path->empty()) continue;
        const auto i = index ? unsigned_index(*index) : std::optional<std::uint64_t>(0);
        if (i) g.add(*path, *i);
      }
    }
  }
  if (any_class(elements, {"KVQ5.MOVIECIRCLE"})) {
    for (std::uint64_t i = 0; i < 5; ++i) g.add("circles.fsh", i);
  }
  for (std::uint64_t i = 0; i < kPointerEntries; ++i) g.add("Pointer.fsh", i);
}

// ---- animation ----

// The state after one step, and a draw's 15 bits of it.
std::uint32_t rand_state() { return units::fe_random_next(); }
std::uint32_t rand_draw() { return (units::fe_random_next() >> 16) & 0x7FFF; }

// Converting a float that does not fit the integer type is undefined in C++, so NaN and both ends
// are dealt with before the cast.
std::int64_t saturating_i64(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233715e18f) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233715e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// NaN and negative sizes become 0, which the caller must not divide by; fractions are cut off, so
// 1.9 gives 1.
std::uint32_t saturating_u32(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// ---- ArtFiles ----

ArtFiles::File& ArtFiles::file(std::string_view name) {
  // Names are compared exactly here, although the search on disk ignores case, so two spellings of
  // one file get two entries.
  for (File& f : files_) {
    if (f.name == name) return f;
  }
  File f;
  f.name = std::string(name);
  if (const auto path = kvq_formats::files::find_file_nocase(folder_, name)) {
    if (auto bytes = kvq_formats::files::read_file(*path)) {
      f.bytes = std::move(*bytes);
      if (auto dir = kvq_formats::fsh::parse_shpi_directory(*f.bytes)) f.directory = std::move(*dir);
    }
  }
  // Stored even when nothing was found or parsed, so a missing file is looked up on disk only
  // once.
  files_.push_back(std::move(f));
  return files_.back();
}

const kvq_formats::fsh::ShpiFile* ArtFiles::directory(std::string_view name) {
  File& f = file(name);
  return f.directory ? &*f.directory : nullptr;
}

std::uint64_t ArtFiles::entry_count(std::string_view name) {
  const auto* dir = directory(name);
  return dir ? dir->entries.size() : 0;
}

const std::vector<kvq_assets::texture::DecodedTexture>& ArtFiles::textures(std::string_view name) {
  File& f = file(name);
  if (!f.textures) {
    // Set before decoding, so a failed decode leaves an empty list and is not tried again. The
    // directory stays, and entry counts still work after the bytes are released.
    f.textures.emplace();
    if (f.bytes && f.directory) {
      if (auto t = kvq_assets::texture::decode_fsh_textures(folder_ / f.name, *f.bytes)) f.textures = std::move(*t);
    }
    // The pixels now live in the textures.
    f.bytes.reset();
  }
  return *f.textures;
}

ArtGathering gather_art_requests(std::span<const LcElement> elements, const ControlTemplates* templates,
                                 ArtFiles& files) {
  Gatherer g{files, {}, {}};
  // Elements go first and the screen's extras after them, through one Gatherer, so an entry wanted
  // by both is requested once.
  for (const LcElement& e : elements) element_requests(g, e, templates);
  screen_requests(g, elements, templates);
  // g.out is a member, which a plain return would copy.
  return std::move(g.out);
}

void load_screen_art(kvq_renderer::images::ImageUpload& upload, ArtFiles& files,
                     std::span<const ArtRequest> requests, Screen& screen) {
  for (const ArtRequest& r : requests) {
    // Pictures already in the screen are kept, so a second call with overlapping requests uploads
    // only the new ones.
    if (screen.pictures.find(records::PictureKeyView{r.file, r.index}) != screen.pictures.end()) continue;
    const auto& textures = files.textures(r.file);
    if (r.index < textures.size() && !textures[r.index].levels.empty()) {
      const auto& t = textures[r.index];
      // Only the first level of the texture is uploaded; the full width and height are stored with
      // the picture.
      const auto image = kvq_renderer::images::single_level_image(t.levels.front(), t.width, t.height);
      const auto id = upload.upload_image(image);
      screen.pictures.emplace(records::PictureKey{r.file, r.index},
                              records::Picture{id, static_cast<float>(t.width), static_cast<float>(t.height)});
    } else {
      KVQ_DEBUG("layout art entry missing", field("file", r.file), field("index", r.index));
    }
  }
}

std::vector<std::string> screen_font_names(std::span<const LcElement> elements, const ControlTemplates* templates) {
  // A set, so many elements of one class add its template's names once.
  std::set<std::string> names = {"univers8b.ffn", "univers10b.ffn", "universc11m.ffn"};
  if (any_class(elements, {"KVQ5.ANIMSHOWCASEPICTURE"})) names.insert({"univers7b.ffn", "univers11b.ffn"});
  if (any_class(elements, {"KVQ5.MOVIECIRCLE"})) names.insert({"univers7b.ffn", "univers11b.ffn", "univers8b.ffn"});
  if (any_class(elements, {"KVQ5.BADGE"})) names.insert("univers14b.ffn");
  if (any_class(elements, {"KVQ5.ChronicleMainBoxControl"})) names.insert("univers7b.ffn");
  if (any_class(elements, {"KVQ5.ColorBox"})) names.insert({"universc11b.ffn", "univers7b.ffn"});
  const auto add = [&](std::optional<std::string_view> v) {
    // Lower case makes two spellings of one font a single name. These names become the keys of
    // screen.fonts, so a lookup there needs lower case too.
    if (v && !v->empty()) names.insert(txt::unicode_lower(*v));
  };
  for (const LcElement& e : elements) {
    add(lc::lc_element_str(e, "fontPathName"));
    const lc::LcTemplate* t = templates ? lc::lc_find_template(*templates, e.id) : nullptr;
    if (t == nullptr) continue;
    for (const auto& [name, part] : t->part_defs) add(lc::lc_part_str(part, "fontPathName", ".value"));
    add(lc::lc_data_part_value(*t, "fontpath"));
  }
  return {names.begin(), names.end()};
}

void load_screen_fonts(kvq_renderer::images::ImageUpload& upload, const std::filesystem::path& art_folder,
                       std::span<const LcElement> elements, const ControlTemplates* templates, Screen& screen) {
  // The names are taken by reference so that each can be moved into the map as its key, after its
  // last use in the messages. A font that is missing or cannot be parsed gets no entry.
  for (std::string& name : screen_font_names(elements, templates)) {
    const auto path = kvq_formats::files::find_file_nocase(art_folder, name);
    if (!path) {
      KVQ_DEBUG("layout font missing", field("name", name));
      continue;
    }
    const auto bytes = kvq_formats::files::read_file(*path);
    std::optional<kvq_formats::fnt::FntfFont> fntf;
    if (bytes) {
      if (auto parsed = kvq_formats::fnt::parse_fntf_font(*bytes)) fntf = std::move(*parsed);
    }
    if (!fntf) {
      KVQ_DEBUG("layout font unreadable", field("name", name));
      continue;
    }
    text::FeFont font = text::load_fe_font(upload, std::move(*fntf));
    screen.fonts.insert_or_assign(std::move(name), std::move(font));
  }
}

// Gives each animated element a fresh state, keyed by its index in screen.elements, so the order
// of elements must not change afterwards. The shared generator is stepped in element order, which
// means that adding or moving an animated element changes the values of those after it.
void init_screen_animations(Screen& screen) {
  auto animations = screen.animations.borrow_mut();
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const LcElement& e = screen.elements[i];
    AnimState a;
    if (e.id == "KVQ5.HEADER") {
      a.variant = AnimVariant::SweepGlint;
      // A header waits 128 to 255, while the logo and bottom bar buttons below wait 0 to 127.
      a.delay = static_cast<std::int64_t>(((rand_state() >> 16) & 0x7F) + 128);
      a.parameter = 0;
    } else if (e.id == "KVQ5.CarLogo" || e.id == "KVQ5.BOTTOMBARBUTTON") {
      a.variant = AnimVariant::SweepGlint;
      a.delay = static_cast<std::int64_t>((rand_state() >> 16) & 0x7F);
      a.parameter = 1;
    } else if (e.id == "KVQ5.GLINTYLINE") {
      a.variant = AnimVariant::LineGlint;
      const auto horizontal = props::element_prop_number(screen, e, "horizontal");
      const auto [w, h] = geometry::element_size(screen, e, 0);
      // Only an explicit 0 makes the line vertical; without the property it runs along the width.
      const bool along_h = horizontal && *horizontal == 0.0;
      const float along = along_h ? h : w, across = along_h ? w : h;
      a.line_length = saturating_i64(along);
      const std::uint32_t across_u = saturating_u32(across);
      // All four values are drawn before any is used, so the generator moves on by four even when
      // the line has no thickness.
      const std::uint32_t d1 = rand_draw(), d2 = rand_draw(), d3 = rand_state(), d4 = rand_state();
      // The offset lies in 0..across_u - 1: a draw of 47 over 20 gives 7. The zero test guards the
      // remainder.
      a.start_offset = across_u == 0 ? 0 : d1 % across_u;
      // Gives a speed of 5 to 9.
      a.speed = d2 % 5 + 5;
      a.direction = static_cast<std::uint8_t>((d3 >> 16) & 1);
      a.delay = static_cast<std::int64_t>((d4 >> 16) & 0x7F);
    } else if (e.id == "KVQ5.AnimatingPicture") {
      a.variant = AnimVariant::PictureDelay;
      const std::int64_t lo = lc::lc_element_int(e, "mindelay").value_or(0);
      const std::int64_t hi = lc::lc_element_int(e, "maxdelay").value_or(0);
      // Subtracted as unsigned because extreme bounds could overflow a signed difference.
      const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
      std::uint64_t delay = static_cast<std::uint64_t>(lo);
      // With 100 and 300 the span is 200, and a draw of 450 adds 50 for a delay of 150; the upper
      // bound itself is not reached. When hi <= lo the delay is lo and no draw is taken, which
      // also keeps a zero span out of the remainder.
      if (hi > lo) delay += rand_draw() % span;
      a.delay = static_cast<std::int64_t>(delay);
      a.parameter = static_cast<std::uint8_t>(span & 0xFF);
    } else {
      continue;
    }
    (*animations).insert_or_assign(i, a);
  }
}

}  // namespace kvq_game::layout::art
