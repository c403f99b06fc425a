/*
 * Exercises the lock through its whole life: creation over an old file, release to a plain stream,
 * failure, and the death of the holder. Each test works in its own temporary folder, removed at
 * the end.
 */
#include "kvq_platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kvq_platform::file_lock;

struct Folder {
  fs::path path;
  Folder() {
    // mkdtemp fills in the X's in place, so it needs a writable string.
    std::string t = (fs::temp_directory_path() / "kvq-file-lock-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileLock, HeldWhileOpenAndReplacesTheOldFile) {
  Folder dir;
  const fs::path p = dir.path / "marker";
  EXPECT_FALSE(is_held(p));
  // The temporary stream closes at the end of the statement, leaving an ordinary unlocked file.
  std::ofstream(p) << "a crashed start's marker";
  EXPECT_FALSE(is_held(p));
  {
    auto locked = create_locked(p, "start\n");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(is_held(p));
    EXPECT_TRUE(is_held(p));  // the probe leaves the holder's lock alone
    std::fputs("more\n", locked->file());
    // Without the flush the line could still sit in the stdio buffer when the file is read back.
    std::fflush(locked->file());
    EXPECT_EQ(slurp(p), "start\nmore\n");
  }
  EXPECT_FALSE(is_held(p));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(FileLock, AFolderInTheWayFailsCleanly) {
  Folder dir;
  fs::create_directories(dir.path / "marker");
  EXPECT_FALSE(is_held(dir.path / "marker"));
  // A file cannot be renamed over a folder, so this fails late, after the temporary file exists;
  // the count below shows it was removed.
  EXPECT_FALSE(create_locked(dir.path / "marker", "x"));
  EXPECT_FALSE(create_locked(dir.path / "missing" / "marker", "x"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(FileLock, ReleasedFileKeepsTheLockUntilClosed) {
  Folder dir;
  const fs::path p = dir.path / "log";
  auto locked = create_locked(p);
  ASSERT_TRUE(locked);
  std::FILE* f = locked->release();
  // Destroys the emptied LockedFile, which must not close the released stream.
  locked.reset();
  EXPECT_TRUE(is_held(p));
  std::fclose(f);
  EXPECT_FALSE(is_held(p));
}

// The point of the lock: a killed holder holds nothing.
TEST(FileLock, AKilledHolderHoldsNothing) {
  Folder dir;
  const fs::path p = dir.path / "marker";
  // The child writes a byte once it has tried to lock, so the parent does not probe too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto locked = create_locked(p, "x");
    const char c = locked ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(c, '1');
  EXPECT_TRUE(is_held(p));
  ::kill(child, SIGKILL);
  // Waiting for the child ensures the kernel has closed its files before the lock is probed.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(fs::exists(p));
  EXPECT_FALSE(is_held(p));
}

}  // namespace
