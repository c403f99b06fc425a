#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"

// Element properties: the element's own value first, its class template's
// second; dotted references into the element and its template; property
// expressions, cached on the screen; and the texts template parts show.
//
// Every read ends: references stop descending at depth kMaxDepth, and one
// outer read runs at most kMaxNestedEvaluations evaluations, past which
// references give none and expansions stop.
namespace kvq_game::layout::props {

using kvq_formats::lc::LcElement;
using kvq_formats::lc::LcPart;
using screen::ExprValue;
using screen::Screen;

inline constexpr std::int32_t kMaxDepth = 5;
inline constexpr std::uint32_t kMaxNestedEvaluations = 4096;

struct ResolverContext {
  const Screen& screen;
  const LcElement& element;
  std::int32_t depth = 0;
};

std::optional<std::string_view> element_prop_str(const Screen& s, const LcElement& e, std::string_view key);
// Hexadecimal after 0x/0X (one "+" allowed, unsigned 64-bit), else decimal.
std::optional<double> element_prop_number(const Screen& s, const LcElement& e, std::string_view key);
// The same, with a value that reads as not a number counted as absent.
std::optional<double> element_prop_real(const Screen& s, const LcElement& e, std::string_view key);
// The element's value under the part's screen key for the attribute, else
// the part's non-blank default.
std::optional<std::string_view> element_attr_value(const LcElement& e, const LcPart& part, std::string_view attribute);

ExprValue eval_property_expr(const Screen& s, const LcElement& e, std::string_view text, std::int32_t depth);
std::int32_t eval_property_int(const Screen& s, const LcElement& e, std::string_view text, std::int32_t depth);
std::optional<std::string> resolve_property_reference(const Screen& s, const LcElement& e, std::string_view name,
                                                      std::int32_t depth);
std::string part_text(const Screen& s, const LcElement& e, const LcPart& part, std::int32_t depth);
// Expressions between percent signs replaced by their expansion; "%%" is a
// percent sign.
std::string expand_part_text(const ResolverContext& ctx, std::string_view text);

std::optional<std::string_view> pick_pair_component(std::string_view component, std::string_view value);
bool is_int_type(std::string_view text);

// The resolvers handed to the expression evaluator.
std::optional<std::string> reference_resolver(const ResolverContext& ctx, std::string_view name);
std::optional<std::string> next_depth_resolver(const ResolverContext& ctx, std::string_view name);
// "hitext.size.width" and "untext.size.width" answer `width`; other names at depth 0.
std::optional<std::string> text_box_width_resolver(const ResolverContext& ctx, float width, std::string_view name);
// Only "hitext.size.width" answers `width`.
std::optional<std::string> highlighted_text_width_resolver(const ResolverContext& ctx, float width,
                                                           std::string_view name);
// Only "label.size.width" answers `width`.
std::optional<std::string> label_width_resolver(const ResolverContext& ctx, float width, std::string_view name);

// Calls f with the text a part shows, without building a string when the
// text needs no expansion.
template <class F>
decltype(auto) with_part_text(const Screen& s, const LcElement& e, const LcPart& part, std::int32_t depth, F&& f);

namespace detail {
// The part text when it is a plain view of a stored value; none when it must
// be built.
std::optional<std::string_view> part_text_view(const Screen& s, const LcElement& e, const LcPart& part,
                                               std::int32_t depth);
}  // namespace detail

template <class F>
decltype(auto) with_part_text(const Screen& s, const LcElement& e, const LcPart& part, std::int32_t depth, F&& f) {
  if (const auto v = detail::part_text_view(s, e, part, depth)) return f(*v);
  const std::string t = part_text(s, e, part, depth);
  return f(std::string_view(t));
}

}  // namespace kvq_game::layout::props
