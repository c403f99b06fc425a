/*
 * Turns a layout name into a ready Screen: it finds the .lay text, decodes it, adds generated or
 * extra sections when the environment has its own look, parses it, and uploads the art and fonts
 * the parsed elements ask for. Failures to find or read the layout return an Error before anything
 * is uploaded. The Screen is filled in steps that build on one another, since art gathering needs
 * the parsed elements and animation setup comes after the start clock and pointer are in place.
 */
#include "kvq_ui/layout/loader.hpp"

#include <charconv>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_settings/enhanced/panel.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/layout/art.hpp"

namespace kvq_game::layout::loader {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");

namespace files = kvq_formats::files;
namespace txt = kvq_formats::text;
namespace panel = enhanced::panel;

// Reads a whole string of decimal digits with one optional leading plus, which std::from_chars
// would itself refuse. "+12" gives 12, while "", "+", "+-5", "12ms" and a number too large for T
// give nullopt.
template <class T>
std::optional<T> plus_digits(std::string_view v) {
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  if (v.empty() || v[0] < '0' || v[0] > '9') return std::nullopt;
  T out{};
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return out;
}

kvq_base::Error not_found(std::string_view file, const std::filesystem::path& folder) {
  return kvq_base::Error(fmt::format("no layout {} in {}", file, folder.string()));
}

// The system's extra entries for the title's graphics layouts.
void append_graphics_entries(std::string& text, std::string_view name, const LayoutEnv& env) {
  const char* entry = panel::is_graphicstabs_layout(name) ? "graphicstabs_entry.lay"
                      : panel::is_graphics_layout(name)   ? "graphics_entry.lay"
                                                          : nullptr;
  // The extra entries are optional: with no directory, no readable file or text that is not UTF-8,
  // the layout stays as it was. The bytes are checked because they are appended raw, without the
  // cp1252 decoding the layout itself goes through.
  if (entry == nullptr || !env.remaster_dir) return;
  const auto bytes = files::read_file(*env.remaster_dir / entry);
  if (!bytes) return;
  const std::string_view added(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!txt::is_valid_utf8(added)) return;
  text += '\n';
  text += added;
}

}  // namespace

// Falls back to the plain joined path when no entry matches, so callers have a path to search and
// to name in an error.
std::filesystem::path title_folder(const std::filesystem::path& parent, std::string_view name) {
  return files::find_file_nocase(parent, name).value_or(parent / name);
}

// The test looks for ".lay" anywhere in the name and in any ASCII case, so "MAIN.LAY" stays as it
// is and "main" becomes "main.lay".
std::string layout_file_name(std::string_view name) {
  if (txt::ascii_lower(name).find(".lay") != std::string::npos) return std::string(name);
  return std::string(name) + ".lay";
}

// Returns the start time as milliseconds and as ticks of 1/128 second: "1000" gives 1000 and 16000
// / 125 = 128. The two are parsed apart, so a value beyond 32 bits gives 0 milliseconds but still
// gives ticks. Unreadable text gives 0 for both.
std::pair<std::uint32_t, std::uint64_t> fe_clock_start(std::string_view value) {
  const std::uint32_t ms = plus_digits<std::uint32_t>(value).value_or(0);
  const std::uint64_t v = plus_digits<std::uint64_t>(value).value_or(0);
  // v * 16 taken modulo 2^61.
  const std::uint64_t scaled = (v * 16u) & ((std::uint64_t{1} << 61) - 1);
  return {ms, scaled / 125u};
}

std::optional<std::pair<float, float>> fe_cursor_start(std::string_view value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = txt::read_float_word(txt::strip_white_space(value.substr(0, comma)));
  const auto y = txt::read_float_word(txt::strip_white_space(value.substr(comma + 1)));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

std::expected<Screen, kvq_base::Error> load_screen_layout(
    kvq_renderer::images::ImageUpload& upload, const kvq_assets::GameDataRoot& root, std::string_view name,
    std::shared_ptr<const screen::ControlTemplates> templates, std::shared_ptr<const screen::FeStringTables> strings,
    const LayoutEnv& env) {
  const std::filesystem::path fe = kvq_assets::fe_data_dir(root);
  const std::filesystem::path layouts = title_folder(fe, "Layouts");
  const std::string file_name = layout_file_name(name);

  // A page number exists only under the own look; without it, a name that matches an enhancement
  // page is loaded like any other layout.
  const std::optional<std::size_t> page = env.own_look() ? panel::is_enhancement_page_layout(name) : std::nullopt;
  std::optional<std::filesystem::path> source;
  if (page) {
    if (!env.remaster_dir) return std::unexpected(kvq_base::Error("no enhanced/layouts directory"));
    source = files::find_file_nocase(*env.remaster_dir, "enhancements.lay");
    if (!source) return std::unexpected(not_found("enhancements.lay", *env.remaster_dir));
  } else {
    source = files::find_file_nocase(layouts, file_name);
    if (!source) return std::unexpected(not_found(file_name, layouts));
  }

  const auto bytes = files::read_file(*source);
  if (!bytes) {
    return std::unexpected(
        kvq_base::Error(fmt::format("reading {}", source->string()), {bytes.error().message()}));
  }
  std::string text;
  txt::decode_cp1252(*bytes, text);

  if (page) {
    panel::set_shown_enhancement_page(*page);
    const std::string generated =
        panel::build_enhancement_page_layout(enhanced::settings::current_enhancement_levels(), *page) + "\n";
    text = panel::insert_layout_sections(text, generated);
  } else if (env.own_look()) {
    append_graphics_entries(text, name, env);
  }

  // templates and strings are moved away here, so later steps must reach them through s.
  Screen s = screen::make_screen(kvq_formats::lc::parse_lc_layout(text), std::move(templates), std::move(strings));

  s.white_texture = upload.upload_image(kvq_renderer::images::single_level_image({0xFF, 0xFF, 0xFF, 0xFF}, 1, 1));

  // One ArtFiles serves the gathering and the loading, and its folder is also where the fonts are
  // looked up.
  art::ArtFiles art_files(title_folder(fe, "Art"));
  const art::ArtGathering gathered = art::gather_art_requests(s.elements, s.templates.get(), art_files);
  s.glint_icon = gathered.icons.glint_icon;
  s.color_box_icon = gathered.icons.color_box_icon;
  s.picker_arrows = gathered.icons.picker_arrows;
  s.parts_icons = gathered.icons.parts_icons;
  s.controller_arcs = gathered.icons.controller_arcs;
  art::load_screen_art(upload, art_files, gathered.requests, s);
  art::load_screen_fonts(upload, art_files.folder(), s.elements, s.templates.get(), s);

  KVQ_INFO("layout loaded", field("name", name), field("elements", s.elements.size()),
           field("art", s.pictures.size()), field("fonts", s.fonts.size()),
           field("skipped", s.undrawn_classes.size()));

  if (const auto clock = env.switches.text(enhanced::Switch::kvq_fe_clock)) {
    std::tie(s.clock_ms, s.clock_ticks) = fe_clock_start(*clock);
  }
  // The pointer is pinned whenever the switch has text; if that text does not hold two numbers,
  // the pinned pointer is empty.
  if (const auto cursor = env.switches.text(enhanced::Switch::kvq_fe_cursor)) {
    s.pointer = fe_cursor_start(*cursor);
    s.cursor_pinned = true;
  }

  art::init_screen_animations(s);
  return s;
}

}  // namespace kvq_game::layout::loader
