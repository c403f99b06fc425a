/*
 * Builds the tree of panel screens under a front-end screen and maintains the numbering that spans
 * it. load_fe_screen loads the main layout, an optional background chained through `next`, and
 * then the panels; setup and attach call each other to fill nested levels, with a depth limit and
 * a cap on the number of panel screens. Panels are stored under the index of the element that
 * hosts them, and hidden ones are only marked in `hidden_panels`. The index functions all walk the
 * panels in the same map order, which is what makes a global element number resolve to the same
 * place everywhere.
 */
#include "kvq_ui/layout/panels.hpp"

#include <memory>
#include <unordered_map>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/texts.hpp"
#include "kvq_ui/layout/templates.hpp"

namespace kvq_game::layout::panels {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");

namespace lc = kvq_formats::lc;
namespace txt = kvq_formats::text;
using kvq_formats::lc::LcElement;

struct Loading {
  ImageUpload& upload;
  const kvq_assets::GameDataRoot& root;
  const LayoutEnv& env;
  // Has to be right before each load, since load_panel_screen compares it with the cap. The entry
  // points either start it from the existing tree or recompute it once the panel is found.
  std::size_t used = 0;  // panel screens in the opened screen's tree
};

constexpr std::string_view kPanelClass = "KVQ5.PANEL";
constexpr std::string_view kRadioGroupClass = "KVQ5.RADIOGROUP";

struct Background {
  std::string_view screen, layout;
};
// Pairs the "screen" text of a layout's first element with the layout to load behind it.
constexpr Background kBackgrounds[] = {
    {"ID_SCREEN", "screenempty"},         {"ID_DARKOVAL", "screendarkoval"},
    {"ID_FULLOVAL", "screenfulloval"},    {"ID_MOVIEOVAL", "screenmovieoval"},
    {"ID_OPTIONOVAL", "screenoptionoval"},
};

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The panel shares its parent's templates and strings instead of loading its own. Only a
// successful load counts towards the cap.
std::expected<Screen, kvq_base::Error> load_panel_screen(Loading& ld, const Screen& parent, std::string_view file) {
  if (ld.used >= kMaxPanelScreens) return std::unexpected(kvq_base::Error("too many panels"));
  auto s = loader::load_screen_layout(ld.upload, ld.root, file, parent.templates, parent.strings, ld.env);
  if (s) ++ld.used;
  return s;
}

void setup(Loading& ld, Screen& screen, std::uint32_t depth);

// Screens chained through `next` are marked too, not just the head.
void mark_panel_chain(Screen& s) {
  for (Screen* p = &s; p != nullptr; p = p->next.get()) p->is_panel = true;
}

// Takes ownership of the loaded screen and fills its nested panels before storing it. A panel
// already under `key` is destroyed and replaced.
void attach(Loading& ld, Screen& parent, std::uint64_t key, Screen loaded, std::uint32_t depth) {
  mark_panel_chain(loaded);
  setup(ld, loaded, depth);
  loaded.hud_preview_options = parent.hud_preview_options;
  loaded.hud_preview_scale = parent.hud_preview_scale;
  parent.panels.insert_or_assign(key, std::make_unique<Screen>(std::move(loaded)));
}

void log_failed(std::string_view message, std::string_view file, const kvq_base::Error& error) {
  KVQ_DEBUG(message, field("file", file), field("error", error.full_message()));
}

void setup(Loading& ld, Screen& screen, std::uint32_t depth) {
  // Beyond the limit a panel stays in the tree, but its own sub-layouts are not loaded, which
  // stops layouts that include each other from recursing without end.
  if (depth > kMaxSetupDepth) return;
  struct Source {
    bool radio;
    std::uint64_t index;
    std::string file;
  };
  std::vector<Source> sources;
  for (auto& sub : queries::collect_sublayout_elements(screen)) {
    sources.push_back({sub.class_name == kRadioGroupClass, sub.element, std::move(sub.file)});
  }
  // Tab strips go first, because the choice of panels to load below reads the selection from the
  // strips' elements.
  for (const Source& src : sources) {
    if (!src.radio) continue;
    auto loaded = load_panel_screen(ld, screen, src.file);
    if (!loaded) {
      log_failed("tab strip unavailable", src.file, loaded.error());
      continue;
    }
    attach(ld, screen, src.index, std::move(*loaded), depth + 1);
  }
  std::unordered_map<std::string, bool> tabs;
  screen::collect_panel_selection(tabs, screen.elements);
  for (const auto& [key, panel] : screen.panels) screen::collect_panel_selection(tabs, panel->elements);
  for (const Source& src : sources) {
    if (src.radio) continue;
    const std::string name = ascii_upper(lc::lc_element_str(screen.elements[src.index], "name").value_or(""));
    if (!tabs.empty()) {
      const auto it = tabs.find(name);
      // A panel whose tab is known and not selected starts hidden and unloaded; panel_layout can
      // load it when it is first shown. A panel that no tab mentions is loaded as usual.
      if (it != tabs.end() && !it->second) {
        screen.hidden_panels.insert(src.index);
        continue;
      }
    }
    // This panel starts hidden and unloaded even if its tab is selected.
    if (name == "ID_PLAYLISTPANEL") {
      screen.hidden_panels.insert(src.index);
      continue;
    }
    auto loaded = load_panel_screen(ld, screen, src.file);
    if (!loaded) {
      log_failed("panel layout unavailable", src.file, loaded.error());
      // A failed load leaves the panel hidden and does not stop the others.
      screen.hidden_panels.insert(src.index);
      continue;
    }
    attach(ld, screen, src.index, std::move(*loaded), depth + 1);
  }
  // Comes after the loops so that the panels are already attached when the pointer is applied
  // again.
  pointer::set_screen_pointer(screen, screen.pointer);
}

// Looks only at this screen's own elements and returns the first panel whose name matches,
// ignoring ASCII case. Callers recurse into the panels themselves.
std::optional<std::uint64_t> find_own_panel(const Screen& s, std::string_view name) {
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    const LcElement& e = s.elements[i];
    if (e.id != kPanelClass) continue;
    const auto n = lc::lc_element_str(e, "name");
    if (n && txt::equals_ascii_nocase(*n, name)) return i;
  }
  return std::nullopt;
}

