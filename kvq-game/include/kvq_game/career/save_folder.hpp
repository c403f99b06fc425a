#pragma once

// Where the player's profiles live, and the small file naming the last one.

#include <filesystem>
#include <optional>
#include <string>

#include "kvq_platform/env.hpp"

namespace kvq_game::career::save_folder {

// KVQ5_SAVE_DIR as given (also when empty), else SaveData in the user folder.
// Never fails; the folder need not exist.
std::filesystem::path save_dir(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

inline constexpr std::size_t kPlayerListMaxBytes = 100;

// player.lst's bytes read one character per byte (Latin-1), as UTF-8 text;
// none when the file cannot be read or holds more than 100 bytes.
std::optional<std::string> read_player_list(const std::filesystem::path& save_folder);

}  // namespace kvq_game::career::save_folder
