/*
 * Builds a throwaway folder of fake supplies, each a subfolder with a type file and sometimes an
 * online file, and checks how on_battery's answer changes as supplies are added one after another.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "kvq_platform/power.hpp"

namespace kvq_power_test {

namespace fs = std::filesystem;

void supply(const fs::path& root, const std::string& name, const std::string& type, const std::string& online) {
  fs::create_directories(root / name);
  std::ofstream(root / name / "type") << type << "\n";
  // An empty online string writes no file at all, as for BAT0.
  if (!online.empty()) std::ofstream(root / name / "online") << online << "\n";
}

TEST(PowerSource, BatteryOnlyWhenAMainsSupplyIsOffline) {
  const fs::path root = fs::temp_directory_path() / ("kvq_power_" + std::to_string(::getpid()));
  fs::remove_all(root);
  EXPECT_EQ(kvq_platform::power::on_battery(root), std::nullopt);  // no folder
  supply(root, "BAT0", "Battery", "");
  EXPECT_EQ(kvq_platform::power::on_battery(root), std::nullopt);  // a battery alone says nothing
  supply(root, "AC", "Mains", "0");
  EXPECT_EQ(kvq_platform::power::on_battery(root), true);
  // AC still reads 0 here, so one online mains supply outweighs an offline one.
  supply(root, "AC2", "Mains", "1");
  EXPECT_EQ(kvq_platform::power::on_battery(root), false);
  fs::remove_all(root);
}

}  // namespace kvq_power_test
