/*
 * Decides whether the machine runs on battery by scanning the supply directories until a Mains
 * entry that is online settles the answer.
 */
#include "kvq_platform/power.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace kvq_platform::power {
namespace {

std::optional<std::string> first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

std::optional<bool> on_battery(const std::filesystem::path& root) {
  std::error_code ec;
  std::optional<bool> result;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // An unreadable type file gives none, which also differs from "Mains", so the entry is
    // skipped.
    if (first_line(it->path() / "type") != "Mains") continue;
    const auto online = first_line(it->path() / "online");
    if (online == "1") return false;  // one supply online is mains
    // Provisional: a later supply may still be online.
    if (online == "0") result = true;
  }
  return result;
}

}  // namespace kvq_platform::power
