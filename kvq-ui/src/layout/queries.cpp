/*
 * Turns a screen's parallel element and kind arrays into small result lists of element indexes
 * plus text, positions or numbers. Indexes are local to the screen passed in, except in the
 * collectors built on walk_with_panels, which also descend into panels and shift nested indexes by
 * each panel's base. Text is read in two ways: own_nonempty looks at the element alone, while the
 * props lookups are also given the screen. Apart from set_hit_test_mode, which writes a flag
 * through the panel tree, the screen is taken as const. The picture helpers are separate and turn
 * decoded textures into uploaded pictures.
 */
#include "kvq_ui/layout/queries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/layout/wrap_glint.hpp"

namespace kvq_game::layout::queries {
namespace {
namespace lc = kvq_formats::lc;

// Folds a missing property and an empty one into nullopt, so callers need a single test. Callers
// in this file copy the returned view into a std::string before handing it on.
std::optional<std::string_view> own_nonempty(const lc::LcElement& e, std::string_view key) {
  const auto v = lc::lc_element_str(e, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}
}  // namespace

std::vector<std::pair<std::optional<std::string>, std::uint64_t>> kind_accessor_entries(
    const Screen& screen, std::span<const WidgetKind> kinds) {
  std::vector<std::pair<std::optional<std::string>, std::uint64_t>> out;
  // Both bounds are checked because elements and kinds are separate vectors; the walk stops at the
  // shorter one.
  for (std::size_t i = 0; i < screen.elements.size() && i < screen.kinds.size(); ++i) {
    if (std::find(kinds.begin(), kinds.end(), screen.kinds[i]) == kinds.end()) continue;
    // An element of a wanted kind is listed even without an accessor, with nullopt in its place.
    // An accessor that is present but empty stays an empty string.
    std::optional<std::string> accessor;
    if (const auto v = props::element_prop_str(screen, screen.elements[i], "accessor")) accessor.emplace(*v);
    out.emplace_back(std::move(accessor), i);
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> checkbox_accessor_entries(const Screen& screen) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const lc::LcElement& e = screen.elements[i];
    // Matches the exact class id, case included, and does not consult screen.kinds.
    if (e.id != "KVQ5.CheckBox") continue;
    if (const auto v = own_nonempty(e, "boolaccessor")) out.emplace_back(i, std::string(*v));
  }
  return out;
}

// A non-empty othersource wins over accessor, and the flag tells which one was taken: with both
// set the result holds the othersource text and true. An index past the end and an element with
// neither property both give nullopt.
std::optional<ElementSource> element_sources(const Screen& screen, std::uint64_t element) {
  if (element >= screen.elements.size()) return std::nullopt;
  const lc::LcElement& e = screen.elements[element];
  if (const auto v = own_nonempty(e, "othersource")) return ElementSource{std::string(*v), element, true};
  if (const auto v = own_nonempty(e, "accessor")) return ElementSource{std::string(*v), element, false};
  return std::nullopt;
}

// Pairs each element index with the index of the first entry in names that equals its name,
// ignoring ASCII case. With names {"ok", "OK"}, an element 4 called "Ok" yields only (4, 0). Two
// elements sharing a name are both reported.
std::vector<std::pair<std::uint64_t, std::uint64_t>> match_element_names(const Screen& screen,
                                                                         std::span<const std::string_view> names) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const auto name = lc::lc_element_str(screen.elements[i], "name");
    if (!name) continue;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (name->size() == names[k].size() && kvq_formats::text::equals_ascii_nocase(*name, names[k])) {
        out.emplace_back(i, k);
        break;
      }
    }
  }
  return out;
}

// Appends to out and shifts only the element half, so (3, 1) with offset 100 becomes (103, 1) and
// still refers to the same name. The span must not view out itself, because growing out can move
// the storage being read.
void offset_element_pairs(std::vector<std::pair<std::uint64_t, std::uint64_t>>& out,
                          std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, std::uint64_t offset) {
  for (const auto& [element, name] : pairs) out.emplace_back(element + offset, name);
}

std::optional<std::string> element_panel_name(const Screen& screen, std::uint64_t element) {
  if (element >= screen.elements.size()) return std::nullopt;
  if (const auto v = own_nonempty(screen.elements[element], "panel")) return std::string(*v);
  return std::nullopt;
}

