#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_settings/enhanced.hpp"

// Network play, the application side: what every session advertises and
// where it meets (the version text and the port), and small helpers of the
// network screens, the frame pacer and the trace lines.
namespace open_driftmoor::netplay {

// The version the shipped title reports when nothing installed says otherwise.
inline constexpr const char* kShippedVersion = "3.5";
inline constexpr std::uint16_t kDefaultNetPort = 9442;

// The installed title's version: version.txt in the data root (at most 5
// bytes, up to a zero byte), else the registry exports' "Client Version"
// (first 4 characters; "0.0" when the exports lack it), else "3.5". Each
// call reads the sources again.
std::string game_version();
std::string game_version(const std::optional<kvq_assets::GameDataRoot>& root);

// KVQ_NET_PORT when it is an optional '+' and decimal digits up to 65535,
// else 9442.
std::uint16_t net_port();
std::uint16_t net_port(const kvq_game::enhanced::EnvSwitches& switches);

// comms_gamename.txt in the save folder.
std::filesystem::path game_name_file_path(const std::filesystem::path& save_dir);

// The pacer's frame interval: the limit, capped at 30 while minimised; 30
// when minimised without a limit; none when not pacing. A limit of 0 or
// below, or not finite, counts as no limit.
std::optional<std::chrono::nanoseconds> frame_interval(std::optional<double> limit, bool minimised);

// Each chunk of `size` bytes (the last may be shorter, zero-padded) read as a
// little-endian u32 and written as eight lower-case hex digits. A size of 0
// gives no words.
std::vector<std::string> hex_words(std::span<const std::uint8_t> bytes, std::size_t size);

// Text from a peer made safe to print: control characters (C0, DEL, C1) and
// malformed UTF-8 become '?'.
std::string printable_text(std::string_view text);
// Latin-1 bytes (each the character of its number) as printable text.
std::string printable_latin1(std::span<const std::uint8_t> bytes);

}  // namespace open_driftmoor::netplay
