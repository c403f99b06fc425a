#pragma once

#include <filesystem>
#include <string>

#include "kvq_platform/env.hpp"

// Settings of the career screens that live beside the profile.
namespace open_driftmoor::career_ui {

// The lobby server's address when nothing names one. The host name is
// reserved: it never resolves, so an unset address reaches no server.
inline constexpr const char* kDefaultLobbyAddress = "lobby.invalid:9442";
inline constexpr std::size_t kLobbyFileMaxBytes = 64 * 1024;

// KVQ_LOBBY_ADDRESS trimmed, when it is valid text and not blank; else the
// first "address = VALUE" line of lobby.txt in the save folder with a value;
// else the default.
std::string lobby_address();
std::string lobby_address(const kvq_platform::env::Environment& env, const std::filesystem::path& save_dir);

}  // namespace open_driftmoor::career_ui
