#pragma once

#include <variant>

// The case accessors of a typed error that holds one std::variant of cases
// in a member `kind_`:
//
//   class FormatError : public kvq_base::VariantKind<FormatError> {
//     friend class kvq_base::VariantKind<FormatError>;
//     Kind kind_;
//   };
//   if (const auto* t = e.as<FormatError::Truncated>()) ...
namespace kvq_base {

template <class Derived>
class VariantKind {
 public:
  const auto& kind() const noexcept { return self().kind_; }
  // The case when it is a V, else null.
  template <class V>
  const auto* as() const noexcept {
    return std::get_if<V>(&kind());
  }
  template <class V>
  bool is() const noexcept {
    return std::holds_alternative<V>(kind());
  }

  // No state of its own: the derived error's comparison decides.
  friend bool operator==(const VariantKind&, const VariantKind&) = default;

 private:
  const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};

}  // namespace kvq_base