// The panel screens the tree holds once the panel under `key` is gone.
std::size_t used_without(const Screen& top, const Screen& s, std::uint64_t key) {
  std::size_t used = panel_screen_count(top);
  // The panel about to be replaced frees its own place and those of its nested panels. In a tree
  // of 6, replacing one that holds 2 leaves 6 - 3 = 3 in use.
  if (const auto it = s.panels.find(key); it != s.panels.end()) used -= 1 + panel_screen_count(*it->second);
  return used;
}

// True means the panel was found, not that the new layout was loaded. After a failed load the old
// panel remains in place, and whether the panel is hidden is not changed here.
bool named_panel(Loading& ld, const Screen& top, Screen& s, std::string_view panel_name,
                 std::string_view layout_name) {
  if (const auto i = find_own_panel(s, panel_name)) {
    ld.used = used_without(top, s, *i);
    auto loaded = load_panel_screen(ld, s, layout_name);
    if (!loaded) {
      log_failed("panel layout unavailable", layout_name, loaded.error());
      return true;
    }
    attach(ld, s, *i, std::move(*loaded), 1);
    pointer::set_screen_pointer(s, s.pointer);
    return true;
  }
  for (auto& [key, panel] : s.panels) {
    if (named_panel(ld, top, *panel, panel_name, layout_name)) return true;
  }
  return false;
}

