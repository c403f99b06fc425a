#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The process environment and the user's folders as this platform names them.
namespace kvq_platform::env {

// A read of environment variables: the process's own, or a fixed map that a
// test builds. Values are raw bytes; nothing is decoded or trimmed.
class Environment {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;

  // The live process environment, queried on every get.
  static const Environment& process();
  // A fixed set of variables; every other name is unset.
  static Environment from_map(Map vars);

  // The variable's bytes exactly as held (present and empty when set to an
  // empty value); none when it is not set.
  std::optional<std::string> get(std::string_view name) const;
  // As get, but none also when the value is empty.
  std::optional<std::string> get_nonempty(std::string_view name) const;
  // As get, but none also when the bytes are not valid UTF-8.
  std::optional<std::string> get_utf8(std::string_view name) const;

 private:
  Environment() = default;
  explicit Environment(Map vars) : vars_(std::move(vars)) {}

  std::optional<Map> vars_;  // none: the process environment
};

// The variable's raw bytes in the process environment.
std::optional<std::string> var_bytes(std::string_view name);

// Sets the variable in the process environment; false when the name or the
// value cannot be stored (an empty name, "=" in the name, a NUL byte).
// Only call it before any thread that reads the environment is started.
bool set_var(std::string_view name, std::string_view value);

// True when the bytes are well-formed UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The user's data folder for programs: $XDG_DATA_HOME, else ~/.local/share;
// none when neither variable is set and non-empty. Computed, never created.
std::optional<std::filesystem::path> user_data_folder(
    const Environment& env = Environment::process());

// The user's Pictures folder: $XDG_PICTURES_DIR when it is an absolute path,
// else ~/Pictures; none without a home folder. Computed, never created.
std::optional<std::filesystem::path> pictures_folder(
    const Environment& env = Environment::process());

// The user's profile folder ($HOME), when set and non-empty.
std::optional<std::filesystem::path> profile_folder(
    const Environment& env = Environment::process());

// The folder that holds the running executable; none when the executable's
// path cannot be read or has no parent.
std::optional<std::filesystem::path> executable_folder();

// The absolute path with links and parent steps resolved; none when the path
// does not exist or cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace kvq_platform::env
