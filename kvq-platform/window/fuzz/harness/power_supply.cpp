// A supply folder's "type" and "online" files from one input (split at the
// first NUL byte), read back through the power-source reader.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kvq_fuzz.hpp"
#include "kvq_platform/power.hpp"

namespace {

namespace fs = std::filesystem;

void run(std::span<const std::uint8_t> in) {
  static const fs::path root = fs::temp_directory_path() / ("kvq_fuzz_power_" + std::to_string(::getpid()));
  fs::create_directories(root / "AC");
  const auto nul = std::find(in.begin(), in.end(), std::uint8_t{0});
  std::ofstream(root / "AC" / "type", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(in.data()), nul - in.begin());
  const auto rest = nul == in.end() ? nul : nul + 1;
  std::ofstream(root / "AC" / "online", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(in.data()) + (rest - in.begin()), in.end() - rest);
  kvq_fuzz::keep(kvq_platform::power::on_battery(root));
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
