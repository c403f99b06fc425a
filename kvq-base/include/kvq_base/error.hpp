#pragma once

// The error of the layers above the typed errors: a message and the chain of
// its causes, outermost first.
//
//   kvq_base::Error e = format_error;               // any type with message()
//   return std::unexpected(std::move(e).context("reading kvq5.trk"));
//   auto r = kvq_base::with_context(read_thing(bytes), "loading the car list");
//   fmt::print("fatal: {}\n", r.error().full_message());
//     // "loading the car list: BIGF count: file truncated at ..."
//
// A typed error converts implicitly, so KVQ_TRY on a Result<T> works inside a
// function that returns std::expected<U, kvq_base::Error>. A typed error that
// has causes of its own lists their messages, outermost first, from
// `causes()`; they become the chain below its message.

#include <concepts>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvq_base {

class Error;

// A typed error: anything that can say what went wrong as a text.
template <class E>
concept TypedError = !std::same_as<std::remove_cvref_t<E>, Error> && requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
};

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // `causes` outermost first.
  Error(std::string message, std::vector<std::string> causes);

  template <TypedError E>
  Error(const E& error) : Error(std::string(error.message()), causes_of(error)) {}  // NOLINT: implicit on purpose

  // The same error wrapped in an outer message; the old message becomes the
  // first cause.
  Error context(std::string message) const&;
  Error context(std::string message) &&;

  const std::string& message() const noexcept { return chain_.front(); }
  // Outermost first.
  std::span<const std::string> causes() const noexcept {
    return std::span<const std::string>(chain_).subspan(1);
  }
  // The message, then ": " and each cause.
  std::string full_message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  template <class E>
  static std::vector<std::string> causes_of(const E& error) {
    if constexpr (requires { { error.causes() } -> std::convertible_to<std::vector<std::string>>; }) {
      return error.causes();
    } else {
      return {};
    }
  }

  std::vector<std::string> chain_;  // never empty: [message, causes...]
};

// `result` with its error turned into an Error that carries `context` as the
// outer message. The context text is only built on failure.
template <class T, class E>
std::expected<T, Error> with_context(std::expected<T, E> result, std::string_view context) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return std::unexpected(Error(std::move(result).error()).context(std::string(context)));
}

}  // namespace kvq_base
