/*
 * Finds buttons, named elements and sliders in a screen and reads their properties. Elements share
 * one numbering over the panel tree: a screen's own come first, then those of its panels in map
 * order, nested ones included. The collecting functions walk down and add offsets, while lookups
 * by number resolve it to an owning screen and a local index. Both must agree on the order, or the
 * number of a collected button would later name another element.
 */
#include "kvq_ui/layout/buttons.hpp"

#include <algorithm>
#include <limits>

#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::buttons {
namespace {
namespace lc = kvq_formats::lc;

std::optional<std::string> own_copy(const lc::LcElement& e, std::string_view key) {
  if (const auto v = widget_walk::own_text(e, key)) return std::string(*v);
  return std::nullopt;
}

// Limits instead of truncating: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number.
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The button an element of `s` is: a BUTTON class or the slider combo with
// a destination, callback or accessor.
std::optional<ScreenButton> button_of(const Screen& s, const lc::LcElement& e, std::uint64_t global) {
  // The match is case-sensitive and accepts BUTTON anywhere in the id.
  if (e.id.find("BUTTON") == std::string::npos && e.id != "KVQ5.ComboBoxSlider") return std::nullopt;
  ScreenButton b;
  b.destination = own_copy(e, "destination");
  b.callback = own_copy(e, "callback");
  b.accessor = own_copy(e, "accessor");
  if (!b.destination && !b.callback && !b.accessor) return std::nullopt;
  b.index = global;
  b.pos = lc::lc_element_pair(e, "pos").value_or(std::pair{0.0f, 0.0f});
  // string_id keeps its default when the element has no stringID, whereas offset and step fall
  // back to 0.
  if (const auto id = lc::lc_element_int(e, "stringID")) b.string_id = clamp32(*id);
  b.offset = kvq_base::saturating_cast<std::int32_t>(props::element_prop_number(s, e, "offset").value_or(0.0));
  b.step = clamp32(lc::lc_element_int(e, "step").value_or(0));
  return b;
}

void collect(const Screen& s, std::uint64_t base, std::vector<ScreenButton>& out) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    if (auto b = button_of(s, s.elements[i], base + i)) out.push_back(std::move(*b));
  }
  std::uint64_t offset = base + s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    // A hidden panel adds no buttons but still advances the offset, so later panels keep their
    // numbers. With 10 own elements and a hidden panel of 5, the next panel starts at 15.
    if (!s.hidden_panels.contains(key)) collect(*panel, offset, out);
    offset += panels::screen_element_count(*panel);
  }
}

// Numbers elements as collect does, but goes into hidden panels too. Matches in the screen itself
// are added before those in its panels, which named_element_rect depends on.
void find_names(const Screen& s, std::span<const std::string_view> names, std::uint64_t base,
                std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
  queries::offset_element_pairs(out, queries::match_element_names(s, names), base);
  std::uint64_t offset = base + s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    find_names(*panel, names, offset, out);
    offset += panels::screen_element_count(*panel);
  }
}

// The own element i below the element count of the owning screen.
template <class F>
auto on_own(const Screen& top, std::uint64_t global, F&& f) -> decltype(f(top, top.elements.front())) {
  // f must return an optional, since a number without an element gives nullopt. The call on
  // elements.front() in the return type is never evaluated, so an empty screen does no harm there.
  const auto at = widget_walk::owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size()) return std::nullopt;
  return f(*at->screen, at->screen->elements[at->index]);
}

std::optional<std::int32_t> class_number(const Screen& top, std::uint64_t global, std::string_view cls,
                                         std::string_view key) {
  return on_own(top, global, [&](const Screen& s, const lc::LcElement& e) -> std::optional<std::int32_t> {
    // nullopt tells of another class; an element of the right class without the property gives 0.
    if (e.id != cls) return std::nullopt;
    return kvq_base::saturating_cast<std::int32_t>(props::element_prop_number(s, e, key).value_or(0.0));
  });
}

// The size of the first picture of the template's "normal" parts that the
// cache holds.
std::optional<std::pair<float, float>> slider_picture_size(const Screen& s, const lc::LcElement& e) {
  if (!s.templates) return std::nullopt;
  const lc::LcTemplate* t = lc::lc_find_template(*s.templates, e.id);
  if (t == nullptr) return std::nullopt;
  std::vector<picture_draw::PicturePart> parts;
  const std::size_t n = picture_draw::element_picture_parts(s, e, lc::lc_state_parts_or_default(*t, "normal"), false,
                                                            0, parts);
  std::vector<records::PictureKeyView> keys;
  keys.reserve(n);
  for (std::size_t k = 0; k < n; ++k) keys.push_back({parts[k].path, parts[k].entry});
  return queries::first_cached_picture_size(s, keys);
}

}  // namespace

