#include "kvq_platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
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

}  // namespace kvq_platform::process
