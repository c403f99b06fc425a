/*
 * Checks case-insensitive file lookup, whole-file reading with a size cap and replacing writes
 * against real files on disk. Each test plants files, folders or links in a temporary folder of
 * its own, then calls the functions with paths below it. A lookup result is compared with the path
 * as it was created, or handed to the reader to show what the found entry holds. The folder goes
 * away with the test's local object, so no state passes between tests.
 */
#include "kvq_formats/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

using kvq_formats::files::find_file_nocase;
using kvq_formats::files::is_refused_name;
using kvq_formats::files::read_file;
namespace fs = std::filesystem;

namespace {

// Owns one folder for one test. The destructor removes the folder with everything in it; links are
// removed as links, without touching their targets.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("kvq-files-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, and an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& rel, const std::string& text = "x") const {
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the caller gets the path.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path path_;
};

}  // namespace

TEST(FindFileNocase, MatchesEveryComponentWithoutRegardToAsciiCase) {
  TempDir d;
  const auto ini = d.write("kvq5.ini");
  const auto tex = d.write("GameData/Track/Tr01/Textures.fsh");
  struct Case {
    const char* name;
    fs::path expected;
  };
  const Case cases[] = {
      {"KVQ5.INI", ini},
      {"kvq5.ini", ini},
      {"gamedata/TRACK/tr01/textures.FSH", tex},
      {"GAMEDATA\\track\\TR01\\textures.fsh", tex},
      {"GameData//Track/./Tr01/Textures.fsh", tex},
  };
  for (const auto& c : cases) {
    const auto found = find_file_nocase(d.path(), c.name);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST(FindFileNocase, MissingAndNonAsciiNamesGiveNothing) {
  TempDir d;
  d.write("\xC3\xA9t\xC3\xA9.txt");  // "été.txt"
  EXPECT_FALSE(find_file_nocase(d.path(), "\xC3\x89T\xC3\x89.txt"));  // "ÉTÉ.txt"
  // Only ASCII letters fold: T and TXT match t and txt, while the bytes C3 A9 have to agree
  // exactly. The capital in the line above is C3 89, so that name finds nothing.
  EXPECT_TRUE(find_file_nocase(d.path(), "\xC3\xA9T\xC3\xA9.TXT"));
  EXPECT_FALSE(find_file_nocase(d.path(), "other.txt"));
  EXPECT_FALSE(find_file_nocase(d.path() / "no-such-folder", "a.txt"));
  EXPECT_FALSE(find_file_nocase(d.path(), ""));
}

TEST(FindFileNocase, TwoEntriesDifferingInCaseGiveOneOfThem) {
  TempDir d;
  const auto a = d.write("Data.bin", "a");
  const auto b = d.write("DATA.BIN", "b");
  const auto found = find_file_nocase(d.path(), "data.bin");
  ASSERT_TRUE(found);
  // The order of a folder listing is unspecified, so either entry is a correct answer when neither
  // has the exact spelling.
  EXPECT_TRUE(*found == a || *found == b);
  // The exact name wins without a listing.
  EXPECT_EQ(find_file_nocase(d.path(), "DATA.BIN"), b);
}

TEST(FindFileNocase, FoldersAndLinks) {
  TempDir d;
  fs::create_directories(d.path() / "Sub");
  // A folder where a file is expected: the listing returns it, reading fails.
  const auto sub = find_file_nocase(d.path(), "sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(read_file(*sub).error(), std::make_error_code(std::errc::is_a_directory));
  // A dangling link is listed but cannot be read.
  fs::create_symlink(d.path() / "nowhere", d.path() / "Link.dat");
  const auto link = find_file_nocase(d.path(), "LINK.DAT");
  ASSERT_TRUE(link);
  EXPECT_FALSE(read_file(*link));
  // A link to a real file is followed.
  const auto real = d.write("real.txt", "hello");
  fs::create_symlink(real, d.path() / "Alias.txt");
  const auto alias = find_file_nocase(d.path(), "alias.TXT");
  ASSERT_TRUE(alias);
  EXPECT_EQ(read_file(*alias).value().size(), 5u);
  // An intermediate component must be a folder.
  d.write("plain", "x");
  EXPECT_FALSE(find_file_nocase(d.path(), "PLAIN/file"));
}

TEST(FindFileNocase, RefusesNamesLeavingTheFolder) {
  TempDir d;
  const auto inner = d.path() / "inner";
  fs::create_directories(inner);
  // The file lies beside "inner", so "../secret.txt" would reach a real file if it were followed,
  // and the lookup could not fail merely for want of a target.
  d.write("secret.txt");
  const char* refused[] = {"../secret.txt", "..\\secret.txt", "a/../../secret.txt", "..",
                           "/etc/passwd",   "\\etc\\passwd", "C:\\secret.txt",     "c:secret.txt"};
  for (const char* name : refused) {
    EXPECT_TRUE(is_refused_name(name)) << name;
    EXPECT_FALSE(find_file_nocase(inner, name)) << name;
  }
  // The explicit length 13 keeps the NUL and ".x" in the name. Cut at the NUL it would read
  // "secret.txt", which exists in this folder.
  EXPECT_FALSE(find_file_nocase(d.path(), std::string_view("secret.txt\0.x", 13)));
  // Dots are refused only when ".." is a whole component; here they are parts of longer names.
  EXPECT_FALSE(is_refused_name("..a/b..c/...txt"));
}

TEST(ReadFile, ReadsWholeFilesAndHonoursTheCap) {
  TempDir d;
  const auto p = d.write("f.bin", std::string(70000, 'q'));
  const auto bytes = read_file(p);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 70000u);
  // The cap is inclusive: a file of 70000 bytes fails with a cap of 69999 and passes with 70000.
  EXPECT_EQ(read_file(p, 69999).error(), std::make_error_code(std::errc::file_too_large));
  EXPECT_EQ(read_file(p, 70000).value().size(), 70000u);
  EXPECT_EQ(read_file(d.write("empty", "")).value().size(), 0u);
  EXPECT_FALSE(read_file(d.path() / "missing"));
}

TEST(WriteFileReplacing, ReplacesWholeOrLeavesTheOldFileAndNoTemporary) {
  using kvq_formats::files::write_file_replacing;
  TempDir d;
  // The old content has 9 bytes and the new one 5, so leftovers of the old file would show up in
  // the comparison.
  const auto p = d.write("save.bin", "old bytes");
  const std::vector<std::uint8_t> fresh{1, 2, 3, 0, 4};
  ASSERT_TRUE(write_file_replacing(p, fresh));
  EXPECT_EQ(read_file(p).value(), fresh);
  ASSERT_TRUE(write_file_replacing(p, {}));
  EXPECT_TRUE(read_file(p).value().empty());
  EXPECT_FALSE(fs::exists(p.string() + ".tmp"));

  // Each failure leaves the old file as it was and no temporary file.
  d.write("kept.bin", "old bytes");
  const auto kept = d.path() / "kept.bin";
  struct Case {
    const char* what;
    fs::path target;
  };
  fs::create_directories(d.path() / "kept.bin.tmp" / "blocker");  // the temporary name is taken
  fs::create_directories(d.path() / "folder" / "inside");         // the target is a folder
  const Case cases[] = {{"no such folder", d.path() / "missing" / "f.bin"},
                        {"temporary name taken", kept},
                        {"target is a folder", d.path() / "folder"}};
  for (const auto& c : cases) {
    const auto r = write_file_replacing(c.target, fresh);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error()) << c.what;
    // The file is compared after each case, also when the failed write was aimed at another path.
    EXPECT_EQ(read_file(kept).value(), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'}))
        << c.what;
  }
  EXPECT_FALSE(fs::exists(d.path() / "folder.tmp"));
  EXPECT_TRUE(fs::is_directory(d.path() / "folder" / "inside"));
}
