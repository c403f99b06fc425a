// Layout expressions, with names that refer to each other and one that
// doubles at every level, so the expansion bounds are reached.
#include <string>

#include "kvq_formats/expr.hpp"
#include "kvq_fuzz.hpp"

namespace {
std::optional<std::string> resolve(std::string_view name) {
  if (name == "w") return std::string("10");
  if (name == "h") return std::string("w+5");
  if (name == "self") return std::string("self+1");
  if (name.size() == 2 && name[0] == 'n' && name[1] >= 'a' && name[1] < 'z') {
    const std::string next = std::string("n") + static_cast<char>(name[1] + 1);
    return next + "+" + next;
  }
  return std::nullopt;
}

void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::expr;
  const auto names = [](std::string_view n) { return resolve(n); };
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  kvq_fuzz::keep(eval_expr_int(text, names));
  kvq_fuzz::keep(eval_expr_int(text));
  kvq_fuzz::keep(eval_expr_pair(text, names));
  kvq_fuzz::keep(collect_expr_floats(text.substr(0, 4096)));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
