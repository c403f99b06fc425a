#pragma once

// Pipelines kept across starts. The GPU layer has no pipeline cache object to
// save, so the compiled shaders are the driver's shader cache's to keep; this
// record in the user's cache folder says which scene pipeline sets an earlier
// start made with the same shader sources on the same adapter, so that the
// log can say which sets the driver takes from its cache.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kvq_platform/env.hpp"

namespace kvq_renderer::gpu::pipeline_record {

// A record file longer than this is not ours: it is read as no record.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// The most sets a record keeps (a start makes a few dozen at most).
inline constexpr std::size_t kMaxRecordSets = 1024;

struct Record {
  std::uint64_t key = 0;  // the shader sources and the adapter
  std::vector<std::uint64_t> sets;
  friend bool operator==(const Record&, const Record&) = default;
};

// None: the bytes are not a whole record (a torn or foreign file).
std::optional<Record> parse_record(std::span<const std::uint8_t> bytes);
std::string format_record(const Record& record);

// The key of a shader source text, the GPU layer's version and the adapter's
// description; any change gives another key.
std::uint64_t record_key(std::span<const std::string_view> parts);

// "<user cache>/open-driftmoor/pipelines.txt": $XDG_CACHE_HOME when absolute,
// else ~/.cache; none without either.
std::optional<std::filesystem::path> record_file(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The driver's shader cache is switched off by the environment (Mesa's
// MESA_SHADER_CACHE_DISABLE): it keeps nothing across starts.
bool driver_cache_disabled(const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The sets an earlier start made under `key`, and the ones this start adds.
class KeptSets {
 public:
  KeptSets() = default;  // no file: every set is new and nothing is written
  // Reads the record at `file`; one of another key is dropped (the shaders
  // or the adapter changed). `keeps` false: the driver keeps nothing, so no
  // set counts as made before, and nothing is written.
  static KeptSets open(std::optional<std::filesystem::path> file, std::uint64_t key, bool keeps = true);

  bool made_before(std::uint64_t set) const { return earlier_.contains(set); }
  std::size_t earlier_count() const { return earlier_.size(); }
  // Adds a set this start made and writes the record again.
  void note(std::uint64_t set);

 private:
  std::optional<std::filesystem::path> file_;
  Record record_;
  std::unordered_set<std::uint64_t> earlier_;
  std::unordered_set<std::uint64_t> listed_;
};

}  // namespace kvq_renderer::gpu::pipeline_record
