/*
 * Checks how diagnostics reach the log file and the message box: opening and rotating the log,
 * choosing levels from KVQ_LOG, and reporting panics and fatal errors. File tests work in a
 * temporary folder passed in through a made-up environment. The message box and the panic hook are
 * shared by the whole process, so tests that replace them must put them back before they end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "kvq_base/thread.hpp"
#include "kvq_platform/msgbox.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/diag.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace {

using namespace open_driftmoor::diag;
using kvq_platform::env::Environment;
using kvq_testkit::TempDir;

// A missing file reads as an empty string, so comparisons fail with a message instead of an
// exception. Binary mode keeps line ends as written.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogFile, NoLogFileEvenWhenEmpty) {
  TempDir dir;
  dir.write("open-driftmoor.log", "old");
  // The variable counts by being present, even with an empty value. The old log must then be
  // neither truncated nor renamed.
  const auto opened = open_log_file(Environment::from_map(
      {{"KVQ_NO_LOG_FILE", ""}, {"KVQ5_SAVE_DIR", dir.path().string()}}));
  EXPECT_FALSE(opened.path);
  EXPECT_FALSE(opened.sink);
  EXPECT_EQ(slurp(dir.path() / "open-driftmoor.log"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "open-driftmoor.prev.log"));
}

TEST(LogFile, TwoStartsKeepThePreviousLog) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so this also covers the creation of nested folders.
  const auto env = Environment::from_map({{"KVQ5_SAVE_DIR", (dir.path() / "a" / "b").string()}});
  for (const char* line : {"first start\n", "second start\n"}) {
    // The sink goes out of scope at the end of each pass, so the first log is released before the
    // second start moves it aside.
    auto opened = open_log_file(env);
    ASSERT_TRUE(opened.sink);
    EXPECT_EQ(*opened.path, dir.path() / "a" / "b" / "open-driftmoor.log");
    opened.sink->write(line);
  }
  EXPECT_EQ(slurp(dir.path() / "a/b/open-driftmoor.log"), "second start\n");
  EXPECT_EQ(slurp(dir.path() / "a/b/open-driftmoor.prev.log"), "first start\n");
}

TEST(LogFile, FolderThatCannotBeMadeMeansNoPath) {
  TempDir dir;
  // A plain file used as a parent folder makes creating the subfolder fail.
  const auto file = dir.write("plain-file");
  const auto opened =
      open_log_file(Environment::from_map({{"KVQ5_SAVE_DIR", (file / "sub").string()}}));
  EXPECT_FALSE(opened.path);
}

TEST(LogFile, FilterFromTheVariable) {
  using kvq_base::log::LevelFilter;
  EXPECT_EQ(level_filter(Environment::from_map({})).level_for("x"), LevelFilter::Info);
  // A filter that cannot be parsed gives the same Info default as an unset variable.
  EXPECT_EQ(level_filter(Environment::from_map({{"KVQ_LOG", "not a filter!"}})).level_for("x"),
            LevelFilter::Info);
  // The target entry also covers names below it, such as open_driftmoor::guard. Everything else
  // gets the bare "warn".
  const auto f = level_filter(Environment::from_map({{"KVQ_LOG", "warn,open_driftmoor=trace"}}));
  EXPECT_EQ(f.level_for("open_driftmoor::guard"), LevelFilter::Trace);
  EXPECT_EQ(f.level_for("kvq_formats"), LevelFilter::Warn);
}

// Installs a recording box and the panic hook under test, and undoes both after each test.
class PanicReport : public ::testing::Test {
 protected:
  void SetUp() override {
    box_ = std::make_shared<kvq_platform::msgbox::RecordingMessageBox>();
    kvq_platform::msgbox::set_message_box(box_);
    previous_ = kvq_base::set_panic_hook(make_panic_hook(log_, log_));
  }
  void TearDown() override {
    kvq_base::set_panic_hook(previous_);
    kvq_platform::msgbox::set_message_box(nullptr);
  }
  TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  std::filesystem::path log_ = dir_.path() / "open-driftmoor.log";
  std::shared_ptr<kvq_platform::msgbox::RecordingMessageBox> box_;
  kvq_base::PanicHook previous_;
};

TEST_F(PanicReport, NamesTheThreadAndReachesLogAndBox) {
  // No catch is needed here, since the test relies on spawn to contain the panic. The plain
  // std::thread below must catch it itself, because an exception leaving its function ends the
  // process.
  kvq_base::spawn("start-guard", [] { kvq_base::panic("guard thread broke"); }).join();
  std::thread([] {
    try {
      kvq_base::panic("worker broke");
    } catch (const kvq_base::Panic&) {
    }
  }).join();
  try {
    kvq_base::panic("main broke");
  } catch (const kvq_base::Panic&) {
  }
  // Each thread was joined before the next panic, so the order of the reports is fixed:
  // start-guard, the unnamed thread shown as "?", then main.
  const std::string log = slurp(log_);
  EXPECT_TRUE(log.starts_with("PANIC in thread start-guard: panicked at ")) << log;
  EXPECT_NE(log.find(":\nguard thread broke\nbacktrace:\n"), std::string::npos);
  EXPECT_NE(log.find("PANIC in thread ?: panicked at "), std::string::npos);
  EXPECT_NE(log.find("PANIC in thread main: panicked at "), std::string::npos);

  const auto shown = box_->shown();
  // The hook reads the real process environment, so the expected boxes depend on how the tests
  // were launched.
  if (Environment::process().get("KVQ_NO_FOCUS")) {
    EXPECT_TRUE(shown.empty());
  } else {
    // Must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].caption, "OpenDriftmoor");
    EXPECT_TRUE(shown[0].body.starts_with("OpenDriftmoor stopped with an error.\n\npanicked at "));
    EXPECT_TRUE(shown[0].body.ends_with("guard thread broke\n\nLog: " + log_.string()));
  }
}

TEST(FatalReport, LineWithCausesAndBoxText) {
  kvq_testkit::LogCapture capture;
  auto box = std::make_shared<kvq_platform::msgbox::RecordingMessageBox>();
  kvq_platform::msgbox::set_message_box(box);
  // The message and its causes are joined with ": " in the order given, outermost first.
  show_fatal_error(kvq_base::Error("loading the car", {"reading kvq5.car", "file truncated"}));
  EXPECT_EQ(capture.count("ERROR open_driftmoor::diag: fatal: loading the car: reading kvq5.car: "
                          "file truncated\n"),
            1u);

  // Logging was never set up here, so no log file was written.
  EXPECT_EQ(error_box_body("OpenDriftmoor could not start.", "boom", std::nullopt),
            "OpenDriftmoor could not start.\n\nboom\n\nLog: (no log file was written)");
  EXPECT_EQ(error_box_body("t", "d", std::filesystem::path("/x/open-driftmoor.log")),
            "t\n\nd\n\nLog: /x/open-driftmoor.log");

  // A fresh box, because the previous one already holds the fatal report and would spoil the
  // counts.
  box = std::make_shared<kvq_platform::msgbox::RecordingMessageBox>();
  kvq_platform::msgbox::set_message_box(box);
  show_error_box("t", "d", std::nullopt, Environment::from_map({{"KVQ_NO_FOCUS", ""}}));
  EXPECT_TRUE(box->shown().empty());
  show_error_box("t", "d", std::nullopt, Environment::from_map({}));
  ASSERT_EQ(box->shown().size(), 1u);
  EXPECT_EQ(box->shown()[0].caption, "OpenDriftmoor");
  EXPECT_EQ(box->shown()[0].body, "t\n\nd\n\nLog: (no log file was written)");
  kvq_platform::msgbox::set_message_box(nullptr);
}

}  // namespace