bool panel_layout(Loading& ld, const Screen& top, Screen& s, std::string_view panel_name, bool show) {
  if (const auto i = find_own_panel(s, panel_name)) {
    if (!show) {
      // The loaded screen is kept while hidden, so showing it again needs no reload and finds its
      // state as it was.
      s.hidden_panels.insert(*i);
      return true;
    }
    s.hidden_panels.erase(*i);
    if (s.panels.contains(*i)) return true;
    const auto file = lc::lc_element_str(s.elements[*i], "filename");
    if (!file) return true;
    // Nothing is being replaced here, so the whole tree counts against the cap.
    ld.used = panel_screen_count(top);
    auto loaded = load_panel_screen(ld, s, *file);
    if (!loaded) {
      log_failed("panel layout unavailable", *file, loaded.error());
      // Takes back the erase above, so a panel that could not be loaded is not left marked as
      // shown.
      s.hidden_panels.insert(*i);
      return true;
    }
    attach(ld, s, *i, std::move(*loaded), 1);
    return true;
  }
  for (auto& [key, panel] : s.panels) {
    if (panel_layout(ld, top, *panel, panel_name, show)) return true;
  }
  return false;
}

}  // namespace

// Only a failure of the main layout is returned as an error. A missing background or panel is
// logged, and the screen comes up without it.
std::expected<Screen, kvq_base::Error> load_fe_screen(ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                                                      std::string_view name, const LayoutEnv& env) {
  auto templates = std::make_shared<const screen::ControlTemplates>(templates::load_control_templates(root));
  screen::FeStringTables tables = texts::load_fe_text_resources(root);
  if (env.own_look()) tables = enhanced::strings::register_enhancement_strings(std::move(tables));
  auto strings = std::make_shared<const screen::FeStringTables>(std::move(tables));

  auto loaded = loader::load_screen_layout(upload, root, name, templates, strings, env);
  if (!loaded) return loaded;
  Screen s = std::move(*loaded);

  if (!s.elements.empty()) {
    const auto first = lc::lc_element_str(s.elements.front(), "screen");
    for (const Background& b : kBackgrounds) {
      if (!first || *first != b.screen) continue;
      auto background = loader::load_screen_layout(upload, root, b.layout, templates, strings, env);
      if (background) {
        // The background's picture clock is stopped before the screen is chained behind the main
        // one.
        background->picture_clock = screen::kPictureClockStopped;
        s.next = std::make_unique<Screen>(std::move(*background));
      } else {
        KVQ_DEBUG("background screen unavailable", field("background", b.layout),
                  field("error", background.error().full_message()));
      }
      break;
    }
  }
  setup_screen_panels(upload, root, s, 0, env);
  return s;
}

void setup_screen_panels(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                         std::uint32_t depth, const LayoutEnv& env) {
  Loading ld{upload, root, env, panel_screen_count(screen)};
  setup(ld, screen, depth);
}

bool load_named_panel(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                      std::string_view panel_name, std::string_view layout_name, const LayoutEnv& env) {
  // The zero is a placeholder: named_panel sets the count once it knows which panel will be
  // replaced.
  Loading ld{upload, root, env, 0};
  return named_panel(ld, screen, screen, panel_name, layout_name);
}

bool load_panel_layout(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                       std::string_view panel_name, bool show, const LayoutEnv& env) {
  Loading ld{upload, root, env, 0};
  return panel_layout(ld, screen, screen, panel_name, show);
}

// Counts nested panels at every level but not the screen itself, nor screens reached through
// `next`.
std::size_t panel_screen_count(const Screen& screen) noexcept {
  std::size_t n = 0;
  for (const auto& [key, panel] : screen.panels) n += 1 + panel_screen_count(*panel);
  return n;
}

// ---- the global element index ----

std::uint64_t screen_element_count(const Screen& screen) noexcept {
  std::uint64_t n = screen.elements.size();
  for (const auto& [key, panel] : screen.panels) n += screen_element_count(*panel);
  return n;
}

// With 10 own elements and panels of 4 and 6 under keys 2 and 7, global 15 passes the first block
// (10 to 13) and becomes Panel{7, 1}. A number past the end comes back unchanged as Own, so
// callers must check it against the element count.
IndexTarget resolve_element_index(const Screen& screen, std::uint64_t global) noexcept {
  const std::uint64_t own = screen.elements.size();
  if (global < own) return Own{global};
  std::uint64_t base = own;
  for (const auto& [key, panel] : screen.panels) {
    const std::uint64_t c = screen_element_count(*panel);
    if (global - base < c) return Panel{key, global - base};
    base += c;
  }
  return Own{global};
}

