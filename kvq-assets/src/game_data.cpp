#include "kvq_assets/game_data.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"

KVQ_LOG_TARGET("kvq_assets::game_data");

namespace kvq_assets {

namespace fs = std::filesystem;
namespace env = kvq_platform::env;

namespace {

// Why a folder does not hold the data, for the player reading the log; none
// when it does. FEData is looked up only once GameData is a folder.
std::optional<std::string_view> rejection(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_directory(path / "GameData", ec) || ec) {
    // An empty path names the working folder.
    const bool folder = fs::is_directory(path.empty() ? fs::path(".") : path, ec) && !ec;
    return folder ? "no GameData" : "missing";
  }
  const bool fe = fs::is_directory(path / "FEData", ec);
  if (!fe || ec) return "no FEData";
  return std::nullopt;
}

// True when `path` holds the data; else logs the reason and lists it.
// `message` tells the player's own folder from the default ones.
bool accept(const fs::path& path, std::string_view message, GameNotFound& not_found) {
  const auto reason = rejection(path);
  if (!reason) return true;
  KVQ_WARN(message, field("dir", display_path(path)), field("reason", *reason));
  not_found.tried.push_back(path);
  return false;
}

}  // namespace

std::expected<GameDataRoot, GameNotFound> locate_game_data() {
  return locate_game_data(env::Environment::process(), env::executable_folder());
}

std::expected<GameDataRoot, GameNotFound> locate_game_data(
    const env::Environment& vars, const std::optional<fs::path>& executable_folder) {
  GameNotFound not_found;
  // A value that is not UTF-8 is ignored and not listed.
  if (auto given = vars.get_utf8("KVQ5_GAME_PATH")) {
    fs::path path(*given);
    if (accept(path, "KVQ5_GAME_PATH folder passed over", not_found)) return GameDataRoot{std::move(path)};
  }
  for (auto& candidate : game_data_candidates(vars, executable_folder)) {
    if (accept(candidate, "game data folder passed over", not_found)) {
      if (auto canonical = env::canonical_path(candidate)) return GameDataRoot{std::move(*canonical)};
      return GameDataRoot{std::move(candidate)};
    }
  }
  return std::unexpected(std::move(not_found));
}

std::vector<fs::path> game_data_candidates() {
  return game_data_candidates(env::Environment::process(), env::executable_folder());
}

std::vector<fs::path> game_data_candidates(const env::Environment& vars,
                                           const std::optional<fs::path>& executable_folder) {
  std::vector<fs::path> out;
  if (executable_folder) {
    out.push_back(*executable_folder / "game");
    out.push_back(*executable_folder / "../Resources/game");
  }
  if (auto profile = env::profile_folder(vars)) {
    out.push_back(*profile / "Games/KVQ-Torvane-Driftmoor/game_info/data");
    out.push_back(*profile / "Games/KVQ-Torvane-Driftmoor");
  }
  return out;
}

bool is_game_data_dir(const fs::path& path) { return !rejection(path); }

fs::path game_data_dir(const GameDataRoot& root) { return root.path / "GameData"; }
fs::path fe_data_dir(const GameDataRoot& root) { return root.path / "FEData"; }
fs::path car_model_dir(const GameDataRoot& root) { return root.path / "GameData" / "CarModel"; }
fs::path car_data_dir(const GameDataRoot& root) {
  return root.path / "GameData" / "Simulation" / "CarData";
}
fs::path render_data_dir(const GameDataRoot& root) { return root.path / "GameData" / "Render"; }
fs::path track_data_dir(const GameDataRoot& root) { return root.path / "GameData" / "Track"; }

namespace {

// The folder that holds `path`, as the title's platform names it: none for an
// empty path or a bare root, the empty path for a single relative component.
std::optional<fs::path> parent_of(const fs::path& path) {
  fs::path p = path;
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
  if (p.empty() || !p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// The name's extension is "reg" in any case; a dot that starts the name
// begins no extension.
bool is_reg_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return kvq_formats::text::equals_ascii_nocase(std::string_view(name).substr(dot + 1), "reg");
}

void read_exports_in(const fs::path& folder, kvq_formats::reg::RegExport& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> files;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_reg_name(it->path().filename().native())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const auto bytes = kvq_formats::files::read_file(file);
    if (!bytes) continue;
    auto parsed = kvq_formats::reg::parse_reg_export(*bytes);
    for (auto& key : parsed.keys) out.keys.push_back(std::move(key));
  }
}

}  // namespace

kvq_formats::reg::RegExport read_reg_exports(const GameDataRoot& root) {
  kvq_formats::reg::RegExport out;
  if (auto parent = parent_of(root.path)) read_exports_in(*parent / "regs", out);
  read_exports_in(root.path / "regs", out);
  return out;
}

fs::path user_data_dir(const env::Environment& vars) {
  if (auto data = env::user_data_folder(vars)) return *data / kUserFolderName;
  return fs::path(".") / kUserFolderName;
}

fs::path photo_dir(const env::Environment& vars) {
  if (auto own = vars.get_nonempty("KVQ_PHOTO_DIR")) return fs::path(*own);
  if (env::profile_folder(vars)) {
    if (auto pictures = env::pictures_folder(vars)) return *pictures / kUserFolderName;
  }
  return fs::path(kUserFolderName);
}

}  // namespace kvq_assets
