// The kept game name of the create-game dialog: comms_gamename.txt as any
// bytes, read back through the bounded reader.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "kvq_fuzz.hpp"
#include "kvq_platform/env.hpp"
#include "open_driftmoor/app/net/comms.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path p = [] {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = ".";
    return dir / ("kvq_fuzz_comms_gamename_" + std::to_string(::getpid()) + ".txt");
  }();
  return p;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void run(std::span<const std::uint8_t> in) {
  {
    std::ofstream f(scratch(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
  }
  const std::string name = open_driftmoor::app::net::comms::read_game_name(scratch());
  // Never more than the file held, trimmed, and text.
  if (name.size() > in.size()) __builtin_trap();
  if (!name.empty() && (space(name.front()) || space(name.back()))) __builtin_trap();
  if (!kvq_platform::env::is_valid_utf8(name)) __builtin_trap();
  std::error_code ec;
  std::filesystem::remove(scratch(), ec);
  kvq_fuzz::keep(name.size());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
