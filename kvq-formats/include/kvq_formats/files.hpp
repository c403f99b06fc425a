#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

// Finding and reading the title's files. Its data was made for a file system
// that ignores case, so names written in its files, settings and profiles
// need not match the case stored on disk.
namespace kvq_formats::files {

// The path of the file `name` names inside `folder`, every component of the
// name matched without regard to ASCII case ('/' and '\' both separate
// components); none when nothing matches. A correctly cased name costs one
// metadata query and lists no folder.
//
// This is the one gate for names that come from data, profiles and peers: an
// absolute name (a leading separator or a drive letter), a ".." component and
// a name holding a NUL byte give none, so no name reaches outside `folder`.
// The last component may match a folder; reading it then fails as any
// unreadable file does.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view name);

// True when the name is one find_file_nocase refuses outright.
bool is_refused_name(std::string_view name);

// Largest file read_file takes unless told otherwise: far above any of the
// title's files, so a stray huge file cannot exhaust memory.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// The whole file's bytes. A file longer than `max_bytes` gives
// std::errc::file_too_large; a folder gives std::errc::is_a_directory.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file(
    const std::filesystem::path& path, std::uint64_t max_bytes = kMaxFileBytes);

// Writes `bytes` as the file at `path` so that the old file is either kept
// whole or replaced whole: a temporary file in the same folder is written and
// closed with every step checked, then renamed over the old one. On any
// failure the temporary file is removed and the old file stays as it was. The
// folder must exist.
std::expected<void, std::error_code> write_file_replacing(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes);

}  // namespace kvq_formats::files
