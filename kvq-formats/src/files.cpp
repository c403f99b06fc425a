/*
 * Finds files under a folder by a name whose ASCII case may differ from the disk, and reads and
 * writes whole files. A lookup splits the name at either slash, tries it as spelt, then walks down
 * one component at a time and lists a folder only where the spelt component is not there. Reading
 * stops at the caller's byte limit. Writing fills a temporary file and renames it over the target
 * as the last step. A failed lookup gives an empty optional, a failed read or write an error code.
 */
#include "kvq_formats/files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "kvq_formats/text.hpp"

namespace kvq_formats::files {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The name's components, empty and "." ones dropped; none for a refused name.
std::optional<std::vector<std::string_view>> components_of(std::string_view name) {
  if (is_refused_name(name)) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last component is closed without a separator
  // after it: "a//b/." splits into "a", "", "b" and ".", of which "a" and "b" stay.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    const std::string_view part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  return parts;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

// The first entry of `folder`, in listing order, whose name matches `part`
// without regard to ASCII case; with `want_folder`, only folders qualify.
std::optional<fs::path> list_for(const fs::path& folder, std::string_view part, bool want_folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string entry = it->path().filename().string();
    if (entry.size() != part.size() || !text::is_valid_utf8(entry)) continue;
    if (!text::equals_ascii_nocase(entry, part)) continue;
    // A plain file that matches is passed over here, so it cannot hide a folder whose name differs
    // only in case.
    if (want_folder && !is_folder(it->path())) continue;
    return it->path();
  }
  return std::nullopt;
}

}  // namespace

bool is_refused_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  if (!name.empty() && is_separator(name.front())) return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    // Only a component of exactly two dots is refused; "a..b" and "..." pass.
    if (name.substr(start, i - start) == "..") return true;
    start = i + 1;
  }
  return false;
}

std::optional<fs::path> find_file_nocase(const fs::path& folder, std::string_view name) {
  const auto parts = components_of(name);
  if (!parts || parts->empty()) return std::nullopt;

  // The common case: the name is cased as on disk.
  fs::path exact = folder;
  for (auto part : *parts) exact /= fs::path(std::string(part));
  if (is_file(exact)) return exact;

  // `at` is the path resolved so far. There is no going back: once a folder is chosen, a sibling
  // that differs from it only in case is not tried, even if the rest of the name is missing below.
  fs::path at = folder;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const bool last = i + 1 == parts->size();
    const fs::path joined = at / fs::path(std::string((*parts)[i]));
    if (last ? is_file(joined) : is_folder(joined)) {
      at = joined;
      continue;
    }
    auto found = list_for(at, (*parts)[i], !last);
    if (!found) return std::nullopt;
    at = std::move(*found);
  }
  return at;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_file(const fs::path& path,
                                                                    std::uint64_t max_bytes) {
  std::error_code ec;
  // On Linux, opening a folder for reading can succeed and fail only at the first read, so folders
  // are turned away beforehand.
  if (fs::is_directory(path, ec)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::vector<std::uint8_t> bytes;
  if (const auto size = fs::file_size(path, ec); !ec && size <= max_bytes) bytes.reserve(size);
  // Read in steps rather than trusting a size query: the file may change or
  // be a pipe, and the cap holds either way.
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n > 0) {
      // Tested before the append, so `bytes` never grows past the cap; a file of exactly
      // `max_bytes` passes.
      if (bytes.size() + n > max_bytes)
        return std::unexpected(std::make_error_code(std::errc::file_too_large));
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // A short count means the end or an error, and ferror tells which. A file of 65536 bytes needs
    // a second read, which returns 0.
    if (n < sizeof chunk) {
      if (std::ferror(f.get())) return std::unexpected(std::make_error_code(std::errc::io_error));
      break;
    }
  }
  return bytes;
}

std::expected<void, std::error_code> write_file_replacing(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const auto errno_code = [] {
    // EIO stands in when errno was left at 0, since a code of 0 would read as success.
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  };
  fs::path temp = path;
  temp += ".tmp";
  const auto fail = [&temp](std::error_code why) -> std::unexpected<std::error_code> {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(why);
  };
  errno = 0;
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return fail(errno_code());
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once, because the flush and close below may change errno.
  const std::error_code write_error = written ? std::error_code{} : errno_code();
  const bool flushed = written && std::fflush(f) == 0;
  const std::error_code flush_error = written && !flushed ? errno_code() : std::error_code{};
  // Closing reports the last buffered write (a full disk shows up here).
  const bool closed = std::fclose(f) == 0;
  if (!written) return fail(write_error);
  if (!flushed) return fail(flush_error);
  if (!closed) return fail(errno_code());
  std::error_code ec;
  // Until this step the old file at `path` is untouched, so an earlier failure costs only the
  // temporary file.
  fs::rename(temp, path, ec);
  if (ec) return fail(ec);
  return {};
}

}  // namespace kvq_formats::files
