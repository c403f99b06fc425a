/*
 * Sets up logging and reports panics and fatal errors. init_logging picks a log file, attaches it
 * as a sink and installs the panic hook; it may run only once. Several processes can share a log
 * folder, because each takes the first numbered file that is not locked. The chosen path and
 * whether the file was really opened are kept apart, so an error box names only a log that was
 * opened.
 */
#include "open_driftmoor/diag.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_platform/file_lock.hpp"
#include "kvq_platform/msgbox.hpp"

namespace open_driftmoor::diag {
namespace {

KVQ_LOG_TARGET("open_driftmoor::diag");

namespace fs = std::filesystem;

// path may be set while file_written is false: a slot was chosen but its file could not be
// created.
struct LogState {
  std::once_flag path_once;
  std::optional<fs::path> path;
  bool file_written = false;
  std::shared_ptr<LogFileSink> sink;
  std::atomic<bool> installed{false};
};

LogState& state() {
  static LogState s;
  return s;
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string_view os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

std::string_view arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

fs::path log_folder(const kvq_platform::env::Environment& env) {
  if (auto dir = env.get_utf8("KVQ5_SAVE_DIR")) return fs::path(*dir);
  return kvq_assets::user_data_dir(env);
}

// The sink owns the file handle and closes it here.
LogFileSink::~LogFileSink() {
  if (file_) std::fclose(file_);
}

// The lock keeps lines from different threads apart, and the flush after each line means a later
// crash does not lose it in the stdio buffer.
void LogFileSink::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void LogFileSink::flush() {
  std::lock_guard lock(mutex_);
  std::fflush(file_);
}

// Slot 1 has the plain name and later slots carry their number, as in open-driftmoor.2.log.
std::string log_file_name(int slot) {
  if (slot <= 1) return std::string(kLogFileName);
  return "open-driftmoor." + std::to_string(slot) + ".log";
}

std::string prev_log_file_name(int slot) {
  if (slot <= 1) return std::string(kPrevLogFileName);
  return "open-driftmoor." + std::to_string(slot) + ".prev.log";
}

// The result has no path when file logging is switched off, the folder cannot be made or every
// slot is held. busy names the first held log even if a later slot was free.
OpenedLog open_log_file(const kvq_platform::env::Environment& env) {
  namespace lock = kvq_platform::file_lock;
  OpenedLog out;
  if (env.get("KVQ_NO_LOG_FILE")) return out;
  const fs::path folder = log_folder(env);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return out;
  for (int slot = 1; slot <= kLogFileSlots; ++slot) {
    const fs::path log = folder / log_file_name(slot);
    // A held log is being written by another start, so it must be neither renamed nor reopened.
    if (lock::is_held(log)) {
      if (!out.busy) out.busy = log;
      continue;
    }
    // No log yet is the usual reason for a failed rename; either way the new
    // log starts empty.
    fs::rename(log, folder / prev_log_file_name(slot), ec);
    // Set before the file is created, so a failed creation leaves a path without a sink. The loop
    // stops either way and no later slot is tried.
    out.path = log;
    if (auto file = lock::create_locked(log)) out.sink = std::make_shared<LogFileSink>(file->release());
    break;
  }
  return out;
}

kvq_base::log::Filter level_filter(const kvq_platform::env::Environment& env) {
  auto value = env.get_utf8("KVQ_LOG");
  return value ? kvq_base::log::Filter::parse(*value) : kvq_base::log::Filter();
}

void init_logging() {
  LogState& s = state();
  // The atomic exchange lets exactly one caller through, even if two threads arrive together.
  if (s.installed.exchange(true)) kvq_base::panic("Unable to install global subscriber");
  OpenedLog opened = open_log_file();
  std::call_once(s.path_once, [&] {
    s.path = opened.path;
    s.file_written = opened.sink != nullptr;
  });
  s.sink = opened.sink;
  kvq_base::log::set_filter(level_filter());
  // Filter and sink are in place before the first message, so the start line can reach the file.
  if (s.sink) kvq_base::log::add_sink(s.sink);

  std::optional<std::string> shown;
  if (s.path) shown = s.path->string();
  KVQ_INFO(std::string(kProgramName) + " start", field("version", kVersion),
           field("os", os_name()), field("arch", arch_name()), field("log", shown));
  if (opened.busy) {
    if (s.path) {
      KVQ_WARN("another start is writing its log in this folder: this start logs to a file of its own",
               field("busy", display(opened.busy->string())), field("log", display(s.path->string())));
    } else {
      KVQ_WARN("every log file in this folder is in use: this start logs to the standard error stream only",
               field("busy", display(opened.busy->string())));
    }
  }

  // The hook gets its own copies of both paths and does not need the shared state during a panic.
  kvq_base::set_panic_hook(make_panic_hook(s.path, written_log_path()));
}

void log_closing_line(int exit_code) {
  KVQ_INFO(std::string(kProgramName) + " end", field("exit_code", exit_code));
}

std::optional<fs::path> log_path() {
  LogState& s = state();
  if (!s.installed.load()) return std::nullopt;
  return s.path;
}

// Stays empty unless the log file was opened, while log_path also reports a path whose file could
// not be created.
std::optional<fs::path> written_log_path() {
  LogState& s = state();
  if (!s.installed.load() || !s.file_written) return std::nullopt;
  return s.path;
}

void flush_log() {
  std::fflush(stderr);
  // The local shared_ptr copy keeps the sink alive for the length of the flush.
  if (auto sink = state().sink) sink->flush();
}

// The report goes to the error stream and the log before the box is shown, so it is already out
// while the box waits for the user.
kvq_base::PanicHook make_panic_hook(std::optional<fs::path> log, std::optional<fs::path> box_log) {
  return [log = std::move(log), box_log = std::move(box_log)](const kvq_base::PanicInfo& info) {
    const std::string report = kvq_base::panic_report(info, kvq_base::capture_backtrace());
    write_stderr(report + "\n");
    if (log) {
      // Its own handle, past the log's lock: the report must get out even
      // when the panic happened while a line was being written.
      if (std::FILE* file = std::fopen(log->c_str(), "ab")) {
        std::fwrite(report.data(), 1, report.size(), file);
        std::fclose(file);
      }
    }
    show_error_box(std::string(kProgramName) + " stopped with an error.", info.description(),
                   box_log);
  };
}

void show_fatal_error(const kvq_base::Error& error) {
  const std::string text = error.full_message();
  KVQ_ERROR("fatal: " + text);
  show_error_box(std::string(kProgramName) + " could not start.", text, written_log_path());
}

// Title, detail and log line are separated by blank lines; without a log, a fixed text takes the
// place of the path.
std::string error_box_body(std::string_view title, std::string_view detail,
                           const std::optional<fs::path>& log) {
  std::string body(title);
  body += "\n\n";
  body += detail;
  body += "\n\nLog: ";
  body += log ? kvq_assets::display_path(*log) : std::string(kNoLogFileText);
  return body;
}

void show_error_box(std::string_view title, std::string_view detail,
                    const std::optional<fs::path>& log, const kvq_platform::env::Environment& env) {
  // Setting the variable to any value suppresses the box. Both callers here have reported the
  // error by then, so only the dialog is lost.
  if (env.get("KVQ_NO_FOCUS")) return;
  kvq_platform::msgbox::message_box()->show_error(kProgramName, error_box_body(title, detail, log));
}

}  // namespace open_driftmoor::diag
