#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starting another program without a shell: the argument vector goes to the
// program as given, so no text in it can become a command. The child is not
// waited for; it is reaped when it ends.
namespace kvq_platform::process {

struct SpawnError {
  std::string message;
  friend bool operator==(const SpawnError&, const SpawnError&) = default;
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  // `argv[0]` is looked up on PATH.
  virtual std::expected<void, SpawnError> spawn_detached(const std::vector<std::string>& argv) = 0;
};

// posix_spawnp, the child's exit reaped by a small waiter thread.
class SystemSpawner final : public Spawner {
 public:
  std::expected<void, SpawnError> spawn_detached(const std::vector<std::string>& argv) override;
};

// Keeps every argument vector it was asked to start; starts nothing.
class RecordingSpawner final : public Spawner {
 public:
  std::expected<void, SpawnError> spawn_detached(const std::vector<std::string>& argv) override;
  std::vector<std::vector<std::string>> started;
  bool fail = false;
};

Spawner& system_spawner();

// What this process holds: resident memory, open descriptors and threads,
// read from /proc so that a long session can show it does not grow.
struct ResourceUse {
  std::uint64_t rss_kib = 0;
  std::uint32_t fds = 0;
  std::uint32_t threads = 0;
  friend bool operator==(const ResourceUse&, const ResourceUse&) = default;
};

// The resident size and thread count of a /proc status text; nullopt when
// either line is missing or not a number.
std::optional<ResourceUse> parse_proc_status(std::string_view status);

// The calling process's use; nullopt where /proc cannot be read.
std::optional<ResourceUse> resource_use();

}  // namespace kvq_platform::process
