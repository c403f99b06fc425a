/*
 * Finds the text, number or size behind a property name and expands the expressions embedded in
 * part texts. A value set on the element goes first, then the default from its template.
 * References such as "control.size.width" lead through resolve_property_reference to
 * resolve_folded, which may measure a part or expand another text, and that can evaluate further
 * expressions. A depth that grows along this loop and a shared evaluation budget make it end.
 * Results for elements the screen owns are kept in expr_cache by element, depth and expression
 * text.
 */
#include "kvq_ui/layout/props.hpp"

#include <cmath>

#include <charconv>

#include "eval_budget.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/expr.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/geometry.hpp"

namespace kvq_game::layout::props {
namespace {

namespace lc = kvq_formats::lc;
namespace expr = kvq_formats::expr;
using kvq_formats::text::strip_white_space;
using budget::EvalScope;

constexpr std::string_view kHelloWorld = "Hello, World!";
constexpr std::string_view kNotFound = "Not Found";

// These are compared with the int that lc_part_kind returns, so the values must keep matching it.
enum PartKind { kData = 0, kRect = 1, kShape = 2, kLocalizedText = 3, kText = 4 };

const lc::LcTemplate* template_of(const Screen& s, const LcElement& e) {
  if (!s.templates) return nullptr;
  return lc::lc_find_template(*s.templates, e.id);
}

// Values outside the 32-bit range are held at its ends. The longest text, "-2147483648", has 11
// characters, so the buffer is always large enough.
std::string i32_text(double v) {
  const auto n = kvq_base::saturating_cast<std::int32_t>(v);
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

// An attribute always yields a text: its value, else "0" for an int, else "".
std::string attribute_rule(const LcElement& e, const LcPart& part, std::string_view a) {
  if (const auto v = element_attr_value(e, part, a)) return std::string(*v);
  const auto type = lc::lc_part_str(part, a, ".type");
  return type && is_int_type(*type) ? "0" : "";
}

// Measures the part, writes the size as "width,height" and picks one side, so that measured and
// written sizes share the same component names. At the depth limit it gives nothing, which stops
// parts that are sized by each other.
std::optional<std::string> measured_component(const Screen& s, const LcElement& e, const LcPart& part,
                                              std::int32_t d, std::string_view c) {
  if (d >= kMaxDepth) return std::nullopt;
  const auto m = geometry::part_measured_size(s, e, part, static_cast<std::uint32_t>(d));
  if (!m) return std::nullopt;
  const std::string pair = i32_text(m->first) + "," + i32_text(m->second);
  const auto picked = pick_pair_component(c, pair);
  if (!picked) return std::nullopt;
  return std::string(*picked);
}

std::optional<std::string> attr_component(const LcElement& e, const LcPart& part, std::string_view a,
                                          std::string_view c) {
  const auto v = element_attr_value(e, part, a);
  if (!v) return std::nullopt;
  const auto picked = pick_pair_component(c, *v);
  if (!picked) return std::nullopt;
  return std::string(*picked);
}

// Splits the name at its first dot. "control" means the element itself, and any other head is a
// part of its template. No value means that the name isn't known here, which differs from an
// attribute that exists but is empty.
std::optional<std::string> resolve_folded(const Screen& s, const LcElement& e, std::string_view name,
                                          std::int32_t d) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view head = name.substr(0, dot);
  const std::string_view rest = name.substr(dot + 1);
  if (head == "control") {
    // At the limit every "control" name reads as "0" instead of failing, so the expression still
    // gets a number and the recursion ends.
    if (d >= kMaxDepth) return std::string("0");
    const auto size = geometry::element_size(s, e, static_cast<std::uint32_t>(d + 1));
    if (rest == "size.width") return i32_text(size.first);
    if (rest == "size.height") return i32_text(size.second);
    return std::nullopt;
  }
  const lc::LcTemplate* t = template_of(s, e);
  if (t == nullptr) return std::nullopt;
  const LcPart* part = lc::lc_template_part(*t, head);
  if (part == nullptr) return std::nullopt;
  const int kind = lc::lc_part_kind(*part);
  if (kind == kData) {
    if (rest.find('.') != std::string_view::npos) return std::nullopt;
    // A data part answers only for attributes it lists. The other part kinds go through
    // attribute_rule, which always gives a text.
    for (const auto& key : part->attributes) {
      if (key == rest) return attribute_rule(e, *part, rest);
    }
    return std::nullopt;
  }
  const auto dot2 = rest.find('.');
  const std::string_view a = rest.substr(0, dot2);
  const bool has_component = dot2 != std::string_view::npos;
  const std::string_view c = has_component ? rest.substr(dot2 + 1) : std::string_view{};
  const bool geometric = a == "size" || a == "pos";
  if (kind == kLocalizedText || kind == kText) {
    if (!has_component) {
      // The text is resolved one level deeper, so texts that refer to each other reach kMaxDepth
      // and end there as an empty string.
      if (a == "text") return part_text(s, e, *part, d + 1);
      if (!geometric) return attribute_rule(e, *part, a);
      return std::nullopt;
    }
    // For text parts the size is always measured, even if a size is written on the part. The
    // position is only ever read from the attribute.
    if (a == "size") return measured_component(s, e, *part, d, c);
    if (a == "pos") return attr_component(e, *part, a, c);
    return std::nullopt;
  }
  if (has_component && geometric) {
    if (auto v = attr_component(e, *part, a, c)) return v;
    // Measures only when no size is written at all. A written size without a comma, such as "100",
    // resolves to nothing and isn't replaced by a measured one.
    if (a == "size" && !element_attr_value(e, *part, a)) return measured_component(s, e, *part, d, c);
    return std::nullopt;
  }
  // A bare "size" or "pos" is left unresolved, because a pair can't stand for one value.
  if (!has_component && !geometric) return attribute_rule(e, *part, a);
  return std::nullopt;
}

// "+"/"-" then decimal digits up to the first other character, in wrapping
// unsigned 32-bit arithmetic (a minus negates).
std::uint32_t leading_id(std::string_view v) {
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  std::uint32_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<std::uint32_t>(c - '0');
  }
  // Text that starts with no digit gives 0, which text_of_id turns into an empty string. "12ab"
  // gives 12 and "-5" gives 4294967291.
  return negative ? 0u - n : n;
}

// Id 0 means no text. Any other id that can't be found, or a screen without a string table, gives
// the visible "Not Found".
std::string_view text_of_id(const Screen& s, std::uint32_t id) {
  if (id == 0) return {};
  if (s.strings) {
    if (const auto t = kvq_formats::fe_strings::fe_text_by_id(*s.strings, id)) return *t;
  }
  return kNotFound;
}

bool is_accessor_watch(const LcElement& e) {
  return kvq_formats::text::equals_ascii_nocase(e.id, "KVQ5.AccessorWatch");
}

// Blank: empty or White_Space only; most values start with a visible ASCII
// character and need no decoding.
bool is_blank(std::string_view v) {
  if (!v.empty() && static_cast<unsigned char>(v.front()) > 0x20 && static_cast<unsigned char>(v.front()) < 0x7F) {
    return false;
  }
  return strip_white_space(v).empty();
}

std::string i32_width_text(float width) { return i32_text(static_cast<double>(width)); }

}  // namespace

