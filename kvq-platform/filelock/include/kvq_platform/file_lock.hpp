#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

// Files that tell a running process from a dead one. The holder keeps an
// advisory lock on the open file; the kernel drops it when the process ends
// in any way (a crash or a kill included), so a lock still held means its
// holder is alive.
namespace kvq_platform::file_lock {

// A file open for writing with its lock held; the lock goes with the file.
class LockedFile {
 public:
  explicit LockedFile(std::FILE* file) noexcept : file_(file) {}
  LockedFile(LockedFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  std::FILE* file() const noexcept { return file_; }
  // Hands the file (and with it the lock) to the caller, who closes it.
  std::FILE* release() noexcept;

 private:
  std::FILE* file_;
};

// Makes `path` anew holding `content`, locked: the file is written under a
// temporary name beside it, locked and then renamed into place, so no other
// process ever finds it unlocked. None when any step fails (then nothing is
// left behind).
std::optional<LockedFile> create_locked(const std::filesystem::path& path, std::string_view content = {});

// Whether an open file of a live process (this one too) holds the lock on
// `path`. A missing or unreadable file is not held.
bool is_held(const std::filesystem::path& path);

}  // namespace kvq_platform::file_lock
