// The settings file enhancements.json: levels with every migration, and the
// view.
#include "kvq_fuzz.hpp"
#include "kvq_settings/enhanced/settings.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_game::enhanced::settings;
  const EnhancementLevels levels = parse_enhancement_settings(in);
  kvq_fuzz::keep(levels);
  // Whatever was read is a valid record.
  if (clamped(levels) != levels) __builtin_trap();
  const bool look = settings_view_is_title_look(in);
  kvq_fuzz::keep(look);
}
}  // namespace

// The JSON tree holds a few dozen bytes per input byte.
const kvq_fuzz::Harness kvq_fuzz_harness{128, run};
