#include "open_driftmoor/app/replay/listing.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::replay::listing {
namespace {

namespace fs = std::filesystem;

// Where the extension's '.' stands; none for a name whose only '.' leads.
std::size_t extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::vector<std::string> list_replay_files(const fs::path& path) {
  std::vector<std::string> names;
  if (!path.has_parent_path()) return names;
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!kvq_formats::text::is_valid_utf8(name) || name == "..") continue;
    const std::size_t dot = extension_dot(name);
    if (dot == std::string_view::npos) continue;
    if (!kvq_formats::text::equals_ascii_nocase(std::string_view(name).substr(dot + 1), "rpl")) continue;
    // Checked as UTF-8 above, so the stem is kept as it is.
    names.push_back(name.substr(0, dot));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace open_driftmoor::app::replay::listing