std::vector<std::pair<std::uint64_t, const Screen*>> panels_in_key_order(const Screen& screen) {
  std::vector<std::pair<std::uint64_t, const Screen*>> out;
  out.reserve(screen.panels.size());
  std::uint64_t base = screen.elements.size();
  for (const auto& [key, panel] : screen.panels) {
    out.emplace_back(base, panel.get());
    base += screen_element_count(*panel);
  }
  return out;
}

// Goes down one panel level per turn until the index belongs to the screen itself. An index past
// the end is not refused: it is returned with the screen where the search stopped.
std::optional<std::pair<const Screen*, std::uint64_t>> owning_screen(const Screen& screen,
                                                                     std::uint64_t global) noexcept {
  const Screen* s = &screen;
  while (true) {
    const IndexTarget t = resolve_element_index(*s, global);
    if (const Own* own = std::get_if<Own>(&t)) return std::pair{s, own->index};
    const Panel& p = std::get<Panel>(t);
    const auto it = s->panels.find(p.key);
    if (it == s->panels.end() || !it->second) return std::nullopt;
    s = it->second.get();
    global = p.local;
  }
}

std::optional<std::pair<Screen*, std::uint64_t>> owning_screen(Screen& screen, std::uint64_t global) noexcept {
  const auto r = owning_screen(static_cast<const Screen&>(screen), global);
  if (!r) return std::nullopt;
  // The cast is sound because the caller's screen is not const and its panels are created as plain
  // Screen objects.
  return std::pair{const_cast<Screen*>(r->first), r->second};
}

namespace {
// Visits elements in global order, passing over `skip` matches. With skip = 1, a match among 10
// own elements lowers it to 0, and the next match, at 3 in the first panel, gives Found{13}.
// NotFound carries the rest of the count on to the next panel.
std::variant<Found, NotFound> by_name(const Screen& s, std::string_view name, std::uint64_t skip) {
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    const auto n = lc::lc_element_str(s.elements[i], "name");
    if (!n || !txt::equals_ascii_nocase(*n, name)) continue;
    if (skip == 0) return Found{i};
    --skip;
  }
  std::uint64_t base = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    const auto r = by_name(*panel, name, skip);
    if (const Found* f = std::get_if<Found>(&r)) return Found{base + f->index};
    skip = std::get<NotFound>(r).skip_left;
    base += screen_element_count(*panel);
  }
  return NotFound{skip};
}
}  // namespace

std::variant<Found, NotFound> element_index_by_name(const Screen& screen, std::string_view name,
                                                    std::uint64_t skip) {
  return by_name(screen, name, skip);
}

std::optional<std::pair<kvq_formats::fe_strings::LocFile, std::uint16_t>> load_loc_file(
    std::uint16_t language, std::filesystem::path folder, std::string_view file_name) {
  const auto path = kvq_formats::files::find_file_nocase(folder, file_name);
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  auto loc = kvq_formats::fe_strings::parse_loc_header(std::move(*bytes));
  if (!loc) return std::nullopt;
  // Lookups read the chosen language's table; past the file's tables they
  // read table 0, as the table reader does, and not the bytes after them.
  const auto& b = loc->bytes;
  // Assembles the table count from four bytes, lowest first: 3, 0, 0, 0 gives 3. Each byte is
  // widened before the shift so the top one cannot overflow a signed int.
  const std::uint32_t tables = static_cast<std::uint32_t>(b[12]) | static_cast<std::uint32_t>(b[13]) << 8 |
                               static_cast<std::uint32_t>(b[14]) << 16 | static_cast<std::uint32_t>(b[15]) << 24;
  loc->table = language < tables ? language : 0;
  // The pair keeps the language that was asked for even when table 0 stands in: language 5 in a
  // file of 3 tables sets `table` to 0 but still returns 5.
  return std::pair{std::move(*loc), language};
}

}  // namespace kvq_game::layout::panels
