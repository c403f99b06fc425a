#include "kvq_platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kvq_platform::process {

std::expected<void, SpawnError> SystemSpawner::spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(SpawnError{"no program to start"});
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return std::unexpected(SpawnError{std::string("cannot start ") + argv[0] + ": " + std::strerror(rc)});
  // The waiter only collects the exit status, so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<void, SpawnError> RecordingSpawner::spawn_detached(const std::vector<std::string>& argv) {
  started.push_back(argv);
  if (fail) return std::unexpected(SpawnError{"refused by the test"});
  return {};
}

Spawner& system_spawner() {
  static SystemSpawner spawner;
  return spawner;
}

namespace {

// The number after `key` on its own line of `text` ("VmRSS:\t  1234 kB").
std::optional<std::uint64_t> status_number(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    const auto digit = line.find_first_not_of(" \t");
    if (digit == std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(line.data() + digit, line.data() + line.size(), value);
    if (ec != std::errc() || ptr == line.data() + digit) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ResourceUse> parse_proc_status(std::string_view status) {
  const auto rss = status_number(status, "VmRSS:");
  const auto threads = status_number(status, "Threads:");
  if (!rss || !threads || *threads > UINT32_MAX) return std::nullopt;
  return ResourceUse{*rss, 0, static_cast<std::uint32_t>(*threads)};
}

std::optional<ResourceUse> resource_use() {
  std::ifstream in("/proc/self/status", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto use = parse_proc_status(text.str());
  if (!use) return std::nullopt;
  std::error_code ec;
  std::uint32_t fds = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++fds;
  if (ec) return std::nullopt;
  // The listing's own descriptor is counted while it is open.
  use->fds = fds > 0 ? fds - 1 : 0;
  return use;
}

}  // namespace kvq_platform::process
