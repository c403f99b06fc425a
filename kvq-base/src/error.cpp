#include "kvq_base/error.hpp"

namespace kvq_base {

Error::Error(std::string message, std::vector<std::string> causes) {
  chain_.reserve(causes.size() + 1);
  chain_.push_back(std::move(message));
  for (auto& cause : causes) chain_.push_back(std::move(cause));
}

Error Error::context(std::string message) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(message));
}

Error Error::context(std::string message) && {
  chain_.insert(chain_.begin(), std::move(message));
  return std::move(*this);
}

std::string Error::full_message() const {
  std::string out = chain_.front();
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    // A message that already ends with its cause (as in "path: reason") is
    // not followed by the same cause again.
    const std::string_view prev = chain_[i - 1];
    const std::string& cause = chain_[i];
    if (prev.size() > cause.size() + 1 && prev.ends_with(cause) &&
        prev.substr(prev.size() - cause.size() - 2, 2) == ": ")
      continue;
    out += ": ";
    out += cause;
  }
  return out;
}

}  // namespace kvq_base
