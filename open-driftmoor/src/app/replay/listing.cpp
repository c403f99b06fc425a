/*
 * Lists the replays that sit beside a given path: it scans that path's parent folder, keeps valid
 * UTF-8 names with the rpl extension in any case, and returns their stems in sorted order.
 */
#include "open_driftmoor/app/replay/listing.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <system_error>

#include "kvq_formats/text.hpp"

namespace open_driftmoor::app::replay::listing {
namespace {

namespace fs = std::filesystem;

// The text after the last '.'; a name whose only '.' leads has none.
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

std::vector<std::string> list_replay_files(const fs::path& path) {
  std::vector<std::string> names;
  // A bare file name has no parent, so it gives an empty list, not the working directory's files.
  if (!path.has_parent_path()) return names;
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!kvq_formats::text::is_valid_utf8(name) || name == "..") continue;
    if (!kvq_formats::text::equals_ascii_nocase(extension_of(name), "rpl")) continue;
    // "race.RPL" gives "race" and "a.b.rpl" gives "a.b", since the last dot decides.
    const std::string_view stem = stem_of(name);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size());
    names.push_back(kvq_formats::text::decode_utf8_lossy(bytes));
  }
  // Directory order is unspecified; load_replay picks by index, so the order must be repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace open_driftmoor::app::replay::listing
