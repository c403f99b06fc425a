/*
 * Creates files that carry a flock lock from the moment they appear under their final name, and
 * probes whether such a lock is held. The lock belongs to the open file, so LockedFile keeps it by
 * owning the stream and drops it by closing.
 */
#include "kvq_platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kvq_platform::file_lock {

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

LockedFile::~LockedFile() {
  if (file_) std::fclose(file_);
}

std::FILE* LockedFile::release() noexcept {
  std::FILE* f = file_;
  file_ = nullptr;
  return f;
}

std::optional<LockedFile> create_locked(const std::filesystem::path& path, std::string_view content) {
  std::string temp = path.string() + ".XXXXXX";
  // O_CLOEXEC: a program started later must not inherit (and keep) the lock.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const auto fail = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::nullopt;
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  // A write may take only part: if 4 of 6 bytes go out, the next round sends the last 2.
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    done += static_cast<std::size_t>(n);
  }
  // The rename keeps the open file and its lock.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail();
  // Unlike fopen, fdopen with "wb" does not truncate, so the content stays and later writes follow
  // it.
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    return std::nullopt;
  }
  return LockedFile(file);
}

// Tries a shared lock without waiting; only EWOULDBLOCK means a holder exists. A separate open
// conflicts even within one process.
bool is_held(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the probe's own lock, if it got one
  return held;
}

}  // namespace kvq_platform::file_lock
