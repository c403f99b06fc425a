#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Small integer expressions in layout values: names expanded through the
// caller's resolver, then a 32-bit operator-stack evaluator that never fails
// (a malformed expression is 0).
namespace kvq_formats::expr {

// A borrowed callable from a name to its replacement text, or none. A
// default-constructed resolver knows no names.
class NameResolver {
 public:
  NameResolver() = default;
  template <class F>
    requires(std::is_object_v<F> && !std::is_same_v<std::remove_cvref_t<F>, NameResolver>)
  NameResolver(const F& f)  // NOLINT: implicit on purpose, like a function reference
      : object_(&f), call_([](const void* o, std::string_view name) -> std::optional<std::string> {
          return (*static_cast<const F*>(o))(name);
        }) {}

  bool knows_names() const noexcept { return call_ != nullptr; }
  std::optional<std::string> operator()(std::string_view name) const {
    if (call_ == nullptr) return std::nullopt;
    return call_(object_, name);
  }

 private:
  const void* object_ = nullptr;
  std::optional<std::string> (*call_)(const void*, std::string_view) = nullptr;
};

// The no-value mark of the conditional operators.
inline constexpr std::int32_t kNoValue = 2147483643;

// Names nest at most this deep, and one expansion yields at most this many
// bytes; beyond either the expansion fails as a self-reference does.
inline constexpr std::size_t kMaxExpandDepth = 64;
inline constexpr std::size_t kMaxExpandedBytes = 64 * 1024;

// Every name the resolver knows replaced by its expanded text, "##" pieces
// dropped; none when a name refers back to itself or a bound is passed.
std::optional<std::string> expand_expr_names(std::string_view text, const NameResolver& names);

// The evaluator on an already expanded text (its first 511 bytes).
std::int32_t evaluate_expr(std::string_view text);

std::int32_t eval_expr_int(std::string_view text, const NameResolver& names = {});
std::string eval_expr_text(std::string_view text, const NameResolver& names = {});
// Two sides of the first comma (within the first 511 characters), each
// evaluated as it stands; none without a comma.
std::optional<std::pair<std::int32_t, std::int32_t>> eval_expr_pair(std::string_view text,
                                                                    const NameResolver& names = {});
// Comma-separated numbers: decimal floats as read, anything else evaluated.
std::vector<float> collect_expr_floats(std::string_view text);

}  // namespace kvq_formats::expr