std::vector<TabCandidate> pad_tab_candidates(const Screen& screen) {
  std::vector<TabCandidate> out;
  for (std::size_t i = 0; i < screen.elements.size() && i < screen.kinds.size(); ++i) {
    if (screen.kinds[i] != WidgetKind::GRAPHICTABBUTTON && screen.kinds[i] != WidgetKind::TABBUTTON) continue;
    // Disabled and hidden elements never become candidates, so the result may be empty even on a
    // screen that has tabs.
    if (pointer::is_element_disabled(screen, i) || screen.hidden.contains(i)) continue;
    const auto [x, y] = geometry::element_pos(screen, screen.elements[i]);
    out.push_back({x, y, i});
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::pair<float, float>>> element_positions_of(const Screen& screen,
                                                                                   const screen::ElementSet& set) {
  std::vector<std::pair<std::uint64_t, std::pair<float, float>>> out;
  for (const std::uint64_t i : set) {
    // Indexes in the set that lie past the end are dropped, so the result can be shorter than the
    // set.
    if (i < screen.elements.size()) out.emplace_back(i, geometry::element_pos(screen, screen.elements[i]));
  }
  return out;
}

std::vector<std::uint64_t> panel_elements_of(const Screen& screen, const screen::ElementSet& set,
                                             const screen::ElementSet& excluded) {
  std::vector<std::uint64_t> out;
  for (const std::uint64_t i : set) {
    if (i < screen.elements.size() && screen.elements[i].id == "KVQ5.PANEL" && !excluded.contains(i)) out.push_back(i);
  }
  return out;
}

// One entry may wrap into several lines, so an index into the result is not an index into entries.
// Lines are fitted to the list width less 8: a width of 200 wraps at 192.
std::vector<std::string> wrap_list_entries(std::span<const std::string> entries, const text::FeFont& font,
                                           float list_width) {
  const auto measure = [&font](std::string_view t) { return text::measure_text(font, t).width; };
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    for (std::string& line : wrap_glint::wrap_text_lines(entry, list_width - 8.0f, measure)) out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> sweep_report_lines(std::span<const std::pair<std::string, SweepTally>> tally) {
  // Sorts pointers into the caller's span, which leaves the input order untouched and avoids
  // copying the keys. The stable sort keeps equal keys in input order.
  std::vector<const std::pair<std::string, SweepTally>*> order;
  order.reserve(tally.size());
  for (const auto& t : tally) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::string> out;
  out.reserve(order.size());
  for (const auto* t : order) {
    // A key "abc" with count 3 at 10, 20 prints as "abc  x3 e.g. (10,20)".
    out.push_back(fmt::format("{}  x{} e.g. ({},{})", t->first, t->second.count, t->second.x, t->second.y));
  }
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> movie_element_entries(const Screen& screen) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  out.reserve(screen.movies.size());
  for (const auto& [element, m] : screen.movies) out.emplace_back(element, m.next_frame);
  return out;
}

// The order of keys is the order of preference: the first one found in the cache decides. Nothing
// is loaded on a miss, and nullopt means that no key is cached.
std::optional<std::pair<float, float>> first_cached_picture_size(const Screen& screen,
                                                                 std::span<const records::PictureKeyView> keys) {
  for (const auto& k : keys) {
    const auto it = screen.pictures.find(k);
    if (it != screen.pictures.end()) return std::pair{it->second.width, it->second.height};
  }
  return std::nullopt;
}

// Returns exactly one flag per element at the same index. make_screen stores the result as
// has_hover, so skipping an element here would misalign it. Without templates, or without a
// template for the class, the flag is false.
std::vector<bool> element_hover_flags(const Screen& screen) {
  std::vector<bool> out;
  out.reserve(screen.elements.size());
  for (const lc::LcElement& e : screen.elements) {
    const lc::LcTemplate* t = screen.templates ? lc::lc_find_template(*screen.templates, e.id) : nullptr;
    out.push_back(t != nullptr && lc::lc_template_has_state(*t, "hover"));
  }
  return out;
}

std::vector<SublayoutElement> collect_sublayout_elements(const Screen& screen) {
  constexpr std::string_view kPanelClass = "KVQ5.PANEL";
  constexpr std::string_view kRadioGroupClass = "KVQ5.RADIOGROUP";
  std::vector<SublayoutElement> out;
  for (std::size_t i = 0; i < screen.elements.size(); ++i) {
    const lc::LcElement& e = screen.elements[i];
    // cls refers to one of the two constants, not to e.id, so it does not depend on the screen's
    // storage. The empty view marks other classes, which are skipped.
    const std::string_view cls = e.id == kRadioGroupClass ? kRadioGroupClass : (e.id == kPanelClass ? kPanelClass : "");
    if (cls.empty()) continue;
    if (const auto file = own_nonempty(e, "filename")) out.push_back({cls, i, std::string(*file)});
  }
  return out;
}

void set_hit_test_mode(Screen& screen, bool on) {
  screen.hover_look_hits = on;
  // Recurses so that nested panels at every depth get the same mode; screen.next is not visited.
  for (auto& [key, panel] : screen.panels) set_hit_test_mode(*panel, on);
}

// The whole trimmed text has to be one word, compared without ASCII case: " Fade " gives 32, while
// "left right" gives 0. Empty or unknown text gives 0 as well.
std::uint32_t parse_transition_directions(std::string_view text) {
  namespace txt = kvq_formats::text;
  const std::string_view t = txt::strip_white_space(text);
  constexpr std::pair<std::string_view, std::uint32_t> kWords[] = {{"same", 1}, {"left", 2},    {"right", 4},
                                                                   {"top", 8},   {"bottom", 16}, {"fade", 32}};
  for (const auto& [word, flag] : kWords) {
    if (txt::equals_ascii_nocase(t, word)) return flag;
  }
  return 0;
}

// Resolves a global index to the screen that owns it and the local index there, the reverse of the
// shifting done by walk_with_panels. No owner, or a local index past the end, yields "?". Do not
// keep the view longer than the screen's elements.
std::string_view element_class_at(const Screen& screen, std::uint64_t global) {
  const auto owner = panels::owning_screen(screen, global);
  if (!owner || owner->second >= owner->first->elements.size()) return "?";
  return owner->first->elements[owner->second].id;
}

std::optional<ArtPicture> upload_entry_picture(kvq_renderer::images::ImageUpload& upload,
                                               const kvq_assets::texture::DecodedTexture& entry) {
  // Guards the front() call below; only the first level is uploaded.
  if (entry.levels.empty()) return std::nullopt;
  const auto image = kvq_renderer::images::single_level_image(entry.levels.front(), entry.width, entry.height);
  // The centre is negated to become an offset: a centre of (16, 8) is stored as (-16, -8).
  return ArtPicture{upload.upload_image(image), static_cast<float>(entry.width), static_cast<float>(entry.height),
                    -static_cast<float>(entry.center_x), -static_cast<float>(entry.center_y)};
}

std::optional<ArtPicture> named_fsh_picture(kvq_renderer::images::ImageUpload& upload,
                                            std::span<const kvq_assets::texture::DecodedTexture> entries,
                                            std::string_view name) {
  for (const auto& e : entries) {
    // Stored names may be padded with NUL characters, which a string_view comparison would count.
    // Trimming lets "car\0\0" match "car"; the comparison itself is case-sensitive.
    std::string_view stored = e.name;
    while (!stored.empty() && stored.back() == '\0') stored.remove_suffix(1);
    // The first match ends the search, even when it has no levels and the result is nullopt.
    if (stored == name) return upload_entry_picture(upload, e);
  }
  return std::nullopt;
}

std::vector<ArtPicture> fsh_pictures(kvq_renderer::images::ImageUpload& upload,
                                     std::span<const kvq_assets::texture::DecodedTexture> entries) {
  std::vector<ArtPicture> out;
  for (const auto& e : entries) {
    // Entries without levels are skipped, so positions can shift: if entry 1 of three is empty,
    // result 1 comes from entry 2.
    if (auto p = upload_entry_picture(upload, e)) out.push_back(*p);
  }
  return out;
}

namespace {

// One collector over the screen's own elements, then each panel's in key
// order with the panel's first global index added.
template <typename T, typename Own, typename Shift>
void walk_with_panels(const Screen& screen, std::vector<T>& out, const Own& own, const Shift& shift) {
  own(screen, out);
  for (const auto& [base, panel] : panels::panels_in_key_order(screen)) {
    // Marks where this panel's results begin, so the base is added to them alone and not to
    // earlier ones. Bases add up on the way out: local index 2 in a panel with base 10, itself
    // inside a panel with base 100, ends as 112.
    const std::size_t first = out.size();
    walk_with_panels(*panel, out, own, shift);
    for (std::size_t i = first; i < out.size(); ++i) shift(out[i], base);
  }
}

std::optional<std::string> own_text(const lc::LcElement& e, std::string_view key) {
  if (const auto v = own_nonempty(e, key)) return std::string(*v);
  return std::nullopt;
}

// Counterpart of own_text that asks props with the screen instead of reading only the element;
// empty text again becomes nullopt.
std::optional<std::string> prop_text(const Screen& s, const lc::LcElement& e, std::string_view key) {
  const auto v = props::element_prop_str(s, e, key);
  if (!v || v->empty()) return std::nullopt;
  return std::string(*v);
}

// Converting a double outside the int64 range is undefined behaviour, so limits are tested first.
// The upper literal rounds to 2^63 as a double, hence >= rather than >. NaN gives 0, 1e30 gives
// the maximum, and 2.9 truncates to 2.
std::int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::vector<ClassElement> collect_class_elements(const Screen& screen, std::string_view class_name) {
  std::vector<ClassElement> out;
  walk_with_panels(
      screen, out,
      [class_name](const Screen& s, std::vector<ClassElement>& o) {
        for (std::size_t i = 0; i < s.elements.size(); ++i) {
          const auto& e = s.elements[i];
          // A missing number is reported as 0, so it cannot be told apart from an explicit 0.
          if (e.id == class_name) o.push_back({i, lc::lc_element_int(e, "number").value_or(0)});
        }
      },
      [](ClassElement& r, std::uint64_t base) { r.element += base; });
  return out;
}

std::vector<std::pair<std::uint64_t, std::string>> collect_car_setting_sliders(const Screen& screen) {
  using Entry = std::pair<std::uint64_t, std::string>;
  std::vector<Entry> out;
  walk_with_panels(
      screen, out,
      [](const Screen& s, std::vector<Entry>& o) {
        for (std::size_t i = 0; i < s.elements.size(); ++i) {
          const auto& e = s.elements[i];
          if (e.id != "KVQ5.CarSettingSlider") continue;
          if (const auto v = own_nonempty(e, "accessor")) o.emplace_back(i, std::string(*v));
        }
      },
      [](Entry& r, std::uint64_t base) { r.first += base; });
  return out;
}

std::vector<ElementSource> collect_indicator_bars(const Screen& screen) {
  std::vector<ElementSource> out;
  walk_with_panels(
      screen, out,
      [](const Screen& s, std::vector<ElementSource>& o) {
        for (std::size_t i = 0; i < s.elements.size(); ++i) {
          if (s.elements[i].id != "KVQ5.GouraudIndicatorBar") continue;
          // Must be given s, the screen being walked, because i is local to it; the shift makes
          // the index global afterwards.
          if (auto src = element_sources(s, i)) o.push_back(std::move(*src));
        }
      },
      [](ElementSource& r, std::uint64_t base) { r.element += base; });
  return out;
}

std::vector<CarViewElement> collect_car_views(const Screen& screen) {
  std::vector<CarViewElement> out;
  append_car_views(screen, out);
  return out;
}

// Adds to whatever out already holds and covers the screen's own elements only; panels are not
// entered and indexes stay local.
void append_car_views(const Screen& screen, std::vector<CarViewElement>& out) {
  for (std::size_t i = 0; i < screen.elements.size() && i < screen.kinds.size(); ++i) {
    if (screen.kinds[i] != WidgetKind::CAR3D) continue;
    const auto& e = screen.elements[i];
    CarViewElement& r = out.emplace_back();
    r.element = i;
    r.accessor = prop_text(screen, e, "accessor");
    r.othersource = prop_text(screen, e, "othersource");
    r.position_type = saturate_i64(props::element_prop_number(screen, e, "positiontype").value_or(0.0));
    // Scales alpha to a byte: 0.5 becomes 127.5 and rounds to 128. NaN and out-of-range values are
    // handled before the cast, which would otherwise be undefined.
    const double fade = std::round(static_cast<double>(transition::element_transition_offset(screen, e).alpha) * 255.0);
    r.fade = std::isnan(fade) ? 0 : static_cast<std::uint8_t>(std::clamp(fade, 0.0, 255.0));
    const auto damage = props::element_prop_number(screen, e, "damage");
    r.damage = damage && *damage != 0.0;
  }
}

std::vector<CarLogoSource> collect_car_logo_sources(const Screen& screen) {
  std::vector<CarLogoSource> out;
  for (std::size_t i = 0; i < screen.elements.size() && i < screen.kinds.size(); ++i) {
    if (screen.kinds[i] != WidgetKind::CarLogo) continue;
    const auto& e = screen.elements[i];
    // Listed even when both texts are missing; unlike the car views, these are read from the
    // element alone.
    out.push_back({i, own_text(e, "accessor"), own_text(e, "othersource")});
  }
  return out;
}

std::vector<std::uint64_t> chat_display_boxes(const Screen& screen) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < screen.kinds.size() && i < screen.elements.size(); ++i)
    if (screen.kinds[i] == WidgetKind::CHATDISPLAYBOX) out.push_back(i);
  return out;
}

}  // namespace kvq_game::layout::queries
