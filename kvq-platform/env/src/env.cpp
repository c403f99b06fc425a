/*
 * Reads the process environment or a fixed map through one class, and derives the user's folders
 * from it. Lookups on an Environment go through get, which falls back to var_bytes only when no
 * map is held; the folder functions build on get_nonempty, so an empty variable counts as unset.
 * File system queries use error codes, turning failures into an empty result.
 */
#include "kvq_platform/env.hpp"

#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace kvq_platform::env {

namespace fs = std::filesystem;

const Environment& Environment::process() {
  static const Environment live;
  return live;
}

// An empty map still counts as a map, so its lookups never fall through to the process
// environment.
Environment Environment::from_map(Map vars) { return Environment(std::move(vars)); }

std::optional<std::string> Environment::get(std::string_view name) const {
  if (vars_) {
    const auto it = vars_->find(name);
    if (it == vars_->end()) return std::nullopt;
    return it->second;
  }
  return var_bytes(name);
}

std::optional<std::string> Environment::get_nonempty(std::string_view name) const {
  auto value = get(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> Environment::get_utf8(std::string_view name) const {
  auto value = get(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool set_var(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    return false;
  }
  // The views need not be terminated, so both are copied into strings; the 1 overwrites an
  // existing value.
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

std::optional<std::string> var_bytes(std::string_view name) {
  // getenv needs a terminated name; a name holding NUL names no variable.
  const std::string key(name);
  if (key.find('\0') != std::string::npos || key.empty()) return std::nullopt;
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate getenv's pointer.
  return std::string(value);
}

// The lead byte fixes the sequence length and the range of the second byte; later bytes need only
// lie in 80..BF. For E2 82 AC the length is 3, 82 and AC pass, and i moves on by 3. Empty input is
// valid.
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Rejects a sequence cut off by the end of the text and keeps the reads below in bounds.
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

std::optional<fs::path> user_data_folder(const Environment& env) {
  if (auto xdg = env.get_nonempty("XDG_DATA_HOME")) return fs::path(*xdg);
  if (auto home = profile_folder(env)) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> pictures_folder(const Environment& env) {
  if (auto xdg = env.get_nonempty("XDG_PICTURES_DIR")) {
    fs::path p(*xdg);
    // A relative value is passed over in favour of the home folder.
    if (p.is_absolute()) return p;
  }
  if (auto home = profile_folder(env)) return *home / "Pictures";
  return std::nullopt;
}

std::optional<fs::path> profile_folder(const Environment& env) {
  if (auto home = env.get_nonempty("HOME")) return fs::path(*home);
  return std::nullopt;
}

std::optional<fs::path> executable_folder() {
  std::error_code ec;
  // On Linux this link names the running program's file.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

}  // namespace kvq_platform::env
