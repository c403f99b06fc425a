#pragma once

// The log set-up, the panic report and the fatal-error report. The log is
// kvq_base's structured log: this module adds the log file as one more sink
// and installs the panic report as kvq_base's panic hook.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_base/error.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_platform/env.hpp"

namespace open_driftmoor::diag {

inline constexpr std::string_view kProgramName = "OpenDriftmoor";
inline constexpr std::string_view kVersion = "0.2.0";
inline constexpr std::string_view kLogFileName = "open-driftmoor.log";
inline constexpr std::string_view kPrevLogFileName = "open-driftmoor.prev.log";
inline constexpr std::string_view kNoLogFileText = "(no log file was written)";
// A start that finds open-driftmoor.log held by a running start takes the
// first free one of open-driftmoor.2.log ... open-driftmoor.8.log (each with
// its own .prev.log), so it never rotates a live log under its writer.
inline constexpr int kLogFileSlots = 8;

// The log file name of slot 1.. (slot 1: open-driftmoor.log) and its previous log.
std::string log_file_name(int slot);
std::string prev_log_file_name(int slot);

// The system and processor this build runs on, as the first log line names them.
std::string_view os_name();
std::string_view arch_name();

// KVQ5_SAVE_DIR when present and valid UTF-8, else the user folder.
std::filesystem::path log_folder(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// Appends each line to an open file and flushes it, so a killed process
// loses no line.
class LogFileSink final : public kvq_base::log::Sink {
 public:
  explicit LogFileSink(std::FILE* file) : file_(file) {}
  ~LogFileSink() override;
  void write(std::string_view line) override;
  void flush();

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

// The log file of this start: the path (none under KVQ_NO_LOG_FILE, when
// the folder cannot be made or when every slot is held by a running start)
// and the sink (none when the file could not be created). The slot's
// previous log is renamed to its .prev.log first. The open file holds a lock
// for as long as the process lives, which marks the log as in use.
struct OpenedLog {
  std::optional<std::filesystem::path> path;
  std::shared_ptr<LogFileSink> sink;
  // The first log found in use by a running start (then `path` is another slot, or none).
  std::optional<std::filesystem::path> busy;
};
OpenedLog open_log_file(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// The level filter from KVQ_LOG; "info" when absent or when it does not parse.
kvq_base::log::Filter level_filter(
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process());

// Once, first thing in the program entry: the log file, the filter, the
// first line and the panic report. A second call panics with "Unable to
// install global subscriber".
void init_logging();

// The last line of an orderly end: the program name, " end" and the exit
// code (not written after a panic, whose report ends the log).
void log_closing_line(int exit_code);

// The log path recorded by init_logging (set once).
std::optional<std::filesystem::path> log_path();
// The log path, when the file was also created.
std::optional<std::filesystem::path> written_log_path();
// Flushes the log file.
void flush_log();

// The panic report: to the standard error stream, appended to the log file
// at `log` (when given) through its own handle, then the error box.
kvq_base::PanicHook make_panic_hook(std::optional<std::filesystem::path> log,
                                    std::optional<std::filesystem::path> box_log);

// "fatal: " with the error and its causes, logged, then the error box.
void show_fatal_error(const kvq_base::Error& error);

// The error box's text: the title line, the detail and "Log: " with the path
// or "(no log file was written)".
std::string error_box_body(std::string_view title, std::string_view detail,
                           const std::optional<std::filesystem::path>& log);
// The error box, unless KVQ_NO_FOCUS is present.
void show_error_box(std::string_view title, std::string_view detail,
                    const std::optional<std::filesystem::path>& log,
                    const kvq_platform::env::Environment& env =
                        kvq_platform::env::Environment::process());

}  // namespace open_driftmoor::diag
