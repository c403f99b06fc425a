/*
 * Loads control templates from the "Controls" folder into a map keyed by lower-case id. The folder
 * listing is filtered by file extension, sorted, and then read and parsed one file at a time;
 * files that can't be read or lack an id or description are left out.
 */
#include "kvq_ui/layout/templates.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_ui/layout/loader.hpp"

namespace kvq_game::layout::templates {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");
}

// Looks at the last dot only, so "a.b.CTR" passes, while ".ctr", with nothing before the dot, does
// not.
bool is_control_template_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() == 3 &&
         (kvq_formats::text::equals_ascii_nocase(ext, "ctr") || kvq_formats::text::equals_ascii_nocase(ext, "scr"));
}

std::optional<std::string> control_template_entry(const std::filesystem::path& path) {
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) return std::nullopt;
  std::string text;
  kvq_formats::text::decode_cp1252(*bytes, text);
  return text;
}

ControlTemplates read_control_template_files(std::span<const std::filesystem::path> listing) {
  std::vector<std::filesystem::path> files(listing.begin(), listing.end());
  // Directory order is not defined, and a later template replaces an earlier one with the same id,
  // so sorting makes the winner predictable. The comparison is by raw characters: "B.ctr" comes
  // before "a.ctr".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  ControlTemplates out;
  for (const auto& path : files) {
    const std::string name = path.filename().native();
    if (name.empty() || name == ".." || !is_control_template_name(name)) continue;
    const auto text = control_template_entry(path);
    if (!text) continue;
    kvq_formats::lc::LcTemplate t = kvq_formats::lc::parse_lc_templates(*text);
    if (t.id.empty() || t.description.empty()) continue;
    // Ids that differ only in case share one key; the template itself keeps its id as written.
    std::string key = kvq_formats::text::unicode_lower(t.id);
    out.insert_or_assign(std::move(key), std::move(t));
  }
  return out;
}

ControlTemplates load_control_templates(const kvq_assets::GameDataRoot& root) {
  const std::filesystem::path dir = loader::title_folder(kvq_assets::fe_data_dir(root), "Controls");
  std::vector<std::filesystem::path> listing;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // A folder that can't be opened is not an error for the caller, who gets an empty map.
  if (ec) {
    KVQ_DEBUG("no control templates", field("dir", display(dir.string())));
    return {};
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // A failure midway ends the listing, and the files found up to then are still loaded.
    if (ec) break;
    listing.push_back(it->path());
  }
  ControlTemplates out = read_control_template_files(listing);
  KVQ_DEBUG("control templates loaded", field("classes", out.size()));
  return out;
}

}  // namespace kvq_game::layout::templates
