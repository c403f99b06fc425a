// An earlier build's career.json: both reading passes over any bytes.
#include "kvq_fuzz.hpp"
#include "kvq_game/career/career_json.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  const auto r = kvq_game::career::career_json::parse_career_json(in, "career.json");
  if (r) {
    kvq_fuzz::keep(r->career);
    // What was read is a whole record of the supported versions.
    if (r->career.version > kvq_game::career::errors::kSupportedSaveVersion) __builtin_trap();
  } else {
    const std::string text = r.error().message();
    kvq_fuzz::keep(text);
  }
}
}  // namespace

// The value tree holds about a hundred bytes per value of a dense array.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
