#include "kvq_settings/enhanced.hpp"

namespace kvq_game::enhanced {

namespace env = kvq_platform::env;

std::optional<Switch> switch_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kSwitchCount; ++i) {
    if (kSwitchNames[i] == name) return static_cast<Switch>(i);
  }
  return std::nullopt;
}

EnvSwitches EnvSwitches::from_map(const env::Environment::Map& vars) {
  return from_environment(env::Environment::from_map(vars));
}

EnvSwitches EnvSwitches::from_environment(const env::Environment& source) {
  EnvSwitches record;
  for (std::size_t i = 0; i < kSwitchCount; ++i) record.entries_[i] = source.get(kSwitchNames[i]);
  return record;
}

std::optional<std::string_view> EnvSwitches::text(Switch s) const {
  const auto& v = raw(s);
  if (!v || !env::is_valid_utf8(*v)) return std::nullopt;
  return std::string_view(*v);
}

EnvSwitches read_debug_env() { return EnvSwitches::from_environment(env::Environment::process()); }

const EnvSwitches& ensure_env_switches() {
  // A function-local static: filled once, concurrent first callers block
  // until the fill is done, later calls only test the guard.
  static const EnvSwitches record = read_debug_env();
  return record;
}

}  // namespace kvq_game::enhanced
