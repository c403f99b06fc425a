#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "kvq_assets/error.hpp"
#include "kvq_formats/reg.hpp"
#include "kvq_platform/env.hpp"

// Finding the title's installed data, and the folders this program reads from
// and writes to. Everything here only computes paths or reads: nothing is
// created, written or removed.
namespace kvq_assets {

// The located folder of the title's data, holding the folders GameData and
// FEData. Built once at start-up and lent read-only to every loader.
struct GameDataRoot {
  std::filesystem::path path;
  friend bool operator==(const GameDataRoot&, const GameDataRoot&) = default;
};

// The root from KVQ5_GAME_PATH (taken verbatim when it holds the data), else
// the canonical form of the first default folder that does, in the order of
// game_data_candidates; else GameNotFound with every folder tried. Each folder
// passed over is logged as a WARN with its reason: "missing", "no GameData"
// or "no FEData".
std::expected<GameDataRoot, GameNotFound> locate_game_data();
// The same with the environment and the executable's folder given.
std::expected<GameDataRoot, GameNotFound> locate_game_data(
    const kvq_platform::env::Environment& env,
    const std::optional<std::filesystem::path>& executable_folder);

// The default folders in the order they are tested: `game` and
// `../Resources/game` beside the executable (when its folder is known), then
// two install folders below the user's profile (when it is known). Checks nothing.
std::vector<std::filesystem::path> game_data_candidates();
std::vector<std::filesystem::path> game_data_candidates(
    const kvq_platform::env::Environment& env,
    const std::optional<std::filesystem::path>& executable_folder);

// True when `path` holds GameData and FEData and both are folders (links
// followed). Any error counts as false.
bool is_game_data_dir(const std::filesystem::path& path);

// Sub-folders of the root; none is checked for existence.
std::filesystem::path game_data_dir(const GameDataRoot& root);    // GameData
std::filesystem::path fe_data_dir(const GameDataRoot& root);      // FEData
std::filesystem::path car_model_dir(const GameDataRoot& root);    // GameData/CarModel
std::filesystem::path car_data_dir(const GameDataRoot& root);     // GameData/Simulation/CarData
std::filesystem::path render_data_dir(const GameDataRoot& root);  // GameData/Render
std::filesystem::path track_data_dir(const GameDataRoot& root);   // GameData/Track

// The key records of every registry export (`*.reg`, any case) in the folder
// `regs` beside the root, then in `regs` inside it; within a folder in byte
// order of the file names. Later records win a lookup, so the root's own
// folder overrides the one beside it. Unreadable folders and files are passed
// over; never fails.
kvq_formats::reg::RegExport read_reg_exports(const GameDataRoot& root);

// The program's own folder name below the user's data and Pictures folders.
inline constexpr const char* kUserFolderName = "TorvaneDriftmoor";

// The program's user folder: TorvaneDriftmoor below the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), else ./TorvaneDriftmoor. The
// environment is read on every call.
std::filesystem::path user_data_dir(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The folder for photos and screenshots: KVQ_PHOTO_DIR itself when set and
// non-empty; else TorvaneDriftmoor below the user's Pictures folder when the
// profile folder is known; else the relative TorvaneDriftmoor.
std::filesystem::path photo_dir(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

}  // namespace kvq_assets
