// fe.txt scripts with override lines; every include reads the input's first
// 256 bytes again, so include chains and their bounds are reached.
#include <string>
#include <vector>

#include "kvq_formats/fetxt.hpp"
#include "kvq_fuzz.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_formats::fetxt;
  const auto head = in.first(std::min<std::size_t>(in.size(), 256));
  const ImportLoader loader = [&](std::string_view) -> std::optional<std::vector<std::uint8_t>> {
    return std::vector<std::uint8_t>(head.begin(), head.end());
  };
  const std::vector<std::string> overrides = {
      std::string(reinterpret_cast<const char*>(head.data()), head.size())};
  const std::vector<std::string> designations = {"Alpha", "Beta"};
  const FeTextTable t = parse_fetxt(in, overrides, loader, designations);
  kvq_fuzz::keep(read_race_options(t));
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