// An empty value counts as not set, both on the element and in the template, so an element can't
// blank out a template default. The view points into the stored text and isn't a copy.
std::optional<std::string_view> element_prop_str(const Screen& s, const LcElement& e, std::string_view key) {
  if (const auto own = lc::lc_element_str(e, key); own && !own->empty()) return own;
  if (const lc::LcTemplate* t = template_of(s, e)) {
    if (const auto v = lc::lc_data_part_value(*t, key); v && !v->empty()) return v;
  }
  return std::nullopt;
}

// Reads "0x1F" as 31 and also accepts a plus sign after the prefix. One wrong character makes the
// whole hexadecimal value invalid, as does a bare "0x". Anything without the prefix is left to
// read_double_word, so a minus before "0x" doesn't reach the hexadecimal branch.
std::optional<double> element_prop_number(const Screen& s, const LcElement& e, std::string_view key) {
  const auto raw = element_prop_str(s, e, key);
  if (!raw) return std::nullopt;
  std::string_view v = strip_white_space(*raw);
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    v.remove_prefix(2);
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
      std::uint64_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint64_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint64_t>(c - 'A' + 10);
      else return std::nullopt;
      // Tested before the shift, because four more bits would push set bits out of the top. 16
      // digits always fit; a 17th is refused unless the first was 0.
      if (n > (UINT64_MAX >> 4)) return std::nullopt;
      n = n << 4 | digit;
    }
    return static_cast<double>(n);
  }
  return kvq_formats::text::read_double_word(v);
}

