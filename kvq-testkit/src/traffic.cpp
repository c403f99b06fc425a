#include "kvq_testkit/traffic.hpp"

namespace kvq_testkit::traffic {

std::vector<CarSetup> traffic_setups(std::size_t count) {
  static constexpr Vec3 kSizes[3] = {{1.0f, 0.6f, 2.2f}, {1.1f, 0.8f, 2.6f}, {0.9f, 0.7f, 2.0f}};
  std::vector<CarSetup> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({i % 3, kSizes[i % 3], static_cast<std::uint8_t>(i & 0xFFu)});
  }
  return out;
}

ScriptsTable uniform_scripts(const ScriptRow& row) {
  ScriptsTable t;
  for (auto& e : t.entries) e = row;
  return t;
}

ScriptsTable acting_scripts() { return uniform_scripts({2, 9, 5, 2, 4, 0, 8, 2}); }

std::vector<std::uint8_t> scripts_bytes(const ScriptsTable& table) {
  std::vector<std::uint8_t> out;
  for (const auto& e : table.entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

}  // namespace kvq_testkit::traffic