// Buttons come back by y, then x, and equal positions keep their element order. Positions (300,
// 100), (50, 100) and (10, 40) come out as (10, 40), (50, 100), (300, 100).
std::vector<ScreenButton> collect_screen_buttons(const Screen& s) {
  std::vector<ScreenButton> found;
  collect(s, 0, found);
  // Sorted as small keys, then moved once. The total order keeps the sort
  // sound for NaN positions.
  struct Key {
    std::int32_t y, x;
    std::uint32_t at;
  };
  std::vector<Key> keys;
  keys.reserve(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    keys.push_back({widget_walk::total_order_key(found[k].pos.second), widget_walk::total_order_key(found[k].pos.first),
                    static_cast<std::uint32_t>(k)});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  std::vector<ScreenButton> out;
  out.reserve(found.size());
  // Each entry is moved from once, so found must not be read after this loop.
  for (const Key& k : keys) out.push_back(std::move(found[k.at]));
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> find_elements_by_name(const Screen& s,
                                                                           std::span<const std::string_view> names) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  find_names(s, names, 0, out);
  return out;
}

std::optional<std::array<float, 4>> named_element_rect(const Screen& s, std::string_view name) {
  const std::string_view names[] = {name};
  const auto m = find_elements_by_name(s, names);
  // Only the first match is considered. Own elements are numbered first, so a number past them
  // means the name was found just in a panel, and no rectangle is given.
  if (m.empty() || m.front().first >= s.elements.size()) return std::nullopt;
  const std::uint64_t i = m.front().first;
  const lc::LcElement& e = s.elements[i];
  // Listing a hidden state is not enough to reject the element; its state property must be exactly
  // "hidden".
  if ((draw_state::element_facts(s, i).listed_states & draw_state::kHidden) != 0) {
    const auto st = lc::lc_element_str(e, "state");
    if (st && *st == "hidden") return std::nullopt;
  }
  if (s.inert.contains(i) || s.hidden.contains(i) || pointer::is_element_disabled(s, i)) return std::nullopt;
  const auto [x, y] = geometry::element_pos(s, e);
  const auto [w, h] = geometry::element_extent(s, e);
  // The negated test rejects a NaN size along with sizes below 1.
  if (!(w >= 1.0f && h >= 1.0f)) return std::nullopt;
  return std::array<float, 4>{x, y, w, h};
}

std::optional<std::string> element_callback(const Screen& s, std::uint64_t global) {
  return on_own(s, global, [](const Screen&, const lc::LcElement& e) { return own_copy(e, "callback"); });
}

std::optional<std::string> element_class_name(const Screen& s, std::uint64_t global) {
  return on_own(s, global, [](const Screen&, const lc::LcElement& e) { return std::optional<std::string>(e.id); });
}

std::optional<std::int32_t> camera_select_number(const Screen& s, std::uint64_t global) {
  return class_number(s, global, "KVQ5.CAMERASELECT", "accessornum");
}
std::optional<std::int32_t> camera_picture_number(const Screen& s, std::uint64_t global) {
  return class_number(s, global, "KVQ5.CAMERAPICTURE", "picturenum");
}
std::optional<std::int32_t> player_picture_number(const Screen& s, std::uint64_t global) {
  return class_number(s, global, "KVQ5.PLAYERDRIVERPICTURE", "ournumber");
}

// The first slider of this class decides: if it lacks a size or a cached picture, the search ends
// without trying later ones.
std::optional<ChronicleSliderRect> chronicle_slider_rect(const Screen& s) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const lc::LcElement& e = s.elements[i];
    if (e.id != "KVQ5.CHRONICLESLIDER") continue;
    const auto size = lc::lc_element_pair(e, "size");
    if (!size) return std::nullopt;
    const auto picture = slider_picture_size(s, e);
    if (!picture) return std::nullopt;
    return ChronicleSliderRect{i, geometry::element_pos(s, e), *size, *picture};
  }
  return std::nullopt;
}

// own is an index into this screen's elements, not a number across panels. Unlike for the
// chronicle slider, the size comes from two integers, and both are required.
std::optional<CarSettingSliderRect> car_setting_slider_rect(const Screen& s, std::uint64_t own) {
  if (own >= s.elements.size()) return std::nullopt;
  const lc::LcElement& e = s.elements[own];
  if (e.id != "KVQ5.CarSettingSlider") return std::nullopt;
  const auto w = lc::lc_element_int(e, "width"), h = lc::lc_element_int(e, "height");
  if (!w || !h) return std::nullopt;
  const auto picture = slider_picture_size(s, e);
  if (!picture) return std::nullopt;
  return CarSettingSliderRect{own, geometry::element_pos(s, e), clamp32(*w), clamp32(*h), *picture};
}

// Looks up one button without collecting the rest. index becomes local to each panel entered,
// while global is kept for the result, so its index matches the one from collect_screen_buttons.
std::optional<ScreenButton> screen_button_of(const Screen& s, std::uint64_t global) {
  const Screen* at = &s;
  std::uint64_t index = global;
  while (true) {
    const panels::IndexTarget t = panels::resolve_element_index(*at, index);
    if (const auto* own = std::get_if<panels::Own>(&t)) {
      if (own->index >= at->elements.size()) return std::nullopt;
      return button_of(*at, at->elements[own->index], global);
    }
    const auto& p = std::get<panels::Panel>(t);
    const auto it = at->panels.find(p.key);
    // A hidden panel's buttons are not the screen's.
    if (it == at->panels.end() || !it->second || at->hidden_panels.contains(p.key)) return std::nullopt;
    at = it->second.get();
    index = p.local;
  }
}

}  // namespace kvq_game::layout::buttons