// For callers that can't work with NaN: it is reported as no value, the same as a missing
// property.
std::optional<double> element_prop_real(const Screen& s, const LcElement& e, std::string_view key) {
  auto v = element_prop_number(s, e, key);
  if (v && std::isnan(*v)) return std::nullopt;
  return v;
}

// Looks up an attribute on the element first, then takes the part's default. An element value of
// spaces still counts, since only an empty one is ignored, whereas a blank default is treated as
// missing. Indexed parts read prepared fields; the others find the same things through text keys.
std::optional<std::string_view> element_attr_value(const LcElement& e, const LcPart& part, std::string_view a) {
  if (part.indexed) {
    const lc::LcAttribute* f = lc::lc_part_attribute(part, a);
    // A hidden attribute can't be set from the element, so only its default is used. An attribute
    // the part doesn't have can still come from the element under its own name.
    if (f == nullptr || !f->hidden) {
      const std::string_view key = f == nullptr || f->screen_key.empty() ? a : std::string_view(f->screen_key);
      if (const auto own = lc::lc_element_str(e, key); own && !own->empty()) return own;
    }
    if (f != nullptr && f->value && !is_blank(*f->value)) return std::string_view(*f->value);
    return std::nullopt;
  }
  if (const auto key = lc::lc_screen_key(part, a)) {
    if (const auto own = lc::lc_element_str(e, *key); own && !own->empty()) return own;
  }
  if (const auto v = lc::lc_part_str(part, a, ".value"); v && !is_blank(*v)) return v;
  return std::nullopt;
}

bool is_int_type(std::string_view text) {
  return kvq_formats::text::equals_ascii_nocase(strip_white_space(text), "int");
}

// Splits at the first comma and trims nothing: for "10, 20" the height is " 20", and for
// "10,20,30" it is "20,30".
std::optional<std::string_view> pick_pair_component(std::string_view c, std::string_view v) {
  const auto comma = v.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  if (c == "x" || c == "width") return v.substr(0, comma);
  if (c == "y" || c == "height") return v.substr(comma + 1);
  return std::nullopt;
}

std::optional<std::string> resolve_property_reference(const Screen& s, const LcElement& e, std::string_view name,
                                                      std::int32_t depth) {
  EvalScope scope;
  // Each reference costs one evaluation. Once that is refused the name resolves to nothing, which
  // cuts off expressions that branch into very many references.
  if (!budget::take_evaluation()) return std::nullopt;
  return lc::lc_join_key(name, {}, [&](std::string_view folded) { return resolve_folded(s, e, folded, depth); });
}

std::optional<std::string> reference_resolver(const ResolverContext& ctx, std::string_view name) {
  return resolve_property_reference(ctx.screen, ctx.element, name, ctx.depth);
}

std::optional<std::string> next_depth_resolver(const ResolverContext& ctx, std::string_view name) {
  return resolve_property_reference(ctx.screen, ctx.element, name, ctx.depth + 1);
}

