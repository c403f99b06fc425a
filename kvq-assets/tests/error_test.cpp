/*
 * Pins the exact message, debug form and cause of the asset errors, and their conversion into the
 * general error. Paths are shown in two ways: debug_path quotes and escapes them, while
 * display_path leaves them plain and puts replacement characters for bad bytes. The last test
 * follows an error from load through start, where its type changes.
 */
#include "kvq_assets/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "kvq_base/error.hpp"
#include "kvq_base/try.hpp"

namespace {

using kvq_assets::AssetError;
using kvq_assets::GameNotFound;
using kvq_formats::bytes::FormatError;

const std::string kAdvice =
    "original game data not found: copy the GameData and FEData folders of your own installed "
    "copy into `game/` beside the executable, or set KVQ5_GAME_PATH to the folder that holds "
    "them (see README). Tried: ";

// Both forms show the same list: an empty path stays visible as "", quotes and backslashes get a
// backslash, and a line break is written as \n, so the text keeps to one line.
TEST(GameNotFound, ListsEveryTriedFolderInDebugForm) {
  const GameNotFound none{};
  EXPECT_EQ(none.message(), kAdvice + "[]");

  const GameNotFound several{{"", "/opt/game", "C:\\Games\\KVQ \"5\"", "rel/../x\n"}};
  EXPECT_EQ(several.message(),
            kAdvice + R"(["", "/opt/game", "C:\\Games\\KVQ \"5\"", "rel/../x\n"])");
  EXPECT_EQ(several.debug(),
            R"(GameNotFound { tried: ["", "/opt/game", "C:\\Games\\KVQ \"5\"", "rel/../x\n"] })");
}

TEST(DebugPath, EscapesControlsAndBytesThatAreNotUtf8) {
  EXPECT_EQ(kvq_assets::debug_path("a\tb\x1b\x7f"), R"("a\tb\u{1b}\u{7f}")");
  // Well-formed UTF-8 is kept; only the stray byte FF is escaped.
  EXPECT_EQ(kvq_assets::debug_path("caf\xC3\xA9\xFF"), "\"caf\xC3\xA9\\xFF\"");
  EXPECT_EQ(kvq_assets::debug_path(std::string("a\0b", 3)), R"("a\0b")");
}

// A cut-off but so far valid start counts as one fault, so E2 82 gives one mark. C0 can never
// start a character, so C0 AF gives two. After ED the byte A0 is not allowed, so the three
// surrogate bytes give one mark each.
TEST(DisplayPath, ReplacesEachIllFormedSequenceOnce) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"/data/ok", "/data/ok"},
      {"/d/\xFFx", "/d/\xEF\xBF\xBDx"},
      {"/d/\xE2\x82", "/d/\xEF\xBF\xBD"},                       // truncated three-byte form
      {"\xE2\x82\xAC\xC0\xAF", "\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: two faults
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(kvq_assets::display_path(c.bytes), c.shown) << c.bytes;
}

TEST(AssetError, MessagesOfEveryCase) {
  const auto missing = AssetError::missing_file("C:\\d", "default.sim");
  EXPECT_EQ(missing.message(), "missing file default.sim in C:\\d");
  EXPECT_FALSE(missing.cause());

  const auto eio = std::make_error_code(std::errc::no_such_file_or_directory);
  const auto io = AssetError::io("/data/car\xFF.viv", eio);
  // The system's wording differs between standard libraries, so the expected text asks the error
  // code for it.
  EXPECT_EQ(io.message(), "/data/car\xEF\xBF\xBD.viv: " + eio.message());
  EXPECT_EQ(io.cause(), eio.message());

  const auto worker = AssetError::worker("/data/tex.fsh");
  EXPECT_EQ(worker.message(), "/data/tex.fsh: a texture decode worker panicked");
  EXPECT_FALSE(worker.cause());

  const auto fe = FormatError::truncated("BIGF count", 8, 4);
  const auto format = AssetError::format("/data/cars.viv", fe);
  EXPECT_EQ(format.message(), "/data/cars.viv: " + fe.message());
  EXPECT_EQ(format.cause(), fe.message());

  const GameNotFound gnf{{"/x"}};
  const AssetError not_found = gnf;
  EXPECT_EQ(not_found.message(), gnf.message());
  EXPECT_EQ(not_found.cause(), gnf.message());
  ASSERT_NE(not_found.as<AssetError::NotFound>(), nullptr);
  EXPECT_EQ(not_found.as<AssetError::NotFound>()->error, gnf);
}

TEST(AssetError, DebugFormNamesTheCaseAndItsFields) {
  // The debug form doubles the backslash that message() shows once.
  EXPECT_EQ(AssetError::missing_file("C:\\d", "default.sim").debug(),
            R"(MissingFile { dir: "C:\\d", name: "default.sim" })");
  EXPECT_EQ(AssetError(GameNotFound{}).debug(), "NotFound(GameNotFound { tried: [] })");
  EXPECT_EQ(AssetError::worker("t.fsh").debug(), R"(Worker { path: "t.fsh" })");
}

std::expected<int, AssetError> load(bool ok) {
  if (!ok) return std::unexpected(AssetError(GameNotFound{{"/g"}}));
  return 1;
}

std::expected<int, kvq_base::Error> start(bool ok) {
  // On failure start returns here, with the AssetError turned into a kvq_base::Error; the line
  // below runs only with a value.
  KVQ_TRY(int v, load(ok));
  return v;
}

TEST(AssetError, ConvertsIntoTheGeneralErrorWithItsCause) {
  EXPECT_EQ(start(true), 1);
  const auto failed = start(false);
  ASSERT_FALSE(failed);
  const std::string text = GameNotFound{{"/g"}}.message();
  // The not-found text shows twice: once as the error, once as its cause.
  EXPECT_EQ(failed.error().message(), text);
  ASSERT_EQ(failed.error().causes().size(), 1u);
  EXPECT_EQ(failed.error().causes()[0], text);

  const kvq_base::Error missing = AssetError::missing_file("/d", "a.crp");
  EXPECT_TRUE(missing.causes().empty());
  const kvq_base::Error wrapped =
      kvq_base::Error(AssetError::format("/d/a.crp", FormatError::refpack(3, "bad"))).context("loading");
  // With "loading" on top, the format error itself becomes the first cause and the refpack error
  // under it the second.
  EXPECT_EQ(wrapped.causes().size(), 2u);
}

}  // namespace
