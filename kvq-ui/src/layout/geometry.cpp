/*
 * Works out where a layout element sits and how large it is. An element's own attributes win, and
 * template expressions fill the gaps. element_size and element_extent choose between the declared
 * base size and a box measured around the template's parts, which takes its picture and text sizes
 * from part_measured_size. Depth-0 answers for elements the screen owns are kept in s.expr_cache.
 * Nested requests carry a depth instead, so that expressions leading back here stay bounded.
 */
#include "kvq_ui/layout/geometry.hpp"

#include <cmath>

#include "eval_budget.hpp"
#include "kvq_formats/expr.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/text.hpp"

namespace kvq_game::layout::geometry {
namespace {

namespace lc = kvq_formats::lc;
using kvq_formats::text::strip_white_space;
using budget::EvalScope;

constexpr std::uint32_t kMaxDepth = static_cast<std::uint32_t>(props::kMaxDepth);

const lc::LcTemplate* template_of(const Screen& s, const LcElement& e) {
  if (!s.templates) return nullptr;
  return lc::lc_find_template(*s.templates, e.id);
}

Vec2 to_vec(const std::pair<std::int32_t, std::int32_t>& p) {
  return {static_cast<float>(p.first), static_cast<float>(p.second)};
}

// Caps at 2^30 before the cast: a depth of 0xFFFFFFFF would otherwise turn into -1 and look
// shallower than the root.
std::int32_t depth_i32(std::uint32_t d) { return static_cast<std::int32_t>(std::min<std::uint32_t>(d, 1u << 30)); }

const text::FeFont* find_font(const Screen& s, std::string_view name) {
  return lc::lc_join_key(name, {}, [&](std::string_view key) -> const text::FeFont* {
    const auto it = s.fonts.find(key);
    return it == s.fonts.end() ? nullptr : &it->second;
  });
}

// Nullopt (no autosize.value) must stay distinct from "0": element_size reads a missing value as
// off, element_extent reads it as on.
std::optional<std::string_view> autosize_of(const lc::LcTemplate* t) {
  if (t == nullptr) return std::nullopt;
  const auto v = lc::lc_template_str(*t, "autosize.value");
  if (!v) return std::nullopt;
  return strip_white_space(*v);
}

// The depth-0 result of an own element from the screen's expression cache,
// else computed (unborrowed: it re-enters the cache) and stored there.
template <class F>
Vec2 cached(const Screen& s, const LcElement& e, std::optional<Vec2> screen::GeometryEntry::*field, F&& compute) {
  const auto own = screen::own_index(s, e);
  if (own) {
    const auto cache = s.expr_cache.borrow();
    // The vector may still be empty or short before the first store; that counts as a miss.
    if (*own < cache->geometry.size()) {
      if (const auto& v = cache->geometry[static_cast<std::size_t>(*own)].*field) return *v;
    }
  }
  const Vec2 value = compute();
  if (own) {
    const auto cache = s.expr_cache.borrow_mut();
    // Sizing to the element count makes the index below valid; slots added here are empty
    // optionals and so read as misses.
    if (cache->geometry.size() != s.elements.size()) cache->geometry.resize(s.elements.size());
    cache->geometry[static_cast<std::size_t>(*own)].*field = value;
  }
  return value;
}

Vec2 compute_pos(const Screen& s, const LcElement& e) {
  if (const auto own = lc::lc_element_pair(e, "pos")) return *own;
  if (const lc::LcTemplate* t = template_of(s, e)) {
    if (const auto v = lc::lc_template_str(*t, "pos.value")) {
      if (const auto p = props::eval_property_expr(s, e, *v, 0)) return to_vec(*p);
    }
  }
  return {0.0f, 0.0f};
}

}  // namespace

Vec2 element_pos(const Screen& s, const LcElement& e) {
  EvalScope scope;
  return cached(s, e, &screen::GeometryEntry::pos, [&] { return compute_pos(s, e); });
}

Vec2 element_base_size(const Screen& s, const LcElement& e, std::uint32_t depth) {
  EvalScope scope;
  if (const auto own = lc::lc_element_pair(e, "size")) return *own;
  const lc::LcTemplate* t = template_of(s, e);
  // Run on demand, as some paths need no template. It gives up at kMaxDepth and evaluates one
  // level deeper than its caller.
  const auto template_size = [&]() -> props::ExprValue {
    if (t == nullptr || depth >= kMaxDepth) return std::nullopt;
    const auto v = lc::lc_template_str(*t, "size.value");
    if (!v) return std::nullopt;
    return props::eval_property_expr(s, e, *v, depth_i32(depth + 1));
  };
  if (const auto own = lc::lc_element_str(e, "size")) {
    const std::vector<float> numbers = kvq_formats::expr::collect_expr_floats(*own);
    // A lone number is the width, and the template supplies the height: "120" over a template size
    // of (80, 24) gives 120 x 24, or 120 x 0 without a template.
    if (numbers.size() == 1) {
      const auto tv = template_size();
      return {numbers[0], tv ? static_cast<float>(tv->second) : 0.0f};
    }
    // A blank own size means 0 x 0 and stops here; other text that is no pair goes on to the
    // template, then to width and height.
    if (strip_white_space(*own).empty()) return {0.0f, 0.0f};
  }
  if (const auto tv = template_size()) return to_vec(*tv);
  const auto dim = [&](std::string_view key) {
    const auto v = lc::lc_element_str(e, key);
    if (!v) return 0.0f;
    return kvq_formats::text::read_float_word(strip_white_space(*v)).value_or(0.0f);
  };
  return {dim("width"), dim("height")};
}

std::optional<std::pair<double, double>> part_measured_size(const Screen& s, const LcElement& e, const LcPart& part,
                                                            std::uint32_t depth) {
  EvalScope scope;
  const int kind = lc::lc_part_kind(part);
  if (kind == 3 || kind == 4) {
    const text::FeFont* font = nullptr;
    // The element's font name beats the part's. If the chosen name is not loaded, the default font
    // is tried next, not the other name.
    if (const auto own = lc::lc_element_str(e, "fontpathname")) {
      font = find_font(s, *own);
    } else if (const auto v = lc::lc_part_str(part, "fontpathname", ".value")) {
      font = find_font(s, *v);
    }
    if (font == nullptr) font = find_font(s, kDefaultFont);
    if (font == nullptr) return std::nullopt;
    return props::with_part_text(s, e, part, depth_i32(depth), [&](std::string_view t) {
      const text::TextExtent x = text::measure_text(*font, t);
      // Text sizes are cut to whole units, so a width of 41.8 counts as 41.
      return std::pair{std::trunc(static_cast<double>(x.width)), std::trunc(static_cast<double>(x.height))};
    });
  }
  if (kind == 2) {
    const auto path = props::element_attr_value(e, part, "shapePathName");
    if (!path || path->empty()) return std::nullopt;
    std::uint64_t index = 0;
    if (const auto iv = props::element_attr_value(e, part, "shapeIndex")) {
      const std::int32_t n = props::eval_property_int(s, e, *iv, depth_i32(depth + 1));
      // Rejected before the unsigned cast, where -1 would become a huge index. Without a
      // shapeIndex, entry 0 is used.
      if (n < 0) return std::nullopt;
      index = static_cast<std::uint64_t>(n);
    }
    const auto it = s.pictures.find(records::PictureKeyView{*path, index});
    if (it == s.pictures.end()) return std::nullopt;
    return std::pair{static_cast<double>(it->second.width), static_cast<double>(it->second.height)};
  }
  return std::nullopt;
}

// Measures the box around the parts of the element's current state. The box starts as the point
// (0, 0), so the origin is part of it: one part at (10, 5) of 30 x 20 gives 40 x 25. Nullopt means
// that no part counted or that a side is under 1, and callers then use the base size.
std::optional<Vec2> template_parts_extent(const Screen& s, const LcElement& e) {
  EvalScope scope;
  const lc::LcTemplate* t = template_of(s, e);
  if (t == nullptr) return std::nullopt;
  const std::string_view state = lc::lc_element_str(e, "state").value_or("normal");
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool counted = false;
  const auto track_min = [](float& m, float v) {
    if (!std::isnan(v) && v < m) m = v;
  };
  const auto track_max = [](float& m, float v) {
    if (!std::isnan(v) && v > m) m = v;
  };
  for (const std::string& name : lc::lc_state_parts_or_default(*t, state)) {
    const LcPart* part = lc::lc_template_part(*t, name);
    if (part == nullptr) continue;
    const int kind = lc::lc_part_kind(*part);
    if (kind < 1 || kind > 4) continue;
    Vec2 p{0.0f, 0.0f};
    if (const auto v = props::element_attr_value(e, *part, "pos")) {
      if (const auto r = props::eval_property_expr(s, e, *v, 0)) p = to_vec(*r);
    }
    std::optional<Vec2> size;
    // Kinds 3 and 4 skip a declared size and are measured from their text. A kind 1 part without a
    // size counts as 0 x 0 at its position.
    if (kind == 1 || kind == 2) {
      if (const auto v = props::element_attr_value(e, *part, "size")) {
        if (const auto r = props::eval_property_expr(s, e, *v, 0)) size = to_vec(*r);
      }
    }
    if (!size) {
      const auto m = part_measured_size(s, e, *part, 0);
      size = m ? Vec2{static_cast<float>(m->first), static_cast<float>(m->second)} : Vec2{0.0f, 0.0f};
    }
    track_min(min_x, p.first);
    track_min(min_y, p.second);
    track_max(max_x, p.first + size->first);
    track_max(max_y, p.second + size->second);
    counted = true;
  }
  const float w = max_x - min_x;
  const float h = max_y - min_y;
  if (counted && w >= 1.0f && h >= 1.0f) return Vec2{w, h};
  return std::nullopt;
}

Vec2 element_size(const Screen& s, const LcElement& e, std::uint32_t depth) {
  EvalScope scope;
  // Nested requests get the plain base size: the cache holds depth-0 results, and measuring parts
  // would start evaluations again at depth 0.
  if (depth != 0) return element_base_size(s, e, depth);
  return cached(s, e, &screen::GeometryEntry::size, [&] {
    if (const auto a = autosize_of(template_of(s, e)); a && *a != "0") {
      if (const auto box = template_parts_extent(s, e)) return *box;
    }
    return element_base_size(s, e, 0);
  });
}

Vec2 element_extent(const Screen& s, const LcElement& e) {
  EvalScope scope;
  return cached(s, e, &screen::GeometryEntry::extent, [&] {
    // Just an explicit "0" turns the parts box off here, whereas element_size needs a value other
    // than "0" to turn it on.
    if (const auto a = autosize_of(template_of(s, e)); a && *a == "0") return element_base_size(s, e, 0);
    if (const auto box = template_parts_extent(s, e)) return *box;
    return element_base_size(s, e, 0);
  });
}

}  // namespace kvq_game::layout::geometry