// Answers the width names with the width the caller already has, without measuring the part again.
// Only these exact spellings match; any other name is resolved normally from depth 0.
std::optional<std::string> text_box_width_resolver(const ResolverContext& ctx, float width, std::string_view name) {
  if (name == "hitext.size.width" || name == "untext.size.width") return i32_width_text(width);
  return resolve_property_reference(ctx.screen, ctx.element, name, 0);
}

std::optional<std::string> highlighted_text_width_resolver(const ResolverContext& ctx, float width,
                                                           std::string_view name) {
  if (name == "hitext.size.width") return i32_width_text(width);
  return resolve_property_reference(ctx.screen, ctx.element, name, 0);
}

std::optional<std::string> label_width_resolver(const ResolverContext& ctx, float width, std::string_view name) {
  if (name == "label.size.width") return i32_width_text(width);
  return resolve_property_reference(ctx.screen, ctx.element, name, 0);
}

ExprValue eval_property_expr(const Screen& s, const LcElement& e, std::string_view text, std::int32_t depth) {
  EvalScope scope;
  const auto own = screen::own_index(s, e);
  // The depth belongs to the key because the same text can give another result near the limit,
  // where references are cut off. Index 0 is only a filler when the element isn't owned, and the
  // cache is then not used.
  const screen::ExprKey key{own.value_or(0), depth};
  if (own) {
    // The borrow ends with this block, before anything is evaluated. Evaluation can come back here
    // for another expression and needs to write to the same cache.
    const auto cache = s.expr_cache.borrow();
    if (const auto it = cache->pairs.find(key); it != cache->pairs.end()) {
      if (const auto hit = it->second.find(text); hit != it->second.end()) return hit->second;
    }
  }
  budget::take_evaluation();
  const ResolverContext ctx{s, e, depth};
  const auto resolve = [&](std::string_view name) { return reference_resolver(ctx, name); };
  const ExprValue value = expr::eval_expr_pair(text, resolve);
  if (own) {
    const auto cache = s.expr_cache.borrow_mut();
    // Keeps an entry that a nested evaluation may have stored for the same text in the meantime.
    cache->pairs[key].try_emplace(std::string(text), value);
  }
  return value;
}

// Follows the same steps as eval_property_expr but has its own cache map, since the integer comes
// from a different evaluator and isn't derived from the pair.
std::int32_t eval_property_int(const Screen& s, const LcElement& e, std::string_view text, std::int32_t depth) {
  EvalScope scope;
  const auto own = screen::own_index(s, e);
  const screen::ExprKey key{own.value_or(0), depth};
  if (own) {
    const auto cache = s.expr_cache.borrow();
    if (const auto it = cache->ints.find(key); it != cache->ints.end()) {
      if (const auto hit = it->second.find(text); hit != it->second.end()) return hit->second;
    }
  }
  budget::take_evaluation();
  const ResolverContext ctx{s, e, depth};
  const auto resolve = [&](std::string_view name) { return reference_resolver(ctx, name); };
  const std::int32_t value = expr::eval_expr_int(text, resolve);
  if (own) {
    const auto cache = s.expr_cache.borrow_mut();
    cache->ints[key].try_emplace(std::string(text), value);
  }
  return value;
}

// Replaces each %expression% by its value, one distinct expression per pass. If x is 5, "A %x% B
// %x%" becomes "A 5 B 5" in a single pass. Each pass searches again from the start, so a value
// that itself contains an expression is expanded by a later one. The pass limit ends values that
// keep producing new expressions.
std::string expand_part_text(const ResolverContext& ctx, std::string_view text) {
  EvalScope scope;
  std::string t(text);
  const auto resolve = [&](std::string_view name) { return next_depth_resolver(ctx, name); };
  for (int pass = 0; pass < 256; ++pass) {
    if (budget::budget_spent()) break;
    const auto first = t.find('%');
    // Stops when no expression can follow: there is no percent sign, too little text after it, or
    // a doubled one. Expressions after a leading "%%" therefore stay as written, and "50%% %x%"
    // ends as "50% %x%".
    if (first == std::string::npos || first + 2 >= t.size() || t[first + 1] == '%') break;
    const auto second = t.find('%', first + 2);
    if (second == std::string::npos) break;
    const std::string expression = t.substr(first + 1, second - first - 1);
    budget::take_evaluation();
    const std::string value = expr::eval_expr_text(expression, resolve);
    const std::string pattern = "%" + expression + "%";
    std::string out;
    std::size_t from = 0;
    bool too_long = false;
    for (int n = 0; n < 256; ++n) {
      const auto at = t.find(pattern, from);
      if (at == std::string::npos) break;
      // Checked before appending, so the limit is never passed even briefly. A pass that would
      // grow too long is dropped whole, and the text stays as the pass before left it.
      if (out.size() + (at - from) + value.size() > kvq_formats::expr::kMaxExpandedBytes) {
        too_long = true;
        break;
      }
      out.append(t, from, at - from);
      out.append(value);
      from = at + pattern.size();
    }
    if (too_long || out.size() + (t.size() - from) > kvq_formats::expr::kMaxExpandedBytes) break;
    // Carries over the rest after the last replacement, including any matches beyond the 256
    // handled here, which the next pass picks up.
    out.append(t, from, std::string::npos);
    t = std::move(out);
  }
  std::size_t from = 0;
  for (int n = 0; n < 256; ++n) {
    const auto at = t.find("%%", from);
    if (at == std::string::npos) break;
    t.erase(at, 1);
    // Searching resumes at the percent sign that was kept, so a whole run shrinks to one: "%%%%"
    // becomes "%".
    from = at;
  }
  return t;
}

namespace detail {

// Gives the text without building a string when nothing has to be expanded. No value doesn't mean
// that the text is missing: it tells the caller to use part_text, because of a percent sign or an
// accessor watch. The view points into stored data and lasts only as long as that does.
std::optional<std::string_view> part_text_view(const Screen& s, const LcElement& e, const LcPart& part,
                                               std::int32_t depth) {
  if (depth >= kMaxDepth) return std::string_view{};
  const int kind = lc::lc_part_kind(part);
  if (kind == kLocalizedText) {
    const std::string_view sid = element_attr_value(e, part, "stringID").value_or(std::string_view{});
    if (sid.find('%') != std::string_view::npos) return std::nullopt;
    return text_of_id(s, leading_id(sid));
  }
  if (is_accessor_watch(e)) return std::nullopt;
  const auto v = element_attr_value(e, part, "text");
  if (!v) return kHelloWorld;
  if (v->find('%') != std::string_view::npos) return std::nullopt;
  return *v;
}

}  // namespace detail

// Builds the final text of a part. For localized text the stringID is expanded first and its
// leading number looked up afterwards, so an expression may choose the string; the text found is
// not expanded itself.
std::string part_text(const Screen& s, const LcElement& e, const LcPart& part, std::int32_t depth) {
  EvalScope scope;
  if (depth >= kMaxDepth) return {};
  const ResolverContext ctx{s, e, depth};
  if (lc::lc_part_kind(part) == kLocalizedText) {
    const std::string_view sid = element_attr_value(e, part, "stringID").value_or(std::string_view{});
    return std::string(text_of_id(s, leading_id(expand_part_text(ctx, sid))));
  }
  if (is_accessor_watch(e)) {
    if (const auto own = screen::own_index(s, e)) {
      const auto watch = s.watch_texts.borrow();
      // A stored watch text is returned as it is, so percent signs in it stay. A watch without one
      // falls back to its text attribute.
      if (const auto it = watch->find(*own); it != watch->end()) return it->second;
    }
  }
  const auto v = element_attr_value(e, part, "text");
  if (!v) return std::string(kHelloWorld);
  return expand_part_text(ctx, *v);
}

}  // namespace kvq_game::layout::props
